#pragma once

#include <memory>

#include "core/Bitmap.h"

// The output size of a scale by Factor: each side times Factor, rounded to the nearest pixel (a
// half up), at least 1.
int ScaledLength(int Length, double Factor);

// Source (32 bits a pixel: pfDevice or pf32bit) shrunk by Factor (0 < Factor <= 1) to the size
// ScaledLength gives, each output pixel the mean of the source area it covers, partly covered
// source pixels in proportion to what they cover. The result is in Source's format; a factor of 1
// gives a copy.
std::unique_ptr<TBitmap> ScaledByArea(const TBitmap& Source, double Factor);
