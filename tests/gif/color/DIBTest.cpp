#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "gif/color/DIB.h"
#include "gif/model/GIFException.h"

namespace {

std::uint32_t LE32(const std::vector<std::uint8_t>& Bytes, std::size_t Offset)
{
    return Bytes[Offset] | (Bytes[Offset + 1] << 8) | (Bytes[Offset + 2] << 16) | (static_cast<std::uint32_t>(Bytes[Offset + 3]) << 24);
}

TEST(DIBTest, RowsArePaddedToFourBytes)
{
    EXPECT_EQ(RowBytes(1, 8), 4);
    EXPECT_EQ(RowBytes(3, 24), 12);
    EXPECT_EQ(RowBytes(4, 8), 4);
    EXPECT_EQ(RowBytes(5, 8), 8);
}

TEST(DIBTest, EightBitWriterBuildsA256EntryTable)
{
    TBitmap Result;
    const TPalette Palette = {{10, 20, 30, 4}, {40, 50, 60, 4}};
    TDIBWriter Writer(Result, pf8bit, 3, 2, &Palette);
    std::uint8_t* Top = Writer.GetScanline(0);
    const auto& Info = Writer.DIBInfo();
    ASSERT_EQ(Info.size(), 1064u);
    EXPECT_EQ(LE32(Info, 0), 40u);
    EXPECT_EQ(LE32(Info, 4), 3u);
    EXPECT_EQ(LE32(Info, 8), 2u);
    EXPECT_EQ(Info[14], 8);
    EXPECT_EQ(LE32(Info, 32), 256u);
    EXPECT_EQ(LE32(Info, 36), 2u);
    EXPECT_EQ(HexDump(Info.data() + 40, 12), "1E 14 0A 00 3C 32 28 00 00 00 00 00");
    // The top row is stored last.
    EXPECT_EQ(Top, Writer.DIBBits().data() + 4);
    Top[2] = 1;
    Writer.UpdateBitmap();
    EXPECT_EQ(Result.PixelFormat(), pf8bit);
    EXPECT_EQ(Result.Width(), 3);
    EXPECT_EQ(Result.Palette().size(), 256u);
    EXPECT_EQ(Result.Palette()[1], (TPaletteEntry{40, 50, 60, 0}));
    EXPECT_EQ(Result.Palette()[2], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(Result.Scanline(0)[2], 1);
}

TEST(DIBTest, TwentyFourBitWriterHasNoTable)
{
    TBitmap Result;
    TDIBWriter Writer(Result, pf24bit, 3, 1, nullptr);
    Writer.GetScanline(0)[8] = 0xEE;
    EXPECT_EQ(Writer.DIBInfo().size(), 40u);
    EXPECT_EQ(Writer.DIBBits().size(), 12u);
    Writer.UpdateBitmap();
    EXPECT_EQ(Result.Pixel(2, 0), RGB(0xEE, 0, 0));
}

TEST(DIBTest, WriterRejectsBadFormatsAndSizes)
{
    TBitmap Result;
    EXPECT_THAT([&] { TDIBWriter(Result, pf4bit, 1, 1, nullptr); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Unsupported PixelFormat")));
    EXPECT_THAT([&] { TDIBWriter(Result, pf8bit, 0, 1, nullptr); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Invalid image dimensions")));
    EXPECT_THAT([&] { TDIBWriter(Result, pf24bit, 2, 0, nullptr); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Invalid image dimensions")));
    TDIBWriter Writer(Result, pf8bit, 2, 2, nullptr);
    EXPECT_THAT([&] { Writer.GetScanline(2); },
                testing::ThrowsMessage<EInvalidGraphicOperation>(testing::StrEq("Scan line index out of range")));
}

TEST(DIBTest, ReaderConvertsItsBitmapInPlace)
{
    for (TPixelFormat Format : {pfDevice, pf32bit}) {
        TBitmap Bitmap(4, 2, Format);
        Bitmap.SetPixel(3, 1, RGB(1, 2, 3));
        {
            TDIBReader Reader(Bitmap, pf24bit);
            EXPECT_EQ(HexDump(Reader.Scanline(1) + 9, 3), "03 02 01");
        }
        EXPECT_EQ(Bitmap.PixelFormat(), pf24bit);
    }
}

} // namespace
