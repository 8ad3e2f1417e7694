#pragma once

#include <cstdint>
#include <vector>

#include "Color.h"

struct TPaletteEntry {
    std::uint8_t peRed = 0;
    std::uint8_t peGreen = 0;
    std::uint8_t peBlue = 0;
    std::uint8_t peFlags = 0;
    bool operator==(const TPaletteEntry&) const = default;
};

inline constexpr std::uint8_t PC_NOCOLLAPSE = 4;

// A logical palette: an ordered list of 1 to 256 entries. Whoever builds one owns it.
using TPalette = std::vector<TPaletteEntry>;

// The nearest entry to Color: an exact match first, otherwise the smallest squared RGB distance,
// the lowest index on ties. -1 for an empty palette.
int GetNearestPaletteIndex(const TPalette& Palette, TColor Color);

// The 20 static system colors, the palette every device starts with.
const TPalette& StockDefaultPalette();
// 256 colors: the first ten system colors, the 6×6×6 cube, twenty grays, the last ten system colors.
TPalette CreateHalftonePalette();
// The 16 colors of a 4-bit device.
const TPalette& StockVGAPalette();
