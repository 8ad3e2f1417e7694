#pragma once

#include <memory>

#include "core/Bitmap.h"

// True when B holds a frame and A and B are the same image, as their BMP file images would say:
// the same size, the same stored layout and the same bytes.
bool SameBitmap(const TBitmap& A, const TBitmap* B);

// A 32-bit copy of Current in which every pixel equal to Previous (blue, green and red bytes) is
// lime. Of frames of different sizes only the pixels inside both are compared; the copy has
// Current's size.
std::unique_ptr<TBitmap> MarkUnchangedPixels(const TBitmap& Previous, const TBitmap& Current);
