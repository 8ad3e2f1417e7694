#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Bitmap.h"
#include "core/Exceptions.h"
#include "export/ColorModes.h"
#include "gif/model/GIFImage.h"

class TFrameStore;

// Takes recorded frames one at a time, in order, and writes them as one file.
class TFrameExporter {
public:
    virtual ~TFrameExporter() = default;
    // Adds the next recorded frame, shown for Delay hundredths of a second.
    virtual void AddFrame(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay) = 0;
    // Writes exactly FileName. False, and no file written, when no frame is left to write.
    virtual bool Finish(const std::string& FileName) = 0;
};

// Builds a looping GIF from recorded frames, one frame at a time, the way Save does it: each
// frame reduced in the chosen color mode, its unchanged pixels (by position) made transparent,
// cropped to what changed and merged with the frame before it.
class TGIFExport final : public TFrameExporter {
public:
    explicit TGIFExport(TColorReduction Reduction);
    explicit TGIFExport(const TColorMode& Mode);

    // The export keeps the frame until the next one comes: its pixels mark what did not change.
    void AddFrame(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay) override;
    int FramesAdded() const { return FAdded; }
    // Optimizes, adds the looping extension and writes exactly FileName.
    bool Finish(const std::string& FileName) override;

    TGIFImage& Image() { return *FImage; }

private:
    const TColorMode& FMode;
    std::unique_ptr<TGIFImage> FImage;
    std::shared_ptr<const TBitmap> FPrevious;
    int FAdded = 0;
    bool FFinalOptimization = true;
};

// One frame to export and the time it is shown, in hundredths of a second.
struct TTimedFrame {
    std::shared_ptr<const TBitmap> Frame;
    std::int32_t Delay = 0;
};

// The frames of a recording in the order they are shown.
class TFrameSequence {
public:
    virtual ~TFrameSequence() = default;
    // The number of frames Next hands out at most, for the progress shown.
    virtual int Total() const = 0;
    // The next frame; none after the last.
    virtual std::optional<TTimedFrame> Next() = 0;
};

// The frames a store holds (the editor's deletions left out), with their delays.
class THeldFrames final : public TFrameSequence {
public:
    explicit THeldFrames(const TFrameStore& Store);
    int Total() const override { return FTotal; }
    std::optional<TTimedFrame> Next() override;

private:
    const TFrameStore& FStore;
    int FSlot = 0;
    int FTotal = 0;
};

// Raised by ExportFrames when its caller asked it to stop.
class EExportCancelled : public Exception {
public:
    EExportCancelled() : Exception("the export was cancelled") {}
};

struct TExportCallbacks {
    // After each frame: how many are done of how many at most.
    std::function<void(int Done, int Total)> FrameDone;
    // Asked before each frame and before the file is written: true stops the export with
    // EExportCancelled, and no file is written.
    std::function<bool()> CancelRequested;
};

// Hands every frame of Frames to Exporter in order, then has it write FileName. False, and no
// file written, when nothing was left to write.
bool ExportFrames(TFrameSequence& Frames, TFrameExporter& Exporter, const std::string& FileName,
                  const TExportCallbacks& Callbacks = {});
