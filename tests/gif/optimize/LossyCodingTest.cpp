#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "GIFFixtures.h"
#include "gif/writer/Encoders.h"

namespace {

double Distance(const TGIFColor& First, const TGIFColor& Second)
{
    const int Red = First.Red - Second.Red, Green = First.Green - Second.Green, Blue = First.Blue - Second.Blue;
    return std::sqrt(Red * Red + Green * Green + Blue * Blue);
}

struct LossyCase {
    const char* Name;
    int ColorError;
    bool OverShown;  // drawn over a screen that shows something: transparency may change
};
const LossyCase kLossyCases[] = {
    {"None", 0, false}, {"Slight", 6, false}, {"Strong", 40, false}, {"SlightOverShown", 6, true}, {"StrongOverShown", 40, true},
};

class LossyCodingTest : public testing::TestWithParam<LossyCase> {};

// A noisy gradient (a photo's sky) on a ramp of close colors, with transparent pixels where the
// frame shows what is shown already: each pixel shown moves by no more than allowed, pixels left
// as shown keep showing exactly that, no index beyond the frame's highest is taken (the code
// size stays), and the frame codes shorter the more it may move.
TEST_P(LossyCodingTest, MovesEveryPixelShownByNoMoreThanAllowed)
{
    const LossyCase& Case = GetParam();
    constexpr int Width = 120, Height = 60, Clear = 0, Ramp = 100;
    TGIFImage Image;
    Image.SetWidth(Width);
    Image.SetHeight(Height);
    Image.SetCodeSizePerFrame(true);
    Image.GlobalColorMap().Add(clLime);  // the key
    for (int Step = 0; Step < 127; ++Step)
        Image.GlobalColorMap().Add(RGB(Step * 2, 40 + Step, 250 - Step * 2));
    std::mt19937 Random(7);
    std::vector<std::uint8_t> Screen(Width * Height), Pixels(Width * Height);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            const int At = Y * Width + X;
            const int Noisy = std::clamp(1 + X * (Ramp - 1) / Width + static_cast<int>(Random() % 7) - 3, 1, Ramp);
            Screen[static_cast<std::size_t>(At)] = static_cast<std::uint8_t>(1 + (X + Y) % Ramp);
            // A third of the pixels show what is shown: transparent, or that index again.
            const std::uint32_t Kind = Random() % 6;
            Pixels[static_cast<std::size_t>(At)] = Kind == 0 ? static_cast<std::uint8_t>(Clear)
                                                  : Kind == 1 ? Screen[static_cast<std::size_t>(At)]
                                                              : static_cast<std::uint8_t>(Noisy);
        }
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, Width, Height, Pixels, 0);
    auto* Control = AddExtension<TGIFGraphicControlExtension>(Frame);
    Control->SetTransparent(true);
    Control->SetTransparentColorIndex(Clear);
    const std::int64_t Exact = CodedSize(Frame);
    const int Bits = CodeBits(Frame);

    Frame.ApproximateForCoding(Case.ColorError, Case.OverShown ? Screen.data() : nullptr, Width);
    const TGIFColor* Colors = Image.GlobalColorMap().Data();
    const auto ShownAt = [&](const std::vector<std::uint8_t>& Indices, std::size_t At) {
        return Colors[Indices[At] == Clear ? Screen[At] : Indices[At]];
    };
    std::vector<std::uint8_t> After(Frame.Data(), Frame.Data() + Frame.DataSize());
    for (std::size_t At = 0; At < Pixels.size(); ++At) {
        // Without the screen, only transparent pixels are known to show what is shown.
        const bool Free = Pixels[At] == Clear || (Case.OverShown && Pixels[At] == Screen[At]);
        if (Free) {
            ASSERT_EQ(ShownAt(After, At), ShownAt(Pixels, At)) << "a pixel that showed what was shown, at " << At;
        } else {
            ASSERT_LE(Distance(ShownAt(After, At), ShownAt(Pixels, At)), Case.ColorError) << "at " << At;
        }
        if (!Case.OverShown) {
            ASSERT_EQ(After[At] == Clear, Pixels[At] == Clear) << "transparency changed with nothing known under it, at " << At;
        }
    }
    EXPECT_EQ(CodeBits(Frame), Bits);
    if (Case.ColorError == 0)
        EXPECT_EQ(After, Pixels);
    else
        EXPECT_LT(CodedSize(Frame), Exact * (Case.ColorError >= 40 ? 3 : 4) / 4);
}

INSTANTIATE_TEST_SUITE_P(Errors, LossyCodingTest, testing::ValuesIn(kLossyCases), [](const auto& Info) { return std::string(Info.param.Name); });

// Over a screen where nothing is shown yet (the transparent index), an opaque pixel never turns
// transparent, however near the key's color is.
TEST(LossyCodingTest, NeverClearsAPixelWhereNothingIsShown)
{
    constexpr int Width = 64, Height = 8, Clear = 0;
    TGIFImage Image;
    Image.SetWidth(Width);
    Image.SetHeight(Height);
    Image.GlobalColorMap().Add(RGB(10, 10, 10));  // the key, as near as can be
    Image.GlobalColorMap().Add(RGB(11, 10, 10));
    Image.GlobalColorMap().Add(RGB(12, 10, 10));
    std::vector<std::uint8_t> Pixels(Width * Height);
    for (std::size_t At = 0; At < Pixels.size(); ++At)
        Pixels[At] = static_cast<std::uint8_t>(At % 3 == 0 ? Clear : 1 + At % 2);
    const std::vector<std::uint8_t> NothingShown(Pixels.size(), Clear);
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, Width, Height, Pixels, 0);
    auto* Control = AddExtension<TGIFGraphicControlExtension>(Frame);
    Control->SetTransparent(true);
    Control->SetTransparentColorIndex(Clear);
    Frame.ApproximateForCoding(40, NothingShown.data(), Width);
    for (std::size_t At = 0; At < Pixels.size(); ++At)
        ASSERT_EQ(Frame.Data()[At] == Clear, Pixels[At] == Clear) << "at " << At;
}

} // namespace
