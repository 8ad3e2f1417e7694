#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "GIFFixtures.h"
#include "gif/color/ReduceBitmap.h"
#include "gif/model/GIFException.h"

namespace {

// The color a frame shows at (X, Y).
TColor FrameColor(TGIFSubImage& Frame, int X, int Y)
{
    return TGIFColorMap::RGB2Color(Frame.ColorMap().Data()[Frame.Pixels(X, Y)]);
}

class BitmapToFrameTest : public testing::Test {
protected:
    TGIFSubImage& AddBitmap(TBitmap& Bitmap)
    {
        return *Image.Images().SubImages(Image.Add(Bitmap));
    }
    TGIFImage Image;
};

TEST_F(BitmapToFrameTest, AnEmptyBitmapGivesAnEmptyFrame)
{
    TBitmap Empty;
    TGIFSubImage& Frame = AddBitmap(Empty);
    EXPECT_TRUE(Frame.Empty());
    EXPECT_EQ(Frame.Width(), 0);
    EXPECT_EQ(Frame.ColorMap().Count(), 0);
}

TEST_F(BitmapToFrameTest, PalettedBitmapsKeepTheirTableAndIndices)
{
    for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit}) {
        TBitmap Bitmap(9, 2, pf24bit);
        Bitmap.SetPixel(8, 1, clWhite);
        Bitmap.SetPixel(1, 0, clWhite);
        Bitmap.SetPixelFormat(Format);
        Image.SetColorReduction(rmGrayScale);
        Image.SetDitherMode(dmBurkes);
        TGIFSubImage& Frame = AddBitmap(Bitmap);
        EXPECT_EQ(Frame.ColorMap().Count(), static_cast<int>(Bitmap.Palette().size()));
        EXPECT_EQ(FrameColor(Frame, 8, 1), clWhite);
        EXPECT_EQ(FrameColor(Frame, 1, 0), clWhite);
        EXPECT_EQ(FrameColor(Frame, 0, 0), clBlack);
        EXPECT_EQ(Bitmap.PixelFormat(), Format);
    }
}

struct TableCase {
    const char* Name;
    friend void PrintTo(const TableCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
    TColorReduction Reduction;
    int Colors;  // entries before the black padding
};
const TableCase kTables[] = {
    {"Windows20", rmWindows20, 20}, {"Netscape", rmNetscape, 216}, {"GrayScale", rmGrayScale, 256},
    {"WindowsGray", rmWindowsGray, 4}, {"Monochrome", rmMonochrome, 2}, {"Windows256", rmWindows256, 256},
};

class ReducedTableTest : public BitmapToFrameTest, public testing::WithParamInterface<TableCase> {};

TEST_P(ReducedTableTest, TrueColorSourcesGetAFullTableAndEndAt24Bits)
{
    for (TPixelFormat Format : {pf24bit, pf32bit, pfDevice, pf16bit}) {
        auto Source = ScreenLikeBitmap(50, 40, 3);
        Source->SetPixelFormat(Format);
        Image.SetColorReduction(GetParam().Reduction);
        TGIFSubImage& Frame = AddBitmap(*Source);
        ASSERT_EQ(Frame.ColorMap().Count(), 256);
        for (int Entry = GetParam().Colors; Entry < 256; ++Entry)
            EXPECT_EQ(Frame.ColorMap().Data()[Entry], (TGIFColor{0, 0, 0}));
        EXPECT_EQ(Source->PixelFormat(), pf24bit);
        ASSERT_NE(Frame.Bitmap(), nullptr);
        EXPECT_EQ(Frame.Bitmap()->PixelFormat(), pf8bit);
    }
}

INSTANTIATE_TEST_SUITE_P(Reductions, ReducedTableTest, testing::ValuesIn(kTables),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(BitmapToFrameTest, NoReductionTakesUpTo256DistinctColors)
{
    Image.SetColorReduction(rmNone);
    TBitmap Bitmap(16, 16, pf24bit);
    for (int Index = 0; Index < 256; ++Index)
        Bitmap.SetPixel(Index % 16, Index / 16, RGB(static_cast<std::uint8_t>(Index), 7, 9));
    TGIFSubImage& Frame = AddBitmap(Bitmap);
    EXPECT_EQ(Frame.ColorMap().Count(), 256);
    EXPECT_EQ(FrameColor(Frame, 5, 3), RGB(53, 7, 9));

    Bitmap.SetSize(17, 16);
    Bitmap.SetPixel(16, 0, RGB(1, 2, 3));
    EXPECT_THAT([&] { Image.Add(Bitmap); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Color table overflow")));
    EXPECT_EQ(Image.Images().Count(), 1);
}

TEST_F(BitmapToFrameTest, ReportsProgressEvery32Rows)
{
    std::vector<std::string> Reports;
    Image.OnProgress = [&](TObject*, TProgressStage Stage, int Percent, bool, const TRect&, const std::string& Message) {
        Reports.push_back(std::to_string(Stage) + " " + std::to_string(Percent) + " " + Message);
    };
    Image.SetColorReduction(rmNetscape);
    auto Source = ScreenLikeBitmap(10, 100, 1);
    AddBitmap(*Source);
    EXPECT_THAT(Reports, testing::ElementsAre("0 0 Converting...", "1 0 Converting...", "1 32 Converting...", "1 64 Converting...",
                                              "1 96 Converting...", "2 100 Converting..."));
}

TEST_F(BitmapToFrameTest, APaletteReductionWithoutAPaletteFailsOnTheFirstRow)
{
    std::vector<int> Ends;
    Image.OnProgress = [&](TObject*, TProgressStage Stage, int Percent, bool, const TRect&, const std::string&) {
        if (Stage == psEnding)
            Ends.push_back(Percent);
    };
    Image.SetColorReduction(rmPalette);
    auto Source = ScreenLikeBitmap(10, 10, 1);
    EXPECT_THAT([&] { Image.Add(*Source); },
                testing::ThrowsMessage<EInvalidGraphicOperation>(testing::StrEq("Scan line index out of range")));
    EXPECT_TRUE(Image.Empty());
    EXPECT_THAT(Ends, testing::ElementsAre(0));
}

// Up to 256 colors, no two in one 5-5-5 bucket.
std::unique_ptr<TBitmap> SpreadColors(int Width, int Height, int Colors)
{
    auto Bitmap = std::make_unique<TBitmap>(Width, Height, pfDevice);
    for (int Y = 0; Y < Height; ++Y) {
        for (int X = 0; X < Width; ++X) {
            const int Index = (X / 3 + Y * 7 + (X * Y) % 5) % Colors;
            Bitmap->SetPixel(X, Y, RGB(static_cast<std::uint8_t>(8 * (Index % 8) + 3), static_cast<std::uint8_t>(8 * ((Index / 8) % 8) + 200),
                                       static_cast<std::uint8_t>(8 * (Index / 64) + 5 + Index % 3)));
        }
    }
    return Bitmap;
}

TEST_F(BitmapToFrameTest, QuantizingFewSpreadColorsIsExactInEveryDitherMode)
{
    for (int Mode = dmNearest; Mode <= dmBurkes; ++Mode) {
        for (int Colors : {2, 37, 256}) {
            const auto Original = SpreadColors(61, 43, Colors);
            TBitmap Source;
            Source.Assign(*Original);
            Image.SetColorReduction(rmQuantize);
            Image.SetDitherMode(static_cast<TDitherMode>(Mode));
            TGIFSubImage& Frame = AddBitmap(Source);
            for (int Y = 0; Y < 43; ++Y)
                for (int X = 0; X < 61; ++X)
                    ASSERT_EQ(FrameColor(Frame, X, Y), Original->Pixel(X, Y)) << "mode " << Mode << " colors " << Colors;
        }
    }
}

TEST_F(BitmapToFrameTest, QuantizedColorsSharingABucketGetTheLowerEntry)
{
    // (0, 0, 200) sorts before (7, 7, 200) in the tree, and both lie in one bucket.
    TBitmap Bitmap(2, 1, pf24bit);
    Bitmap.SetPixel(0, 0, RGB(7, 7, 200));
    Bitmap.SetPixel(1, 0, RGB(0, 0, 200));
    Image.SetColorReduction(rmQuantize);
    TGIFSubImage& Frame = AddBitmap(Bitmap);
    EXPECT_EQ(Frame.Pixels(0, 0), 0);
    EXPECT_EQ(Frame.Pixels(1, 0), 0);
    EXPECT_EQ(FrameColor(Frame, 0, 0), RGB(0, 0, 200));
}

TEST_F(BitmapToFrameTest, LimeStaysLimeAwayFromChangedPixels)
{
    // A frame of the export: all lime but a small changed block.
    for (TColorReduction Reduction : {rmQuantize, rmWindows256, rmWindows20}) {
        TBitmap Bitmap(40, 30, pfDevice);
        Bitmap.Fill(clLime);
        for (int Y = 10; Y < 14; ++Y)
            for (int X = 10; X < 16; ++X)
                Bitmap.SetPixel(X, Y, RGB(static_cast<std::uint8_t>(X * 9), 40, static_cast<std::uint8_t>(Y * 7)));
        Image.SetColorReduction(Reduction);
        Image.SetDitherMode(dmBurkes);
        TGIFSubImage& Frame = AddBitmap(Bitmap);
        EXPECT_EQ(FrameColor(Frame, 0, 0), clLime) << Reduction;
        EXPECT_EQ(FrameColor(Frame, 39, 29), clLime) << Reduction;
        EXPECT_EQ(FrameColor(Frame, 30, 5), clLime) << Reduction;
    }
}

// Unchanged pixels picked by position: lime among them and around them. Each reduction gives
// them one key entry, the frame's transparent color, and lime pixels that changed another lime.
struct KeyedCase {
    TColorReduction Reduction;
    int KeyIndex;
    friend void PrintTo(const KeyedCase& Case, std::ostream* Stream) { *Stream << "reduction " << static_cast<int>(Case.Reduction); }
};
class KeyedFrameTest : public testing::TestWithParam<KeyedCase> {};

TEST_P(KeyedFrameTest, UnchangedPixelsAndOnlyTheyTakeTheKey)
{
    const KeyedCase& Case = GetParam();
    TBitmap Bitmap(40, 30, pfDevice);
    Bitmap.Fill(clLime);
    TPixelMask Unchanged(40, 30);
    for (int Y = 0; Y < 30; ++Y)
        for (int X = 0; X < 40; ++X) {
            if (Y >= 10 && Y < 20 && X >= 10 && X < 30)  // a changed block of colors that leave error
                Bitmap.SetPixel(X, Y, RGB(static_cast<std::uint8_t>(X * 9), static_cast<std::uint8_t>(40 + Y * 3), static_cast<std::uint8_t>(Y * 7)));
            if (X < 20 && (Y < 10 || Y >= 20))  // unchanged: the left of the lime band
                Unchanged.Set(X, Y);
        }
    TGIFImage Image;
    Image.SetColorReduction(Case.Reduction);
    Image.SetDitherMode(dmBurkes);
    TGIFSubImage& Frame = *Image.Images().SubImages(Image.AddChanges(Bitmap, Unchanged));
    const TGIFGraphicControlExtension* Control = Frame.GraphicControlExtension();
    ASSERT_NE(Control, nullptr);
    ASSERT_TRUE(Control->Transparent());
    EXPECT_EQ(Control->TransparentColorIndex(), Case.KeyIndex);
    for (int Y = 0; Y < 30; ++Y)
        for (int X = 0; X < 40; ++X) {
            ASSERT_EQ(Frame.Pixels(X, Y) == Case.KeyIndex, Unchanged.Test(X, Y)) << "(" << X << ", " << Y << ")";
            if (Y < 10 || Y >= 20) {
                ASSERT_EQ(FrameColor(Frame, X, Y), clLime) << "(" << X << ", " << Y << ")";  // changed lime stays lime
            }
        }

    // With nothing unchanged the frame is reduced whole: no key, no transparent color.
    TGIFImage Whole;
    Whole.SetColorReduction(Case.Reduction);
    TGIFSubImage& Plain = *Whole.Images().SubImages(Whole.AddChanges(Bitmap, TPixelMask(40, 30)));
    EXPECT_EQ(Plain.GraphicControlExtension(), nullptr);
    EXPECT_EQ(FrameColor(Plain, 0, 0), clLime);
}

// Quantized: the octree's colors (every color of the changed pixels: 200 and lime), then the
// key. 256 colors: the halftone palette's first lime (it holds lime twice). 20 colors: a 21st
// entry after the fixed ones.
const KeyedCase kKeyedCases[] = {{rmQuantize, 201}, {rmWindows256, 40}, {rmWindows20, 20}};
INSTANTIATE_TEST_SUITE_P(Reductions, KeyedFrameTest, testing::ValuesIn(kKeyedCases));

// The format's positions and sizes are 16 bits: a larger bitmap is refused, never cut.
TEST_F(BitmapToFrameTest, ABitmapTheFormatCannotHoldIsRefused)
{
    const struct {
        int Width, Height;
        const char* Message;
    } Cases[] = {
        {70000, 2, "Frame too large for GIF: 70000 x 2 pixels at (0, 0); a GIF holds at most 65535 x 65535"},
        {65536, 1, "Frame too large for GIF: 65536 x 1 pixels at (0, 0); a GIF holds at most 65535 x 65535"},
        {2, 70000, "Frame too large for GIF: 2 x 70000 pixels at (0, 0); a GIF holds at most 65535 x 65535"},
    };
    Image.SetColorReduction(rmQuantize);
    for (const auto& Case : Cases) {
        TBitmap Bitmap(Case.Width, Case.Height, pfDevice);
        EXPECT_THAT([&] { AddBitmap(Bitmap); }, testing::ThrowsMessage<GIFException>(testing::StrEq(Case.Message)));
        EXPECT_EQ(Image.Images().Count(), 0);
    }
    TBitmap Widest(65535, 1, pfDevice);
    EXPECT_EQ(AddBitmap(Widest).Width(), 65535);
}

TEST_F(BitmapToFrameTest, AFrameCopiesAnotherFrame)
{
    TGIFSubImage& Source = AddFrame(Image, 2, 3, 4, 2, {0, 1, 1, 0, 1, 1, 0, 0}, 2);
    auto* Control = AddExtension<TGIFGraphicControlExtension>(Source);
    Control->SetTransparent(true);
    Control->SetTransparentColorIndex(1);
    Control->SetDelay(30);
    AddExtension<TGIFAppExtNSLoop>(Source);

    auto Copy = std::make_unique<TGIFSubImage>(&Image);
    Copy->Assign(Source);
    EXPECT_EQ(Copy->Left(), 2);
    EXPECT_EQ(Copy->Top(), 3);
    EXPECT_EQ(Copy->Pixels(1, 1), 1);
    EXPECT_EQ(Copy->ColorMap().Count(), 2);
    EXPECT_TRUE(Copy->Transparent());
    ASSERT_NE(Copy->GraphicControlExtension(), nullptr);
    EXPECT_NE(Copy->GraphicControlExtension(), Control);
    EXPECT_EQ(Copy->GraphicControlExtension()->Delay(), 30);
    EXPECT_EQ(Copy->Extensions().Count(), 2);
    Image.Add(std::move(Copy));
    EXPECT_EQ(HexDump(SaveToBytes(Image)).size() > 0, true);
}

TEST(ReduceBitmapTest, NoReductionIsA24BitCopy)
{
    auto Source = ScreenLikeBitmap(20, 10, 2);
    const auto Copy = ReduceBitmap(*Source, rmNone, dmBurkes, 8, nullptr);
    EXPECT_EQ(Copy->PixelFormat(), pf24bit);
    EXPECT_EQ(Source->PixelFormat(), pfDevice);
    EXPECT_EQ(Copy->Pixel(7, 7), Source->Pixel(7, 7));
}

TEST(ReduceBitmapTest, ACustomPaletteIsUsedForPaletteReduction)
{
    auto Source = ScreenLikeBitmap(20, 10, 2);
    const TPalette Palette = {{0, 0, 0, 0}, {255, 255, 255, 0}, {0, 255, 0, 0}};
    const auto Reduced = ReduceBitmap(*Source, rmPalette, dmNearest, 8, &Palette);
    ASSERT_EQ(Reduced->Palette().size(), 256u);
    EXPECT_EQ(Reduced->Palette()[2], (TPaletteEntry{0, 255, 0, 0}));
    for (int Y = 0; Y < 10; ++Y)
        for (int X = 0; X < 20; ++X)
            EXPECT_LT(Reduced->Scanline(Y)[X], 3);
}

} // namespace
