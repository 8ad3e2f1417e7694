#include "export/gif/ColorModes.h"

#include <string>

#include "gif/color/ReduceBitmap.h"

namespace {

const TColorMode Modes[] = {
    {rmQuantize, "quantize", "Quantize", TRANSLATABLE_TEXT("TColorMode", "量化"), true, nullptr, true},
    {rmWindows256, "256", "N256colors", TRANSLATABLE_TEXT("TColorMode", "256 色"), true, nullptr, false},
    {rmWindows20, "20", "N20colors", TRANSLATABLE_TEXT("TColorMode", "20 色"), true, nullptr, false},
    {rmGrayScale, "gray", "GrayScale", TRANSLATABLE_TEXT("TColorMode", "灰度"), false, ToGrayScale, false},
    {rmMonochrome, "mono", "Monochrome", TRANSLATABLE_TEXT("TColorMode", "单色"), false, ToMonochrome, false},
    {rmPalette, "best", "Best", TRANSLATABLE_TEXT("TColorMode", "高质量"), true, nullptr, false, true},
};

} // namespace

std::span<const TColorMode> ColorModes()
{
    return Modes;
}

const TColorMode* ColorModeNamed(std::string_view Name)
{
    for (const TColorMode& Mode : Modes)
        if (Name == Mode.Name)
            return &Mode;
    return nullptr;
}

const TColorMode* ColorModeOf(TColorReduction Reduction)
{
    for (const TColorMode& Mode : Modes)
        if (Mode.Reduction == Reduction)
            return &Mode;
    return nullptr;
}

std::string ColorModeNames(std::string_view Last, std::string_view Between)
{
    std::string Names;
    for (std::size_t Index = 0; Index < std::size(Modes); ++Index) {
        if (Index > 0)
            Names += Index + 1 == std::size(Modes) ? Last : Between;
        Names += Modes[Index].Name;
    }
    return Names;
}
