#include <gtest/gtest.h>

#include <random>

#include "GIFFixtures.h"
#include "gif/writer/Encoders.h"

namespace {

std::int64_t CodedSize(TGIFSubImage& Frame)
{
    TMemoryStream Coded;
    CompressFrame(Frame, Coded);
    return Coded.Size();
}

// The screen with Frame drawn over it.
std::vector<std::uint8_t> Drawn(std::vector<std::uint8_t> Screen, int ScreenWidth, TGIFSubImage& Frame)
{
    const int Clear = Frame.GraphicControlExtension()->TransparentColorIndex();
    for (int Y = 0; Y < Frame.Height(); ++Y)
        for (int X = 0; X < Frame.Width(); ++X)
            if (Frame.Pixels(X, Y) != Clear)
                Screen[static_cast<std::size_t>((Frame.Top() + Y) * ScreenWidth + Frame.Left() + X)] = Frame.Pixels(X, Y);
    return Screen;
}

// Screens like a terminal's (runs of background with letters in a few colors) and frames over
// them that change some of it: whatever the frame's transparent pixels become, the picture shown
// is the same, pixels that must show a new index keep it, and the frame codes in no more bytes
// than with every free pixel transparent or none.
TEST(ChooseTransparencyTest, ShowsTheSamePictureInNoMoreBytesThanEitherExtreme)
{
    constexpr int ScreenWidth = 96, ScreenHeight = 40, Clear = 15;
    for (std::uint32_t Seed = 1; Seed <= 12; ++Seed) {
        SCOPED_TRACE("seed " + std::to_string(Seed));
        std::mt19937 Random(Seed);
        const auto Letter = [&] { return static_cast<std::uint8_t>(Random() % 4 == 0 ? 1 + Random() % 5 : 0); };
        std::vector<std::uint8_t> Screen(ScreenWidth * ScreenHeight);
        for (auto& Pixel : Screen)
            Pixel = Letter();
        TGIFImage Image;
        Image.SetWidth(ScreenWidth);
        Image.SetHeight(ScreenHeight);
        for (int Entry = 0; Entry < 16; ++Entry)
            Image.GlobalColorMap().Add(RGB(Entry * 16, 255 - Entry * 16, Entry * 7));
        // The frame: new letters where it changes, the screen's own index or transparent elsewhere.
        const int Left = static_cast<int>(Random() % 20), Top = static_cast<int>(Random() % 10), Width = 60, Height = 25;
        std::vector<std::uint8_t> Pixels;
        std::vector<bool> Fixed;
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) {
                const std::uint8_t Under = Screen[static_cast<std::size_t>((Top + Y) * ScreenWidth + Left + X)];
                const std::uint32_t Kind = Random() % 3;
                const std::uint8_t New = Kind == 0 ? Letter() : Kind == 1 ? Under : static_cast<std::uint8_t>(Clear);
                Pixels.push_back(New);
                Fixed.push_back(New != Clear && New != Under);
            }
        TGIFSubImage& Frame = AddFrame(Image, Left, Top, Width, Height, Pixels, 0);
        auto* Control = AddExtension<TGIFGraphicControlExtension>(Frame);
        Control->SetTransparent(true);
        Control->SetTransparentColorIndex(Clear);
        const auto Before = Drawn(Screen, ScreenWidth, Frame);
        const auto Extreme = [&](bool AllClear) {
            for (int Y = 0, At = 0; Y < Height; ++Y)
                for (int X = 0; X < Width; ++X, ++At)
                    if (!Fixed[static_cast<std::size_t>(At)])
                        Frame.Scanline(Y)[X] = AllClear ? static_cast<std::uint8_t>(Clear)
                                                        : Screen[static_cast<std::size_t>((Top + Y) * ScreenWidth + Left + X)];
            return CodedSize(Frame);
        };
        const std::int64_t AllClear = Extreme(true), NoneClear = Extreme(false);

        Frame.ChooseTransparency(Screen.data(), ScreenWidth);
        EXPECT_EQ(Drawn(Screen, ScreenWidth, Frame), Before);
        for (int Y = 0, At = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X, ++At) {
                if (Fixed[static_cast<std::size_t>(At)]) {
                    ASSERT_EQ(Frame.Pixels(X, Y), Pixels[static_cast<std::size_t>(At)]) << "at (" << X << ", " << Y << ")";
                }
            }
        EXPECT_LE(CodedSize(Frame), std::min(AllClear, NoneClear));
    }
}

} // namespace
