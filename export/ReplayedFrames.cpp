#include "export/ReplayedFrames.h"

#include <lz4.h>

#include "core/Exceptions.h"
#include "core/SaveTarget.h"

// Where a frame lies in the file, and what it needs to be made again. The file is read back only
// by the process that wrote it.
struct TReplayedFrames::TKept {
    std::int64_t Offset = 0;
    std::size_t PackedSize = 0;  // 0: the rows as they are (a frame too large for LZ4)
    int Width = 0, Height = 0;
    TPixelFormat Format = pfDevice;
    TPalette Palette;
    std::int32_t Delay = 0;
};

TReplayedFrames::TReplayedFrames(TFrameSequence& Frames, const std::filesystem::path& ScratchFolder)
    : FFrames(Frames), FFile(CreateScratchFile(ScratchFolder))
{
}

TReplayedFrames::~TReplayedFrames()
{
    if (FKeeping.valid())
        FKeeping.wait();
}

void TReplayedFrames::AwaitKeeping()
{
    if (FKeeping.valid())
        FKeeping.get();
}

std::optional<TTimedFrame> TReplayedFrames::Next()
{
    if (FReplaying) {
        if (FNext >= FKept.size())
            return std::nullopt;
        return Replay(FKept[FNext++]);
    }
    std::optional<TTimedFrame> Frame = FFrames.Next();
    AwaitKeeping();
    if (Frame)
        FKeeping = std::async(std::launch::async, [this, Bitmap = Frame->Frame, Delay = Frame->Delay] {
            LeaveSignalsToTheCaller();
            Keep(Bitmap, Delay);
        });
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
    AwaitKeeping();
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

constexpr int PackingAcceleration = 8;

void TReplayedFrames::Keep(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay)
{
    const TBitmap& Bitmap = *Frame;
    const std::vector<std::uint8_t>& Bits = Bitmap.Bits();
    const std::uint8_t* Written = Bits.data();
    std::size_t Size = Bits.size(), Packed = 0;
    if (Size > 0 && Size <= LZ4_MAX_INPUT_SIZE) {
        // Packed at LZ4's acceleration 8 rather than its default: a sixth more scratch space, and
        // the packing thread takes less of the cores the export needs (a twentieth on a video).
        FBuffer.resize(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(Size))));
        const int Made = LZ4_compress_fast(reinterpret_cast<const char*>(Bits.data()), reinterpret_cast<char*>(FBuffer.data()),
                                           static_cast<int>(Size), static_cast<int>(FBuffer.size()), PackingAcceleration);
        if (Made > 0) {
            Written = FBuffer.data();
            Size = Packed = static_cast<std::size_t>(Made);
        }
    }
    // One write a frame, at the end of what is kept.
    const std::int64_t Offset = FFile->Seek(0, TSeekOrigin::soEnd);
    FFile->WriteBuffer(Written, Size);
    FKept.push_back({Offset, Packed, Bitmap.Width(), Bitmap.Height(), Bitmap.PixelFormat(), Bitmap.Palette(), Delay});
}

TTimedFrame TReplayedFrames::Replay(const TKept& Kept)
{
    auto Bitmap = std::make_shared<TBitmap>(Kept.Width, Kept.Height, Kept.Format);
    if (!Kept.Palette.empty())
        Bitmap->SetPalette(Kept.Palette);
    const std::size_t Size = Bitmap->Bits().size();
    if (Size == 0)
        return {std::move(Bitmap), Kept.Delay};
    FFile->SetPosition(Kept.Offset);
    if (Kept.PackedSize == 0) {
        FFile->ReadBuffer(Bitmap->Scanline(0), Size);
        return {std::move(Bitmap), Kept.Delay};
    }
    FBuffer.resize(Kept.PackedSize);
    FFile->ReadBuffer(FBuffer.data(), FBuffer.size());
    const int Unpacked = LZ4_decompress_safe(reinterpret_cast<const char*>(FBuffer.data()), reinterpret_cast<char*>(Bitmap->Scanline(0)),
                                             static_cast<int>(FBuffer.size()), static_cast<int>(Size));
    if (Unpacked < 0 || static_cast<std::size_t>(Unpacked) != Size)
        throw Exception("a kept frame does not come back whole");
    return {std::move(Bitmap), Kept.Delay};
}
