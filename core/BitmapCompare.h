#pragma once

#include <memory>

#include "core/Bitmap.h"
#include "core/PixelMask.h"

// True when B holds a frame and A and B are the same image, as their BMP file images would say:
// the same size, the same stored layout and the same bytes.
bool SameBitmap(const TBitmap& A, const TBitmap* B);

// The pixels of Current equal to Previous at the same place (blue, green and red bytes), in a
// mask of Current's size. Of frames of different sizes only the pixels inside both are compared.
TPixelMask UnchangedPixels(const TBitmap& Previous, const TBitmap& Current);

// A 32-bit copy of Current in which every pixel of UnchangedPixels is lime, as the editor shows a
// frame.
std::unique_ptr<TBitmap> MarkUnchangedPixels(const TBitmap& Previous, const TBitmap& Current);
