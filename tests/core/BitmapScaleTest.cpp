#include <gmock/gmock.h>

#include "TestSupport.h"
#include "core/BitmapScale.h"
#include "core/BitmapCompare.h"

namespace {

// A one-row bitmap of grays.
std::unique_ptr<TBitmap> Grays(const std::vector<int>& Levels, int Rows = 1)
{
    auto Bitmap = std::make_unique<TBitmap>(static_cast<int>(Levels.size()), Rows, pfDevice);
    for (int Y = 0; Y < Rows; ++Y)
        for (std::size_t X = 0; X < Levels.size(); ++X)
            Bitmap->SetPixel(static_cast<int>(X), Y, RGB(Levels[X], Levels[X], Levels[X]));
    return Bitmap;
}

std::vector<int> RedsOf(const TBitmap& Bitmap, int Row = 0)
{
    std::vector<int> Reds;
    for (int X = 0; X < Bitmap.Width(); ++X)
        Reds.push_back(GetRValue(Bitmap.Pixel(X, Row)));
    return Reds;
}

TEST(BitmapScaleTest, SizesRoundToTheNearestPixelAndNeverVanish)
{
    const struct {
        int Width, Height;
        double Factor;
        int ScaledWidth, ScaledHeight;
    } Cases[] = {{1280, 720, 0.5, 640, 360}, {2560, 1440, 0.25, 640, 360}, {5, 3, 0.5, 3, 2}, {3, 3, 0.25, 1, 1},
                 {1, 1, 0.25, 1, 1}, {101, 7, 1, 101, 7}, {1000, 10, 0.333, 333, 3}};
    for (const auto& Case : Cases) {
        const TBitmap Source(Case.Width, Case.Height, pfDevice);
        const auto Scaled = ScaledByArea(Source, Case.Factor);
        EXPECT_EQ(Scaled->Width(), Case.ScaledWidth) << Case.Width << " × " << Case.Factor;
        EXPECT_EQ(Scaled->Height(), Case.ScaledHeight) << Case.Height << " × " << Case.Factor;
    }
}

TEST(BitmapScaleTest, EachPixelIsTheMeanOfTheAreaItCovers)
{
    // Whole pixels: halves average pairs, in both directions.
    auto Pairs = Grays({0, 100, 200, 50}, 2);
    Pairs->SetPixel(0, 1, RGB(40, 40, 40));
    EXPECT_THAT(RedsOf(*ScaledByArea(*Pairs, 0.5)), testing::ElementsAre(60, 125));
    // Parts of pixels: three pixels into two, each output covering one and a half.
    EXPECT_THAT(RedsOf(*ScaledByArea(*Grays({0, 90, 180}), 0.5)), testing::ElementsAre(30, 150));
    // A plain color stays exactly itself at any factor, odd sizes and edges included.
    TBitmap Plain(37, 23, pfDevice);
    Plain.Fill(RGB(12, 200, 77));
    for (const double Factor : {1.0, 0.9, 0.5, 0.37, 0.25}) {
        const auto Scaled = ScaledByArea(Plain, Factor);
        for (int Y = 0; Y < Scaled->Height(); ++Y)
            for (int X = 0; X < Scaled->Width(); ++X)
                ASSERT_EQ(Scaled->Pixel(X, Y), RGB(12, 200, 77)) << Factor << " at (" << X << ", " << Y << ")";
    }
    // By 1: the picture itself.
    EXPECT_TRUE(SameBitmap(*ScaledByArea(*Pairs, 1), Pairs.get()));
}

TEST(BitmapScaleTest, AFactorOutsideTheRangeIsRefused)
{
    const TBitmap Source(4, 4, pfDevice);
    for (const double Factor : {0.0, -0.5, 1.01})
        EXPECT_THROW(ScaledByArea(Source, Factor), Exception) << Factor;
}

} // namespace
