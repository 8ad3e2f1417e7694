#include <gtest/gtest.h>

#include <future>
#include <random>

#include "gif/color/ColorLookup.h"
#include "gif/color/Palettes.h"

namespace {

struct TAnswer {
    int Index, R, G, B;
    bool operator==(const TAnswer&) const = default;
};
std::ostream& operator<<(std::ostream& Stream, const TAnswer& Answer)
{
    return Stream << Answer.Index << " (" << Answer.R << ", " << Answer.G << ", " << Answer.B << ")";
}

TAnswer Ask(TColorLookup& Lookup, int Red, int Green, int Blue)
{
    std::uint8_t R = 0, G = 0, B = 0;
    const int Index = Lookup.Lookup(static_cast<std::uint8_t>(Red), static_cast<std::uint8_t>(Green), static_cast<std::uint8_t>(Blue), R, G, B);
    return {Index, R, G, B};
}

TEST(FastColorLookupTest, BucketHoldsItsLowestIndexFromTheStart)
{
    TFastColorLookup Lookup({{1, 1, 1, 0}, {0, 0, 0, 0}});
    EXPECT_EQ(Lookup.Colors(), 2);
    EXPECT_EQ(Ask(Lookup, 0, 0, 0), (TAnswer{0, 1, 1, 1}));
}

TEST(FastColorLookupTest, SearchUsesAbsoluteDistanceAndTheLowestIndexOnTies)
{
    TFastColorLookup Lookup({{10, 0, 0, 0}, {0, 10, 0, 0}});
    EXPECT_EQ(Ask(Lookup, 5, 5, 0), (TAnswer{0, 10, 0, 0}));
}

TEST(FastColorLookupTest, TheFirstColorOfABucketDecidesItForTheRest)
{
    TFastColorLookup Lookup({{10, 0, 0, 0}, {0, 10, 0, 0}});
    EXPECT_EQ(Ask(Lookup, 1, 7, 0).Index, 1);
    EXPECT_EQ(Ask(Lookup, 7, 1, 0).Index, 1);  // entry 0 is nearer, but the bucket is decided
    TFastColorLookup Fresh({{10, 0, 0, 0}, {0, 10, 0, 0}});
    EXPECT_EQ(Ask(Fresh, 7, 1, 0).Index, 0);
}

// A key color leaves every entry of its color to the key pixels: every color, lime itself
// included, is answered from the other entries, the lowest index on ties.
TEST(KeyLookupTest, AKeyColorKeepsEveryEntryOfItsColor)
{
    const TPalette Palette = {{0, 255, 0, 0}, {0, 249, 1, 0}, {0, 255, 0, 0}, {0, 128, 0, 0}, {250, 250, 250, 0}};
    TFastColorLookup Fast(Palette, KeyEntryOfColor(Palette, clLime));
    TSlowColorLookup Slow(Palette, KeyEntryOfColor(Palette, clLime));
    for (TColorLookup* Lookup : {static_cast<TColorLookup*>(&Fast), static_cast<TColorLookup*>(&Slow)}) {
        EXPECT_EQ(Lookup->KeyIndex(), 0);
        EXPECT_EQ(Ask(*Lookup, 0, 255, 0), (TAnswer{1, 0, 249, 1}));
        EXPECT_EQ(Ask(*Lookup, 3, 250, 5), (TAnswer{1, 0, 249, 1}));
        EXPECT_EQ(Ask(*Lookup, 0, 140, 0), (TAnswer{3, 0, 128, 0}));
    }
    // Without a key, lime's bucket answers with its lowest entry, as always.
    TFastColorLookup Plain(Palette);
    EXPECT_EQ(Plain.KeyIndex(), -1);
    EXPECT_EQ(Ask(Plain, 0, 255, 0).Index, 0);
}

TEST(KeyLookupTest, AKeyColorThePaletteLacksChangesNothing)
{
    const TPalette Palette = {{0, 250, 0, 0}, {10, 10, 10, 0}};
    TSlowColorLookup Slow(Palette, KeyEntryOfColor(Palette, clLime));
    EXPECT_EQ(Slow.KeyIndex(), -1);
    EXPECT_EQ(Ask(Slow, 0, 255, 0), (TAnswer{0, 0, 250, 0}));
}

// A key by position keeps its own entry only: a lime pixel finds the palette's other lime, and
// where there is none the nearest other entry.
TEST(KeyLookupTest, AKeyByPositionKeepsOnlyItsOwnEntry)
{
    const TPalette LimesAt0And2 = {{0, 255, 0, 0}, {0, 128, 0, 0}, {0, 255, 0, 0}, {250, 250, 250, 0}};
    const TPalette LimesAt1And3 = {{0, 128, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 0}, {0, 255, 0, 0}};
    struct KeyCase {
        const TPalette& Palette;
        int Key;
        TAnswer Lime;
    };
    for (const KeyCase& Case : {KeyCase{LimesAt0And2, 0, {2, 0, 255, 0}}, KeyCase{LimesAt0And2, 2, {0, 0, 255, 0}},
                                KeyCase{LimesAt1And3, 3, {1, 0, 255, 0}}, KeyCase{LimesAt1And3, 1, {3, 0, 255, 0}}}) {
        TFastColorLookup Fast(Case.Palette, {Case.Key, false});
        TSlowColorLookup Slow(Case.Palette, {Case.Key, false});
        for (TColorLookup* Lookup : {static_cast<TColorLookup*>(&Fast), static_cast<TColorLookup*>(&Slow)}) {
            EXPECT_EQ(Lookup->KeyIndex(), Case.Key);
            EXPECT_EQ(Ask(*Lookup, 0, 255, 0), Case.Lime) << "key " << Case.Key;
        }
    }
    // The only lime is the key: lime goes to the nearest other entry.
    const TPalette Palette = {{0, 255, 0, 0}, {0, 128, 0, 0}, {250, 250, 250, 0}};
    TFastColorLookup Fast(Palette, {0, false});
    TSlowColorLookup Slow(Palette, {0, false});
    EXPECT_EQ(Ask(Fast, 0, 255, 0).Index, 1);
    EXPECT_EQ(Ask(Slow, 0, 255, 0).Index, 1);
}

TEST(SlowColorLookupTest, AnswersAsThePlatformsNearestColorRule)
{
    // The per-color cache and per-bucket candidates must never change an answer.
    std::mt19937 Random(5);
    TPalette Small = {{10, 10, 10, 0}, {10, 10, 10, 0}, {200, 30, 30, 0}, {0, 0, 0, 0}, {250, 250, 250, 0}};
    TPalette Clustered;
    for (int Index = 0; Index < 256; ++Index)
        Clustered.push_back({static_cast<std::uint8_t>(100 + Random() % 20), static_cast<std::uint8_t>(Random() % 256),
                             static_cast<std::uint8_t>(120 + Random() % 8), 0});
    for (const TPalette& Palette : {*BuildHalftonePalette(), StockDefaultPalette(), Small, Clustered}) {
        TSlowColorLookup Lookup(Palette);
        for (int Probe = 0; Probe < 200000; ++Probe) {
            const int Red = static_cast<int>(Random() % 256), Green = static_cast<int>(Random() % 256), Blue = static_cast<int>(Random() % 256);
            const int Expected = GetNearestPaletteIndex(Palette, RGB(static_cast<std::uint8_t>(Red), static_cast<std::uint8_t>(Green),
                                                                     static_cast<std::uint8_t>(Blue)));
            const TAnswer Answer = Ask(Lookup, Red, Green, Blue);
            ASSERT_EQ(Answer.Index, Expected) << Red << "," << Green << "," << Blue;
            const TPaletteEntry& Entry = Palette[static_cast<std::size_t>(Expected)];
            ASSERT_EQ(Answer, (TAnswer{Expected, Entry.peRed, Entry.peGreen, Entry.peBlue}));
        }
    }
}

// Answers shared by the lookups of many frames, each on a thread of its own, are the answers one
// lookup gives alone; a lookup keyed by an entry added after the shared palette still takes
// them, and one over other entries searches for itself.
TEST(SharedNearestTest, LookupsOnSeveralThreadsAnswerAsOneAlone)
{
    std::mt19937 Random(11);
    TPalette Palette;
    for (int Index = 0; Index < 255; ++Index)
        Palette.push_back({static_cast<std::uint8_t>(Random() % 256), static_cast<std::uint8_t>(Random() % 256),
                           static_cast<std::uint8_t>(Random() % 256), 0});
    const TSharedNearest Shared(Palette);
    TPalette Keyed = Palette;
    Keyed.push_back({0, 255, 0, 0});
    TPalette Other = Palette;
    Other[7].peRed ^= 0x80;

    const auto AskMany = [&](const TPalette& Entries, TKeyEntry Key, unsigned Seed) {
        TSlowColorLookup Alone(Entries, Key);
        TSlowColorLookup Sharing(Entries, Key, &Shared);
        std::mt19937 Colors(Seed);
        for (int Probe = 0; Probe < 100000; ++Probe) {
            // Few enough colors that the threads meet in the shared answers.
            const int Red = static_cast<int>(Colors() % 64) * 4, Green = static_cast<int>(Colors() % 256), Blue = 200;
            if (Ask(Sharing, Red, Green, Blue) != Ask(Alone, Red, Green, Blue))
                return false;
        }
        return true;
    };
    std::vector<std::future<bool>> Threads;
    for (unsigned Seed = 0; Seed < 4; ++Seed)
        Threads.push_back(std::async(std::launch::async, AskMany, Palette, TKeyEntry{}, Seed));
    Threads.push_back(std::async(std::launch::async, AskMany, Keyed, TKeyEntry{255, false}, 9));
    Threads.push_back(std::async(std::launch::async, AskMany, Other, TKeyEntry{}, 10));
    for (auto& Thread : Threads)
        EXPECT_TRUE(Thread.get());
    EXPECT_TRUE(Shared.Serves({Keyed.begin(), Keyed.end()}, [] { std::array<bool, 256> Key{}; Key[255] = true; return Key; }()));
    EXPECT_FALSE(Shared.Serves({Keyed.begin(), Keyed.end()}, {}));
    EXPECT_FALSE(Shared.Serves({Other.begin(), Other.end()}, {}));
}

TEST(SlowColorLookupTest, LimeIsExactInBothSystemPalettes)
{
    TSlowColorLookup Windows20(StockDefaultPalette());
    EXPECT_EQ(Ask(Windows20, 0, 255, 0), (TAnswer{14, 0, 255, 0}));
    const auto Halftone = BuildHalftonePalette();
    TSlowColorLookup Windows256(*Halftone);
    EXPECT_EQ(Ask(Windows256, 0, 255, 0), (TAnswer{40, 0, 255, 0}));
}

TEST(ArithmeticLookupTest, LimeAnswers)
{
    const TPalette None;
    TNetscapeColorLookup Netscape(None);
    TGrayScaleLookup Gray(None);
    TMonochromeLookup Mono(None);
    EXPECT_EQ(Ask(Netscape, 0, 255, 0), (TAnswer{30, 0, 255, 0}));
    EXPECT_EQ(Ask(Gray, 0, 255, 0), (TAnswer{149, 149, 149, 149}));
    EXPECT_EQ(Ask(Mono, 0, 255, 0), (TAnswer{1, 255, 255, 255}));
    EXPECT_EQ(Netscape.Colors(), 216);
    EXPECT_EQ(Gray.Colors(), 256);
    EXPECT_EQ(Mono.Colors(), 2);
}

TEST(ArithmeticLookupTest, CubeLevelsUseAnOffsetOfThree)
{
    TNetscapeColorLookup Netscape({});
    const std::pair<int, int> Levels[] = {{0, 0}, {47, 0}, {48, 1}, {98, 1}, {99, 2}, {149, 2}, {150, 3}, {200, 3}, {201, 4}, {251, 4}, {252, 5}, {255, 5}};
    for (const auto& [Value, Level] : Levels)
        EXPECT_EQ(Ask(Netscape, Value, 0, 0), (TAnswer{36 * Level, 51 * Level, 0, 0})) << Value;
    EXPECT_EQ(Ask(Netscape, 255, 255, 255).Index, 215);
    const auto Cube = BuildNetscapePalette();
    EXPECT_EQ((*Cube)[36 * 2 + 6 * 3 + 4], (TPaletteEntry{102, 153, 204, 0}));
}

TEST(ArithmeticLookupTest, GrayAndBlackWhiteThresholds)
{
    TGrayScaleLookup Gray({});
    TMonochromeLookup Mono({});
    for (int Value = 0; Value < 256; ++Value) {
        EXPECT_EQ(Ask(Gray, Value, Value, Value).Index, Value);
        EXPECT_EQ(Ask(Mono, Value, Value, Value).Index, Value >= 128 ? 1 : 0) << Value;
    }
    EXPECT_EQ(Ask(Gray, 255, 0, 0).Index, 76);
}

TEST(PaletteBuilderTest, FixedPalettes)
{
    EXPECT_EQ(BuildGrayPalette()->size(), 256u);
    EXPECT_EQ((*BuildGrayPalette())[77], (TPaletteEntry{77, 77, 77, PC_NOCOLLAPSE}));
    EXPECT_EQ(*BuildBlackWhitePalette(), (TPalette{{0, 0, 0, PC_NOCOLLAPSE}, {255, 255, 255, PC_NOCOLLAPSE}}));
    EXPECT_EQ(*BuildWindowsGrayPalette(),
              (TPalette{{0, 0, 0, PC_NOCOLLAPSE}, {128, 128, 128, PC_NOCOLLAPSE}, {192, 192, 192, PC_NOCOLLAPSE}, {255, 255, 255, PC_NOCOLLAPSE}}));
    EXPECT_EQ(BuildHalftonePalette()->size(), 256u);
}

} // namespace
