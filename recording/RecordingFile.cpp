#include "recording/RecordingFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include "core/Exceptions.h"

namespace {

constexpr char Signature[8] = {'M', 'V', 'K', 'R', 'E', 'C', '0', '3'};
constexpr std::size_t HeaderSize = 13;       // type, slot, payload size, CRC-32: 1 + 4 + 4 + 4
// Width, height, pixel format, packing, then the frame the rows go onto (0: none, the record holds
// the whole frame), the first row held and the number of rows: 4 + 4 + 4 + 1 + 4 + 4 + 4.
constexpr std::size_t FrameHeaderSize = 25;
constexpr int CompressionLevel = 1;          // measured: about as small as level 3 on screens, far faster on pictures

// How a frame's bytes are packed before compression. Screen pixels of four bytes go as four
// planes: blue and red less green (what the channels share, grain above all, cancels), green,
// and the unused byte; each plane's bytes less their left neighbour's, so that flat areas become
// zeros and smooth ones small numbers. Measured on 1920 × 1080 frames with zstd level 1: a smooth
// picture with grain 0.18 of its size (0.28 with the bytes as they are, differenced), a grainy
// one 0.24 (0.41), text 0.007 (0.006), at 16–22 ms against 31–39 ms.
enum TPacking : std::uint8_t { pkAsIs = 0, pkPlanes = 2 };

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
    // Not with an empty payload: zlib answers a null buffer with the initial value.
    if (Size > 0)
        Crc = crc32_z(Crc, Payload, Size);
    return static_cast<std::uint32_t>(Crc);
}

[[noreturn]] void Fail(const std::filesystem::path& Path, int Error)
{
    throw ERecordingWriteError(PlatformMessages::FileWriteError(Path.string(), std::strerror(Error)), std::strerror(Error));
}

// Rows Top to Top + Rows - 1 of Frame.
void SplitIntoPlanes(const TBitmap& Frame, int Top, int Rows, std::uint8_t* Out)
{
    const auto Width = static_cast<std::size_t>(Frame.Width());
    const std::size_t Plane = Width * static_cast<std::size_t>(Rows);
    for (int Row = 0; Row < Rows; ++Row) {
        const std::uint8_t* Pixel = Frame.Scanline(Top + Row);
        std::uint8_t* Blue = Out + static_cast<std::size_t>(Row) * Width;
        std::uint8_t* Green = Blue + Plane;
        std::uint8_t* Red = Green + Plane;
        std::uint8_t* Unused = Red + Plane;
        std::uint8_t LastBlue = 0, LastGreen = 0, LastRed = 0, LastUnused = 0;
        for (std::size_t X = 0; X < Width; ++X, Pixel += 4) {
            const auto B = static_cast<std::uint8_t>(Pixel[0] - Pixel[1]), G = Pixel[1], R = static_cast<std::uint8_t>(Pixel[2] - Pixel[1]);
            Blue[X] = static_cast<std::uint8_t>(B - LastBlue);
            Green[X] = static_cast<std::uint8_t>(G - LastGreen);
            Red[X] = static_cast<std::uint8_t>(R - LastRed);
            Unused[X] = static_cast<std::uint8_t>(Pixel[3] - LastUnused);
            LastBlue = B, LastGreen = G, LastRed = R, LastUnused = Pixel[3];
        }
    }
}

void JoinPlanes(const std::uint8_t* In, TBitmap& Frame, int Top, int Rows)
{
    const auto Width = static_cast<std::size_t>(Frame.Width());
    const std::size_t Plane = Width * static_cast<std::size_t>(Rows);
    for (int Row = 0; Row < Rows; ++Row) {
        std::uint8_t* Pixel = Frame.Scanline(Top + Row);
        const std::uint8_t* Blue = In + static_cast<std::size_t>(Row) * Width;
        const std::uint8_t* Green = Blue + Plane;
        const std::uint8_t* Red = Green + Plane;
        const std::uint8_t* Unused = Red + Plane;
        std::uint8_t B = 0, G = 0, R = 0, X4 = 0;
        for (std::size_t X = 0; X < Width; ++X, Pixel += 4) {
            B = static_cast<std::uint8_t>(B + Blue[X]);
            G = static_cast<std::uint8_t>(G + Green[X]);
            R = static_cast<std::uint8_t>(R + Red[X]);
            X4 = static_cast<std::uint8_t>(X4 + Unused[X]);
            Pixel[0] = static_cast<std::uint8_t>(B + G);
            Pixel[1] = G;
            Pixel[2] = static_cast<std::uint8_t>(R + G);
            Pixel[3] = X4;
        }
    }
}

// A frame record's own header, as read from the file: nothing in it is trusted until checked.
struct TFrameHeader {
    std::uint32_t Width, Height, Format, Base, Top, Rows;
    std::uint8_t Packing;
    std::uint64_t RowBytes;  // of a row of the frame, in 64 bits
};

TFrameHeader ParseFrameHeader(const std::uint8_t* Payload)
{
    TFrameHeader Header{GetLE32(Payload), GetLE32(Payload + 4), GetLE32(Payload + 8), GetLE32(Payload + 13),
                        GetLE32(Payload + 17), GetLE32(Payload + 21), Payload[12], 0};
    return Header;
}

bool IsStoredFormat(std::uint32_t Format)
{
    switch (Format) {
    case pfDevice:
    case pf15bit:
    case pf16bit:
    case pf24bit:
    case pf32bit: return true;
    default: return false;
    }
}

// Why a frame record of Slot with this header and payload size cannot be right; null when it can.
const char* CheckFrameHeader(TFrameHeader& Header, std::uint64_t PayloadSize, std::uint32_t Slot)
{
    if (Header.Width > TRecordingFile::MaxSide || Header.Height > TRecordingFile::MaxSide)
        return "a frame's size is out of range";
    if (!IsStoredFormat(Header.Format))
        return "a frame's pixel format is unknown";
    const auto Bits = static_cast<std::uint64_t>(BitsPerPixelOf(static_cast<TPixelFormat>(Header.Format)));
    Header.RowBytes = (Header.Width * Bits + 31) / 32 * 4;
    if (Header.RowBytes * Header.Height > TRecordingFile::MaxFrameBytes)
        return "a frame is larger than a recording holds";
    if (Header.Packing != pkAsIs && Header.Packing != pkPlanes)
        return "a frame's packing is unknown";
    if (std::uint64_t{Header.Top} + Header.Rows > Header.Height)
        return "a frame's rows lie outside it";
    if (Header.Base != 0 && Header.Base >= Slot)
        return "a frame's rows go onto a frame recorded after it";
    if (Header.Base == 0 && (Header.Top != 0 || Header.Rows != Header.Height))
        return "a whole frame's record does not hold all its rows";
    if (PayloadSize > FrameHeaderSize + ZSTD_compressBound(static_cast<std::size_t>(Header.RowBytes * Header.Rows)))
        return "a frame's record is larger than its frame could make it";
    return nullptr;
}

std::atomic<unsigned> FilesMade{0};

} // namespace

struct TRecordingFile::TCompressor {
    ZSTD_CCtx* Compress = ZSTD_createCCtx();
    ZSTD_DCtx* Decompress = ZSTD_createDCtx();
    std::vector<std::uint8_t> Planes, AsIs;  // the writing thread's
    std::vector<std::uint8_t> ReadPlanes, ReadRecord;  // the reading thread's
    ~TCompressor()
    {
        ZSTD_freeCCtx(Compress);
        ZSTD_freeDCtx(Decompress);
    }
};

namespace {

// Why Folder is no place for this user's recordings; empty when it is (or, with Make, now is).
// The folder itself is looked at, not where a link there leads: in a shared folder another user
// may have planted it to have the grabs written where they choose.
std::string WhyNotPrivate(const std::filesystem::path& Folder, bool Make)
{
    struct stat Status {};
    if (::lstat(Folder.c_str(), &Status) != 0) {
        if (errno != ENOENT || !Make)
            return std::strerror(errno);
        std::error_code Error;
        std::filesystem::create_directories(Folder.parent_path(), Error);
        if (::mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST)
            return std::strerror(errno);
        if (::lstat(Folder.c_str(), &Status) != 0)
            return std::strerror(errno);
    }
    if (S_ISLNK(Status.st_mode))
        return "it is a symbolic link";
    if (!S_ISDIR(Status.st_mode))
        return std::strerror(ENOTDIR);
    if (Status.st_uid != ::geteuid())
        return "it belongs to another user";
    if ((Status.st_mode & 022) != 0)
        return "others may write in it";
    if ((Status.st_mode & 077) != 0)
        ::chmod(Folder.c_str(), Status.st_mode & 0700);  // screen grabs are for this user's eyes
    return {};
}

} // namespace

std::filesystem::path TRecordingFile::PrivateFolder(const std::filesystem::path& Folder, bool Make)
{
    const std::string Why = WhyNotPrivate(Folder, Make);
    if (Why.empty() || (!Make && Why == std::strerror(ENOENT)))
        return Folder;
    const std::filesystem::path Beside = Folder.string() + "-" + std::to_string(::geteuid());
    const std::string WhyNotBeside = WhyNotPrivate(Beside, Make);
    if (Make)
        std::fprintf(stderr, "morvak: %s is not private (%s): recording in %s instead\n", Folder.c_str(), Why.c_str(), Beside.c_str());
    if (!WhyNotBeside.empty() && Make)
        throw ERecordingWriteError(PlatformMessages::FileWriteError(Beside.string(), WhyNotBeside), WhyNotBeside);
    if (!WhyNotBeside.empty() && WhyNotBeside != std::strerror(ENOENT))
        return {};  // nothing of this user's can be there
    return Beside;
}

std::unique_ptr<TRecordingFile> TRecordingFile::Create(const std::filesystem::path& Requested)
{
    const std::filesystem::path Folder = PrivateFolder(Requested, true);
    // Named for this process and moment; O_EXCL makes sure no other recorder has the name.
    const auto Now = std::chrono::system_clock::now().time_since_epoch();
    const std::string Name = "recording-" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Now).count()) + "-" +
                             std::to_string(::getpid()) + "-" + std::to_string(FilesMade++) + Extension;
    const std::filesystem::path Path = Folder / Name;
    const int Descriptor = ::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Descriptor < 0)
        Fail(Folder, errno);
    std::unique_ptr<TRecordingFile> File(new TRecordingFile(Path, Descriptor));
    if (::flock(Descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int Reason = errno;
        File->Remove();
        Fail(Path, Reason);
    }
    if (::pwrite(Descriptor, Signature, sizeof(Signature), 0) != static_cast<ssize_t>(sizeof(Signature))) {
        const int Reason = errno != 0 ? errno : ENOSPC;
        File->Remove();
        Fail(Folder, Reason);
    }
    File->FEnd = sizeof(Signature);
    try {
        File->MarkDelaysCountEveryGrab();
    } catch (const ERecordingWriteError&) {
        File->Remove();
        throw;
    }
    return File;
}

std::unique_ptr<TRecordingFile> TRecordingFile::OpenLeftBehind(const std::filesystem::path& Path)
{
    const int Descriptor = ::open(Path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (Descriptor < 0)
        throw EFOpenError(PlatformMessages::CannotOpenFile(Path.string(), std::strerror(errno)));
    std::unique_ptr<TRecordingFile> File(new TRecordingFile(Path, Descriptor));
    // Only a recording of this user's own is taken over: another's could be planted to be
    // appended to (screen grabs in a file someone else owns).
    struct stat Status {};
    if (::fstat(Descriptor, &Status) != 0 || !S_ISREG(Status.st_mode) || Status.st_uid != ::geteuid())
        throw EFOpenError(PlatformMessages::CannotOpenFile(Path.string(), "It is not a recording of this user's"));
    if (::flock(Descriptor, LOCK_EX | LOCK_NB) != 0)
        return nullptr;  // a running recorder's
    char Read[sizeof(Signature)] = {};
    if (::pread(Descriptor, Read, sizeof(Read), 0) != static_cast<ssize_t>(sizeof(Read)) ||
        std::memcmp(Read, Signature, sizeof(Signature)) != 0)
        throw EReadError("Not a Morvak recording: " + Path.string());
    File->FEnd = sizeof(Signature);
    return File;
}

std::vector<std::filesystem::path> TRecordingFile::LeftBehind(const std::filesystem::path& Requested)
{
    const std::filesystem::path Folder = PrivateFolder(Requested, false);
    std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> Found;
    std::error_code Error;
    for (std::filesystem::directory_iterator Entry(Folder, Error), End; !Error && Entry != End; Entry.increment(Error)) {
        if (Entry->path().extension() != Extension || !Entry->is_regular_file(Error))
            continue;
        const int Descriptor = ::open(Entry->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (Descriptor < 0)
            continue;
        struct stat Status {};
        const bool Ours = ::fstat(Descriptor, &Status) == 0 && S_ISREG(Status.st_mode) && Status.st_uid == ::geteuid();
        const bool Free = Ours && ::flock(Descriptor, LOCK_SH | LOCK_NB) == 0;
        ::close(Descriptor);
        if (Free)
            Found.emplace_back(Entry->last_write_time(Error), Entry->path());
    }
    std::sort(Found.begin(), Found.end(), [](const auto& A, const auto& B) { return A.first > B.first; });
    std::vector<std::filesystem::path> Paths;
    for (auto& Each : Found)
        Paths.push_back(std::move(Each.second));
    return Paths;
}

TRecordingFile::TRecordingFile(std::filesystem::path Path, int Descriptor)
    : FPath(std::move(Path)), FDescriptor(Descriptor), FCompressor(std::make_unique<TCompressor>())
{
}

TRecordingFile::~TRecordingFile()
{
    if (FDescriptor >= 0)
        ::close(FDescriptor);
}

void TRecordingFile::Remove()
{
    std::error_code Ignored;
    std::filesystem::remove(FPath, Ignored);
    if (FDescriptor >= 0)
        ::close(FDescriptor);
    FDescriptor = -1;
}

void TRecordingFile::Append(TRecordType Type, int Slot, const std::uint8_t* Payload, std::size_t Size)
{
    std::uint8_t Header[HeaderSize];
    Header[0] = static_cast<std::uint8_t>(Type);
    PutLE32(&Header[1], static_cast<std::uint32_t>(Slot));
    PutLE32(&Header[5], static_cast<std::uint32_t>(Size));
    PutLE32(&Header[9], Checksum(Header, Payload, Size));
    // One write per record: a crash leaves at most the last one short, which reading drops.
    iovec Parts[2] = {{Header, HeaderSize}, {const_cast<std::uint8_t*>(Payload), Size}};
    std::size_t Written = 0;
    const std::size_t Total = HeaderSize + Size;
    while (Written < Total) {
        const ssize_t Done = Written == 0 ? ::pwritev(FDescriptor, Parts, Size > 0 ? 2 : 1, static_cast<off_t>(FEnd))
                                          : ::pwrite(FDescriptor,
                                                     Written < HeaderSize ? Header + Written : Payload + (Written - HeaderSize),
                                                     Written < HeaderSize ? HeaderSize - Written : Total - Written,
                                                     static_cast<off_t>(FEnd + Written));
        if (Done < 0 && errno == EINTR)
            continue;
        if (Done <= 0) {
            const int Reason = Done < 0 ? errno : ENOSPC;
            // What was written of the record would be dropped on reading anyway; cut it off so
            // that the next record, should there be room again, follows the last good one. If
            // that fails too, the write's reason is the one to tell.
            [[maybe_unused]] const int Cut = ::ftruncate(FDescriptor, static_cast<off_t>(FEnd));
            Fail(FPath, Reason);
        }
        Written += static_cast<std::size_t>(Done);
    }
    FEnd += Total;
}

TFrameLocation TRecordingFile::AppendFrame(int Slot, const TBitmap& Frame)
{
    return AppendRows(Slot, Frame, 0, 0, Frame.Height());
}

TFrameLocation TRecordingFile::AppendRows(int Slot, const TBitmap& Frame, int BaseSlot, int Top, int Rows)
{
    return AppendPacked(TRecordType::Frame, Slot, Frame, BaseSlot, Top, Rows);
}

TFrameLocation TRecordingFile::AppendPicture(int Slot, const TBitmap& Picture)
{
    return AppendPacked(TRecordType::Picture, Slot, Picture, 0, 0, Picture.Height());
}

TFrameLocation TRecordingFile::AppendPacked(TRecordType Type, int Slot, const TBitmap& Frame, int BaseSlot, int Top, int Rows)
{
    if (IsPalettedFormat(Frame.PixelFormat()))
        throw EInvalidGraphicOperation("A recording keeps grabs, not paletted pictures");
    if (Top < 0 || Rows < 0 || Top > Frame.Height() - Rows)
        throw EInvalidGraphicOperation("Rows outside the frame");
    if (Frame.Width() > MaxSide || Frame.Height() > MaxSide ||
        static_cast<std::uint64_t>(Frame.RowBytes()) * static_cast<std::uint64_t>(Frame.Height()) > MaxFrameBytes)
        throw EInvalidGraphicOperation("A frame larger than a recording holds");
    const int FrameHeight = Frame.Height();
    const auto RowBytes = static_cast<std::size_t>(Frame.RowBytes());
    const std::size_t Bytes = RowBytes * static_cast<std::size_t>(Rows);
    const std::uint8_t* Rows0 = Bytes > 0 ? Frame.Scanline(Top) : nullptr;
    auto Compress = [&](const std::uint8_t* Input, std::vector<std::uint8_t>& Into, TPacking Packing) {
        Into.resize(FrameHeaderSize + ZSTD_compressBound(Bytes));
        PutLE32(&Into[0], static_cast<std::uint32_t>(Frame.Width()));
        PutLE32(&Into[4], static_cast<std::uint32_t>(FrameHeight));
        PutLE32(&Into[8], static_cast<std::uint32_t>(Frame.PixelFormat()));
        Into[12] = Packing;
        PutLE32(&Into[13], static_cast<std::uint32_t>(BaseSlot));
        PutLE32(&Into[17], static_cast<std::uint32_t>(Top));
        PutLE32(&Into[21], static_cast<std::uint32_t>(Rows));
        const std::size_t Packed =
            ZSTD_compressCCtx(FCompressor->Compress, &Into[FrameHeaderSize], Into.size() - FrameHeaderSize, Input, Bytes, CompressionLevel);
        if (ZSTD_isError(Packed))
            throw EOutOfResources(ZSTD_getErrorName(Packed));
        return FrameHeaderSize + Packed;
    };
    std::size_t Packed = 0;
    if (BitsPerPixelOf(Frame.PixelFormat()) == 32 && Bytes > 0) {
        FCompressor->Planes.resize(Bytes);
        SplitIntoPlanes(Frame, Top, Rows, FCompressor->Planes.data());
        Packed = Compress(FCompressor->Planes.data(), FPacked, pkPlanes);
        // Text and flat areas repeat whole pixels, which the bytes as they are show best; such
        // frames compress fast, so both ways are tried and the smaller kept.
        if (Packed * 16 < Bytes) {
            const std::size_t AsIs = Compress(Rows0, FCompressor->AsIs, pkAsIs);
            if (AsIs < Packed) {
                std::swap(FPacked, FCompressor->AsIs);
                Packed = AsIs;
            }
        }
    } else {
        Packed = Compress(Rows0, FPacked, pkAsIs);
    }
    const TFrameLocation Where{FEnd, static_cast<std::uint32_t>(Packed)};
    Append(Type, Slot, FPacked.data(), Where.Size);
    return Where;
}

void TRecordingFile::SetDelay(int Slot, std::int32_t Delay)
{
    std::uint8_t Payload[4];
    PutLE32(Payload, static_cast<std::uint32_t>(Delay));
    Append(TRecordType::Delay, Slot, Payload, sizeof(Payload));
}

void TRecordingFile::DeleteFrame(int Slot)
{
    Append(TRecordType::Delete, Slot, nullptr, 0);
}

void TRecordingFile::UndeleteFrame(int Slot)
{
    Append(TRecordType::Undelete, Slot, nullptr, 0);
}

void TRecordingFile::ShowPicture(int Slot, std::uint64_t Offset)
{
    std::uint8_t Payload[8];
    PutLE32(Payload, static_cast<std::uint32_t>(Offset));
    PutLE32(Payload + 4, static_cast<std::uint32_t>(Offset >> 32));
    Append(TRecordType::ShowPicture, Slot, Payload, sizeof(Payload));
}

void TRecordingFile::MarkDelaysCountEveryGrab()
{
    Append(TRecordType::DelaysCountEveryGrab, 1, nullptr, 0);
}

std::unique_ptr<TBitmap> TRecordingFile::ReadFrame(const TFrameLocation& Where, const TBitmap* Base) const
{
    const auto Failed = [this](const std::string& Why) { return EReadError(PlatformMessages::FileReadError(FPath.string(), Why)); };
    std::vector<std::uint8_t>& Record = FCompressor->ReadRecord;
    if (Where.Size < FrameHeaderSize || Where.Size > FrameHeaderSize + ZSTD_compressBound(MaxFrameBytes))
        throw Failed("a frame's record does not check");
    Record.resize(HeaderSize + Where.Size);
    const ssize_t Read = ::pread(FDescriptor, Record.data(), Record.size(), static_cast<off_t>(Where.Offset));
    if (Read != static_cast<ssize_t>(Record.size()))
        throw Failed(Read < 0 ? std::strerror(errno) : "the file is shorter than its index");
    const std::uint8_t* Payload = Record.data() + HeaderSize;
    if (GetLE32(&Record[9]) != Checksum(Record.data(), Payload, Where.Size))
        throw Failed("a frame's record does not check");
    TFrameHeader Header = ParseFrameHeader(Payload);
    if (const char* Wrong = CheckFrameHeader(Header, Where.Size, GetLE32(&Record[1])))
        throw Failed(Wrong);
    const int Width = static_cast<int>(Header.Width), Height = static_cast<int>(Header.Height);
    const auto Format = static_cast<TPixelFormat>(Header.Format);
    const bool OnBase = Header.Base != 0;
    if (OnBase && (Base == nullptr || Base->Width() != Width || Base->Height() != Height || Base->PixelFormat() != Format))
        throw Failed("a frame's rows do not fit the frame they change");
    const std::size_t Bytes = static_cast<std::size_t>(Header.RowBytes * Header.Rows);
    // zstd says how large the frame's bytes will be: anything else is not this frame.
    const unsigned long long Announced = ZSTD_getFrameContentSize(Payload + FrameHeaderSize, Where.Size - FrameHeaderSize);
    if (Announced != Bytes)
        throw Failed("a frame does not decompress");
    std::unique_ptr<TBitmap> Frame;
    if (OnBase) {
        Frame = std::make_unique<TBitmap>();
        Frame->Assign(*Base);
    } else {
        Frame = std::make_unique<TBitmap>(Width, Height, Format);
    }
    const int Top = static_cast<int>(Header.Top), Rows = static_cast<int>(Header.Rows);
    const bool Planes = Header.Packing == pkPlanes && BitsPerPixelOf(Format) == 32;
    if (Planes)
        FCompressor->ReadPlanes.resize(Bytes);
    std::uint8_t* Target = Bytes == 0 ? nullptr : Planes ? FCompressor->ReadPlanes.data() : Frame->Scanline(Top);
    const std::size_t Unpacked =
        ZSTD_decompressDCtx(FCompressor->Decompress, Target, Bytes, Payload + FrameHeaderSize, Where.Size - FrameHeaderSize);
    if (ZSTD_isError(Unpacked) || Unpacked != Bytes)
        throw Failed("a frame does not decompress");
    if (Planes && Bytes > 0)
        JoinPlanes(Target, *Frame, Top, Rows);
    return Frame;
}

TRecordingFile::TContents TRecordingFile::ReadRecords() const
{
    TContents Result;
    struct stat Status {};
    if (::fstat(FDescriptor, &Status) != 0)
        throw EReadError(PlatformMessages::FileReadError(FPath.string(), std::strerror(errno)));
    const auto FileSize = static_cast<std::uint64_t>(Status.st_size);
    std::uint64_t At = sizeof(Signature);
    Result.End = At;
    std::vector<std::uint8_t> Chunk;
    // True when the Size bytes of payload at Offset, with Header, pass the record's check; read
    // a megabyte at a time, so that a large record costs no more memory than a small one.
    const auto PayloadChecks = [&](const std::uint8_t* Header, std::uint64_t Offset, std::uint64_t Size) {
        uLong Crc = crc32(0, Header, 9);
        Chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(Size, 1 << 20)));
        for (std::uint64_t Done = 0; Done < Size;) {
            const auto Part = static_cast<std::size_t>(std::min<std::uint64_t>(Size - Done, Chunk.size()));
            if (::pread(FDescriptor, Chunk.data(), Part, static_cast<off_t>(Offset + Done)) != static_cast<ssize_t>(Part))
                return false;
            Crc = crc32_z(Crc, Chunk.data(), Part);
            Done += Part;
        }
        return static_cast<std::uint32_t>(Crc) == GetLE32(Header + 9);
    };
    while (At < FileSize) {
        std::uint8_t Header[HeaderSize];
        if (FileSize - At < HeaderSize || ::pread(FDescriptor, Header, HeaderSize, static_cast<off_t>(At)) != static_cast<ssize_t>(HeaderSize)) {
            Result.Damaged = true;  // cut short
            break;
        }
        const auto Type = static_cast<TRecordType>(Header[0]);
        const std::uint32_t Slot = GetLE32(Header + 1);
        const std::uint64_t Size = GetLE32(Header + 5);
        if (Size > FileSize - At - HeaderSize) {
            Result.Damaged = true;  // cut short, or a size no record has: nothing after it can be found
            break;
        }
        const std::uint64_t Next = At + HeaderSize + Size;
        TRecord Record{Type, static_cast<int>(Slot), 0, 0, 0, 0, {At, static_cast<std::uint32_t>(Size)}};
        bool Fits = Slot >= 1 && Slot <= static_cast<std::uint32_t>(MaxSlot);
        if (Fits && (Type == TRecordType::Frame || Type == TRecordType::Picture)) {
            std::uint8_t Own[FrameHeaderSize];
            Fits = Size >= FrameHeaderSize &&
                   ::pread(FDescriptor, Own, FrameHeaderSize, static_cast<off_t>(At + HeaderSize)) == static_cast<ssize_t>(FrameHeaderSize);
            TFrameHeader Frame{};
            if (Fits) {
                Frame = ParseFrameHeader(Own);
                // A picture is always whole.
                Fits = CheckFrameHeader(Frame, Size, Slot) == nullptr && (Type == TRecordType::Frame || Frame.Base == 0);
            }
            Record.Width = static_cast<int>(Frame.Width);
            Record.Height = static_cast<int>(Frame.Height);
            Record.Base = static_cast<int>(Frame.Base);
        } else if (Fits && Type == TRecordType::Delay) {
            Fits = Size == 4;
        } else if (Fits && Type == TRecordType::ShowPicture) {
            Fits = Size == 8;
        } else if (Fits && (Type == TRecordType::Delete || Type == TRecordType::DelaysCountEveryGrab || Type == TRecordType::Undelete)) {
            Fits = Size == 0;  // they say all in their type and slot
        }
        if (Fits && PayloadChecks(Header, At + HeaderSize, Size)) {
            if (Type == TRecordType::Delay)
                Record.Delay = static_cast<std::int32_t>(GetLE32(Chunk.data()));  // the 4 bytes just checked
            if (Type == TRecordType::ShowPicture)
                Record.Shown = GetLE32(Chunk.data()) | std::uint64_t{GetLE32(Chunk.data() + 4)} << 32;
            if (Type == TRecordType::Frame || Type == TRecordType::Delay || Type == TRecordType::Delete ||
                Type == TRecordType::DelaysCountEveryGrab || Type == TRecordType::Picture || Type == TRecordType::ShowPicture ||
                Type == TRecordType::Undelete)
                Result.Records.push_back(Record);
            Result.End = Next;
        } else {
            Result.Damaged = true;  // passed over: its size still says where the next one starts
        // (A record of a type this version does not know is passed over too, but it is no damage.)
        }
        At = Next;
    }
    return Result;
}

void TRecordingFile::CutAfter(std::uint64_t End)
{
    struct stat Status {};
    if (::fstat(FDescriptor, &Status) == 0 && static_cast<std::uint64_t>(Status.st_size) > End &&
        ::ftruncate(FDescriptor, static_cast<off_t>(End)) != 0)
        Fail(FPath, errno);
    FEnd = End;
}
