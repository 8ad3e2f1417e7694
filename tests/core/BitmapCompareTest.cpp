#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/BitmapCompare.h"

namespace {

std::unique_ptr<TBitmap> Flat(int Width, int Height, TColor Color, TPixelFormat Format = pfDevice)
{
    auto Bitmap = std::make_unique<TBitmap>(Width, Height, Format);
    Bitmap->Fill(Color);
    return Bitmap;
}

TEST(SameBitmapTest, AnswersAsTheBMPImagesWould)
{
    const auto A = Flat(4, 3, RGB(1, 2, 3));
    EXPECT_FALSE(SameBitmap(*A, nullptr));
    EXPECT_TRUE(SameBitmap(*A, Flat(4, 3, RGB(1, 2, 3)).get()));
    EXPECT_FALSE(SameBitmap(*A, Flat(3, 4, RGB(1, 2, 3)).get()));
    EXPECT_TRUE(SameBitmap(*A, Flat(4, 3, RGB(1, 2, 3), pf32bit).get()));   // both written at 32 bits
    EXPECT_FALSE(SameBitmap(*A, Flat(4, 3, RGB(1, 2, 3), pf24bit).get()));  // different stream
    auto B = Flat(4, 3, RGB(1, 2, 3));
    B->SetPixel(3, 2, RGB(1, 2, 4));
    EXPECT_FALSE(SameBitmap(*A, B.get()));
}

TEST(MarkUnchangedPixelsTest, EqualPixelsTurnLime)
{
    auto Previous = Flat(3, 2, RGB(10, 20, 30));
    auto Current = Flat(3, 2, RGB(10, 20, 30));
    Current->SetPixel(1, 1, RGB(200, 0, 0));
    const auto Marked = MarkUnchangedPixels(*Previous, *Current);
    EXPECT_EQ(Marked->PixelFormat(), pf32bit);
    // The recorded frames stay as they were grabbed.
    EXPECT_EQ(Previous->PixelFormat(), pfDevice);
    EXPECT_EQ(Current->PixelFormat(), pfDevice);
    EXPECT_EQ(Marked->Pixel(0, 0), clLime);
    EXPECT_EQ(Marked->Pixel(1, 1), RGB(200, 0, 0));

    const auto Other = Flat(3, 2, RGB(99, 99, 99));
    auto Copy = Flat(3, 2, RGB(10, 20, 30));
    const auto Unmarked = MarkUnchangedPixels(*Other, *Copy);
    EXPECT_TRUE(SameImage(*Unmarked, *Copy));
}

TEST(MarkUnchangedPixelsTest, FramesOfTwoSizesCompareWhatBothCover)
{
    auto Small = Flat(2, 2, RGB(5, 5, 5));
    auto Large = Flat(4, 3, RGB(5, 5, 5));
    const auto Marked = MarkUnchangedPixels(*Small, *Large);
    EXPECT_EQ(Marked->Width(), 4);
    EXPECT_EQ(Marked->Height(), 3);
    EXPECT_EQ(Marked->Pixel(1, 1), clLime);
    EXPECT_EQ(Marked->Pixel(3, 2), RGB(5, 5, 5));
    const auto Shrunk = MarkUnchangedPixels(*Large, *Small);
    EXPECT_EQ(Shrunk->Width(), 2);
    EXPECT_EQ(Shrunk->Pixel(1, 1), clLime);
}

} // namespace
