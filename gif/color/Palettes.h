#pragma once

#include <memory>

#include "core/Palette.h"

// The fixed palettes of the color reductions. Each builder returns a new palette the caller owns.
std::unique_ptr<TPalette> BuildNetscapePalette();      // 216: the 6×6×6 cube, red slowest
std::unique_ptr<TPalette> BuildGrayPalette();          // 256 grays
std::unique_ptr<TPalette> BuildBlackWhitePalette();    // black, white
std::unique_ptr<TPalette> BuildWindowsGrayPalette();   // 0, 128, 192, 255
std::unique_ptr<TPalette> BuildHalftonePalette();      // the screen's 256-color halftone palette
