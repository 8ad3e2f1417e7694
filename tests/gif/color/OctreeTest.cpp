#include <gtest/gtest.h>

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

std::unique_ptr<TPalette> Quantize(const std::vector<TColor>& Pixels, int Colors, bool Windows = false)
{
    const auto Bitmap = FromColors(Pixels);
    return BuildQuantizedBitmapPalette(*Bitmap, Colors, 8, Windows);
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
    const auto Palette = BuildQuantizedBitmapPalette(*Photo, 1, 8, false);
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
