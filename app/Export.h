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

    // Adds the next recorded frame, shown for Delay hundredths of a second. The export keeps the
    // frame until the next one comes: its pixels mark what did not change.
    void AddFrame(std::shared_ptr<const TBitmap> Frame, std::int32_t Delay);
    int FramesAdded() const { return FAdded; }
    // Optimizes, adds the looping extension and writes exactly FileName. False, and no file
    // written, when no frame is left to write.
    bool Finish(const std::string& FileName);

    TGIFImage& Image() { return *FImage; }

private:
    TColorReduction FMode;
    std::unique_ptr<TGIFImage> FImage;
    std::shared_ptr<const TBitmap> FPrevious;
    int FAdded = 0;
    bool FFinalOptimization = true;
};

// Gray with the weights 0.1313, 0.6781, 0.1566, rounded to the nearest integer (an exact half to
// the even neighbour), in a new 32-bit bitmap.
std::unique_ptr<TBitmap> ToGrayScale(const TBitmap& Frame);
// Black and white by Floyd–Steinberg error diffusion, as an 8-bit bitmap.
std::unique_ptr<TBitmap> ToMonochrome(const TBitmap& Frame);
