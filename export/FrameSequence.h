#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/Bitmap.h"

class TFrameStore;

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
    // The next frame; none after the last. Called from one thread at a time, not always the same.
    virtual std::optional<TTimedFrame> Next() = 0;
    // Starts again from the first frame: a mode that surveys the recording reads it twice.
    virtual void Rewind() = 0;
    // Passes over the next frame, as Next would but without handing it out; false after the last.
    // A sequence that can do so without reading the frame does so here.
    virtual bool Skip() { return Next().has_value(); }
};

// Frames in memory, handed out in order.
class TListedFrames final : public TFrameSequence {
public:
    explicit TListedFrames(std::vector<TTimedFrame> Frames) : FFrames(std::move(Frames)) {}
    int Total() const override { return static_cast<int>(FFrames.size()); }
    std::optional<TTimedFrame> Next() override
    {
        if (FNext >= FFrames.size())
            return std::nullopt;
        return FFrames[FNext++];
    }
    void Rewind() override { FNext = 0; }

private:
    std::vector<TTimedFrame> FFrames;
    std::size_t FNext = 0;
};

// The frames a store holds (the editor's deletions left out), with their delays.
class THeldFrames final : public TFrameSequence {
public:
    explicit THeldFrames(const TFrameStore& Store);
    int Total() const override { return FTotal; }
    std::optional<TTimedFrame> Next() override;
    void Rewind() override { FSlot = 0; }
    bool Skip() override;

private:
    // The next slot that holds a frame, moved past; none after the last.
    std::optional<int> TakeNextSlot();

    const TFrameStore& FStore;
    int FSlot = 0;
    int FTotal = 0;
};

// The frames of another sequence shrunk by Factor, each pixel the mean of the area it covers:
// for small embeds and for grabs of a high-density screen. A factor of 1 hands them on as they are.
class TScaledFrames final : public TFrameSequence {
public:
    // The factors a save takes.
    static constexpr double SmallestFactor = 0.25, LargestFactor = 1.0;
    // Raises when Factor is outside them.
    TScaledFrames(TFrameSequence& Frames, double Factor);
    int Total() const override { return FFrames.Total(); }
    std::optional<TTimedFrame> Next() override;
    void Rewind() override { FFrames.Rewind(); }

private:
    TFrameSequence& FFrames;
    double FFactor;
};

// The frames of another sequence at a lower frame rate, as if sampled every Interval hundredths
// of a second from the start: a frame on screen at one of those times is kept, one shown only
// between two of them is dropped and its time goes to the kept frame before it. An interval that
// is not a multiple of the time between frames keeps a share of them spread evenly; a frame shown
// longer than the interval (the screen stood still) is always kept, and so is the last, so that
// the GIF ends as the recording did.
class TFewerFrames final : public TFrameSequence {
public:
    TFewerFrames(TFrameSequence& Frames, double Interval) : FFrames(Frames), FInterval(Interval) {}
    int Total() const override { return FFrames.Total(); }
    std::optional<TTimedFrame> Next() override;
    void Rewind() override;

private:
    TFrameSequence& FFrames;
    double FInterval;
    std::optional<TTimedFrame> FAhead;  // the frame after the one handed out last
    std::int64_t FAheadAt = 0;          // when it is shown
    bool FStarted = false;
};
