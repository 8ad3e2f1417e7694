#include <gtest/gtest.h>

#include <set>

#include "gif/color/ReduceBitmap.h"

namespace {

TEST(ToGrayScaleTest, ExactHalvesGoToTheEvenNeighbour)
{
    TBitmap Frame(2, 1, pfDevice);
    Frame.SetPixel(0, 0, RGB(0, 140, 10));  // 9493.4 + 156.6 = 96.5 exactly: 96
    Frame.SetPixel(1, 0, RGB(255, 255, 255));
    const auto Gray = ToGrayScale(Frame);
    EXPECT_EQ(Gray->Pixel(0, 0), RGB(96, 96, 96));
    EXPECT_EQ(Gray->Pixel(1, 0), RGB(246, 246, 246));
    EXPECT_EQ(Gray->PixelFormat(), pf32bit);
    EXPECT_EQ(Frame.PixelFormat(), pfDevice);  // the recorded frame stays as it was
}

TEST(ToMonochromeTest, UniformFramesStayUniformMidGrayIsMixed)
{
    for (const auto& [Color, Mixed] : {std::pair{clBlack, false}, std::pair{clWhite, false}, std::pair{RGB(128, 128, 128), true}}) {
        TBitmap Frame(16, 16, pfDevice);
        Frame.Fill(Color);
        const auto Mono = ToMonochrome(Frame);
        EXPECT_EQ(Mono->PixelFormat(), pf8bit);
        std::set<std::uint8_t> Seen;
        for (int Y = 0; Y < 16; ++Y)
            for (int X = 0; X < 16; ++X)
                Seen.insert(Mono->Scanline(Y)[X]);
        EXPECT_EQ(Seen.size() > 1, Mixed);
        EXPECT_EQ(Frame.PixelFormat(), pfDevice);
    }
}

} // namespace
