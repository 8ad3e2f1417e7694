#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/core/Bitmap.h"

// The recording: slots 1 to FrameCount hold the grabbed frames (any of them may be empty after a
// deletion in the editor), FrameDelays the time each is shown in hundredths of a second. Slot 0
// is never used, so the first grab always makes frame 1.
struct TFrameStore {
    static constexpr int Slots = 65536;
    static constexpr int MaxFrames = Slots - 1;

    std::array<std::unique_ptr<TBitmap>, Slots> Frames;
    std::array<std::int32_t, Slots> FrameDelays{};
    int FrameCount = 0;
    // The screen rectangle of the most recent grab.
    int CaptureLeft = 0, CaptureTop = 0, CaptureWidth = 0, CaptureHeight = 0;
    int CaptionHeight = 0;

    // Empties slots 0 to FrameCount, zeroes their delays and starts over at 0.
    void Clear();

    enum class TAdded { NewFrame, LastFrameLonger, StoreFull };
    // Keeps a grab as the next frame, or, when it is the same as the last frame, shows that one
    // a grab interval longer instead. A full store keeps nothing.
    TAdded Add(std::unique_ptr<TBitmap> Grab);
};

// The recording of this program run.
extern TFrameStore FrameStore;

// True when B holds a frame and A and B are the same image, as their BMP file images would say:
// the same size, the same stored layout and the same bytes.
bool SameBitmap(const TBitmap& A, const TBitmap* B);

// A 32-bit copy of Current in which every pixel equal to Previous (blue, green and red bytes) is
// lime. Both are converted to 32 bits in place. Of frames of different sizes only the pixels
// inside both are compared; the copy has Current's size.
std::unique_ptr<TBitmap> MarkUnchangedPixels(TBitmap& Previous, TBitmap& Current);

// The time between two grabs, in hundredths of a second.
inline constexpr std::int32_t GrabInterval = 10;

// The rule for a grab the same as the frame before it (as SameBitmap says): the grab is dropped
// and its time goes to that frame, whose delay grows by a grab interval. True when it did.
bool LengthenIfSame(const TBitmap& Grab, const TBitmap* Last, std::int32_t& LastDelay);
