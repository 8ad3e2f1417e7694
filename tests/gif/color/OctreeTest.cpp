#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "gif/color/Octree.h"

namespace {

std::unique_ptr<TBitmap> FromColors(const std::vector<TColor>& Pixels)
{
    auto Bitmap = std::make_unique<TBitmap>(static_cast<int>(Pixels.size()), 1, pf24bit);
    for (std::size_t X = 0; X < Pixels.size(); ++X)
        Bitmap->SetPixel(static_cast<int>(X), 0, Pixels[X]);
    return Bitmap;
}

// The palette of Pixels; with a Key, the pixels of that color are keyed.
std::unique_ptr<TPalette> Quantize(const std::vector<TColor>& Pixels, int Colors, bool Windows = false,
                                   std::optional<TColor> Key = std::nullopt)
{
    const auto Bitmap = FromColors(Pixels);
    TPixelMask Keyed(static_cast<int>(Pixels.size()), 1);
    for (std::size_t X = 0; X < Pixels.size(); ++X)
        if (Key && Pixels[X] == *Key)
            Keyed.Set(static_cast<int>(X), 0);
    return BuildQuantizedBitmapPalette(*Bitmap, Colors, 8, Windows, Key ? &Keyed : nullptr, Key.value_or(clLime)).Palette;
}

TPaletteEntry Entry(TColor Color)
{
    return {GetRValue(Color), GetGValue(Color), GetBValue(Color), 0};
}

const TPaletteEntry Black{0, 0, 0, PC_NOCOLLAPSE};

TEST(OctreeTest, FewColorsAreKeptExactlyInTreeOrder)
{
    // Tree order interleaves the bits red 7, green 7, blue 7, red 6, ...
    const auto Palette = Quantize({RGB(200, 0, 0), RGB(0, 0, 200), RGB(0, 200, 0), RGB(0, 0, 200), RGB(3, 4, 5)}, 256);
    ASSERT_EQ(Palette->size(), 256u);
    EXPECT_EQ((*Palette)[0], Entry(RGB(3, 4, 5)));
    EXPECT_EQ((*Palette)[1], Entry(RGB(0, 0, 200)));
    EXPECT_EQ((*Palette)[2], Entry(RGB(0, 200, 0)));
    EXPECT_EQ((*Palette)[3], Entry(RGB(200, 0, 0)));
    for (std::size_t Index = 4; Index < 256; ++Index)
        EXPECT_EQ((*Palette)[Index], Black);
}

TEST(OctreeTest, OneColor)
{
    const auto Palette = Quantize(std::vector<TColor>(50, RGB(12, 34, 56)), 256);
    EXPECT_EQ((*Palette)[0], Entry(RGB(12, 34, 56)));
    EXPECT_EQ((*Palette)[1], Black);
    EXPECT_EQ((*Palette)[255], Black);
}

TEST(OctreeTest, FoldingAveragesByPixelCount)
{
    const auto Palette = Quantize({RGB(10, 10, 10), RGB(10, 10, 10), RGB(10, 10, 10), RGB(11, 11, 11)}, 1);
    ASSERT_EQ(Palette->size(), 1u);
    EXPECT_EQ((*Palette)[0], Entry(RGB(10, 10, 10)));  // 41 div 4
}

TEST(OctreeTest, The257thColorFoldsTheNewestDeepNodesUntilTheCountDrops)
{
    // 256 colors with even channels each sit alone under their own deepest node; (1, 0, 0)
    // joins the oldest one. Folding single-leaf nodes changes nothing until that one is folded.
    std::vector<TColor> Pixels;
    for (int Red = 0; Red < 32; Red += 2)
        for (int Green = 0; Green < 32; Green += 2)
            Pixels.push_back(RGB(static_cast<std::uint8_t>(Red), static_cast<std::uint8_t>(Green), 0));
    const auto Expected = Quantize(Pixels, 256);
    Pixels.push_back(RGB(1, 0, 0));
    const auto Folded = Quantize(Pixels, 256);
    EXPECT_EQ(*Folded, *Expected);
}

TEST(OctreeTest, OneColorAllowedGivesTheAverageOfAllPixels)
{
    const auto Photo = PhotoLikeBitmap(40, 30, 9);
    std::int64_t Sum[3] = {};
    for (int Y = 0; Y < 30; ++Y)
        for (int X = 0; X < 40; ++X)
            for (int C = 0; C < 3; ++C)
                Sum[C] += Photo->Scanline(Y)[4 * X + 2 - C];
    const auto Palette = BuildQuantizedBitmapPalette(*Photo, 1, 8, false).Palette;
    ASSERT_EQ(Palette->size(), 1u);
    EXPECT_EQ((*Palette)[0], (TPaletteEntry{static_cast<std::uint8_t>(Sum[0] / 1200), static_cast<std::uint8_t>(Sum[1] / 1200),
                                            static_cast<std::uint8_t>(Sum[2] / 1200), 0}));
    EXPECT_EQ(Photo->PixelFormat(), pf24bit);
}

TEST(OctreeTest, WindowsColorsFrameTheImageColors)
{
    const auto Palette = Quantize({RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4), RGB(5, 5, 5)}, 256, true);
    ASSERT_EQ(Palette->size(), 256u);
    const TPalette& System = StockDefaultPalette();
    for (std::size_t Index = 0; Index < 10; ++Index) {
        EXPECT_EQ((*Palette)[Index], System[Index]);
        EXPECT_EQ((*Palette)[246 + Index], System[10 + Index]);
    }
    for (std::size_t Index = 0; Index < 5; ++Index)
        EXPECT_EQ((*Palette)[10 + Index], Entry(RGB(static_cast<std::uint8_t>(Index + 1), static_cast<std::uint8_t>(Index + 1), static_cast<std::uint8_t>(Index + 1))));
    for (std::size_t Index = 15; Index < 246; ++Index)
        EXPECT_EQ((*Palette)[Index], Black);
}

TEST(OctreeTest, ALeafCanAbsorbAWholeLargeScreen)
{
    // 9 million white pixels: sums beyond 32 bits must still average to white.
    TColorQuantizer Quantizer(256, 8);
    for (int Pixel = 0; Pixel < 9'000'000; ++Pixel)
        Quantizer.InsertColor(255, 255, 255);
    TRGBQuad Table[256];
    ASSERT_EQ(Quantizer.GetColorTable(Table), 1);
    EXPECT_EQ(Table[0].rgbRed, 255);
    EXPECT_EQ(Table[0].rgbGreen, 255);
    EXPECT_EQ(Table[0].rgbBlue, 255);
}

TEST(OctreeTest, NeverMoreLeavesThanAllowed)
{
    const auto Photo = PhotoLikeBitmap(200, 120, 4);
    for (int Colors : {2, 16, 236, 256}) {
        TBitmap Copy;
        Copy.Assign(*Photo);
        TDIBReader Reader(Copy, pf24bit);
        TColorQuantizer Quantizer(Colors, 8);
        Quantizer.ProcessImage(Reader);
        EXPECT_LE(Quantizer.LeafCount(), Colors);
        EXPECT_GE(Quantizer.LeafCount(), Colors / 2);
    }
}

} // namespace

namespace {

// 511 distinct colors in lime's corner of the cube (red and blue below 8, green above 247),
// lime's own neighbours last, so that the folding reaches them.
std::vector<TColor> GreensAroundLime()
{
    std::vector<TColor> Pixels;
    for (int Index = 511; Index >= 0; --Index) {
        const TColor Color = RGB(static_cast<std::uint8_t>(Index % 8), static_cast<std::uint8_t>(248 + (Index / 8) % 8),
                                 static_cast<std::uint8_t>(Index / 64));
        if (Color != clLime)
            Pixels.push_back(Color);
    }
    return Pixels;
}

TEST(OctreeKeyTest, TheKeyFollowsTheImageColorsExactly)
{
    // The greens fold to fit 255 leaves; fed to the tree, lime would be averaged with them.
    std::vector<TColor> Pixels = GreensAroundLime();
    Pixels.insert(Pixels.end(), 500, clLime);
    const auto Keyed = Quantize(Pixels, 256, false, clLime);
    ASSERT_EQ(Keyed->size(), 256u);
    const auto Key = std::find(Keyed->begin(), Keyed->end(), Entry(clLime));
    ASSERT_NE(Key, Keyed->end());
    EXPECT_GT(Key - Keyed->begin(), 200);
    EXPECT_TRUE(std::all_of(Key + 1, Keyed->end(), [](const TPaletteEntry& Rest) { return Rest == Black; }));

    const auto Plain = Quantize(Pixels, 256);
    EXPECT_EQ(std::count(Plain->begin(), Plain->end(), Entry(clLime)), 0) << "the fault this guards against is gone";
}

TEST(OctreeKeyTest, KeyPixelsStayOutOfTheTree)
{
    const auto Palette = Quantize({clLime, RGB(0, 0, 200), clLime, RGB(3, 4, 5), clLime}, 256, false, clLime);
    EXPECT_EQ((*Palette)[0], Entry(RGB(3, 4, 5)));
    EXPECT_EQ((*Palette)[1], Entry(RGB(0, 0, 200)));
    EXPECT_EQ((*Palette)[2], Entry(clLime));
    EXPECT_EQ((*Palette)[3], Black);

    const auto OnlyKey = Quantize(std::vector<TColor>(9, clLime), 256, false, clLime);
    EXPECT_EQ((*OnlyKey)[0], Entry(clLime));
    EXPECT_EQ((*OnlyKey)[1], Black);

    // One color allowed: the average of the rest, then the key.
    const auto One = Quantize({RGB(10, 10, 10), clLime, RGB(20, 20, 20)}, 1, false, clLime);
    ASSERT_EQ(One->size(), 2u);
    EXPECT_EQ((*One)[0], Entry(RGB(15, 15, 15)));
    EXPECT_EQ((*One)[1], Entry(clLime));

    const auto Windows = Quantize({clLime, RGB(1, 1, 1)}, 256, true, clLime);
    EXPECT_EQ((*Windows)[10], Entry(RGB(1, 1, 1)));
    EXPECT_EQ((*Windows)[11], Entry(clLime));
}

TEST(OctreeKeyTest, WithoutAKeyPixelThePaletteIsAsWithoutAKey)
{
    const std::vector<TColor> Pixels = GreensAroundLime();
    for (int Colors : {256, 16}) {
        const auto Keyed = Quantize(Pixels, Colors, false, clLime);
        const auto Plain = Quantize(Pixels, Colors);
        EXPECT_EQ(*Keyed, *Plain) << Colors;
    }
}

// Keyed by position: a lime pixel that is not keyed is a color like any other and gets a leaf.
TEST(OctreeKeyTest, PixelsAreKeyedByPositionNotByColor)
{
    const auto Bitmap = FromColors({clLime, RGB(0, 0, 200), clLime, clLime});
    TPixelMask Keyed(4, 1);
    Keyed.Set(0, 0);
    Keyed.Set(3, 0);
    const TQuantizedPalette Quantized = BuildQuantizedBitmapPalette(*Bitmap, 4, 8, false, &Keyed);
    ASSERT_EQ(Quantized.Palette->size(), 4u);
    EXPECT_EQ((*Quantized.Palette)[0], Entry(RGB(0, 0, 200)));
    EXPECT_EQ((*Quantized.Palette)[1], Entry(clLime));  // the leaf of the unkeyed lime pixel
    EXPECT_EQ(Quantized.KeyIndex, 2);
    EXPECT_EQ((*Quantized.Palette)[2], Entry(clLime));

    const TPixelMask None(4, 1);
    const TQuantizedPalette Plain = BuildQuantizedBitmapPalette(*Bitmap, 4, 8, false, &None);
    EXPECT_EQ(Plain.KeyIndex, -1);
    EXPECT_EQ(*Plain.Palette, *BuildQuantizedBitmapPalette(*Bitmap, 4, 8, false).Palette);
}

} // namespace
