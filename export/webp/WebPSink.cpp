#include "export/webp/WebPSink.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <webp/encode.h>

#include "core/Exceptions.h"

namespace {

constexpr std::size_t ChunkHeaderSize = 8;  // its name, then its size
constexpr std::size_t HeaderSize = 12 + ChunkHeaderSize + 10 + ChunkHeaderSize + 6;  // RIFF, VP8X, ANIM
constexpr std::int64_t LongestFrame = 0xFFFFFF;  // milliseconds a frame's 24 bits hold

void PutLE(std::uint8_t* Into, std::uint64_t Value, int Bytes)
{
    for (int Byte = 0; Byte < Bytes; ++Byte)
        Into[Byte] = static_cast<std::uint8_t>(Value >> (8 * Byte));
}

std::uint32_t GetLE32(const std::uint8_t* From)
{
    return From[0] | From[1] << 8 | From[2] << 16 | static_cast<std::uint32_t>(From[3]) << 24;
}

// The file's head: RIFF with its size, the canvas (animated, with transparency), and looping for
// ever over a white background.
std::array<std::uint8_t, HeaderSize> Header(std::uint64_t FileSize, int Width, int Height)
{
    std::array<std::uint8_t, HeaderSize> Head{};
    std::uint8_t* At = Head.data();
    std::memcpy(At, "RIFF", 4);
    PutLE(At + 4, FileSize - 8, 4);
    std::memcpy(At + 8, "WEBP", 4);
    At += 12;
    std::memcpy(At, "VP8X", 4);
    PutLE(At + 4, 10, 4);
    At[8] = 0x02 | 0x10;  // animation, alpha
    PutLE(At + 12, static_cast<std::uint64_t>(Width - 1), 3);
    PutLE(At + 15, static_cast<std::uint64_t>(Height - 1), 3);
    At += 18;
    std::memcpy(At, "ANIM", 4);
    PutLE(At + 4, 6, 4);
    PutLE(At + 8, 0xFFFFFFFF, 4);  // background: white, which every frame covers
    PutLE(At + 12, 0, 2);          // loops: for ever
    return Head;
}

// A frame to code whole (the first, or one of another size than the frame before), or coded.
struct TPrepared final : TPreparedFrame {
    std::shared_ptr<const TBitmap> Whole;  // to code once the canvas is known
    TWebPSink::TCoded Coded;
    bool Unchanged = false;
};

} // namespace

TWebPSink::TWebPSink(const TSaveDestination& Destination, TWebPOptions Options, std::filesystem::path ScratchFolder)
    : FFile(Destination), FOptions(Options), FScratchFolder(std::move(ScratchFolder))
{
}

TWebPSink::~TWebPSink() = default;

TWebPSink::TCoded TWebPSink::Code(const std::uint8_t* Bgra, int Stride, int Width, int Height, bool Transparent, bool Lossless) const
{
    const auto CodeAs = [&](bool AsLossless) {
        WebPConfig Config;
        WebPPicture Picture;
        if (!WebPConfigInit(&Config) || !WebPPictureInit(&Picture))
            throw EOutOfResources("The WebP encoder is of another version");
        Config.lossless = AsLossless ? 1 : 0;
        Config.quality = static_cast<float>(std::clamp(FOptions.Quality, 0, 100));
        Config.method = 4;
        Config.exact = 0;  // a transparent pixel's color is the encoder's to choose: it shows nothing
        Config.thread_level = 0;  // frames are coded on several threads already
        Picture.use_argb = 1;
        Picture.width = Width;
        Picture.height = Height;
        WebPMemoryWriter Written;
        WebPMemoryWriterInit(&Written);
        Picture.writer = WebPMemoryWrite;
        Picture.custom_ptr = &Written;
        const bool Imported = (Transparent ? WebPPictureImportBGRA(&Picture, Bgra, Stride) : WebPPictureImportBGRX(&Picture, Bgra, Stride)) != 0;
        const bool Coded = Imported && WebPEncode(&Config, &Picture) != 0;
        WebPPictureFree(&Picture);
        std::vector<std::uint8_t> File(Written.mem, Written.mem + Written.size);
        WebPMemoryWriterClear(&Written);
        if (!Coded)
            throw EOutOfResources(Imported ? "The WebP encoder failed: error " + std::to_string(Picture.error_code) : "Out of memory for a WebP frame");
        // The picture's chunks, after RIFF and without the still picture's own VP8X.
        std::vector<std::uint8_t> Chunks;
        for (std::size_t At = 12; At + ChunkHeaderSize <= File.size();) {
            const std::size_t Size = GetLE32(&File[At + 4]), Whole = ChunkHeaderSize + Size + (Size & 1);
            if (Whole > File.size() - At)
                throw EOutOfResources("The WebP encoder made a picture cut short");
            if (std::memcmp(&File[At], "VP8X", 4) != 0)
                Chunks.insert(Chunks.end(), File.begin() + static_cast<std::ptrdiff_t>(At), File.begin() + static_cast<std::ptrdiff_t>(At + Whole));
            At += Whole;
        }
        return Chunks;
    };
    TCoded Coded;
    Coded.Width = Width;
    Coded.Height = Height;
    Coded.Blend = Transparent;
    Coded.Chunks = CodeAs(Lossless);
    return Coded;
}

std::unique_ptr<TPreparedFrame> TWebPSink::Prepare(std::shared_ptr<const TBitmap> Previous, std::shared_ptr<const TBitmap> Frame) const
{
    auto Made = std::make_unique<TPrepared>();
    if (Frame->Width() <= 0 || Frame->Height() <= 0) {
        Made->Unchanged = true;
        return Made;
    }
    if (!Previous || Previous->Width() != Frame->Width() || Previous->Height() != Frame->Height()) {
        Made->Whole = std::move(Frame);
        return Made;
    }
    // The rectangle of the pixels that changed.
    const int Width = Frame->Width(), Height = Frame->Height();
    int Left = Width, Right = -1, Top = Height, Bottom = -1;
    for (int Y = 0; Y < Height; ++Y) {
        const std::uint8_t* Now = Frame->Scanline(Y);
        const std::uint8_t* Before = Previous->Scanline(Y);
        for (int X = 0; X < Width; ++X, Now += 4, Before += 4)
            if (Now[0] != Before[0] || Now[1] != Before[1] || Now[2] != Before[2]) {
                Left = std::min(Left, X);
                Right = std::max(Right, X);
                Top = std::min(Top, Y);
                Bottom = std::max(Bottom, Y);
            }
    }
    if (Right < 0) {
        Made->Unchanged = true;
        return Made;
    }
    // Offsets are even in a WebP animation.
    Left &= ~1;
    Top &= ~1;
    const int RectWidth = Right + 1 - Left, RectHeight = Bottom + 1 - Top;
    // Its pixels, those that stay transparent.
    std::vector<std::uint8_t> Pixels(4 * static_cast<std::size_t>(RectWidth) * static_cast<std::size_t>(RectHeight));
    bool Kept = false;
    for (int Y = 0; Y < RectHeight; ++Y) {
        const std::uint8_t* Now = Frame->Scanline(Top + Y) + 4 * static_cast<std::ptrdiff_t>(Left);
        const std::uint8_t* Before = Previous->Scanline(Top + Y) + 4 * static_cast<std::ptrdiff_t>(Left);
        std::uint8_t* Out = Pixels.data() + 4 * static_cast<std::size_t>(Y) * static_cast<std::size_t>(RectWidth);
        for (int X = 0; X < RectWidth; ++X, Now += 4, Before += 4, Out += 4) {
            const bool Same = Now[0] == Before[0] && Now[1] == Before[1] && Now[2] == Before[2];
            Kept = Kept || Same;
            Out[0] = Now[0];
            Out[1] = Now[1];
            Out[2] = Now[2];
            Out[3] = Same ? 0 : 255;
        }
    }
    Previous.reset();
    // Lossless, the rectangle codes smaller whole than with holes where pixels stayed (on
    // terminals and test patterns, 9 frames in 10, and the others by a percent or so). Lossy,
    // the holes keep what stayed exact.
    if (FOptions.Kind != TWebPOptions::Lossy)
        Made->Coded = Code(Frame->Scanline(Top) + 4 * static_cast<std::ptrdiff_t>(Left), Frame->RowBytes(), RectWidth, RectHeight, false, true);
    if (FOptions.Kind != TWebPOptions::Lossless) {
        TCoded Lossy = Code(Pixels.data(), 4 * RectWidth, RectWidth, RectHeight, Kept, false);
        if (Made->Coded.Chunks.empty() || Lossy.Chunks.size() < Made->Coded.Chunks.size())
            Made->Coded = std::move(Lossy);
    }
    Made->Coded.Left = Left;
    Made->Coded.Top = Top;
    return Made;
}

void TWebPSink::Write(const void* Bytes, std::size_t Count)
{
    FBody->WriteBuffer(Bytes, Count);
    FWritten += static_cast<std::int64_t>(Count);
}

void TWebPSink::WriteFrame(const TCoded& Frame, std::int64_t Milliseconds)
{
    std::uint8_t Head[ChunkHeaderSize + 16];
    std::memcpy(Head, "ANMF", 4);
    PutLE(Head + 4, 16 + Frame.Chunks.size(), 4);
    PutLE(Head + 8, static_cast<std::uint64_t>(Frame.Left / 2), 3);
    PutLE(Head + 11, static_cast<std::uint64_t>(Frame.Top / 2), 3);
    PutLE(Head + 14, static_cast<std::uint64_t>(Frame.Width - 1), 3);
    PutLE(Head + 17, static_cast<std::uint64_t>(Frame.Height - 1), 3);
    PutLE(Head + 20, static_cast<std::uint64_t>(std::clamp<std::int64_t>(Milliseconds, 0, LongestFrame)), 3);
    Head[23] = Frame.Blend ? 0 : 0x02;  // kept, never disposed; drawn over or in place
    Write(Head, sizeof(Head));
    Write(Frame.Chunks.data(), Frame.Chunks.size());  // each chunk padded to even already
    ++FFrames;
}

void TWebPSink::Add(std::unique_ptr<TPreparedFrame> Prepared, std::int32_t Delay)
{
    auto& Frame = static_cast<TPrepared&>(*Prepared);
    const std::int64_t Milliseconds = 10 * static_cast<std::int64_t>(std::max(0, Delay));
    if (Frame.Whole) {
        const TBitmap& Picture = *Frame.Whole;
        if (FWidth == 0) {
            if (Picture.Width() > WEBP_MAX_DIMENSION || Picture.Height() > WEBP_MAX_DIMENSION)
                throw EInvalidGraphic("A WebP picture is at most " + std::to_string(WEBP_MAX_DIMENSION) + " pixels wide and high");
            FWidth = Picture.Width();
            FHeight = Picture.Height();
            if (FFile.Seekable()) {
                FBody = &FFile.Stream();
                FHeaderAt = FBody->Position();
                const auto Head = Header(HeaderSize, FWidth, FHeight);  // the size is written at the end
                Write(Head.data(), Head.size());
            } else {
                FScratch = CreateScratchFile(FScratchFolder.empty() ? TemporaryFolder() : FScratchFolder);
                FBody = FScratch.get();
            }
        }
        // Drawn whole at the canvas's corner, in place; what falls outside the canvas is left out.
        const int Width = std::min(FWidth, Picture.Width()), Height = std::min(FHeight, Picture.Height());
        Frame.Coded = Code(Picture.Bits().data(), Picture.RowBytes(), Width, Height, false, FOptions.Kind != TWebPOptions::Lossy);
        if (FOptions.Kind == TWebPOptions::Mixed) {
            TCoded Lossy = Code(Picture.Bits().data(), Picture.RowBytes(), Width, Height, false, false);
            if (Lossy.Chunks.size() < Frame.Coded.Chunks.size())
                Frame.Coded = std::move(Lossy);
        }
        Frame.Whole.reset();
    } else if (FWidth == 0) {
        return;  // nothing to draw on yet
    }
    if (Frame.Unchanged) {
        FPendingMilliseconds += Milliseconds;  // the frame before shows longer
        return;
    }
    if (FPending)
        WriteFrame(*FPending, FPendingMilliseconds);
    FPending = std::make_unique<TCoded>(std::move(Frame.Coded));
    FPendingMilliseconds = Milliseconds;
}

bool TWebPSink::Finish()
{
    if (!FPending)
        return false;
    WriteFrame(*FPending, FPendingMilliseconds);
    FPending.reset();
    TStream& Target = FFile.Stream();
    if (FScratch) {
        // The header with the size, then the frames.
        const std::int64_t Frames = FScratch->Position();
        const auto Head = Header(HeaderSize + static_cast<std::uint64_t>(Frames), FWidth, FHeight);
        Target.WriteBuffer(Head.data(), Head.size());
        FWritten += static_cast<std::int64_t>(Head.size());
        FScratch->SetPosition(0);
        Target.CopyFrom(*FScratch, Frames);
    } else {
        // The size, over the one written first.
        const std::int64_t End = Target.Position();
        const auto Head = Header(static_cast<std::uint64_t>(End - FHeaderAt), FWidth, FHeight);
        Target.SetPosition(FHeaderAt);
        Target.WriteBuffer(Head.data(), Head.size());
        Target.SetPosition(End);
    }
    FFile.Commit();
    return true;
}
