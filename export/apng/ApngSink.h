#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/SaveTarget.h"
#include "core/Stream.h"
#include "export/ExportSink.h"

// An animated PNG in full color, written as the frames come. Each frame after the first is the
// rectangle that changed since the frame before, drawn over it (dispose none, blend over) with
// the pixels that did not change left transparent: every pixel is the grab's exactly. Delays are
// in hundredths of a second, and it loops for ever.
//
// The animation's frame count stands in its header: a target that can be gone back to gets it
// written at the end; any other (a pipe, a FIFO) gets the frames from a scratch file once all
// are known.
class TApngSink final : public TExportSink {
public:
    // Scratch files go to ScratchFolder (the system's temporary folder when empty). The target is
    // opened at once (see TSaveFile).
    explicit TApngSink(const TSaveDestination& Destination, std::filesystem::path ScratchFolder = {});
    ~TApngSink() override;

    std::unique_ptr<TPreparedFrame> Prepare(std::shared_ptr<const TBitmap> Previous, std::shared_ptr<const TBitmap> Frame) const override;
    // The frame, its rows as RGBA with a filter byte each, and the compressed rows.
    int PreparingBytesPerPixel() const override { return 10; }
    void Add(std::unique_ptr<TPreparedFrame> Frame, std::int32_t Delay) override;
    std::int64_t BytesWritten() const override { return FWritten; }
    bool Finish() override;

private:
    struct TFrame;
    void WriteHeader(TStream& Target, int Frames);
    void WriteAnimationControl(TStream& Target, int Frames);
    void WriteFrame(const TFrame& Frame, std::int32_t Delay);
    void WriteChunk(TStream& Target, const char* Type, const std::uint8_t* Data, std::size_t Size);

    TSaveFile FFile;
    std::filesystem::path FScratchFolder;
    std::unique_ptr<TFileStream> FScratch;  // the frames, where the target cannot be gone back to
    TStream* FBody = nullptr;               // where the frames go
    int FWidth = 0, FHeight = 0;            // the canvas: the first frame's size
    std::int64_t FAnimationControlAt = -1;  // where the frame count stands in the target
    std::uint32_t FSequence = 0;            // of the frame control and frame data chunks
    int FFramesWritten = 0;
    std::int64_t FWritten = 0;
    // The last frame added, written once the next differs: an unchanged frame adds its time to it.
    std::unique_ptr<TFrame> FPending;
    std::int64_t FPendingDelay = 0;
};
