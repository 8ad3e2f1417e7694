// Files written by the library, read back by decoders that share no code with it.
#include <gtest/gtest.h>

#include <ostream>

#include "GIFFixtures.h"

namespace {

struct DecoderCase {
    const char* Name;
    friend void PrintTo(const DecoderCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
    int Width, Height;
    std::vector<int> Colors;  // one local table per frame
    bool Random;
    bool Animated;  // graphic control and looping extensions
};
const DecoderCase kCases[] = {
    {"OnePixelOneColor", 1, 1, {1}, true, false},
    {"TwoColorsRandom", 33, 17, {2}, true, false},
    {"ThreeColorsScreen", 120, 80, {3}, false, false},
    {"SixteenColorsRandom", 64, 64, {16}, true, true},
    {"TwentyColorsScreen", 320, 240, {20}, false, true},
    {"Colors129Random", 255, 3, {129}, true, false},
    {"FullTableRandom", 640, 480, {256}, true, true},
    {"SeveralFramesMixedTables", 200, 150, {256, 2, 20, 129, 1}, false, true},
    {"FullHDScreen", 1920, 1080, {256, 256}, false, true},
    {"FullHDRandom", 1920, 1080, {256}, true, false},
};

class DecoderTest : public testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderTest, IndependentDecodersSeeExactlyThePixelsWritten)
{
    const DecoderCase& Case = GetParam();
    TGIFImage Image;
    std::vector<std::vector<std::uint8_t>> Written;
    for (std::size_t Index = 0; Index < Case.Colors.size(); ++Index) {
        const int Colors = Case.Colors[Index];
        const auto Seed = static_cast<unsigned>(Index + 1);
        Written.push_back(Case.Random ? RandomIndices(Case.Width, Case.Height, Seed, Colors)
                                      : SyntheticScreenIndices(Case.Width, Case.Height, Seed, Colors));
        TGIFSubImage& Frame = AddFrame(Image, 0, 0, Case.Width, Case.Height, Written.back(), Colors);
        if (Case.Animated) {
            AddExtension<TGIFGraphicControlExtension>(Frame)->SetDelay(static_cast<std::uint16_t>(10 * (Index + 1)));
            if (Index == 0)
                AddExtension<TGIFAppExtNSLoop>(Frame);
        }
    }
    TTempDir Folder;
    const auto Path = Folder / "out.gif";
    Image.SaveToFile(Path.string());
    const auto Bytes = ReadFileBytes(Path);

    const TDecodedGIF Decoded = DecodeWithGiflib(Bytes);
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    ASSERT_EQ(Decoded.Frames.size(), Written.size());
    EXPECT_EQ(Decoded.ScreenWidth, Case.Width);
    EXPECT_EQ(Decoded.LoopCount, Case.Animated ? 0 : -1);
    for (std::size_t Index = 0; Index < Written.size(); ++Index) {
        const TDecodedFrame& Frame = Decoded.Frames[Index];
        EXPECT_TRUE(Frame.Indices == Written[Index]) << "frame " << Index;
        EXPECT_EQ(Frame.Delay, Case.Animated ? static_cast<int>(10 * (Index + 1)) : -1);
    }

    int Width = 0, Height = 0;
    const auto Composed = ComposeWithImageMagick(Path, Width, Height);
    ASSERT_EQ(Composed.size(), Written.size());
    for (std::size_t Index = 0; Index < Written.size(); ++Index) {
        const TGIFColorMap& Map = Image.Images().SubImages(static_cast<int>(Index))->ColorMap();
        std::vector<std::uint8_t> Expected;
        Expected.reserve(Written[Index].size() * 3);
        for (std::uint8_t Pixel : Written[Index]) {
            const TGIFColor& Color = Map.Data()[Pixel];
            Expected.insert(Expected.end(), {Color.Red, Color.Green, Color.Blue});
        }
        EXPECT_TRUE(Composed[Index] == Expected) << "frame " << Index;
    }

    const TCommandResult Info = RunCommand({"gifsicle", "--info", Path.string()});
    EXPECT_EQ(Info.ExitCode, 0);
    EXPECT_EQ(Info.Errors, "");
}

INSTANTIATE_TEST_SUITE_P(Documents, DecoderTest, testing::ValuesIn(kCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DecoderTest, RunLengthCodedFilesDecodeToo)
{
    TGIFImage Image;
    Image.SetEncodingMethod(emRLE);
    const auto Pixels = SyntheticScreenIndices(500, 300, 4, 64);
    AddFrame(Image, 0, 0, 500, 300, Pixels, 64);
    const TDecodedGIF Decoded = DecodeWithGiflib(SaveToBytes(Image));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    EXPECT_TRUE(Decoded.Frames.at(0).Indices == Pixels);
}

} // namespace
