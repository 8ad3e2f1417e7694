#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "TestSupport.h"
#include "gif/color/Octree.h"
#include "gif/color/PaletteBuilder.h"

namespace {

std::uint32_t Packed(int Red, int Green, int Blue)
{
    return static_cast<std::uint32_t>(Red) | (static_cast<std::uint32_t>(Green) << 8) | (static_cast<std::uint32_t>(Blue) << 16);
}

// A 32-bit frame whose pixel (X, Y) is Color(X, Y) as 0x00BBGGRR.
template <typename TColorAt>
std::shared_ptr<const TBitmap> Frame(int Width, int Height, TColorAt Color)
{
    auto Bitmap = std::make_shared<TBitmap>(Width, Height, pfDevice);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            const std::uint32_t Each = Color(X, Y);
            Bitmap->SetPixel(X, Y, RGB(Each & 0xFF, (Each >> 8) & 0xFF, (Each >> 16) & 0xFF));
        }
    return Bitmap;
}

TEST(ColorHistogramTest, CountsEachColorAsLongAsItIsShown)
{
    // Runs within rows, colors that come back after another, and two frames of other delays.
    const auto First = Frame(6, 2, [](int X, int Y) { return X < 3 || Y == 1 ? Packed(10, 20, 30) : Packed(200, 0, 0); });
    const auto Second = Frame(6, 2, [](int X, int) { return X % 2 == 0 ? Packed(10, 20, 30) : Packed(0, 0, 255); });
    TColorHistogram Histogram;
    Histogram.Add(*First, 10);
    Histogram.Add(*Second, 3);
    ASSERT_TRUE(Histogram.Exact());
    std::vector<std::pair<std::uint32_t, std::uint64_t>> Counted;
    for (const TWeightedColor& Each : Histogram.Colors())
        Counted.emplace_back(Each.Color, Each.Weight);
    EXPECT_THAT(Counted, testing::ElementsAre(testing::Pair(Packed(200, 0, 0), 30), testing::Pair(Packed(10, 20, 30), 90 + 18),
                                              testing::Pair(Packed(0, 0, 255), 18)));
    EXPECT_EQ(Histogram.TotalWeight(), 12u * 10 + 12u * 3);
}

// Against the frame before, only the pixels that changed count; a frame of another size counts whole.
TEST(ColorHistogramTest, AgainstTheFrameBeforeOnlyChangedPixelsCount)
{
    const auto Before = Frame(4, 2, [](int, int) { return Packed(1, 1, 1); });
    const auto After = Frame(4, 2, [](int X, int Y) { return X == 1 && Y == 1 ? Packed(9, 9, 9) : X == 3 ? Packed(5, 5, 5) : Packed(1, 1, 1); });
    TColorHistogram Changed;
    Changed.Add(*After, 1, Before.get());
    std::vector<std::pair<std::uint32_t, std::uint64_t>> Counted;
    for (const TWeightedColor& Each : Changed.Colors())
        Counted.emplace_back(Each.Color, Each.Weight);
    EXPECT_THAT(Counted, testing::UnorderedElementsAre(testing::Pair(Packed(9, 9, 9), 1), testing::Pair(Packed(5, 5, 5), 2)));
    const auto Wider = Frame(5, 2, [](int, int) { return Packed(1, 1, 1); });
    Changed.Add(*Wider, 1, Before.get());
    EXPECT_EQ(Changed.TotalWeight(), 3u + 10u);
}

// Entries ordered by the colors each stands for (a color of its own, or the nearest), those
// that stand for none after them as they were.
TEST(BuildPaletteTest, OrderedByUsePutsTheEntriesTheColorsNeedMostFirst)
{
    const std::vector<std::uint32_t> Palette = {Packed(0, 0, 0), Packed(255, 255, 255), Packed(200, 0, 0), Packed(0, 0, 200), Packed(0, 200, 0)};
    const auto Changes = Frame(10, 1, [](int X, int) {
        return X < 5 ? Packed(0, 0, 200) : X < 8 ? Packed(190, 10, 5) : Packed(255, 255, 255);  // red by nearness
    });
    TColorHistogram Colors;
    Colors.Add(*Changes, 1);
    EXPECT_THAT(OrderedByUse(Palette, Colors), testing::ElementsAre(Packed(0, 0, 200), Packed(200, 0, 0), Packed(255, 255, 255),
                                                                    Packed(0, 0, 0), Packed(0, 200, 0)));
}

TEST(ColorHistogramTest, BeyondTheExactLimitEachCellKeepsTheMeanOfItsColors)
{
    // Every color of a 128 × 128 patch: far more than are counted one by one. Each cell of
    // 4 × 4 × 4 colors gets 4 × 4 of them (blue fixed), whose mean is cell corner + 1.5.
    const auto Many = Frame(128, 128, [](int X, int Y) { return Packed(X, Y, 100); });
    TColorHistogram Histogram;
    Histogram.Add(*Many, 1);
    EXPECT_FALSE(Histogram.Exact());
    const auto Cells = Histogram.Colors();
    ASSERT_EQ(Cells.size(), 32u * 32u);
    for (const TWeightedColor& Cell : Cells) {
        EXPECT_EQ(Cell.Weight, 16u);
        EXPECT_EQ((Cell.Color & 0xFF) % 4, 2u);  // 1.5 rounded up
        EXPECT_EQ(Cell.Color >> 16, 100u);
    }
}

TEST(ColorHistogramTest, MergingCountsAsOneHistogramWould)
{
    std::mt19937 Random(5);
    for (const int Colors : {40, 20000}) {  // exact, and beyond the exact limit
        const auto A = Frame(160, 90, [&](int, int) { return static_cast<std::uint32_t>(Random() % static_cast<unsigned>(Colors)) * 97u; });
        const auto B = Frame(160, 90, [&](int, int) { return static_cast<std::uint32_t>(Random() % static_cast<unsigned>(Colors)) * 89u; });
        TColorHistogram Whole, First, Second;
        Whole.Add(*A, 2);
        Whole.Add(*B, 5);
        First.Add(*A, 2);
        Second.Add(*B, 5);
        First.Merge(Second);
        EXPECT_EQ(First.Exact(), Whole.Exact()) << Colors;
        const auto Merged = First.Colors(), Counted = Whole.Colors();
        ASSERT_EQ(Merged.size(), Counted.size()) << Colors;
        for (std::size_t Index = 0; Index < Merged.size(); ++Index) {
            EXPECT_EQ(Merged[Index].Color, Counted[Index].Color);
            EXPECT_EQ(Merged[Index].Weight, Counted[Index].Weight);
        }
    }
}

TEST(BuildPaletteTest, FewColorsAreTheirOwnEntries)
{
    const std::vector<TWeightedColor> Colors = {{Packed(1, 2, 3), 5}, {Packed(250, 250, 250), 1}, {Packed(251, 251, 251), 900}};
    // The most used first.
    EXPECT_THAT(BuildPalette(Colors, 255), testing::ElementsAre(Packed(251, 251, 251), Packed(1, 2, 3), Packed(250, 250, 250)));
    EXPECT_EQ(PaletteError(Colors, BuildPalette(Colors, 3)), 0);
    // One entry: the weighted mean.
    EXPECT_THAT(BuildPalette({{Packed(0, 0, 0), 3}, {Packed(100, 40, 8), 1}}, 1), testing::ElementsAre(Packed(25, 10, 2)));
}

TEST(BuildPaletteTest, NeverMoreEntriesThanAllowedAndTheSameForTheSameColors)
{
    std::mt19937 Random(11);
    std::vector<TWeightedColor> Colors;
    for (int Index = 0; Index < 3000; ++Index)
        Colors.push_back({static_cast<std::uint32_t>(Random() & 0xFFFFFF), 1 + Random() % 50});
    for (const int Allowed : {1, 2, 16, 255, 256}) {
        const auto Palette = BuildPalette(Colors, Allowed);
        EXPECT_LE(Palette.size(), static_cast<std::size_t>(Allowed));
        EXPECT_GE(Palette.size(), static_cast<std::size_t>(Allowed) * 9 / 10);
        EXPECT_EQ(BuildPalette(Colors, Allowed), Palette);
    }
}

// The octree's palette of a frame, as BuildPalette gives its palettes.
std::vector<std::uint32_t> OctreePalette(const TBitmap& Source, int Colors)
{
    TBitmap Copy;
    Copy.Assign(Source);
    Copy.SetPixelFormat(pf24bit);
    const auto Palette = BuildQuantizedBitmapPalette(Copy, Colors, 8, false, nullptr, clLime).Palette;
    std::vector<std::uint32_t> Entries;
    for (const TPaletteEntry& Entry : *Palette)
        Entries.push_back(Packed(Entry.peRed, Entry.peGreen, Entry.peBlue));
    return Entries;
}

// Our palettes cost a photo or a gradient less error than the octree's, by a clear margin.
TEST(BuildPaletteTest, BeatsTheOctreeOnGradientsAndPhotos)
{
    std::mt19937 Random(3);
    std::normal_distribution<double> Grain(0, 6);
    const auto Clamp = [](double Value) { return static_cast<int>(std::clamp(Value, 0.0, 255.0)); };
    const struct {
        const char* Name;
        std::shared_ptr<const TBitmap> Picture;
    } Cases[] = {
        // A window: a flat background, a title bar shading from blue to white, a round badge
        // shading from orange to dark red.
        {"gradients on a window", Frame(320, 240, [](int X, int Y) {
             if (Y < 30)
                 return Packed(40 + X * 215 / 319, 80 + X * 175 / 319, 255);
             const double Centre = std::hypot(X - 200.0, Y - 140.0);
             if (Centre < 70)
                 return Packed(255 - static_cast<int>(Centre * 2), 140 - static_cast<int>(Centre * 1.8), 20);
             return Packed(236, 236, 236);
         })},
        {"photo-like", Frame(320, 240, [&](int X, int Y) {
             const double Light = 120 + 80 * std::sin(X / 23.0) * std::cos(Y / 31.0);
             return Packed(Clamp(Light + 60 * std::sin(Y / 17.0) + Grain(Random)), Clamp(Light * 0.8 + Grain(Random)),
                           Clamp(255 - Light + 30 * std::cos((X + Y) / 13.0) + Grain(Random)));
         })},
    };
    for (const auto& Case : Cases) {
        TColorHistogram Histogram;
        Histogram.Add(*Case.Picture, 1);
        const auto Colors = Histogram.Colors();
        for (const int Allowed : {32, 255}) {
            const double Ours = PaletteError(Colors, BuildPalette(Colors, Allowed));
            const double Octree = PaletteError(Colors, OctreePalette(*Case.Picture, Allowed));
            EXPECT_LT(Ours, Octree * 0.8) << Case.Name << ", " << Allowed << " colors: " << Ours << " against the octree's " << Octree;
        }
    }
}

} // namespace
