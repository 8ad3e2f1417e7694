#include "gif/color/Palettes.h"

namespace {

TPaletteEntry Gray(int Level, std::uint8_t Flags = PC_NOCOLLAPSE)
{
    const auto Value = static_cast<std::uint8_t>(Level);
    return {Value, Value, Value, Flags};
}

} // namespace

std::unique_ptr<TPalette> BuildNetscapePalette()
{
    auto Palette = std::make_unique<TPalette>();
    Palette->reserve(216);
    for (int Red = 0; Red < 6; ++Red)
        for (int Green = 0; Green < 6; ++Green)
            for (int Blue = 0; Blue < 6; ++Blue)
                Palette->push_back({static_cast<std::uint8_t>(51 * Red), static_cast<std::uint8_t>(51 * Green),
                                    static_cast<std::uint8_t>(51 * Blue), 0});
    return Palette;
}

std::unique_ptr<TPalette> BuildGrayPalette()
{
    auto Palette = std::make_unique<TPalette>();
    Palette->reserve(256);
    for (int Level = 0; Level < 256; ++Level)
        Palette->push_back(Gray(Level));
    return Palette;
}

std::unique_ptr<TPalette> BuildBlackWhitePalette()
{
    return std::make_unique<TPalette>(TPalette{Gray(0), Gray(255)});
}

std::unique_ptr<TPalette> BuildWindowsGrayPalette()
{
    return std::make_unique<TPalette>(TPalette{Gray(0), Gray(128), Gray(192), Gray(255)});
}

std::unique_ptr<TPalette> BuildHalftonePalette()
{
    auto Palette = std::make_unique<TPalette>(CreateHalftonePalette());
    for (TPaletteEntry& Entry : *Palette)
        Entry.peFlags = PC_NOCOLLAPSE;
    return Palette;
}
