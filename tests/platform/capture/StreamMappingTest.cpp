#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/capture/StreamMapping.h"

namespace {

struct TMappingCase {
    const char* Name;
    TRect Area;
    TStreamPlacement Placement;
    bool Shown;
    TStreamPiece Expected;
};

void PrintTo(const TMappingCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class MapToStreamTest : public testing::TestWithParam<TMappingCase> {};

TEST_P(MapToStreamTest, TakesThePartOfTheAreaThatTheMonitorShows)
{
    const TMappingCase& Case = GetParam();
    const auto Piece = MapToStream(Case.Area, Case.Placement);
    ASSERT_EQ(Piece.has_value(), Case.Shown);
    if (!Case.Shown)
        return;
    EXPECT_EQ(Piece->Region, Case.Expected.Region);
    EXPECT_EQ(Piece->Source, Case.Expected.Source);
}

// Monitors: a 1920 x 1080 one at the origin; a 1280 x 720 one to its right; the same 1920 x 1080
// panel at scale 2, whose layout is half its pixels, alone and to the right of the first.
INSTANTIATE_TEST_SUITE_P(
    Monitors, MapToStreamTest,
    testing::Values(
        TMappingCase{"OneMonitor", {100, 50, 400, 250}, {{0, 0, 1920, 1080}, {1920, 1080}}, true,
                     {{0, 0, 300, 200}, {100, 50, 400, 250}}},
        TMappingCase{"PartlyOffTheScreen", {1800, 1000, 2000, 1100}, {{0, 0, 1920, 1080}, {1920, 1080}}, true,
                     {{0, 0, 120, 80}, {1800, 1000, 1920, 1080}}},
        TMappingCase{"SecondMonitorTakesItsPart", {1900, 100, 2000, 200}, {{1920, 0, 3200, 720}, {1280, 720}}, true,
                     {{20, 0, 100, 100}, {0, 100, 80, 200}}},
        TMappingCase{"FirstMonitorTakesItsPart", {1900, 100, 2000, 200}, {{0, 0, 1920, 1080}, {1920, 1080}}, true,
                     {{0, 0, 20, 100}, {1900, 100, 1920, 200}}},
        TMappingCase{"AreaOnTheOtherMonitor", {100, 100, 200, 200}, {{1920, 0, 3200, 720}, {1280, 720}}, false, {}},
        TMappingCase{"BelowTheShorterMonitor", {2000, 800, 2100, 900}, {{1920, 0, 3200, 720}, {1280, 720}}, false, {}},
        TMappingCase{"ScaleTwo", {100, 50, 400, 250}, {{0, 0, 960, 540}, {1920, 1080}}, true,
                     {{0, 0, 300, 200}, {200, 100, 800, 500}}},
        TMappingCase{"ScaleTwoSecondMonitor", {1900, 10, 2000, 110}, {{1920, 0, 2880, 540}, {1920, 1080}}, true,
                     {{20, 0, 100, 100}, {0, 20, 160, 220}}},
        TMappingCase{"NoFrameYet", {0, 0, 100, 100}, {{0, 0, 1920, 1080}, {0, 0}}, false, {}},
        TMappingCase{"EmptyArea", {100, 100, 100, 200}, {{0, 0, 1920, 1080}, {1920, 1080}}, false, {}}),
    [](const testing::TestParamInfo<TMappingCase>& Info) { return std::string(Info.param.Name); });

// A frame whose pixel (X, Y) is blue X, green Y, red X + Y.
std::vector<std::uint8_t> Frame(int Width, int Height)
{
    std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(Width * Height * 4));
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            std::uint8_t* Pixel = &Pixels[static_cast<std::size_t>((Y * Width + X) * 4)];
            Pixel[0] = static_cast<std::uint8_t>(X);
            Pixel[1] = static_cast<std::uint8_t>(Y);
            Pixel[2] = static_cast<std::uint8_t>(X + Y);
            Pixel[3] = 0;
        }
    return Pixels;
}

std::vector<std::uint8_t> PixelAt(const TBitmap& Bitmap, int X, int Y)
{
    const std::uint8_t* Pixel = Bitmap.Scanline(Y) + 4 * X;
    return {Pixel[0], Pixel[1], Pixel[2], Pixel[3]};
}

TEST(SampleFrameTest, SameSizesCopyPixelForPixelIntoTheirRegion)
{
    const auto Pixels = Frame(64, 48);
    TBitmap Target(30, 20, pfDevice);
    std::memset(Target.Scanline(0), 0xee, Target.Bits().size());
    SampleFrame(Pixels.data(), {64, 48}, {10, 5, 30, 15}, Target, {5, 2, 25, 12});
    for (int Y = 0; Y < 20; ++Y)
        for (int X = 0; X < 30; ++X) {
            const bool Inside = X >= 5 && X < 25 && Y >= 2 && Y < 12;
            const std::vector<std::uint8_t> Expected =
                Inside ? std::vector<std::uint8_t>{static_cast<std::uint8_t>(X + 5), static_cast<std::uint8_t>(Y + 3),
                                                   static_cast<std::uint8_t>(X + Y + 8), 0}
                       : std::vector<std::uint8_t>{0xee, 0xee, 0xee, 0xee};
            ASSERT_EQ(PixelAt(Target, X, Y), Expected) << X << ", " << Y;
        }
}

TEST(SampleFrameTest, ScaleTwoAveragesEachBlockOfFour)
{
    const auto Pixels = Frame(64, 48);
    TBitmap Target(8, 6, pfDevice);
    SampleFrame(Pixels.data(), {64, 48}, {10, 20, 26, 32}, Target, {0, 0, 8, 6});
    // Block (X, Y) covers stream columns 10 + 2X, 11 + 2X and rows 20 + 2Y, 21 + 2Y: blue averages
    // to 10.5 + 2X, rounded up; green 20.5 + 2Y; red their sum, 31 + 2X + 2Y exactly.
    for (int Y = 0; Y < 6; ++Y)
        for (int X = 0; X < 8; ++X)
            ASSERT_EQ(PixelAt(Target, X, Y), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(11 + 2 * X),
                                                                       static_cast<std::uint8_t>(21 + 2 * Y),
                                                                       static_cast<std::uint8_t>(31 + 2 * X + 2 * Y), 0}))
                << X << ", " << Y;
}

TEST(SampleFrameTest, OtherRatiosTakeTheNearestPixel)
{
    const auto Pixels = Frame(64, 48);
    TBitmap Target(2, 2, pfDevice);
    // Three stream pixels for two target pixels: the centres fall on columns 0 and 2.
    SampleFrame(Pixels.data(), {64, 48}, {0, 0, 3, 3}, Target, {0, 0, 2, 2});
    EXPECT_EQ(PixelAt(Target, 0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(Target, 1, 1), (std::vector<std::uint8_t>{2, 2, 4, 0}));
}

// A stream buffer's frame, from fields the compositor shares: every byte of it inside the chunk,
// the chunk inside the mapping, whatever the fields say.
struct TBufferCase {
    const char* Name;
    TBufferChunk Chunk;
    std::optional<TBufferCrop> Crop;
    std::optional<TBufferFrame> Expected;
};

void PrintTo(const TBufferCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

class FrameInBufferTest : public testing::TestWithParam<TBufferCase> {};

TEST_P(FrameInBufferTest, LiesWhollyInsideTheMappedChunk)
{
    const TBufferCase& Case = GetParam();
    const auto Frame = FrameInBuffer(Case.Chunk, Case.Crop, {100, 50});
    ASSERT_EQ(Frame.has_value(), Case.Expected.has_value());
    if (!Frame)
        return;
    EXPECT_EQ(Frame->Start, Case.Expected->Start);
    EXPECT_EQ(Frame->Size.Width, Case.Expected->Size.Width);
    EXPECT_EQ(Frame->Size.Height, Case.Expected->Size.Height);
    EXPECT_EQ(Frame->Stride, Case.Expected->Stride);
}

// The negotiated frame is 100 × 50 (20,000 bytes at a stride of 400).
INSTANTIATE_TEST_SUITE_P(
    Buffers, FrameInBufferTest,
    testing::Values(
        TBufferCase{"WholeFrame", {20000, 0, 20000, 400}, std::nullopt, TBufferFrame{0, {100, 50}, 400}},
        TBufferCase{"NoStrideMeansPackedRows", {20000, 0, 20000, 0}, std::nullopt, TBufferFrame{0, {100, 50}, 400}},
        TBufferCase{"PaddedRowsLastOneShort", {30000, 64, 512 * 49 + 400, 512}, std::nullopt, TBufferFrame{64, {100, 50}, 512}},
        TBufferCase{"Cropped", {20000, 0, 20000, 400}, TBufferCrop{10, 5, 20, 8}, TBufferFrame{5 * 400 + 40, {20, 8}, 400}},
        TBufferCase{"ChunkOneByteShort", {20000, 0, 19999, 400}, std::nullopt, std::nullopt},
        TBufferCase{"ChunkPastTheMapping", {20000, 8, 20000, 400}, std::nullopt, std::nullopt},
        TBufferCase{"OffsetNearTheTopOf32Bits", {20000, 0xFFFFFFF0u, 20000, 400}, std::nullopt, std::nullopt},
        TBufferCase{"StrideShorterThanARow", {20000, 0, 20000, 396}, std::nullopt, std::nullopt},
        TBufferCase{"NegativeStride", {20000, 0, 20000, -400}, std::nullopt, std::nullopt},
        TBufferCase{"CropPastTheRows", {20000, 0, 20000, 400}, TBufferCrop{90, 0, 20, 8}, std::nullopt},
        TBufferCase{"CropAtANegativePlace", {20000, 0, 20000, 400}, TBufferCrop{-4, 0, 20, 8}, std::nullopt},
        TBufferCase{"CropOfHugeSize", {20000, 0, 20000, 400}, TBufferCrop{0, 0, 0x7FFFFFFF, 0x7FFFFFFF}, std::nullopt},
        TBufferCase{"CropBelowTheChunk", {20000, 0, 20000, 400}, TBufferCrop{0, 49, 100, 2}, std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
