#include "export/ReplayedFrames.h"

#include <zstd.h>

#include "core/Exceptions.h"
#include "core/SaveTarget.h"

// Where a frame lies in the file, and what it needs to be made again. The file is read back only
// by the process that wrote it.
struct TReplayedFrames::TKept {
    std::int64_t Offset = 0;
    std::size_t PackedSize = 0;
    int Width = 0, Height = 0;
    TPixelFormat Format = pfDevice;
    TPalette Palette;
    std::int32_t Delay = 0;
};

TReplayedFrames::TReplayedFrames(TFrameSequence& Frames, const std::filesystem::path& ScratchFolder)
    : FFrames(Frames), FFile(CreateScratchFile(ScratchFolder))
{
}

TReplayedFrames::~TReplayedFrames() = default;

std::optional<TTimedFrame> TReplayedFrames::Next()
{
    if (FReplaying) {
        if (FNext >= FKept.size())
            return std::nullopt;
        return Replay(FKept[FNext++]);
    }
    std::optional<TTimedFrame> Frame = FFrames.Next();
    if (Frame)
        Keep(*Frame);
    else
        FWhole = true;
    return Frame;
}

bool TReplayedFrames::Skip()
{
    if (!FReplaying)
        return Next().has_value();
    if (FNext >= FKept.size())
        return false;
    ++FNext;
    return true;
}

void TReplayedFrames::Rewind()
{
    FNext = 0;
    if (FWhole) {
        FReplaying = true;
        return;
    }
    // Stopped before the end: kept again from the start, as the frames come.
    FFrames.Rewind();
    FKept.clear();
    FFile->SetPosition(0);
    FFile->Truncate();
}

void TReplayedFrames::Keep(const TTimedFrame& Frame)
{
    const TBitmap& Bitmap = *Frame.Frame;
    const std::vector<std::uint8_t>& Bits = Bitmap.Bits();
    FBuffer.resize(ZSTD_compressBound(Bits.size()));
    const std::size_t Packed = ZSTD_compress(FBuffer.data(), FBuffer.size(), Bits.data(), Bits.size(), 1);
    if (ZSTD_isError(Packed))
        throw Exception(std::string("cannot compress a frame: ") + ZSTD_getErrorName(Packed));
    // One write a frame, at the end of what is kept.
    const std::int64_t Offset = FFile->Seek(0, TSeekOrigin::soEnd);
    FFile->WriteBuffer(FBuffer.data(), Packed);
    FKept.push_back({Offset, Packed, Bitmap.Width(), Bitmap.Height(), Bitmap.PixelFormat(), Bitmap.Palette(), Frame.Delay});
}

TTimedFrame TReplayedFrames::Replay(const TKept& Kept)
{
    FBuffer.resize(Kept.PackedSize);
    FFile->SetPosition(Kept.Offset);
    FFile->ReadBuffer(FBuffer.data(), FBuffer.size());
    auto Bitmap = std::make_shared<TBitmap>(Kept.Width, Kept.Height, Kept.Format);
    if (!Kept.Palette.empty())
        Bitmap->SetPalette(Kept.Palette);
    const std::size_t Size = Bitmap->Bits().size();
    const std::size_t Unpacked = Size == 0 ? 0 : ZSTD_decompress(Bitmap->Scanline(0), Size, FBuffer.data(), FBuffer.size());
    if (ZSTD_isError(Unpacked) || Unpacked != Size)
        throw Exception("a kept frame does not come back whole");
    return {std::move(Bitmap), Kept.Delay};
}
