#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "GIFFixtures.h"
#include "gif/writer/Encoders.h"

namespace {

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

struct TChoiceCase {
    const char* Name;
    int ScreenWidth, ScreenHeight, Width, Height;
    // Letters on the screen are Letters + 1 to Letters + 5, their background Letters.
    std::uint8_t Letters;
    // The frame's code size follows its highest index (as for frames on one global table).
    bool CodeSizePerFrame;
    // How much larger the frame may code than the better extreme, in percent: a large frame is
    // chosen for on a sample of its rows.
    int Slack;
};

const TChoiceCase kChoiceCases[] = {
    {"Small", 96, 40, 60, 25, 0, false, 0},
    // The screen's indices lie above every index of the frame: a way that shows them needs more
    // bits a pixel than the frame as it came.
    {"SmallOverHigherIndices", 96, 40, 60, 25, 100, true, 0},
    {"LargeOverHigherIndices", 400, 260, 300, 240, 100, true, 5},
};

class ChooseTransparencyTest : public testing::TestWithParam<TChoiceCase> {};

// Screens like a terminal's (runs of background with letters in a few colors) and frames over
// them that change some of it: whatever the frame's transparent pixels become, the picture shown
// is the same, pixels that must show a new index keep it, and the frame codes in no more bytes
// than with every free pixel transparent or none.
TEST_P(ChooseTransparencyTest, ShowsTheSamePictureInNoMoreBytesThanEitherExtreme)
{
    const TChoiceCase& Case = GetParam();
    const int ScreenWidth = Case.ScreenWidth, Width = Case.Width, Height = Case.Height, Clear = 15;
    for (std::uint32_t Seed = 1; Seed <= 12; ++Seed) {
        SCOPED_TRACE("seed " + std::to_string(Seed));
        std::mt19937 Random(Seed);
        const auto Letter = [&](std::uint8_t Base) { return static_cast<std::uint8_t>(Random() % 4 == 0 ? Base + 1 + Random() % 5 : Base); };
        std::vector<std::uint8_t> Screen(static_cast<std::size_t>(ScreenWidth * Case.ScreenHeight));
        for (auto& Pixel : Screen)
            Pixel = Letter(Case.Letters);
        TGIFImage Image;
        Image.SetWidth(ScreenWidth);
        Image.SetHeight(Case.ScreenHeight);
        Image.SetCodeSizePerFrame(Case.CodeSizePerFrame);
        for (int Entry = 0; Entry < 256; ++Entry)
            Image.GlobalColorMap().Add(RGB(static_cast<std::uint8_t>(Entry), static_cast<std::uint8_t>(255 - Entry), static_cast<std::uint8_t>(Entry * 7)));
        // The frame: new letters where it changes, the screen's own index or transparent elsewhere.
        const int Left = static_cast<int>(Random() % static_cast<std::uint32_t>(ScreenWidth - Width));
        const int Top = static_cast<int>(Random() % static_cast<std::uint32_t>(Case.ScreenHeight - Height));
        std::vector<std::uint8_t> Pixels;
        std::vector<bool> Fixed;
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) {
                const std::uint8_t Under = Screen[static_cast<std::size_t>((Top + Y) * ScreenWidth + Left + X)];
                const std::uint32_t Kind = Random() % 3;
                // Changed pixels take the low indices; a pixel that repeats the screen is left
                // transparent when the screen's indices are higher than the frame's.
                const std::uint8_t New = Kind == 0 ? Letter(0) : Kind == 1 && Case.Letters == 0 ? Under : static_cast<std::uint8_t>(Clear);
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
        std::copy(Pixels.begin(), Pixels.end(), Frame.Data());

        Frame.ChooseTransparency(Screen.data(), ScreenWidth);
        EXPECT_EQ(Drawn(Screen, ScreenWidth, Frame), Before);
        for (int Y = 0, At = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X, ++At) {
                if (Fixed[static_cast<std::size_t>(At)]) {
                    ASSERT_EQ(Frame.Pixels(X, Y), Pixels[static_cast<std::size_t>(At)]) << "at (" << X << ", " << Y << ")";
                }
            }
        EXPECT_LE(CodedSize(Frame), std::min(AllClear, NoneClear) * (100 + Case.Slack) / 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, ChooseTransparencyTest, testing::ValuesIn(kChoiceCases), [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
