#pragma once

#include <cstdint>
#include <memory>

#include "core/Bitmap.h"

// What a sink made of a frame ahead of adding it (a GIF's color reduction, a PNG frame's
// compressed rows): each sink knows its own kind.
class TPreparedFrame {
public:
    virtual ~TPreparedFrame() = default;
};

// Where an export's frames go: a file of one format, written as the frames come. The export loop
// (ExportFrames) prepares frames on several threads, each knowing only its frame and the one shown
// before it, then adds them in order on one thread. Dropped without Finish, a sink leaves no file
// and any old one as it was: that is how an export is cancelled.
class TExportSink {
public:
    virtual ~TExportSink() = default;

    // A sink that must see every frame before the first is added (a palette for the whole
    // recording) is shown them in order, each for Delay hundredths of a second.
    virtual bool NeedsSurvey() const { return false; }
    virtual void Survey(std::shared_ptr<const TBitmap> /*Frame*/, std::int32_t /*Delay*/) {}

    // The part of adding Frame that needs only it and Previous, the frame shown before it (null
    // for the first): it only reads, so frames are prepared on several threads at once. Previous
    // may be let go of as soon as what it tells is known.
    virtual std::unique_ptr<TPreparedFrame> Prepare(std::shared_ptr<const TBitmap> Previous, std::shared_ptr<const TBitmap> Frame) const = 0;
    // Bytes preparing a frame holds for each of its pixels, frame included: what the loop counts
    // against the memory it lets frames being prepared hold.
    virtual int PreparingBytesPerPixel() const { return 8; }
    // Adds the next frame, as Prepare made it, shown for Delay hundredths of a second.
    virtual void Add(std::unique_ptr<TPreparedFrame> Frame, std::int32_t Delay) = 0;
    // Bytes written so far, for the progress shown and a size limit's search.
    virtual std::int64_t BytesWritten() const = 0;
    // Writes the rest and puts the file in place. False, and no file written, when there was no
    // frame to write.
    virtual bool Finish() = 0;
};
