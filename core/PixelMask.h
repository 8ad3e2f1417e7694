#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// One flag per pixel of a Width × Height picture, rows top first: the pixels a rule picked out
// (a frame's unchanged pixels, a key color's pixels).
class TPixelMask {
public:
    TPixelMask() = default;
    TPixelMask(int Width, int Height)
        : FWidth(Width), FHeight(Height), FFlags(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), 0)
    {
    }

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    bool Test(int X, int Y) const { return FFlags[Offset(X, Y)] != 0; }
    void Set(int X, int Y) { FFlags[Offset(X, Y)] = 1; }
    // The flags of one row, 1 for a picked pixel, 0 for the rest.
    const std::uint8_t* Row(int Y) const { return FFlags.data() + Offset(0, Y); }
    std::uint8_t* Row(int Y) { return FFlags.data() + Offset(0, Y); }
    bool Any() const { return std::find(FFlags.begin(), FFlags.end(), 1) != FFlags.end(); }

private:
    std::size_t Offset(int X, int Y) const
    {
        return static_cast<std::size_t>(Y) * static_cast<std::size_t>(FWidth) + static_cast<std::size_t>(X);
    }

    int FWidth = 0;
    int FHeight = 0;
    std::vector<std::uint8_t> FFlags;
};
