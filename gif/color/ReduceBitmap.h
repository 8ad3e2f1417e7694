#pragma once

#include <memory>

#include "gif/model/GIFTypes.h"
#include "platform/core/Bitmap.h"

// Reduces a true-color bitmap to an 8-bit one with a 256-entry color table: the palette of
// Reduction, then black. rmNone gives a 24-bit copy. Bitmap itself is converted to 24 bits per
// pixel in place (except for rmNone). CustomPalette serves rmPalette only.
std::unique_ptr<TBitmap> ReduceBitmap(TBitmap& Bitmap, TColorReduction Reduction, TDitherMode DitherMode, int ReductionBits,
                                      const TPalette* CustomPalette);
