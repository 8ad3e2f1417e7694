#pragma once

#include <memory>
#include <string>

#include "gif/model/GIFImage.h"
#include "platform/core/Bitmap.h"

// Builds a looping GIF from recorded frames, one frame at a time, the way Save does it: each
// frame reduced in the chosen color mode, its unchanged pixels made transparent, cropped to what
// changed and merged with the frame before it.
class TGIFExport {
public:
    explicit TGIFExport(TColorReduction Mode);

    // Adds the next recorded frame, shown for Delay hundredths of a second. The previous frame
    // given must still be alive (its pixels mark what did not change); Frame may be converted to
    // another pixel format in place, its colors stay.
    void AddFrame(TBitmap& Frame, std::int32_t Delay);
    int FramesAdded() const { return FAdded; }
    // Optimizes, adds the looping extension and writes exactly FileName. False, and no file
    // written, when no frame is left to write.
    bool Finish(const std::string& FileName);

    TGIFImage& Image() { return *FImage; }

private:
    TColorReduction FMode;
    std::unique_ptr<TGIFImage> FImage;
    TBitmap* FPrevious = nullptr;
    int FAdded = 0;
    bool FFinalOptimization = true;
};

// Gray with the weights 0.1313, 0.6781, 0.1566, rounded to the nearest integer (an exact half to
// the even neighbour), in a new 32-bit bitmap. Frame is converted to 32 bits in place.
std::unique_ptr<TBitmap> ToGrayScale(TBitmap& Frame);
// Black and white by Floyd–Steinberg error diffusion, as an 8-bit bitmap.
std::unique_ptr<TBitmap> ToMonochrome(const TBitmap& Frame);
