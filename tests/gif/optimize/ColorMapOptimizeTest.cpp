#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include "GIFFixtures.h"

namespace {

// A frame whose pixels use the entries of its Count-entry table as often as Usage says.
TGIFSubImage& FrameWithUsage(TGIFImage& Image, const std::vector<int>& Usage)
{
    std::vector<std::uint8_t> Pixels;
    for (std::size_t Entry = 0; Entry < Usage.size(); ++Entry)
        Pixels.insert(Pixels.end(), static_cast<std::size_t>(Usage[Entry]), static_cast<std::uint8_t>(Entry));
    std::vector<TColor> Table;
    for (std::size_t Entry = 0; Entry < Usage.size(); ++Entry)
        Table.push_back(RGB(static_cast<std::uint8_t>(10 * Entry + 1), 0, 0));
    const int Width = std::max<int>(1, static_cast<int>(Pixels.size()));
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, Width, 1, Pixels, static_cast<int>(Usage.size()), Table);
    return Frame;
}

// The old position of each entry, read back from its color.
std::vector<int> OldPositions(const TGIFColorMap& Map)
{
    std::vector<int> Result;
    for (int Entry = 0; Entry < Map.Count(); ++Entry)
        Result.push_back((Map.Data()[Entry].Red - 1) / 10);
    return Result;
}

struct SortCase {
    const char* Name;
    friend void PrintTo(const SortCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
    std::vector<int> Usage;
    std::vector<int> NewOrder;
};
const SortCase kSorts[] = {
    {"AlreadyDescending", {9, 5, 2}, {0, 1, 2}},
    {"UnusedAtTheEndStays", {9, 5, 0}, {0, 1, 2}},
    {"MixedWithUnused", {5, 9, 5, 0, 9}, {1, 4, 2, 0}},
    {"TwoUnused", {10, 4, 0, 0}, {0, 1}},
    {"AllEqual", {3, 3, 3, 3}, {2, 3, 0, 1}},
    {"TwoEqual", {2, 2}, {1, 0}},
};

class SortByUsageTest : public testing::TestWithParam<SortCase> {};

TEST_P(SortByUsageTest, EntriesEndInTheOrderOfTheQuicksort)
{
    TGIFImage Image;
    TGIFSubImage& Frame = FrameWithUsage(Image, GetParam().Usage);
    EXPECT_TRUE(Frame.ColorMap().Optimize());
    EXPECT_TRUE(Frame.ColorMap().Optimized());
    EXPECT_EQ(OldPositions(Frame.ColorMap()), GetParam().NewOrder);
    // Every pixel still shows its color.
    std::size_t Pixel = 0;
    for (std::size_t Entry = 0; Entry < GetParam().Usage.size(); ++Entry)
        for (int Use = 0; Use < GetParam().Usage[Entry]; ++Use, ++Pixel)
            EXPECT_EQ((Frame.ColorMap().Data()[Frame.Data()[Pixel]].Red - 1) / 10, static_cast<int>(Entry));
}

INSTANTIATE_TEST_SUITE_P(Usage, SortByUsageTest, testing::ValuesIn(kSorts),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ColorMapOptimizeTest, PixelsFollowTheTranslationTable)
{
    TGIFImage Image;
    TGIFSubImage& Frame = FrameWithUsage(Image, {5, 9, 5, 0, 9});
    const std::vector<std::uint8_t> Before(Frame.Data(), Frame.Data() + Frame.DataSize());
    Frame.ColorMap().Optimize();
    const std::uint8_t Translation[5] = {3, 0, 2, 4, 1};
    for (std::size_t Pixel = 0; Pixel < Frame.DataSize(); ++Pixel)
        EXPECT_EQ(Frame.Data()[Pixel], Translation[Before[static_cast<std::size_t>(Pixel)]]);
    EXPECT_EQ(Frame.ColorMap().Count(), 4);
}

// A frame of the given usage, transparent on entry 3.
TGIFGraphicControlExtension* TransparentOnThree(TGIFSubImage& Frame)
{
    auto* Control = AddExtension<TGIFGraphicControlExtension>(Frame);
    Control->SetTransparent(true);
    Control->SetTransparentColorIndex(3);
    return Control;
}

TEST(ColorMapOptimizeTest, TheTransparentIndexFollowsItsEntry)
{
    TGIFImage Image;
    TGIFSubImage& Frame = FrameWithUsage(Image, {5, 9, 5, 1, 9});
    auto* Control = TransparentOnThree(Frame);
    Frame.ColorMap().Optimize();
    EXPECT_EQ(Control->TransparentColorIndex(), 4);
    EXPECT_EQ((Frame.ColorMap().Data()[4].Red - 1) / 10, 3);
}

TEST(ColorMapOptimizeTest, AnUnusedTransparentEntryEndsBeyondTheTable)
{
    TGIFImage Image;
    TGIFSubImage& Frame = FrameWithUsage(Image, {5, 9, 5, 0, 9});
    auto* Control = TransparentOnThree(Frame);
    Frame.ColorMap().Optimize();
    EXPECT_GE(Control->TransparentColorIndex(), Frame.ColorMap().Count());
}

TEST(ColorMapOptimizeTest, SmallMapsAreLeftAlone)
{
    TGIFImage Image;
    TGIFSubImage& Frame = FrameWithUsage(Image, {4});
    EXPECT_FALSE(Frame.ColorMap().Optimize());
    EXPECT_FALSE(Frame.ColorMap().Optimized());
    Frame.ColorMap().Clear();
    EXPECT_FALSE(Frame.ColorMap().Optimize());
}

TEST(ColorMapOptimizeTest, ALocalMapNoPixelUsesEndsEmptyAndTheGlobalMapTakesOver)
{
    TGIFImage Image;
    Image.GlobalColorMap().Add(clWhite);
    auto Made = std::make_unique<TGIFSubImage>(&Image);
    TGIFSubImage& Frame = *Made;
    Image.Add(std::move(Made));
    Frame.ColorMap().Add(clBlack);
    Frame.ColorMap().Add(clLime);
    // No pixels at all: nothing uses either entry.
    EXPECT_TRUE(Frame.ColorMap().Optimize());
    EXPECT_EQ(Frame.ColorMap().Count(), 0);
    EXPECT_EQ(&Frame.ActiveColorMap(), &Image.GlobalColorMap());
}

TEST(ColorMapOptimizeTest, TheGlobalMapCountsOnlyFramesThatUseIt)
{
    TGIFImage Image;
    EXPECT_FALSE(Image.GlobalColorMap().Optimize());  // no frames
    for (TColor Color : {clBlack, clWhite, clLime})
        Image.GlobalColorMap().Add(Color);
    TGIFSubImage& UsesGlobal = AddFrame(Image, 0, 0, 3, 1, {2, 2, 1}, 0);
    TGIFSubImage& HasOwn = AddFrame(Image, 0, 0, 4, 1, {0, 0, 0, 0}, 2);
    EXPECT_TRUE(Image.GlobalColorMap().Optimize());
    EXPECT_EQ(Image.GlobalColorMap().Count(), 2);
    EXPECT_EQ(Image.GlobalColorMap().GetColor(0), clLime);
    EXPECT_EQ(HexDump(UsesGlobal.Data(), 3), "00 00 01");
    EXPECT_EQ(HexDump(HasOwn.Data(), 4), "00 00 00 00");
}

} // namespace
