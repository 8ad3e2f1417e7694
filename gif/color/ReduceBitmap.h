#pragma once

#include <memory>
#include <optional>

#include "gif/model/GIFTypes.h"
#include "core/Bitmap.h"

// Reduces a true-color bitmap to an 8-bit one with a 256-entry color table: the palette of
// Reduction, then black. rmNone gives a 24-bit copy. Bitmap itself is converted to 24 bits per
// pixel in place (except for rmNone). CustomPalette serves rmPalette only.
//
// KeyColor marks pixels that are no color of their own (the export's unchanged pixels). Where the
// palette is searched (the octree palettes and the fixed and custom palettes of the slow lookup),
// a key pixel takes the palette's first entry of the key exactly and neither takes nor passes on
// dithering error, and no other pixel ever gets a key entry. The octree palettes leave the key's
// pixels out and place the key right after their own colors when the bitmap holds it.
std::unique_ptr<TBitmap> ReduceBitmap(TBitmap& Bitmap, TColorReduction Reduction, TDitherMode DitherMode, int ReductionBits,
                                      const TPalette* CustomPalette, std::optional<TColor> KeyColor = std::nullopt);

// Gray with the weights 0.1313, 0.6781, 0.1566, rounded to the nearest integer (an exact half to
// the even neighbour), in a new 32-bit bitmap.
std::unique_ptr<TBitmap> ToGrayScale(const TBitmap& Frame);
// Black and white by Floyd–Steinberg error diffusion, as an 8-bit bitmap.
std::unique_ptr<TBitmap> ToMonochrome(const TBitmap& Frame);
