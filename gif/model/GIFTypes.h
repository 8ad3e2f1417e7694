#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Bitmap.h"
#include "core/Object.h"
#include "core/Set.h"

enum TGIFVersion : std::uint8_t { gvUnknown = 0, gv87a = 1, gv89a = 2 };

enum TGIFSeverity : std::uint8_t { gsInfo = 0, gsWarning = 1, gsError = 2 };

enum TColorReduction : std::uint8_t {
    rmNone = 0, rmWindows20 = 1, rmWindows256 = 2, rmWindowsGray = 3, rmMonochrome = 4,
    rmGrayScale = 5, rmNetscape = 6, rmQuantize = 7, rmQuantizeWindows = 8, rmPalette = 9
};

enum TDitherMode : std::uint8_t {
    dmNearest = 0, dmFloydSteinberg = 1, dmStucki = 2, dmSierra = 3,
    dmJaJuNI = 4, dmSteveArche = 5, dmBurkes = 6
};

enum TGIFOptimizeOption : std::uint8_t { ooCrop = 0, ooMerge = 1, ooCleanup = 2, ooColorMap = 3, ooRecolor = 4 };
using TGIFOptimizeOptions = TSet<TGIFOptimizeOption>;
static_assert(sizeof(TGIFOptimizeOptions) == 1);

enum TGIFEncoding : std::uint8_t { emLZW = 0, emRLE = 1 };

// The disposal method of a graphic control extension (GIF89a), bits 2 to 4 of its packed field.
enum TDisposalMethod : std::uint8_t { dmNone = 0, dmNoDisposal = 1, dmBackground = 2, dmPrevious = 3 };

using TGIFWarning = std::function<void(TObject* Sender, TGIFSeverity Severity, const std::string& Message)>;

// A bitmap reduced to a frame's palette (8 bits a pixel, its table the frame's) and the entry its
// keyed pixels took, -1 when none was keyed: what the color reduction hands a frame.
struct TReducedBitmap {
    std::unique_ptr<TBitmap> Bitmap;
    int KeyIndex = -1;
};
