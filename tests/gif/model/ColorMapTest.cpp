#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "gif/model/GIFException.h"
#include "gif/model/GIFImage.h"

namespace {

// A map of a frame of its own document, with the warnings it sends.
class ColorMapTest : public testing::Test {
protected:
    ColorMapTest()
    {
        Image.OnWarning = [this](TObject*, TGIFSeverity Severity, const std::string& Message) {
            Warnings.push_back(std::to_string(Severity) + " " + Message);
        };
    }
    TGIFColorMap& Map() { return Frame->ColorMap(); }
    void AddGrays(int Count)
    {
        for (int Index = 0; Index < Count; ++Index)
            Map().Add(RGB(static_cast<std::uint8_t>(Index), static_cast<std::uint8_t>(Index), static_cast<std::uint8_t>(Index)));
    }
    std::string Saved()
    {
        TMemoryStream Stream;
        Map().SaveToStream(Stream);
        return HexDump(Stream.Bytes());
    }

    TGIFImage Image;
    TGIFSubImage* Frame = Image.Images().SubImages(Image.Add(std::make_unique<TGIFSubImage>(&Image)));
    std::vector<std::string> Warnings;
};

TEST_F(ColorMapTest, BitsPerPixelFollowsTheCount)
{
    const std::pair<int, int> Cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {5, 3}, {128, 7}, {129, 8}, {256, 8}};
    for (const auto& [Count, Bits] : Cases) {
        Map().Clear();
        AddGrays(Count);
        EXPECT_EQ(Map().BitsPerPixel(), Bits) << Count;
    }
}

TEST_F(ColorMapTest, WrittenTablesArePaddedToAPowerOfTwo)
{
    EXPECT_EQ(Saved(), "");
    Map().Add(RGB(1, 2, 3));
    EXPECT_EQ(Saved(), "01 02 03 00 00 00");
    Map().Add(RGB(4, 5, 6));
    Map().Add(RGB(7, 8, 9));
    EXPECT_EQ(Saved(), "01 02 03 04 05 06 07 08 09 00 00 00");
}

TEST_F(ColorMapTest, CapacityGrowsInSteps)
{
    std::vector<int> Capacities = {Map().Capacity()};
    for (int Count = 1; Count <= 256; ++Count) {
        Map().Add(clBlack);
        if (Capacities.back() != Map().Capacity())
            Capacities.push_back(Map().Capacity());
    }
    EXPECT_THAT(Capacities, testing::ElementsAre(0, 16, 32, 64, 96, 128, 160, 192, 224, 256));
    EXPECT_THAT([&] { Map().Add(clWhite); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Color table overflow")));
    EXPECT_EQ(Map().Count(), 256);
}

TEST_F(ColorMapTest, IndexOfSearchesFromTheEndUnlessSorted)
{
    AddGrays(10);
    Map().Delete(9);
    Map().Add(RGB(3, 3, 3));  // equal entries at 3 and 9
    EXPECT_EQ(Map().IndexOf(RGB(3, 3, 3)), 9);
    Map().SetOptimized(true);
    EXPECT_EQ(Map().IndexOf(RGB(3, 3, 3)), 3);
    EXPECT_EQ(Map().IndexOf(0x01030303), 3);  // the high byte does not count
    EXPECT_EQ(Map().IndexOf(RGB(200, 3, 3)), -1);
}

TEST_F(ColorMapTest, AddAppendsDuplicatesAddUniqueDoesNot)
{
    Map().Add(clLime);
    EXPECT_EQ(Map().Add(clLime), 1);
    EXPECT_EQ(Map().AddUnique(clLime), 1);
    EXPECT_EQ(Map().AddUnique(clWhite), 2);
}

TEST_F(ColorMapTest, AddAndDeleteClearTheSortedFlagAssignCopiesIt)
{
    AddGrays(3);
    Map().SetOptimized(true);
    TGIFLocalColorMap Copy(nullptr);
    Copy.Assign(Map());
    EXPECT_TRUE(Copy.Optimized());
    EXPECT_EQ(Copy.Count(), 3);
    EXPECT_EQ(Copy.Capacity(), 16);
    Map().Delete(0);
    EXPECT_FALSE(Map().Optimized());
    Map().SetOptimized(true);
    Map().Add(clBlack);
    EXPECT_FALSE(Map().Optimized());
}

TEST_F(ColorMapTest, DeleteOutsideTheTableRaisesAndChangesNothing)
{
    AddGrays(2);
    EXPECT_THAT([&] { Map().Delete(2); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Invalid color index")));
    EXPECT_THROW(Map().Delete(-1), GIFException);
    EXPECT_EQ(Map().Count(), 2);
}

TEST_F(ColorMapTest, GetColorOutsideTheTableWarnsAndUsesEntryZero)
{
    Map().Add(RGB(9, 8, 7));
    EXPECT_EQ(Map().GetColor(1), RGB(9, 8, 7));
    EXPECT_THAT(Warnings, testing::ElementsAre("1 Invalid color index"));
    Map().Clear();
    EXPECT_THAT([&] { Map().GetColor(0); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Color table is empty")));
    EXPECT_EQ(Warnings.size(), 2u);
}

TEST_F(ColorMapTest, ImportColorTableSwapsBlueAndRed)
{
    const TRGBQuad Quad{0x10, 0x20, 0x30, 0};
    Map().ImportColorTable(&Quad, 1);
    EXPECT_EQ(Map().Data()[0], (TGIFColor{0x30, 0x20, 0x10}));
    EXPECT_EQ(Map().GetColor(0), 0x102030u);
}

TEST_F(ColorMapTest, PaletteImportAndExport)
{
    Map().ImportPalette({{1, 2, 3, 0}, {4, 5, 6, 0}});
    EXPECT_EQ(Map().Count(), 2);
    const auto Palette = Map().ExportPalette();
    ASSERT_NE(Palette, nullptr);
    EXPECT_EQ((*Palette)[1], (TPaletteEntry{4, 5, 6, PC_NOCOLLAPSE}));
    Map().ImportPalette({});
    EXPECT_EQ(Map().Count(), 0);
    EXPECT_EQ(Map().ExportPalette(), nullptr);
}

TEST_F(ColorMapTest, ShortLoadLeavesAnEmptyMap)
{
    TMemoryStream Stream;
    const std::uint8_t Bytes[5] = {1, 2, 3, 4, 5};
    Stream.WriteBuffer(Bytes, 5);
    Stream.SetPosition(0);
    EXPECT_THAT([&] { Map().LoadFromStream(Stream, 2); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Premature end of data")));
    EXPECT_EQ(Map().Count(), 0);
    EXPECT_EQ(Map().Capacity(), 16);
}

} // namespace
