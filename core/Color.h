#pragma once

#include <cstdint>

// A color value 0x00BBGGRR: red in the low byte; only the low 24 bits count.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clLime = 0x00FF00;  // 65280: the see-through and "unchanged pixel" key color

constexpr std::uint8_t GetRValue(TColor Color) { return static_cast<std::uint8_t>(Color); }
constexpr std::uint8_t GetGValue(TColor Color) { return static_cast<std::uint8_t>(Color >> 8); }
constexpr std::uint8_t GetBValue(TColor Color) { return static_cast<std::uint8_t>(Color >> 16); }
constexpr TColor RGB(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue)
{
    return static_cast<TColor>(Red) | (static_cast<TColor>(Green) << 8) | (static_cast<TColor>(Blue) << 16);
}
