#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GIFFixtures.h"

namespace {

TGIFGraphicControlExtension* MakeTransparent(TGIFSubImage& Frame, int Index)
{
    auto* Control = AddExtension<TGIFGraphicControlExtension>(Frame);
    Control->SetTransparent(true);
    Control->SetTransparentColorIndex(Index);
    return Control;
}

std::vector<std::uint8_t> Filled(int Count, std::uint8_t Value)
{
    return std::vector<std::uint8_t>(static_cast<std::size_t>(Count), Value);
}

class CropTest : public testing::Test {
protected:
    TGIFImage Image;
};

TEST_F(CropTest, ASinglePixelIsWhatRemains)
{
    auto Pixels = Filled(100, 0);
    Pixels[2 * 10 + 7] = 1;
    TGIFSubImage& Frame = AddFrame(Image, 3, 4, 10, 10, Pixels, 2);
    MakeTransparent(Frame, 0);
    Frame.Crop();
    EXPECT_EQ(Frame.BoundsRect(), (TRect{10, 6, 11, 7}));
    EXPECT_EQ(Frame.DataSize(), 1u);
    EXPECT_EQ(Frame.Pixels(0, 0), 1);
    EXPECT_EQ(Image.Width(), 13);  // the logical screen is not touched
}

TEST_F(CropTest, ColumnsGoFirstThenRowsWithinThem)
{
    // An L of visible pixels: the left column and the bottom row of a 4 × 3 frame.
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 4, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, 2);
    MakeTransparent(Frame, 0);
    Frame.Crop();
    EXPECT_EQ(Frame.BoundsRect(), (TRect{0, 0, 4, 3}));
    // A frame visible only in its middle column loses columns, then the rows outside them.
    TGIFSubImage& Middle = AddFrame(Image, 0, 0, 3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 2);
    MakeTransparent(Middle, 0);
    Middle.Crop();
    EXPECT_EQ(Middle.BoundsRect(), (TRect{1, 1, 2, 2}));
}

TEST_F(CropTest, NothingToTrimKeepsBoundsAndPixels)
{
    TGIFSubImage& Frame = AddFrame(Image, 1, 1, 3, 2, {1, 1, 1, 1, 0, 1}, 2);
    MakeTransparent(Frame, 0);
    Frame.Crop();
    EXPECT_EQ(Frame.BoundsRect(), (TRect{1, 1, 4, 3}));
    EXPECT_EQ(HexDump(Frame.Data(), 6), "01 01 01 01 00 01");
}

TEST_F(CropTest, AllTransparentEmptiesTheFrame)
{
    TGIFSubImage& Frame = AddFrame(Image, 5, 6, 4, 4, Filled(16, 1), 2);
    MakeTransparent(Frame, 1);
    AddExtension<TGIFCommentExtension>(Frame);
    Frame.Crop();
    EXPECT_TRUE(Frame.Empty());
    EXPECT_EQ(Frame.Extensions().Count(), 0);
    EXPECT_FALSE(Frame.Transparent());
    EXPECT_EQ(Frame.GraphicControlExtension(), nullptr);
    EXPECT_EQ(Frame.ColorMap().Count(), 0);
    EXPECT_EQ(Frame.Left(), 5);
    EXPECT_EQ(Frame.Top(), 6);
}

TEST_F(CropTest, OpaqueFramesAreNeverCropped)
{
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 3, 3, Filled(9, 0), 2);
    Frame.Crop();
    EXPECT_EQ(Frame.BoundsRect(), (TRect{0, 0, 3, 3}));
}

TEST_F(CropTest, AnExtensionNotYetAddedIsAlreadyInForce)
{
    auto Pixels = Filled(9, 0);
    Pixels[4] = 1;
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 3, 3, Pixels, 2);
    TGIFGraphicControlExtension Control(&Frame);
    Control.SetTransparent(true);
    Control.SetTransparentColorIndex(0);
    Frame.Crop();
    EXPECT_EQ(Frame.BoundsRect(), (TRect{1, 1, 2, 2}));
}

class MergeTest : public testing::Test {
protected:
    TGIFImage Image;
};

TEST_F(MergeTest, AMatchAppendsBlackAndMakesTheFrameTransparent)
{
    const std::vector<TColor> Table = {clWhite, clLime, clBlack};
    TGIFSubImage& Previous = AddFrame(Image, 0, 0, 2, 1, {0, 2}, 3, Table);
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 2, 1, {1, 2}, 3, Table);
    Frame.Merge(&Previous);
    ASSERT_EQ(Frame.ColorMap().Count(), 4);
    EXPECT_EQ(Frame.ColorMap().GetColor(3), clBlack);  // appended although black is there
    EXPECT_EQ(HexDump(Frame.Data(), 2), "01 03");
    EXPECT_TRUE(Frame.Transparent());
    ASSERT_NE(Frame.GraphicControlExtension(), nullptr);
    EXPECT_EQ(Frame.GraphicControlExtension()->TransparentColorIndex(), 3);
    EXPECT_EQ(Frame.Extensions().Count(), 1);
}

TEST_F(MergeTest, NoMatchChangesNothing)
{
    TGIFSubImage& Previous = AddFrame(Image, 0, 0, 2, 1, {0, 0}, 3, {clWhite, clLime, clBlack});
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 2, 1, {1, 2}, 3, {clWhite, clLime, clBlack});
    Frame.Merge(&Previous);
    EXPECT_EQ(Frame.ColorMap().Count(), 3);
    EXPECT_FALSE(Frame.Transparent());
    EXPECT_EQ(Frame.GraphicControlExtension(), nullptr);
}

TEST_F(MergeTest, AFullTableCannotTakeATransparentEntry)
{
    std::vector<TColor> Table(256, clBlack);
    TGIFSubImage& Previous = AddFrame(Image, 0, 0, 2, 1, {0, 0}, 256, Table);
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 2, 1, {0, 0}, 256, Table);
    Frame.Merge(&Previous);
    EXPECT_EQ(HexDump(Frame.Data(), 2), "00 00");
    EXPECT_FALSE(Frame.Transparent());
}

TEST_F(MergeTest, ColorsMatchAcrossTablesAndDuplicateEntries)
{
    TGIFSubImage& Previous = AddFrame(Image, 0, 0, 3, 1, {0, 1, 2}, 3, {clLime, clWhite, clBlack});
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 3, 1, {2, 0, 1}, 3, {clWhite, clBlack, clLime});
    Frame.Merge(&Previous);
    EXPECT_EQ(HexDump(Frame.Data(), 3), "03 03 03");
}

TEST_F(MergeTest, TransparentPixelsOnEitherSideAreLeftAlone)
{
    const std::vector<TColor> Table = {clWhite, clLime, clBlack};
    TGIFSubImage& Previous = AddFrame(Image, 0, 0, 3, 1, {1, 0, 0}, 3, Table);
    MakeTransparent(Previous, 1);
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 3, 1, {1, 2, 0}, 3, Table);
    MakeTransparent(Frame, 2);
    Frame.Merge(&Previous);
    // Pixel 0 shows through P's transparency; pixel 1 is S's transparent index already.
    EXPECT_EQ(HexDump(Frame.Data(), 3), "01 02 02");
    EXPECT_EQ(Frame.ColorMap().Count(), 3);
}

TEST_F(MergeTest, OnlyTheOverlapIsCompared)
{
    const std::vector<TColor> Table = {clWhite, clBlack};
    TGIFSubImage& Previous = AddFrame(Image, 0, 0, 2, 2, {0, 0, 0, 0}, 2, Table);
    TGIFSubImage& Frame = AddFrame(Image, 1, 1, 2, 2, {0, 0, 0, 0}, 2, Table);
    Frame.Merge(&Previous);
    EXPECT_EQ(HexDump(Frame.Data(), 4), "02 00 00 00");
    TGIFSubImage& Apart = AddFrame(Image, 5, 5, 1, 1, {0}, 2, Table);
    Apart.Merge(&Previous);
    EXPECT_FALSE(Apart.Transparent());
}

TEST_F(MergeTest, PreviousFramesThatGoAwayAreNotMergedWith)
{
    for (TDisposalMethod Disposal : {dmBackground, dmPrevious}) {
        TGIFSubImage& Previous = AddFrame(Image, 0, 0, 1, 1, {0}, 2);
        AddExtension<TGIFGraphicControlExtension>(Previous)->SetDisposal(Disposal);
        TGIFSubImage& Frame = AddFrame(Image, 0, 0, 1, 1, {0}, 2);
        Frame.Merge(&Previous);
        EXPECT_FALSE(Frame.Transparent()) << Disposal;
    }
    TGIFSubImage& Frame = AddFrame(Image, 0, 0, 1, 1, {0}, 2);
    Frame.Merge(nullptr);
    EXPECT_FALSE(Frame.Transparent());
}

TEST_F(MergeTest, FramesOnTheGlobalTableShareATransparentIndex)
{
    Image.GlobalColorMap().Add(clWhite);
    Image.GlobalColorMap().Add(clBlack);
    TGIFSubImage& First = AddFrame(Image, 0, 0, 1, 1, {0}, 0);
    TGIFSubImage& Second = AddFrame(Image, 0, 0, 1, 1, {0}, 0);
    Second.Merge(&First);
    EXPECT_EQ(Image.GlobalColorMap().Count(), 3);
    EXPECT_EQ(Second.GraphicControlExtension()->TransparentColorIndex(), 2);
    TGIFSubImage& Third = AddFrame(Image, 0, 0, 1, 1, {1}, 0);
    TGIFSubImage& Fourth = AddFrame(Image, 0, 0, 1, 1, {1}, 0);
    Fourth.Merge(&Third);
    EXPECT_EQ(Image.GlobalColorMap().Count(), 3);  // reuses the index of the second frame
    EXPECT_EQ(Fourth.GraphicControlExtension()->TransparentColorIndex(), 2);
}

TEST_F(MergeTest, AnotherFramesTransparentIndexIsNotReusedWhenItIsAColorHere)
{
    Image.GlobalColorMap().Add(clWhite);
    Image.GlobalColorMap().Add(clBlack);
    TGIFSubImage& Other = AddFrame(Image, 0, 0, 1, 1, {0}, 0);
    MakeTransparent(Other, 1);  // black is the other frame's transparent index
    TGIFSubImage& First = AddFrame(Image, 0, 0, 2, 1, {0, 1}, 0);
    TGIFSubImage& Second = AddFrame(Image, 0, 0, 2, 1, {0, 1}, 0);
    Second.Data()[1] = 1;  // black stays visible here
    First.Data()[1] = 0;
    Second.Merge(&First);
    EXPECT_EQ(Image.GlobalColorMap().Count(), 3);
    EXPECT_EQ(Second.GraphicControlExtension()->TransparentColorIndex(), 2);
    EXPECT_EQ(HexDump(Second.Data(), 2), "02 01");
}

} // namespace
