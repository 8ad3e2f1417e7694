#pragma once

#include <cstdint>

#include "core/Bitmap.h"
#include "core/Graphic.h"

// Drawing on 32-bit bitmaps (pfDevice or pf32bit: blue, green, red, then a byte left as it is).

// Lays a picture of premultiplied ARGB (alpha in the top byte, rows top down, Width a row) over
// Grab with its top-left corner at Left, Top in Grab's pixels; what falls outside Grab is left
// out.
void BlendOver(TBitmap& Grab, const std::uint32_t* Argb, int Width, int Height, int Left, int Top);

// Fills Area (cut to the bitmap) with its own mean color: nothing of what was there is left but
// that one color.
void FillWithMean(TBitmap& Bitmap, const TRect& Area);

// Fills each Block by Block square of Area (cut to the bitmap; the last ones at the right and the
// bottom smaller), counted from Area's top-left corner, with its mean color.
void Pixelate(TBitmap& Bitmap, const TRect& Area, int Block);
