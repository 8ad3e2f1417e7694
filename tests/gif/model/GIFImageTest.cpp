#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GIFFixtures.h"
#include "gif/model/GIFException.h"
#include "gif/model/GIFImage.h"
#include "core/Exceptions.h"

namespace {

class GIFImageTest : public testing::Test {
protected:
    GIFImageTest()
    {
        Image.OnWarning = [this](TObject*, TGIFSeverity Severity, const std::string& Message) {
            EXPECT_EQ(Severity, gsWarning);
            Warnings.push_back(Message);
        };
    }
    // A paletted bitmap, so that adding it needs no color reduction.
    static std::unique_ptr<TBitmap> Paletted(int Width, int Height)
    {
        auto Bitmap = std::make_unique<TBitmap>(Width, Height, pf8bit);
        Bitmap->SetPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
        return Bitmap;
    }
    TGIFSubImage& NewFrame(int Width, int Height)
    {
        auto Frame = std::make_unique<TGIFSubImage>(&Image);
        TGIFSubImage& Result = *Frame;
        Image.Add(std::move(Frame));
        Result.SetBounds(0, 0, Width, Height);
        return Result;
    }

    TGIFImage Image;
    std::vector<std::string> Warnings;
};

TEST_F(GIFImageTest, NewDocumentDefaults)
{
    EXPECT_EQ(Image.Width(), 0);
    EXPECT_EQ(Image.Height(), 0);
    EXPECT_TRUE(Image.Empty());
    EXPECT_EQ(Image.Version(), gvUnknown);
    EXPECT_EQ(Image.BitsPerPixel(), 0);
    EXPECT_EQ(Image.ColorResolution(), -1);
    EXPECT_EQ(Image.ColorReduction(), rmNetscape);
    EXPECT_EQ(Image.ReductionBits(), 8);
    EXPECT_EQ(Image.DitherMode(), dmNearest);
    EXPECT_EQ(Image.EncodingMethod(), emLZW);
}

TEST_F(GIFImageTest, LogicalScreenGrowsSilentlyThenWarns)
{
    Image.Add(*Paletted(300, 200));
    EXPECT_EQ(Image.Width(), 300);
    EXPECT_EQ(Image.Height(), 200);
    EXPECT_TRUE(Warnings.empty());

    EXPECT_EQ(Image.Add(*Paletted(320, 200)), 1);
    EXPECT_THAT(Warnings, testing::ElementsAre("Image width too small for contained frames", "Image exceeds Logical Screen size"));
    EXPECT_EQ(Image.Width(), 320);
}

TEST_F(GIFImageTest, DocumentSizeCannotCutAFrame)
{
    TGIFSubImage& Frame = NewFrame(10, 5);
    Frame.SetLeft(4);
    EXPECT_THAT([&] { Image.SetWidth(13); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Image width too small for contained frames")));
    EXPECT_EQ(Image.Width(), 14);
    EXPECT_THAT([&] { Image.SetHeight(4); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Image height too small for contained frames")));
    Image.SetWidth(14);
    Image.SetWidth(20);
    EXPECT_EQ(Image.Width(), 20);
}

TEST_F(GIFImageTest, ResizingAFrameReplacesItsPixels)
{
    TGIFSubImage& Frame = NewFrame(4, 3);
    Frame.Scanline(2)[3] = 7;
    Frame.SetBounds(0, 0, 4, 3);  // same size: pixels stay
    EXPECT_EQ(Frame.Pixels(3, 2), 7);
    Frame.SetWidth(5);
    EXPECT_EQ(Frame.DataSize(), 15u);
    EXPECT_EQ(Frame.Pixels(3, 2), 0);
}

TEST_F(GIFImageTest, PixelAccessChecksCoordinates)
{
    TGIFSubImage& Frame = NewFrame(4, 3);
    EXPECT_THAT([&] { Frame.Pixels(4, 0); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Invalid pixel coordinates")));
    EXPECT_THAT([&] { Frame.Pixels(0, 3); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Invalid pixel coordinates")));

    TGIFSubImage& Flat = NewFrame(4, 0);
    EXPECT_THAT([&] { Flat.Scanline(0); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Invalid pixel coordinates")));
    TGIFSubImage& Narrow = NewFrame(0, 3);
    EXPECT_THAT([&] { Narrow.Scanline(0); }, testing::ThrowsMessage<GIFException>(testing::StrEq("Image is empty")));
}

TEST_F(GIFImageTest, FirstGraphicControlExtensionIsTheFrames)
{
    TGIFSubImage& Frame = NewFrame(2, 2);
    auto First = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    auto Second = std::make_unique<TGIFGraphicControlExtension>(&Frame);
    EXPECT_EQ(Frame.GraphicControlExtension(), First.get());
    First->SetTransparent(true);
    EXPECT_TRUE(Frame.Transparent());
    First.reset();
    EXPECT_EQ(Frame.GraphicControlExtension(), nullptr);
    EXPECT_FALSE(Frame.Transparent());
}

TEST_F(GIFImageTest, TransparentIndexOutsideTheTableBecomesZero)
{
    TGIFSubImage& Frame = NewFrame(2, 2);
    TGIFGraphicControlExtension Control(&Frame);
    Control.SetTransparentColorIndex(200);  // no table at all: stored as is
    EXPECT_EQ(Control.TransparentColorIndex(), 200);
    EXPECT_TRUE(Warnings.empty());
    for (int Entry = 0; Entry < 16; ++Entry)
        Frame.ColorMap().Add(clBlack);
    Control.SetTransparentColorIndex(200);
    EXPECT_EQ(Control.TransparentColorIndex(), 0);
    EXPECT_THAT(Warnings, testing::ElementsAre("Invalid color index"));
}

TEST_F(GIFImageTest, DisposalUsesBitsTwoToFour)
{
    TGIFSubImage& Frame = NewFrame(1, 1);
    TGIFGraphicControlExtension Control(&Frame);
    Control.SetTransparent(true);
    Control.SetDisposal(dmPrevious);
    EXPECT_EQ(Control.Record().PackedFields, 0x0D);
    EXPECT_EQ(Control.Disposal(), dmPrevious);
    Control.SetDisposal(dmNoDisposal);
    EXPECT_EQ(Control.Record().PackedFields, 0x05);
}

TEST_F(GIFImageTest, VersionFollowsExtensionsAndSortedTables)
{
    TGIFSubImage& Frame = NewFrame(1, 1);
    EXPECT_EQ(Frame.Version(), gv87a);
    EXPECT_EQ(Image.Version(), gv87a);
    Frame.ColorMap().Add(clBlack);
    Frame.ColorMap().SetOptimized(true);
    EXPECT_EQ(Frame.Version(), gv89a);
    Frame.ColorMap().Add(clWhite);
    EXPECT_EQ(Frame.Version(), gv87a);
    TGIFSubImage& Second = NewFrame(1, 1);
    AddExtension<TGIFCommentExtension>(Second);
    EXPECT_EQ(Second.Version(), gv89a);
    EXPECT_EQ(Image.Version(), gv89a);
}

TEST_F(GIFImageTest, LoopingExtensionDefaults)
{
    TGIFSubImage& Frame = NewFrame(1, 1);
    TGIFAppExtNSLoop Loop(&Frame);
    EXPECT_EQ(std::string(Loop.Application().Identifier, 8) + std::string(Loop.Application().Authentication, 3), "NETSCAPE2.0");
    EXPECT_EQ(Loop.Loops(), 0);
    EXPECT_EQ(Loop.BufferSize(), 0u);
}

TEST_F(GIFImageTest, ListsOwnTheirItems)
{
    TGIFSubImage& Frame = NewFrame(1, 1);
    auto* Comment = AddExtension<TGIFCommentExtension>(Frame);
    auto* Control = AddExtension<TGIFGraphicControlExtension>(Frame);
    Control->SetTransparent(true);

    std::unique_ptr<TGIFItem> Taken = Frame.Extensions().Remove(Comment);
    EXPECT_EQ(Taken.get(), Comment);
    EXPECT_EQ(Frame.Extensions().Count(), 1);
    Frame.Extensions().Delete(0);
    EXPECT_EQ(Frame.GraphicControlExtension(), nullptr);
    EXPECT_FALSE(Frame.Transparent());
    EXPECT_THAT([&] { Frame.Extensions().Items(0); }, testing::ThrowsMessage<EListError>(testing::StrEq("List index out of bounds (0)")));

    Image.Images().Delete(0);
    EXPECT_TRUE(Image.Empty());
}

TEST_F(GIFImageTest, ClearingAFrameKeepsItsPosition)
{
    TGIFSubImage& Frame = NewFrame(3, 3);
    Frame.SetBounds(5, 6, 3, 3);
    Frame.ColorMap().Add(clBlack);
    auto* Control = AddExtension<TGIFGraphicControlExtension>(Frame);
    Control->SetTransparent(true);
    Frame.Clear();
    EXPECT_TRUE(Frame.Empty());
    EXPECT_EQ(Frame.Width(), 0);
    EXPECT_EQ(Frame.Height(), 0);
    EXPECT_EQ(Frame.Left(), 5);
    EXPECT_EQ(Frame.Top(), 6);
    EXPECT_EQ(Frame.ColorMap().Count(), 0);
    EXPECT_EQ(Frame.Extensions().Count(), 0);
    EXPECT_FALSE(Frame.Transparent());
    EXPECT_EQ(Frame.GraphicControlExtension(), nullptr);
}

TEST_F(GIFImageTest, AddRejectsWhatIsNotAPicture)
{
    TGIFLocalColorMap NotAPicture(nullptr);
    EXPECT_THAT([&] { Image.Add(NotAPicture); },
                testing::ThrowsMessage<GIFException>(testing::StrEq("Object type not supported for operation")));
    EXPECT_TRUE(Image.Empty());
}

TEST_F(GIFImageTest, ActiveColorMapFallsBackToTheGlobalTable)
{
    TGIFSubImage& Frame = NewFrame(1, 1);
    EXPECT_EQ(&Frame.ActiveColorMap(), &Frame.ColorMap());
    Image.GlobalColorMap().Add(clBlack);
    EXPECT_EQ(&Frame.ActiveColorMap(), &Image.GlobalColorMap());
    Frame.ColorMap().Add(clWhite);
    EXPECT_EQ(&Frame.ActiveColorMap(), &Frame.ColorMap());
}

} // namespace
