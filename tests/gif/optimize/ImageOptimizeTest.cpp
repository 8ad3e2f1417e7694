#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GIFFixtures.h"
#include "gif/model/GIFException.h"

namespace {

const TGIFOptimizeOptions ExportOptions = {ooCrop, ooMerge, ooCleanup, ooColorMap};

class ImageOptimizeTest : public testing::Test {
protected:
    // A frame with a graphic control extension of Delay, transparent on index 0 when asked.
    TGIFSubImage& Frame(int Left, int Top, int Width, int Height, const std::vector<std::uint8_t>& Pixels, int Delay, bool Transparent,
                        TDisposalMethod Disposal = dmNone)
    {
        TGIFSubImage& Made = AddFrame(Image, Left, Top, Width, Height, Pixels, 3, {clWhite, clBlack, clLime});
        auto* Control = AddExtension<TGIFGraphicControlExtension>(Made);
        Control->SetDelay(static_cast<std::uint16_t>(Delay));
        Control->SetDisposal(Disposal);
        if (Transparent) {
            Control->SetTransparent(true);
            Control->SetTransparentColorIndex(0);
        }
        return Made;
    }
    std::vector<int> Delays()
    {
        std::vector<int> Result;
        for (int Index = 0; Index < Image.Images().Count(); ++Index) {
            const TGIFGraphicControlExtension* Control = Image.Images().SubImages(Index)->GraphicControlExtension();
            Result.push_back(Control != nullptr ? Control->Delay() : -1);
        }
        return Result;
    }
    void Optimize(TGIFOptimizeOptions Options = ExportOptions) { Image.Optimize(Options, rmQuantize, dmBurkes, 8); }

    TGIFImage Image;
};

TEST_F(ImageOptimizeTest, ADocumentWithoutFramesReportsNothing)
{
    int Reports = 0;
    Image.OnProgress = [&](TObject*, TProgressStage, int, bool, const TRect&, const std::string&) { ++Reports; };
    Optimize();
    EXPECT_EQ(Reports, 0);
}

TEST_F(ImageOptimizeTest, ProgressStartsAndEnds)
{
    Frame(0, 0, 2, 1, {1, 2}, 10, false);
    Frame(0, 0, 2, 1, {1, 1}, 10, false);
    std::vector<std::string> Reports;
    Image.OnProgress = [&](TObject*, TProgressStage Stage, int Percent, bool, const TRect&, const std::string& Message) {
        Reports.push_back(std::to_string(Stage) + " " + std::to_string(Percent) + " " + Message);
    };
    Optimize();
    ASSERT_GE(Reports.size(), 3u);
    EXPECT_EQ(Reports.front(), "0 0 Optimizing...");
    EXPECT_EQ(Reports.back(), "2 100 Optimizing...");
    for (std::size_t Index = 1; Index + 1 < Reports.size(); ++Index)
        EXPECT_THAT(Reports[Index], testing::StartsWith("1 "));
}

TEST_F(ImageOptimizeTest, OneFrameLosesItsQuietControlAndItsLoop)
{
    TGIFSubImage& Only = Frame(0, 0, 2, 1, {1, 2}, 50, false, dmBackground);
    AddExtension<TGIFAppExtNSLoop>(Only);
    AddExtension<TGIFCommentExtension>(Only);
    Optimize();
    ASSERT_EQ(Image.Images().Count(), 1);
    EXPECT_EQ(Only.Extensions().Count(), 0);
    EXPECT_EQ(Only.GraphicControlExtension(), nullptr);
}

TEST_F(ImageOptimizeTest, DelaysOfFramesThatCropAwayGoToTheFrameBefore)
{
    Frame(0, 0, 2, 1, {1, 2}, 10, true);
    Frame(0, 0, 2, 1, {1, 1}, 20, true);
    Frame(0, 0, 2, 1, {0, 0}, 30, true);
    Optimize();
    EXPECT_EQ(Delays(), (std::vector<int>{10, 50}));
}

TEST_F(ImageOptimizeTest, ARunOfEmptyFramesPassesAllItsTime)
{
    Frame(0, 0, 2, 1, {1, 2}, 10, true);
    Frame(0, 0, 2, 1, {0, 0}, 20, true);
    Frame(0, 0, 2, 1, {0, 0}, 30, true);
    Optimize({ooCrop});
    EXPECT_EQ(Delays(), (std::vector<int>{60}));
}

TEST_F(ImageOptimizeTest, TheTimeOfAnEmptyFrameIsKeptAfterAnOpaqueFrameToo)
{
    Frame(0, 0, 2, 1, {1, 2}, 10, false);
    Frame(0, 0, 2, 1, {0, 0}, 30, true);
    Optimize({ooCrop});
    EXPECT_EQ(Delays(), (std::vector<int>{40}));
}

TEST_F(ImageOptimizeTest, SummedDelaysStopAtTheLargestDelay)
{
    Frame(0, 0, 2, 1, {1, 2}, 65000, true);
    Frame(0, 0, 2, 1, {0, 0}, 1000, true);
    Optimize({ooCrop});
    EXPECT_EQ(Delays(), (std::vector<int>{65535}));
}

TEST_F(ImageOptimizeTest, AFullyTransparentFirstFrameGoesWithItsTime)
{
    Frame(0, 0, 2, 1, {0, 0}, 10, true);
    Frame(0, 0, 2, 1, {1, 2}, 20, true);
    Optimize({ooCrop});
    EXPECT_EQ(Delays(), (std::vector<int>{20}));
}

TEST_F(ImageOptimizeTest, TransparencyNoPixelUsesIsDropped)
{
    TGIFSubImage& Only = Frame(0, 0, 2, 1, {1, 2}, 10, true);
    Optimize({ooCleanup});
    EXPECT_FALSE(Only.Transparent());
}

TEST_F(ImageOptimizeTest, MergingAfterTheTransparentEntryWasDroppedKeepsPixelsInTheTable)
{
    // The later frame is transparent on white, which none of its pixels is: the table
    // optimization drops white, and without cleanup the merge must not mark pixels with an index
    // the table no longer has.
    Frame(0, 0, 3, 1, {1, 2, 1}, 10, false);
    Frame(0, 0, 3, 1, {1, 1, 2}, 10, true);
    Optimize({ooColorMap, ooMerge});
    const TGIFSubImage& Later = *Image.Images().SubImages(1);
    ASSERT_TRUE(Later.Transparent());
    const int Transparent = Later.GraphicControlExtension()->TransparentColorIndex();
    ASSERT_LT(Transparent, Later.ColorMap().Count());
    EXPECT_EQ(Later.Data()[0], Transparent);
    const TDecodedGIF Decoded = DecodeWithGiflib(SaveToBytes(Image));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
}

TEST_F(ImageOptimizeTest, AnEmptyFrameWithAForeignControlExtensionSurvives)
{
    Frame(0, 0, 2, 1, {1, 2}, 10, false);
    auto Made = std::make_unique<TGIFSubImage>(&Image);
    TGIFSubImage& Empty = *Made;
    Image.Add(std::move(Made));
    auto Own = std::make_unique<TGIFGraphicControlExtension>(&Empty);      // the frame's own, never added
    AddExtension<TGIFGraphicControlExtension>(Empty)->SetDelay(30);          // a second one, in the list
    Own.reset();
    ASSERT_EQ(Empty.GraphicControlExtension(), nullptr);
    Optimize();
    ASSERT_EQ(Image.Images().Count(), 2);
    EXPECT_EQ(Image.Images().SubImages(1)->Extensions().Count(), 1);
}

TEST_F(ImageOptimizeTest, BackgroundDisposalIsDroppedOnlyWhenTheNextFrameCoversIt)
{
    TGIFSubImage& Covered = Frame(1, 1, 2, 2, {1, 1, 1, 1}, 10, false, dmBackground);
    Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 2), 10, false);
    TGIFSubImage& Uncovered = Frame(0, 0, 4, 4, std::vector<std::uint8_t>(16, 1), 10, false, dmBackground);
    Frame(1, 1, 2, 2, {2, 2, 2, 2}, 10, false);
    Optimize({ooCleanup});
    EXPECT_EQ(Covered.GraphicControlExtension()->Disposal(), dmNone);
    EXPECT_EQ(Uncovered.GraphicControlExtension()->Disposal(), dmBackground);
}

TEST_F(ImageOptimizeTest, DisposalStaysWhenTheNextFrameRestoresItsOwnPast)
{
    // Frame 2 restores the canvas from before it was drawn; frame 1's disposal decides what that is.
    Frame(0, 0, 3, 3, std::vector<std::uint8_t>(9, 1), 10, false);
    TGIFSubImage& Restored = Frame(1, 1, 1, 1, {2}, 10, false, dmPrevious);
    Frame(0, 0, 3, 3, std::vector<std::uint8_t>(9, 2), 10, false, dmPrevious);
    Optimize({ooCleanup});
    EXPECT_EQ(Restored.GraphicControlExtension()->Disposal(), dmPrevious);
}

TEST_F(ImageOptimizeTest, AnInvisibleFrameAfterARestoringFrameKeepsItsTime)
{
    // After frame 1 the canvas goes back to frame 0's picture, which frame 2 shows for 30.
    Frame(0, 0, 2, 1, {1, 1}, 10, false);
    Frame(0, 0, 2, 1, {2, 2}, 20, false, dmPrevious);
    Frame(0, 0, 2, 1, {0, 0}, 30, true);
    Optimize({ooCrop});
    EXPECT_EQ(Delays(), (std::vector<int>{10, 20, 30}));
    TGIFSubImage& Kept = *Image.Images().SubImages(2);
    EXPECT_EQ(Kept.BoundsRect(), (TRect{0, 0, 1, 1}));
    EXPECT_EQ(Kept.Data()[0], Kept.GraphicControlExtension()->TransparentColorIndex());
}

TEST_F(ImageOptimizeTest, MergeSkipsFramesThatRestoreThePreviousPicture)
{
    // Frames 3 and 4 restore what was there before them, so frame 5 is compared with frame 2.
    for (int Index = 0; Index < 6; ++Index) {
        const std::uint8_t Value = Index == 2 || Index == 5 ? 2 : 1;
        Frame(0, 0, 1, 1, {Value}, 10, false, Index == 3 || Index == 4 ? dmPrevious : dmNone);
    }
    Optimize({ooMerge});
    EXPECT_TRUE(Image.Images().SubImages(5)->Transparent());
    EXPECT_EQ(Image.Images().SubImages(5)->Data()[0], 3);
}

TEST_F(ImageOptimizeTest, RecolorIsOnlyCheckedWithoutCleanup)
{
    Frame(0, 0, 1, 1, {1}, 10, false);
    EXPECT_THAT([&] { Image.Optimize({ooRecolor}, rmPalette, dmNearest, 8); },
                testing::ThrowsMessage<GIFException>(testing::StrEq("Invalid reduction method")));
    EXPECT_NO_THROW(Image.Optimize({ooRecolor, ooCleanup}, rmPalette, dmNearest, 8));
    EXPECT_NO_THROW(Image.Optimize({ooRecolor}, rmQuantize, dmNearest, 8));
}

TEST_F(ImageOptimizeTest, StrayExtensionsAreRemoved)
{
    TGIFSubImage& First = Frame(0, 0, 2, 1, {1, 2}, 10, false);
    TGIFSubImage& Second = Frame(0, 0, 2, 1, {2, 1}, 10, false);
    AddExtension<TGIFAppExtNSLoop>(First);
    AddExtension<TGIFAppExtNSLoop>(Second);
    AddExtension<TGIFTextExtension>(Second);
    AddExtension<TGIFUnknownAppExtension>(Second);
    Optimize();
    EXPECT_EQ(First.Extensions().Count(), 2);  // its control (delay 10) and the loop
    EXPECT_EQ(Second.Extensions().Count(), 1);
}

} // namespace
