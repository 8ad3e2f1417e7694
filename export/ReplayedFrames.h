#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

#include "core/Stream.h"
#include "export/ExportDriver.h"

// The frames of a sequence that is costly to read (image files to decode, frames to scale), kept
// as they are first handed out, compressed with LZ4 into a scratch file: every later pass reads
// them back from there, at a small part of what reading them again costs. A mode that surveys the
// recording first reads it twice, and a save to a size limit once more for each attempt.
//
// LZ4 rather than zstd: on a video's frames it packs twice as fast and unpacks four times as
// fast, and the file lives only as long as the save. A frame is packed and written on a thread of
// its own while the next one is read, one frame at a time: memory stays bounded. The file has no
// name (see CreateScratchFile): it goes with the sequence, or with the process.
class TReplayedFrames final : public TFrameSequence {
public:
    TReplayedFrames(TFrameSequence& Frames, const std::filesystem::path& ScratchFolder);
    ~TReplayedFrames() override;

    int Total() const override { return FFrames.Total(); }
    std::optional<TTimedFrame> Next() override;
    // Once every frame was handed out, the next pass replays them; before that, the frames are
    // read again from the start, and kept again.
    void Rewind() override;
    bool Skip() override;

private:
    struct TKept;
    void Keep(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay);
    // Waits for the frame being kept; raises what keeping it raised.
    void AwaitKeeping();
    TTimedFrame Replay(const TKept& Kept);

    TFrameSequence& FFrames;
    std::unique_ptr<TFileStream> FFile;
    std::vector<TKept> FKept;
    bool FWhole = false;       // every frame is kept: passes after the first replay them
    bool FReplaying = false;
    std::size_t FNext = 0;     // the next frame replayed
    std::vector<std::uint8_t> FBuffer;
    std::future<void> FKeeping;  // last: a frame being kept is waited for first
};
