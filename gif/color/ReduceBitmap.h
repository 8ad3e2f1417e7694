#pragma once

#include <memory>
#include <optional>

#include "gif/model/GIFTypes.h"
#include "core/Bitmap.h"
#include "core/PixelMask.h"

// Reduces a true-color bitmap to an 8-bit one with a 256-entry color table: the palette of
// Reduction, then black. rmNone gives a 24-bit copy. Bitmap itself is converted to 24 bits per
// pixel in place (except for rmNone). CustomPalette serves rmPalette only.
//
// KeyColor marks pixels that are no color of their own. Where the palette is searched (the octree
// palettes and the fixed and custom palettes of the slow lookup), a key pixel takes the palette's
// first entry of the key exactly and neither takes nor passes on dithering error, and no other
// pixel ever gets an entry of the key's color. The octree palettes leave the key's pixels out and
// place the key right after their own colors when the bitmap holds it.
std::unique_ptr<TBitmap> ReduceBitmap(TBitmap& Bitmap, TColorReduction Reduction, TDitherMode DitherMode, int ReductionBits,
                                      const TPalette* CustomPalette, std::optional<TColor> KeyColor = std::nullopt);

class TSharedNearest;

// As ReduceBitmap, with the keyed pixels picked by position (a mask of the bitmap's size): pixels
// that keep whatever was shown before, such as a frame's unchanged pixels. When Keyed flags any
// pixel, they all take one key entry K, lime, and neither take nor pass on dithering error; every
// other pixel is looked up among the other entries, so a lime pixel still finds a lime entry where
// the palette has one. K is the entry right after the octree palettes' colors (the tree fed only
// the other pixels, one color fewer), the first lime of a fixed palette that holds lime twice, and
// otherwise a lime entry added after the fixed palette's colors ("Color table overflow" when a
// custom or gray palette has no room). Flagging nothing reduces the bitmap as ReduceBitmap does.
TReducedBitmap ReduceBitmapKeyed(TBitmap& Bitmap, TColorReduction Reduction, TDitherMode DitherMode, int ReductionBits,
                                 const TPalette* CustomPalette, const TPixelMask& Keyed);

// As ReduceBitmapKeyed(Bitmap, rmPalette, dmNearest, 8, &Palette, Keyed), except that the pixels
// whose own color the palette lacks are dithered among themselves, Share sixteenths (0 to 16) of
// each error passed on; a pixel whose color it holds always takes that entry. Share 0 is that
// reduction exactly. Shared (made for Palette) carries nearest entries from frame to frame.
TReducedBitmap ReduceToPaletteDitheringInexact(TBitmap& Bitmap, const TPalette& Palette, const TPixelMask& Keyed, int Share,
                                               const TSharedNearest* Shared = nullptr);

// Gray with the weights 0.1313, 0.6781, 0.1566, rounded to the nearest integer (an exact half to
// the even neighbour), in a new 32-bit bitmap.
std::unique_ptr<TBitmap> ToGrayScale(const TBitmap& Frame);
// Black and white by Floyd–Steinberg error diffusion, as an 8-bit bitmap.
std::unique_ptr<TBitmap> ToMonochrome(const TBitmap& Frame);
