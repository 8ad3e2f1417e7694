#include "app/RecordingFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include "platform/core/Exceptions.h"

namespace {

constexpr char Signature[8] = {'M', 'V', 'K', 'R', 'E', 'C', '0', '1'};
enum TRecordType : std::uint8_t { rtFrame = 1, rtDelay = 2, rtDelete = 3 };
constexpr std::size_t HeaderSize = 13;  // type, slot, payload size, CRC-32: 1 + 4 + 4 + 4
constexpr int CompressionLevel = 1;     // measured: about as small as level 3 on screens, faster on pictures

void PutLE32(std::uint8_t* Bytes, std::uint32_t Value)
{
    for (int Index = 0; Index < 4; ++Index)
        Bytes[Index] = static_cast<std::uint8_t>(Value >> (8 * Index));
}

std::uint32_t GetLE32(const std::uint8_t* Bytes)
{
    return Bytes[0] | (Bytes[1] << 8u) | (Bytes[2] << 16u) | (static_cast<std::uint32_t>(Bytes[3]) << 24u);
}

std::uint32_t Checksum(const std::uint8_t* Header, const std::uint8_t* Payload, std::size_t Size)
{
    uLong Crc = crc32(0, Header, 9);
    Crc = crc32_z(Crc, Payload, Size);
    return static_cast<std::uint32_t>(Crc);
}

[[noreturn]] void Fail(const std::filesystem::path& Path, int Error)
{
    throw EWriteError(PlatformMessages::FileWriteError(Path.string(), std::strerror(Error)));
}

} // namespace

std::unique_ptr<TRecordingFile> TRecordingFile::Create(const std::filesystem::path& Path)
{
    const int Descriptor = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Descriptor < 0)
        Fail(Path, errno);
    std::unique_ptr<TRecordingFile> File(new TRecordingFile(Path, Descriptor));
    if (::write(Descriptor, Signature, sizeof(Signature)) != static_cast<ssize_t>(sizeof(Signature)))
        Fail(Path, errno != 0 ? errno : ENOSPC);
    return File;
}

TRecordingFile::TRecordingFile(std::filesystem::path Path, int Descriptor) : FPath(std::move(Path)), FDescriptor(Descriptor) {}

TRecordingFile::~TRecordingFile()
{
    ::close(FDescriptor);
}

void TRecordingFile::Append(std::uint8_t Type, int Slot, const std::uint8_t* Payload, std::size_t Size)
{
    std::vector<std::uint8_t> Record(HeaderSize + Size);
    Record[0] = Type;
    PutLE32(&Record[1], static_cast<std::uint32_t>(Slot));
    PutLE32(&Record[5], static_cast<std::uint32_t>(Size));
    if (Size > 0)
        std::memcpy(&Record[HeaderSize], Payload, Size);
    PutLE32(&Record[9], Checksum(Record.data(), Record.data() + HeaderSize, Size));
    // One write per record: a crash leaves at most the last one short, which reading drops.
    std::size_t Written = 0;
    while (Written < Record.size()) {
        const ssize_t Done = ::write(FDescriptor, Record.data() + Written, Record.size() - Written);
        if (Done < 0 && errno == EINTR)
            continue;
        if (Done <= 0)
            Fail(FPath, Done < 0 ? errno : ENOSPC);
        Written += static_cast<std::size_t>(Done);
    }
}

void TRecordingFile::AppendFrame(int Slot, const TBitmap& Frame)
{
    if (IsPalettedFormat(Frame.PixelFormat()))
        throw EInvalidGraphicOperation("A recording keeps grabs, not paletted pictures");
    const std::vector<std::uint8_t>& Bits = Frame.Bits();
    std::vector<std::uint8_t> Payload(12 + ZSTD_compressBound(Bits.size()));
    PutLE32(&Payload[0], static_cast<std::uint32_t>(Frame.Width()));
    PutLE32(&Payload[4], static_cast<std::uint32_t>(Frame.Height()));
    PutLE32(&Payload[8], static_cast<std::uint32_t>(Frame.PixelFormat()));
    const std::size_t Packed = ZSTD_compress(&Payload[12], Payload.size() - 12, Bits.data(), Bits.size(), CompressionLevel);
    if (ZSTD_isError(Packed))
        throw EOutOfResources(ZSTD_getErrorName(Packed));
    Append(rtFrame, Slot, Payload.data(), 12 + Packed);
}

void TRecordingFile::SetDelay(int Slot, std::int32_t Delay)
{
    std::uint8_t Payload[4];
    PutLE32(Payload, static_cast<std::uint32_t>(Delay));
    Append(rtDelay, Slot, Payload, sizeof(Payload));
}

void TRecordingFile::DeleteFrame(int Slot)
{
    Append(rtDelete, Slot, nullptr, 0);
}

TRecordingFile::TReplayed TRecordingFile::Replay(const std::filesystem::path& Path, TFrameStore& Store)
{
    std::ifstream Input(Path, std::ios::binary);
    const std::vector<std::uint8_t> Bytes((std::istreambuf_iterator<char>(Input)), std::istreambuf_iterator<char>());
    if (Bytes.size() < sizeof(Signature) || std::memcmp(Bytes.data(), Signature, sizeof(Signature)) != 0)
        throw EReadError("Not a Morvak recording: " + Path.string());
    Store.Clear();
    TReplayed Result;
    std::size_t At = sizeof(Signature);
    std::vector<std::uint8_t> Pixels;
    while (At < Bytes.size()) {
        const std::uint8_t* Header = &Bytes[At];
        const std::size_t Left = Bytes.size() - At;
        if (Left < HeaderSize) {
            Result.TornTail = true;
            break;
        }
        const std::uint32_t SlotValue = GetLE32(Header + 1);
        const std::size_t Size = GetLE32(Header + 5);
        if (Size > Left - HeaderSize || GetLE32(Header + 9) != Checksum(Header, Header + HeaderSize, Size) || SlotValue < 1 ||
            SlotValue > static_cast<std::uint32_t>(TFrameStore::MaxFrames)) {
            Result.TornTail = true;
            break;
        }
        const auto Slot = static_cast<std::size_t>(SlotValue);
        const std::uint8_t* Payload = Header + HeaderSize;
        if (Header[0] == rtFrame && Size >= 12) {
            auto Frame = std::make_unique<TBitmap>(static_cast<int>(GetLE32(Payload)), static_cast<int>(GetLE32(Payload + 4)),
                                                   static_cast<TPixelFormat>(GetLE32(Payload + 8)));
            Pixels.resize(Frame->Bits().size());
            const std::size_t Unpacked = ZSTD_decompress(Pixels.data(), Pixels.size(), Payload + 12, Size - 12);
            if (ZSTD_isError(Unpacked) || Unpacked != Pixels.size()) {
                Result.TornTail = true;
                break;
            }
            const auto RowBytes = static_cast<std::size_t>(Frame->RowBytes());
            for (int Row = 0; Row < Frame->Height(); ++Row)
                std::memcpy(Frame->Scanline(Row), Pixels.data() + static_cast<std::size_t>(Row) * RowBytes, RowBytes);
            Store.Frames[Slot] = std::move(Frame);
            Store.FrameCount = std::max(Store.FrameCount, static_cast<int>(Slot));
        } else if (Header[0] == rtDelay && Size == 4) {
            Store.FrameDelays[Slot] = static_cast<std::int32_t>(GetLE32(Payload));
            Store.FrameCount = std::max(Store.FrameCount, static_cast<int>(Slot));
        } else if (Header[0] == rtDelete) {
            Store.Frames[Slot].reset();
        }
        ++Result.Records;
        At += HeaderSize + Size;
    }
    return Result;
}
