#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "TestSupport.h"
#include "core/Bitmap.h"
#include "core/Exceptions.h"

namespace {

struct FormatCase {
    const char* Name;
    friend void PrintTo(const FormatCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
    TPixelFormat Format;
    int RowBytesFor5;
};
const FormatCase kFormats[] = {
    {"Device", pfDevice, 20}, {"Bits1", pf1bit, 4},   {"Bits4", pf4bit, 4},   {"Bits8", pf8bit, 8},
    {"Bits15", pf15bit, 12},  {"Bits16", pf16bit, 12}, {"Bits24", pf24bit, 16}, {"Bits32", pf32bit, 20},
};

class BitmapFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(BitmapFormatTest, RowsArePaddedToFourBytes)
{
    TBitmap Bitmap(5, 2, GetParam().Format);
    EXPECT_EQ(Bitmap.RowBytes(), GetParam().RowBytesFor5);
    EXPECT_EQ(Bitmap.Bits().size(), static_cast<std::size_t>(2 * GetParam().RowBytesFor5));
}

TEST_P(BitmapFormatTest, ConversionKeepsColorsTheFormatCanHold)
{
    // Black and white survive every format; 15/16-bit keep colors whose low bits are zero.
    TBitmap Bitmap(5, 2, pf24bit);
    Bitmap.SetPixel(0, 0, clWhite);
    Bitmap.SetPixel(4, 1, clWhite);
    Bitmap.SetPixelFormat(GetParam().Format);
    EXPECT_EQ(Bitmap.PixelFormat(), GetParam().Format);
    Bitmap.SetPixelFormat(pf24bit);
    EXPECT_EQ(Bitmap.Pixel(0, 0), clWhite);
    EXPECT_EQ(Bitmap.Pixel(4, 1), clWhite);
    EXPECT_EQ(Bitmap.Pixel(1, 0), clBlack);
}

INSTANTIATE_TEST_SUITE_P(Formats, BitmapFormatTest, testing::ValuesIn(kFormats),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Setting a pixel writes that pixel alone: a neighbour that shows the same color through another
// palette entry keeps its entry, and one packed in the same byte keeps its bits.
TEST(BitmapTest, SettingAPixelLeavesTheOthersAsTheyWere)
{
    const TPalette BlackTwiceAndWhite = {{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 0}};
    TBitmap Bytes(6, 1, pf8bit);
    Bytes.SetPalette(BlackTwiceAndWhite);
    std::fill_n(Bytes.Scanline(0), 6, 1);
    Bytes.SetPixel(2, 0, clWhite);
    EXPECT_EQ(HexDump(Bytes.Scanline(0), 6), "01 01 02 01 01 01");

    TBitmap Nibbles(4, 1, pf4bit);
    Nibbles.SetPalette(BlackTwiceAndWhite);
    std::fill_n(Nibbles.Scanline(0), 2, 0x11);
    Nibbles.SetPixel(1, 0, clWhite);
    EXPECT_EQ(HexDump(Nibbles.Scanline(0), 2), "12 11");

    TBitmap Bits(8, 1, pf1bit);
    Bits.SetPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
    Bits.Scanline(0)[0] = 0x55;
    Bits.SetPixel(0, 0, clWhite);
    EXPECT_EQ(HexDump(Bits.Scanline(0), 1), "D5");
}

TEST(BitmapTest, DeviceFormatIsBlueGreenRedUnused)
{
    TBitmap Bitmap(2, 1, pfDevice);
    Bitmap.SetPixel(1, 0, RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(HexDump(Bitmap.Scanline(0), 8), "00 00 00 00 33 22 11 00");
}

TEST(BitmapTest, TrueColorConversionsAreExact)
{
    const auto Photo = PhotoLikeBitmap(37, 11, 3);
    const TBitmap& Bitmap = *Photo;
    TBitmap Copy;
    Copy.Assign(Bitmap);
    Copy.SetPixelFormat(pf24bit);
    Copy.SetPixelFormat(pf32bit);
    Copy.SetPixelFormat(pfDevice);
    for (int Y = 0; Y < 11; ++Y)
        for (int X = 0; X < 37; ++X)
            ASSERT_EQ(Copy.Pixel(X, Y), Bitmap.Pixel(X, Y)) << X << "," << Y;
}

// A copy in another format is the copy converted, byte for byte, for widths around the four
// pixels the 32-to-24-bit conversion takes at once.
TEST(BitmapTest, ACopyInAnotherFormatIsTheCopyConverted)
{
    for (const int Width : {1, 3, 4, 5, 7, 8, 9, 37}) {
        const auto Photo = PhotoLikeBitmap(Width, 3, Width);
        for (const TPixelFormat Format : {pf24bit, pf32bit, pf8bit, pf15bit, pfDevice}) {
            TBitmap Expected;
            Expected.Assign(*Photo);
            Expected.SetPixelFormat(Format);
            TBitmap Copy;
            Copy.AssignAs(*Photo, Format);
            EXPECT_EQ(Copy.PixelFormat(), Format);
            EXPECT_EQ(Copy.Width(), Width);
            EXPECT_TRUE(Copy.Bits() == Expected.Bits()) << "width " << Width << ", format " << static_cast<int>(Format);
            EXPECT_TRUE(Copy.Palette() == Expected.Palette());
        }
        TBitmap Narrow;
        Narrow.AssignAs(*Photo, pf24bit);
        for (int X = 0; X < Width; ++X)
            ASSERT_EQ(Narrow.Pixel(X, 2), Photo->Pixel(X, 2)) << "width " << Width << ", pixel " << X;
    }
}

TEST(BitmapTest, PalettedFormatMapsToTheNearestPaletteEntry)
{
    TBitmap Bitmap(3, 1, pf24bit);
    Bitmap.SetPixel(0, 0, RGB(250, 5, 5));
    Bitmap.SetPixel(1, 0, RGB(0, 255, 0));
    Bitmap.SetPixelFormat(pf8bit);
    ASSERT_EQ(Bitmap.Palette().size(), 256u);
    EXPECT_EQ(Bitmap.Pixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(Bitmap.Pixel(1, 0), RGB(0, 255, 0));
    EXPECT_EQ(Bitmap.Scanline(0)[1], 40);  // lime's first exact match: the cube entry 10 + 6 × 5
}

TEST(BitmapTest, ScanlineOutsideTheBitmapRaises)
{
    TBitmap Bitmap(2, 2);
    EXPECT_THAT([&] { Bitmap.Scanline(2); },
                testing::ThrowsMessage<EInvalidGraphicOperation>(testing::StrEq("Scan line index out of range")));
    EXPECT_THROW(Bitmap.Scanline(-1), EInvalidGraphicOperation);
}

TEST(BitmapTest, ResizeKeepsTheSharedArea)
{
    TBitmap Bitmap(2, 2, pf24bit);
    Bitmap.SetPixel(1, 1, clLime);
    Bitmap.SetSize(3, 3);
    EXPECT_EQ(Bitmap.Pixel(1, 1), clLime);
    EXPECT_EQ(Bitmap.Pixel(2, 2), clBlack);
}

TEST(BitmapTest, AssignCopiesEverything)
{
    TBitmap Source(3, 2, pf8bit);
    Source.SetPalette({{1, 2, 3, 0}, {4, 5, 6, 0}});
    Source.Scanline(1)[2] = 1;
    TBitmap Copy;
    Copy.Assign(Source);
    EXPECT_EQ(Copy.PixelFormat(), pf8bit);
    EXPECT_EQ(Copy.Palette(), Source.Palette());
    EXPECT_EQ(Copy.Bits(), Source.Bits());
}

TEST(BitmapTest, SaveToStreamWritesABMPFileImage)
{
    TBitmap Bitmap(2, 2, pf24bit);
    Bitmap.SetPixel(0, 0, RGB(0xAA, 0xBB, 0xCC));  // top left: stored in the last row
    TMemoryStream Stream;
    Bitmap.SaveToStream(Stream);
    const auto& Bytes = Stream.Bytes();
    ASSERT_EQ(Bytes.size(), 14u + 40u + 2u * 8u);
    EXPECT_EQ(HexDump(Bytes.data(), 14), "42 4D 46 00 00 00 00 00 00 00 36 00 00 00");
    EXPECT_EQ(Bytes[14 + 14], 24);  // bits per pixel
    EXPECT_EQ(HexDump(Bytes.data() + 54, 8), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(HexDump(Bytes.data() + 62, 8), "CC BB AA 00 00 00 00 00");
}

TEST(BitmapTest, SavedBMPIsReadByAnIndependentDecoder)
{
    TTempDir Folder;
    for (TPixelFormat Format : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
        TBitmap Bitmap(7, 3, pf24bit);
        Bitmap.SetPixel(6, 0, clWhite);
        Bitmap.SetPixel(0, 2, clWhite);
        Bitmap.SetPixelFormat(Format);
        Bitmap.SaveToFile((Folder / "b.bmp").string());
        const TCommandResult Result = RunCommand({"convert", (Folder / "b.bmp").string(), "-depth", "8", "gray:-"});
        ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
        ASSERT_EQ(Result.Output.size(), 21u) << BitsPerPixelOf(Format);
        EXPECT_EQ(static_cast<std::uint8_t>(Result.Output[6]), 255) << BitsPerPixelOf(Format);
        EXPECT_EQ(static_cast<std::uint8_t>(Result.Output[14]), 255) << BitsPerPixelOf(Format);
        EXPECT_EQ(static_cast<std::uint8_t>(Result.Output[7]), 0) << BitsPerPixelOf(Format);
    }
}

} // namespace
