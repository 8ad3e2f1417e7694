#include "Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "Exceptions.h"

void TStream::WriteBuffer(const void* Buffer, std::size_t Count)
{
    const auto* Bytes = static_cast<const std::uint8_t*>(Buffer);
    while (Count > 0) {
        const std::size_t Written = Write(Bytes, Count);
        if (Written == 0)
            throw EWriteError(WriteErrorMessage());
        Bytes += Written;
        Count -= Written;
    }
}

std::string TStream::WriteErrorMessage() const
{
    return PlatformMessages::StreamWriteError;
}

void TStream::ReadBuffer(void* Buffer, std::size_t Count)
{
    auto* Bytes = static_cast<std::uint8_t*>(Buffer);
    while (Count > 0) {
        const std::size_t Got = Read(Bytes, Count);
        if (Got == 0)
            throw EReadError(PlatformMessages::StreamReadError);
        Bytes += Got;
        Count -= Got;
    }
}

void TStream::CopyFrom(TStream& Source, std::int64_t Count)
{
    std::vector<std::uint8_t> Block(static_cast<std::size_t>(std::clamp<std::int64_t>(Count, 0, 1 << 20)));
    while (Count > 0) {
        const std::size_t Part = static_cast<std::size_t>(std::min<std::int64_t>(Count, static_cast<std::int64_t>(Block.size())));
        Source.ReadBuffer(Block.data(), Part);
        WriteBuffer(Block.data(), Part);
        Count -= static_cast<std::int64_t>(Part);
    }
}

std::int64_t TStream::Size()
{
    const std::int64_t Saved = Position();
    const std::int64_t End = Seek(0, TSeekOrigin::soEnd);
    SetPosition(Saved);
    return End;
}

std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count)
{
    if (FPosition >= FData.size())
        return 0;
    const std::size_t Got = std::min(Count, FData.size() - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, Got);
    FPosition += Got;
    return Got;
}

std::size_t TMemoryStream::Write(const void* Buffer, std::size_t Count)
{
    if (Count == 0)
        return 0;
    const auto* Bytes = static_cast<const std::uint8_t*>(Buffer);
    if (FPosition == FData.size()) {
        FData.insert(FData.end(), Bytes, Bytes + Count);  // appending: no zero fill first
    } else {
        if (FPosition + Count > FData.size())
            FData.resize(FPosition + Count);
        std::memcpy(FData.data() + FPosition, Bytes, Count);
    }
    FPosition += Count;
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    std::int64_t Base = 0;
    if (Origin == TSeekOrigin::soCurrent)
        Base = static_cast<std::int64_t>(FPosition);
    else if (Origin == TSeekOrigin::soEnd)
        Base = static_cast<std::int64_t>(FData.size());
    FPosition = static_cast<std::size_t>(std::max<std::int64_t>(0, Base + Offset));
    return static_cast<std::int64_t>(FPosition);
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : FFileName(FileName)
{
    if (Mode == TFileMode::fmCreate) {
        FHandle = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FHandle < 0)
            throw EFCreateError(PlatformMessages::CannotCreateFile(FileName, std::strerror(errno)));
    } else {
        FHandle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
        if (FHandle < 0)
            throw EFOpenError(PlatformMessages::CannotOpenFile(FileName, std::strerror(errno)));
    }
}

TFileStream::TFileStream(int Handle, std::string FileName) : FHandle(Handle), FFileName(std::move(FileName)) {}

TFileStream::~TFileStream()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

std::size_t TFileStream::Read(void* Buffer, std::size_t Count)
{
    for (;;) {
        const ssize_t Got = ::read(FHandle, Buffer, Count);
        if (Got >= 0)
            return static_cast<std::size_t>(Got);
        if (errno != EINTR)
            return 0;
    }
}

std::size_t TFileStream::Write(const void* Buffer, std::size_t Count)
{
    // A file takes all it is given unless something is wrong: the rest of a short write is
    // written here, and what stops it is kept for Flush and Close.
    const auto* Bytes = static_cast<const std::uint8_t*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        const ssize_t Written = ::write(FHandle, Bytes + Done, Count - Done);
        if (Written > 0) {
            Done += static_cast<std::size_t>(Written);
        } else if (Written < 0 && errno == EINTR) {
            continue;
        } else {
            if (FWriteFailure == 0)
                FWriteFailure = Written < 0 ? errno : EIO;
            break;
        }
    }
    return Done;
}

std::string TFileStream::WriteErrorMessage() const
{
    return PlatformMessages::FileWriteError(FFileName, std::strerror(FWriteFailure != 0 ? FWriteFailure : EIO));
}

void TFileStream::RaiseAnyWriteFailure() const
{
    if (FWriteFailure != 0)
        throw EWriteError(WriteErrorMessage());
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    const int Whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET : Origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    const off_t Result = ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
    if (Result < 0)
        throw EStreamError(PlatformMessages::InvalidStreamOperation);
    return Result;
}

void TFileStream::Flush()
{
    RaiseAnyWriteFailure();
    if (FHandle >= 0 && ::fsync(FHandle) != 0 && errno != EINVAL && errno != EROFS)
        throw EWriteError(PlatformMessages::FileWriteError(FFileName, std::strerror(errno)));
}

void TFileStream::Truncate()
{
    if (::ftruncate(FHandle, static_cast<off_t>(Position())) != 0)
        throw EWriteError(PlatformMessages::FileWriteError(FFileName, std::strerror(errno)));
}

void TFileStream::Close()
{
    if (FHandle < 0)
        return;
    const int Handle = FHandle;
    FHandle = -1;
    if (::close(Handle) != 0 && errno != EINTR)
        throw EWriteError(PlatformMessages::FileWriteError(FFileName, std::strerror(errno)));
    RaiseAnyWriteFailure();
}
