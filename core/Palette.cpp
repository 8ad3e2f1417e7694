#include "Palette.h"

namespace {

constexpr TPaletteEntry SystemColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

} // namespace

int GetNearestPaletteIndex(const TPalette& Palette, TColor Color)
{
    const int Red = GetRValue(Color), Green = GetGValue(Color), Blue = GetBValue(Color);
    int Best = -1;
    int BestDistance = 1 << 30;
    for (int Index = 0; Index < static_cast<int>(Palette.size()); ++Index) {
        const TPaletteEntry& Entry = Palette[static_cast<std::size_t>(Index)];
        const int DR = Entry.peRed - Red, DG = Entry.peGreen - Green, DB = Entry.peBlue - Blue;
        const int Distance = DR * DR + DG * DG + DB * DB;
        if (Distance < BestDistance) {
            Best = Index;
            BestDistance = Distance;
            if (Distance == 0)
                break;
        }
    }
    return Best;
}

const TPalette& StockDefaultPalette()
{
    static const TPalette Palette(std::begin(SystemColors), std::end(SystemColors));
    return Palette;
}

TPalette CreateHalftonePalette()
{
    TPalette Palette;
    Palette.reserve(256);
    Palette.insert(Palette.end(), SystemColors, SystemColors + 10);
    for (int Red = 0; Red < 6; ++Red)
        for (int Green = 0; Green < 6; ++Green)
            for (int Blue = 0; Blue < 6; ++Blue)
                Palette.push_back({static_cast<std::uint8_t>(51 * Red), static_cast<std::uint8_t>(51 * Green),
                                   static_cast<std::uint8_t>(51 * Blue), 0});
    for (int Step = 1; Step <= 20; ++Step) {
        const auto Gray = static_cast<std::uint8_t>((255 * Step * 2 + 21) / 42);  // 255·k/21, rounded
        Palette.push_back({Gray, Gray, Gray, 0});
    }
    Palette.insert(Palette.end(), SystemColors + 10, SystemColors + 20);
    return Palette;
}

const TPalette& StockVGAPalette()
{
    static const TPalette Palette = {
        {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0}, {0, 0, 128, 0},   {128, 0, 128, 0},
        {0, 128, 128, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {255, 0, 0, 0}, {0, 255, 0, 0},  {255, 255, 0, 0},
        {0, 0, 255, 0},   {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
    };
    return Palette;
}
