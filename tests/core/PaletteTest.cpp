#include <gtest/gtest.h>

#include <random>

#include "core/Palette.h"

namespace {

TEST(PaletteTest, DefaultPaletteHoldsTheTwentySystemColorsInOrder)
{
    const TPalette& Palette = StockDefaultPalette();
    ASSERT_EQ(Palette.size(), 20u);
    EXPECT_EQ(Palette[8], (TPaletteEntry{192, 220, 192, 0}));
    EXPECT_EQ(Palette[10], (TPaletteEntry{255, 251, 240, 0}));
    EXPECT_EQ(Palette[14], (TPaletteEntry{0, 255, 0, 0}));
    EXPECT_EQ(Palette[19], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(PaletteTest, HalftonePaletteLayout)
{
    const TPalette Palette = CreateHalftonePalette();
    ASSERT_EQ(Palette.size(), 256u);
    const TPalette& System = StockDefaultPalette();
    for (int Index = 0; Index < 10; ++Index) {
        EXPECT_EQ(Palette[static_cast<std::size_t>(Index)], System[static_cast<std::size_t>(Index)]);
        EXPECT_EQ(Palette[static_cast<std::size_t>(246 + Index)], System[static_cast<std::size_t>(10 + Index)]);
    }
    // The cube: red slowest, blue fastest.
    EXPECT_EQ(Palette[10], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(Palette[11], (TPaletteEntry{0, 0, 51, 0}));
    EXPECT_EQ(Palette[10 + 36], (TPaletteEntry{51, 0, 0, 0}));
    EXPECT_EQ(Palette[10 + 6 * 5], (TPaletteEntry{0, 255, 0, 0}));
    EXPECT_EQ(Palette[225], (TPaletteEntry{255, 255, 255, 0}));
    const int Grays[20] = {12, 24, 36, 49, 61, 73, 85, 97, 109, 121, 134, 146, 158, 170, 182, 194, 206, 219, 231, 243};
    for (int Step = 0; Step < 20; ++Step) {
        const auto Gray = static_cast<std::uint8_t>(Grays[Step]);
        EXPECT_EQ(Palette[static_cast<std::size_t>(226 + Step)], (TPaletteEntry{Gray, Gray, Gray, 0}));
    }
}

TEST(PaletteTest, NearestIndexPrefersExactThenClosestThenLowest)
{
    const TPalette Palette = {{10, 10, 10, 0}, {0, 0, 0, 0}, {20, 20, 20, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(GetNearestPaletteIndex(Palette, RGB(0, 0, 0)), 1);   // exact, lowest of two
    EXPECT_EQ(GetNearestPaletteIndex(Palette, RGB(15, 15, 15)), 0);  // tie between 0 and 2
    EXPECT_EQ(GetNearestPaletteIndex(Palette, RGB(19, 19, 30)), 2);
    EXPECT_EQ(GetNearestPaletteIndex({}, RGB(1, 2, 3)), -1);
}

} // namespace
