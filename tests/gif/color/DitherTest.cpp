#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "TestSupport.h"
#include "gif/color/Dither.h"
#include "gif/color/ReduceBitmap.h"

namespace {

// Maps each pixel to the nearest of a few gray levels by its red value, and records every
// value it was asked for, so a test sees what error each pixel received.
class TRecordingLookup : public TColorLookup {
public:
    explicit TRecordingLookup(std::vector<int> Levels) : TColorLookup({}), FLevels(std::move(Levels)) { FColors = static_cast<int>(FLevels.size()); }
    std::uint8_t Lookup(std::uint8_t Red, std::uint8_t, std::uint8_t, std::uint8_t& R, std::uint8_t& G, std::uint8_t& B) override
    {
        Asked.push_back(Red);
        std::size_t Best = 0;
        for (std::size_t Index = 1; Index < FLevels.size(); ++Index)
            if (std::abs(FLevels[Index] - Red) < std::abs(FLevels[Best] - Red))
                Best = Index;
        R = G = B = static_cast<std::uint8_t>(FLevels[Best]);
        return static_cast<std::uint8_t>(Best);
    }
    std::vector<int> Asked;

private:
    std::vector<int> FLevels;
};

// Runs the ditherer over gray rows the way the reduction does; returns the visited columns.
std::vector<int> DriveRows(TDitherEngine& Ditherer, const std::vector<std::vector<int>>& Rows)
{
    std::vector<int> Visited;
    for (const auto& Row : Rows) {
        while (Ditherer.Column() >= 0 && Ditherer.Column() < Ditherer.Width()) {
            const auto Value = static_cast<std::uint8_t>(Row[static_cast<std::size_t>(Ditherer.Column())]);
            Visited.push_back(Ditherer.Column());
            std::uint8_t R, G, B;
            Ditherer.Dither(Value, Value, Value, R, G, B);
        }
        Ditherer.NextLine();
    }
    return Visited;
}

TEST(DitherTest, ErrorSumsAreDividedWithRoundingTowardZero)
{
    EXPECT_EQ(ScaledError(80, 32), 3);
    EXPECT_EQ(ScaledError(20, 32), 1);
    EXPECT_EQ(ScaledError(-17, 32), 0);
    EXPECT_EQ(ScaledError(-49, 32), -1);
    EXPECT_EQ(ScaledError(-20, 32), 0);
}

TEST(DitherTest, BurkesSpreadsAnErrorOfTen)
{
    TRecordingLookup Lookup({0, 1, 3, 90, 255});
    TBurkesDitherer Ditherer(5, Lookup);
    DriveRows(Ditherer, {{100, 0, 0, 0, 0}, {0, 0, 0, 0, 0}});
    // Row 0 left to right; row 1 right to left, so column 0 comes last.
    EXPECT_EQ(Lookup.Asked, (std::vector<int>{100, 3, 1, 0, 0, 0, 0, 1, 1, 3}));
}

TEST(DitherTest, BurkesNegativeErrorsTruncateTowardZero)
{
    TRecordingLookup Lookup({0, 90, 255});
    TBurkesDitherer Ditherer(5, Lookup);
    DriveRows(Ditherer, {{80, 100, 100, 100, 100}, {100, 100, 100, 100, 100}});
    // -10 gives -2 to the next pixel and the one below, 0 (not -1) to the pixels two columns off.
    EXPECT_EQ(Lookup.Asked[1], 98);
}

TEST(DitherTest, BurkesOfWidthOneSendsErrorBelow)
{
    TRecordingLookup Lookup({0, 3, 90, 255});
    TBurkesDitherer Ditherer(1, Lookup);
    DriveRows(Ditherer, {{100}, {0}});
    EXPECT_EQ(Lookup.Asked, (std::vector<int>{100, 3}));
}

TEST(DitherTest, AClampedChannelPassesOnOnlyItsOwnError)
{
    TRecordingLookup Lookup({0, 19, 200});
    TBurkesDitherer Ditherer(3, Lookup);
    DriveRows(Ditherer, {{240, 255, 0}});
    EXPECT_EQ(Lookup.Asked, (std::vector<int>{240, 255, 19}));
}

TEST(DitherTest, FloydSteinbergWeights)
{
    TRecordingLookup Lookup({0, 1, 2, 3, 6, 96, 255});
    TFloydSteinbergDitherer Ditherer(3, Lookup);
    DriveRows(Ditherer, {{112, 0, 0}, {0, 0, 0}});
    // Error 16: 7 to the right; next row (right to left): 1 ahead at column 1, 5 below, 3 behind.
    EXPECT_EQ(Lookup.Asked, (std::vector<int>{112, 7, 0, 0, 1, 5}));
}

TEST(DitherTest, EveryModeRunsSerpentine)
{
    for (int Mode = dmNearest; Mode <= dmBurkes; ++Mode) {
        TRecordingLookup Lookup({0, 255});
        const auto Ditherer = CreateDitherer(static_cast<TDitherMode>(Mode), 3, Lookup);
        EXPECT_EQ(DriveRows(*Ditherer, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), (std::vector<int>{0, 1, 2, 2, 1, 0, 0, 1, 2})) << Mode;
    }
}

TEST(DitherTest, ExactPalettesGiveTheSamePixelsInEveryMode)
{
    // Gray pixels reduced to the gray palette leave no error, so no kernel changes anything.
    auto Gray = PhotoLikeBitmap(64, 40, 2);
    for (int Y = 0; Y < 40; ++Y)
        for (int X = 0; X < 64; ++X) {
            std::uint8_t* Pixel = Gray->Scanline(Y) + 4 * X;
            Pixel[0] = Pixel[1] = Pixel[2];
        }
    TBitmap Source;
    Source.Assign(*Gray);
    const auto Nearest = ReduceBitmap(Source, rmGrayScale, dmNearest, 8, nullptr);
    for (int Mode = dmFloydSteinberg; Mode <= dmBurkes; ++Mode) {
        Source.Assign(*Gray);
        const auto Dithered = ReduceBitmap(Source, rmGrayScale, static_cast<TDitherMode>(Mode), 8, nullptr);
        EXPECT_TRUE(Dithered->Bits() == Nearest->Bits()) << Mode;
    }
    for (int X = 0; X < 64; ++X)
        EXPECT_EQ(Nearest->Scanline(5)[X], Gray->Scanline(5)[4 * X]);
}

TEST(DitherTest, KernelsSpreadOverTheirRows)
{
    // One error at column 2 of row 0, seen by the pixels of the rows below it.
    struct KernelCase {
        TDitherMode Mode;
        int Rows;
    };
    // Every level but 50..130 exists, so only the pixel of 90 leaves an error (41).
    std::vector<int> Levels;
    for (int Level = 0; Level < 256; ++Level)
        if (Level < 50 || Level > 130)
            Levels.push_back(Level);
    for (const KernelCase& Case : {KernelCase{dmStucki, 3}, KernelCase{dmSierra, 3}, KernelCase{dmJaJuNI, 3}, KernelCase{dmSteveArche, 4}}) {
        TRecordingLookup Lookup(Levels);
        const auto Ditherer = CreateDitherer(Case.Mode, 7, Lookup);
        std::vector<std::vector<int>> Rows(static_cast<std::size_t>(Case.Rows + 1), std::vector<int>(7, 0));
        Rows[0][3] = 90;  // error 90, nothing else
        DriveRows(*Ditherer, Rows);
        int Received = 0;
        for (std::size_t Index = 0; Index < Lookup.Asked.size(); ++Index)
            Received += Lookup.Asked[Index];
        // The kernel hands out the error; rounding each pixel's share may gain or lose a little.
        EXPECT_NEAR(Received - 90, 41, 6) << Case.Mode;
        // Nothing reaches the row after the kernel's last.
        for (std::size_t Index = Lookup.Asked.size() - 7; Index < Lookup.Asked.size(); ++Index)
            EXPECT_EQ(Lookup.Asked[Index], 0) << Case.Mode;
    }
}

} // namespace

namespace {

// Key pixels between two areas: a band of lime columns, wider than any kernel reaches.
TEST(DitherKeyTest, KeyPixelsNeitherTakeNorPassOnError)
{
    static constexpr int Width = 20, Height = 12, BandLeft = 8, BandRight = 12;
    auto Paint = [](bool NoisyLeft) {
        auto Bitmap = std::make_unique<TBitmap>(Width, Height, pf24bit);
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X) {
                const auto Wave = static_cast<std::uint8_t>((X * 37 + Y * 91) % 200);
                TColor Color = RGB(Wave, static_cast<std::uint8_t>(60 + Wave / 2), 130);  // the right area
                if (X < BandLeft)
                    Color = NoisyLeft ? RGB(Wave, 250, static_cast<std::uint8_t>(255 - Wave)) : clBlack;
                else if (X < BandRight)
                    Color = clLime;
                Bitmap->SetPixel(X, Y, Color);
            }
        return Bitmap;
    };
    const TPalette& Palette = StockDefaultPalette();
    const auto LimeEntry = static_cast<std::uint8_t>(std::find(Palette.begin(), Palette.end(), TPaletteEntry{0, 255, 0, 0}) - Palette.begin());
    ASSERT_LT(LimeEntry, Palette.size());
    for (int Mode = dmNearest; Mode <= dmBurkes; ++Mode) {
        const auto Noisy = Paint(true);
        const auto Quiet = Paint(false);
        const auto FromNoisy = ReduceBitmap(*Noisy, rmWindows20, static_cast<TDitherMode>(Mode), 8, nullptr, clLime);
        const auto FromQuiet = ReduceBitmap(*Quiet, rmWindows20, static_cast<TDitherMode>(Mode), 8, nullptr, clLime);
        for (int Y = 0; Y < Height; ++Y) {
            for (int X = BandLeft; X < BandRight; ++X)
                ASSERT_EQ(FromNoisy->Scanline(Y)[X], LimeEntry) << "mode " << Mode << " (" << X << ", " << Y << ")";
            for (int X = BandRight; X < Width; ++X)
                ASSERT_EQ(FromNoisy->Scanline(Y)[X], FromQuiet->Scanline(Y)[X])
                    << "error crossed the key pixels: mode " << Mode << " (" << X << ", " << Y << ")";
            for (int X = 0; X < BandLeft; ++X)
                ASSERT_NE(FromNoisy->Scanline(Y)[X], LimeEntry) << "mode " << Mode << " (" << X << ", " << Y << ")";
        }
    }
}

TEST(DitherKeyTest, FloydSteinbergCarriesNoErrorThroughAKeyPixel)
{
    // Row 0: an error of 41 (90 against the levels), then the key pixel; the row below sees only
    // what the first pixel sent it directly.
    std::vector<int> Levels;
    for (int Level = 0; Level < 256; ++Level)
        if (Level < 50 || Level > 130)
            Levels.push_back(Level);
    class TKeyedLookup : public TRecordingLookup {
    public:
        using TRecordingLookup::TRecordingLookup;
        void SetKey() { FKeyIndex = 255; }
    };
    TKeyedLookup Lookup(Levels);
    Lookup.SetKey();
    TFloydSteinbergDitherer Ditherer(3, Lookup);
    std::uint8_t R, G, B;
    Ditherer.Dither(90, 90, 90, R, G, B);
    EXPECT_EQ(Ditherer.DitherKeyed(), 255);
    Ditherer.Dither(0, 0, 0, R, G, B);  // its 7/16 comes from the key pixel: nothing
    Ditherer.NextLine();
    for (int Pixel = 0; Pixel < 3; ++Pixel)
        Ditherer.Dither(0, 0, 0, R, G, B);
    // The key pixel is never looked up. Row 1, right to left, receives the first pixel's shares
    // only: 41 × 1/16 → 3 at column 1 and 41 × 5/16 → 13 at column 0.
    EXPECT_EQ(Lookup.Asked, (std::vector<int>{90, 0, 0, 3, 13}));
}

} // namespace

// ---- dithering only the colors the palette lacks ------------------------------------------------

namespace {

// A band of flat screen colors the palette holds (columns 48 to 79) between two halves of a
// gradient it does not: red across, green down, blue off every level of the palette's grid.
constexpr int GradientWidth = 128, GradientHeight = 64, FlatFrom = 48, FlatTo = 80;
const TColor kFlatColors[] = {clWhite, RGB(0xEE, 0xEE, 0xEE), RGB(0x30, 0x60, 0xC0)};

bool InFlatBand(int X)
{
    return X >= FlatFrom && X < FlatTo;
}

TColor GradientPixel(int X, int Y)
{
    if (InFlatBand(X))
        return kFlatColors[(Y / 8) % 3];
    return RGB(static_cast<std::uint8_t>(X * 2), static_cast<std::uint8_t>(Y * 4), 100);
}

// The flat colors, then a grid of five levels a channel.
TPalette CoarsePalette()
{
    TPalette Palette;
    for (const TColor Color : kFlatColors)
        Palette.push_back({GetRValue(Color), GetGValue(Color), GetBValue(Color), 0});
    for (const int Red : {0, 64, 128, 192, 255})
        for (const int Green : {0, 64, 128, 192, 255})
            for (const int Blue : {0, 64, 128, 192, 255})
                Palette.push_back({static_cast<std::uint8_t>(Red), static_cast<std::uint8_t>(Green), static_cast<std::uint8_t>(Blue), 0});
    return Palette;
}

// How far, on average over the gradient's 4 × 4 blocks, a block's mean color shown lies from its
// mean color (the sum over the channels): what the eye sees of a gradient from a little away.
double BlockMeanError(const TBitmap& Reduced, const TPalette& Palette)
{
    double Total = 0;
    int Blocks = 0;
    for (int Top = 0; Top < GradientHeight; Top += 4)
        for (int Left = 0; Left < GradientWidth; Left += 4) {
            if (InFlatBand(Left))
                continue;
            double Difference[3] = {};
            for (int Y = Top; Y < Top + 4; ++Y)
                for (int X = Left; X < Left + 4; ++X) {
                    const TPaletteEntry& Shown = Palette[Reduced.Scanline(Y)[X]];
                    const TColor Own = GradientPixel(X, Y);
                    Difference[0] += Shown.peRed - GetRValue(Own);
                    Difference[1] += Shown.peGreen - GetGValue(Own);
                    Difference[2] += Shown.peBlue - GetBValue(Own);
                }
            Total += (std::abs(Difference[0]) + std::abs(Difference[1]) + std::abs(Difference[2])) / 16;
            ++Blocks;
        }
    return Total / Blocks;
}

struct InexactCase {
    const char* Name;
    int Share;
    double MostBlockError;  // BlockMeanError
    friend void PrintTo(const InexactCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
};
// Nearest colors leave bands: about 55 here.
const InexactCase kInexactCases[] = {{"None", 0, 60}, {"Half", 8, 20}, {"Whole", 16, 10}};

class InexactDitherTest : public testing::TestWithParam<InexactCase> {};

TEST_P(InexactDitherTest, DithersTheGradientAndLeavesTheFlatColorsExact)
{
    const InexactCase& Case = GetParam();
    const TPalette Palette = CoarsePalette();
    TBitmap Bitmap(GradientWidth, GradientHeight, pf24bit);
    for (int Y = 0; Y < GradientHeight; ++Y)
        for (int X = 0; X < GradientWidth; ++X)
            Bitmap.SetPixel(X, Y, GradientPixel(X, Y));
    TBitmap Nearest;
    Nearest.Assign(Bitmap);
    const TPixelMask NoneKeyed(GradientWidth, GradientHeight);
    const TReducedBitmap Reduced = ReduceToPaletteDitheringInexact(Bitmap, Palette, NoneKeyed, Case.Share);
    const TReducedBitmap Plain = ReduceBitmapKeyed(Nearest, rmPalette, dmNearest, 8, &Palette, NoneKeyed);
    ASSERT_EQ(Reduced.KeyIndex, -1);

    std::size_t Dithered = 0;
    for (int Y = 0; Y < GradientHeight; ++Y)
        for (int X = 0; X < GradientWidth; ++X) {
            const std::uint8_t Index = Reduced.Bitmap->Scanline(Y)[X];
            if (InFlatBand(X)) {
                ASSERT_EQ(Index, (Y / 8) % 3) << "a flat color took dithering at (" << X << ", " << Y << ")";
            }
            Dithered += Index != Plain.Bitmap->Scanline(Y)[X] ? 1 : 0;
        }
    const double Error = BlockMeanError(*Reduced.Bitmap, Palette), NearestError = BlockMeanError(*Plain.Bitmap, Palette);
    std::printf("%s: %zu pixels unlike the nearest; block error %.2f, nearest %.2f\n", Case.Name, Dithered, Error, NearestError);
    if (Case.Share == 0) {
        EXPECT_EQ(Dithered, 0u);
    }
    EXPECT_LE(Error, Case.MostBlockError);
}

INSTANTIATE_TEST_SUITE_P(Shares, InexactDitherTest, testing::ValuesIn(kInexactCases), [](const auto& Info) { return std::string(Info.param.Name); });

// Grain (each pixel far from the one before, near an entry of its own) spreads the error of its
// nearest entries by itself: such a picture takes them undithered.
TEST(InexactDitherPlanTest, GrainTakesItsNearestEntries)
{
    const TPalette Palette = CoarsePalette();
    std::mt19937 Random(3);
    TBitmap Grain(GradientWidth, GradientHeight, pf24bit);
    for (int Y = 0; Y < GradientHeight; ++Y)
        for (int X = 0; X < GradientWidth; ++X)
            Grain.SetPixel(X, Y, RGB(static_cast<std::uint8_t>(64 + 64 * (Random() % 3) + Random() % 13 - 6),
                                     static_cast<std::uint8_t>(64 + 64 * (Random() % 3) + Random() % 13 - 6), 128));
    TBitmap Nearest;
    Nearest.Assign(Grain);
    const TPixelMask NoneKeyed(GradientWidth, GradientHeight);
    const TReducedBitmap Reduced = ReduceToPaletteDitheringInexact(Grain, Palette, NoneKeyed, 16);
    const TReducedBitmap Plain = ReduceBitmapKeyed(Nearest, rmPalette, dmNearest, 8, &Palette, NoneKeyed);
    std::size_t Unlike = 0;
    for (int Y = 0; Y < GradientHeight; ++Y)
        for (int X = 0; X < GradientWidth; ++X)
            Unlike += Reduced.Bitmap->Scanline(Y)[X] != Plain.Bitmap->Scanline(Y)[X] ? 1 : 0;
    EXPECT_EQ(Unlike, 0u);
}

} // namespace
