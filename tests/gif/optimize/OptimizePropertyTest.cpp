// Whatever the optimization does, a viewer must see the same pictures for the same time.
#include <gtest/gtest.h>

#include <random>

#include "GIFFixtures.h"

namespace {

const TColor BaseColors[] = {clWhite, clBlack, clLime, RGB(200, 30, 30), RGB(30, 30, 200), RGB(128, 128, 128)};

// A small random animation: an opaque first frame over the whole screen, then frames of random
// bounds, transparent or opaque, kept, not disposed or restored, on local or global tables.
void BuildAnimation(TGIFImage& Image, unsigned Seed)
{
    std::mt19937 Random(Seed);
    auto Pick = [&](int Limit) { return static_cast<int>(Random() % static_cast<unsigned>(Limit)); };
    const int ScreenWidth = 8 + Pick(24), ScreenHeight = 6 + Pick(20);
    const bool Global = Pick(3) == 0;
    if (Global)
        for (int Entry = 0; Entry < 5; ++Entry)
            Image.GlobalColorMap().Add(BaseColors[Pick(6)]);
    const int Frames = 2 + Pick(6);
    for (int Index = 0; Index < Frames; ++Index) {
        int Left = 0, Top = 0, Width = ScreenWidth, Height = ScreenHeight;
        if (Index > 0) {
            Width = 1 + Pick(ScreenWidth);
            Height = 1 + Pick(ScreenHeight);
            Left = Pick(ScreenWidth - Width + 1);
            Top = Pick(ScreenHeight - Height + 1);
        }
        std::vector<TColor> Table;
        if (!(Global && Pick(2) == 0))
            for (int Entry = 2 + Pick(5); Entry > 0; --Entry)
                Table.push_back(BaseColors[Pick(6)]);
        const int Colors = Table.empty() ? Image.GlobalColorMap().Count() : static_cast<int>(Table.size());
        // Flat areas with a few blocks, so that frames repeat each other often.
        std::vector<std::uint8_t> Pixels(static_cast<std::size_t>(Width * Height), static_cast<std::uint8_t>(Pick(Colors)));
        for (int Block = Pick(4); Block > 0; --Block) {
            const int X0 = Pick(Width), Y0 = Pick(Height), X1 = X0 + Pick(Width - X0) + 1, Y1 = Y0 + Pick(Height - Y0) + 1;
            const auto Value = static_cast<std::uint8_t>(Pick(Colors));
            for (int Y = Y0; Y < Y1; ++Y)
                for (int X = X0; X < X1; ++X)
                    Pixels[static_cast<std::size_t>(Y * Width + X)] = Value;
        }
        TGIFSubImage& Frame = AddFrame(Image, Left, Top, Width, Height, Pixels, static_cast<int>(Table.size()), Table);
        auto* Control = AddExtension<TGIFGraphicControlExtension>(Frame);
        Control->SetDelay(static_cast<std::uint16_t>(10 * (1 + Pick(3))));
        if (Index > 0) {
            const TDisposalMethod Disposals[] = {dmNone, dmNoDisposal, dmPrevious};
            Control->SetDisposal(Disposals[Pick(3)]);
            if (Pick(2) == 0) {
                Control->SetTransparent(true);
                Control->SetTransparentColorIndex(Pick(Colors));
            }
        }
        if (Index == 0)
            AddExtension<TGIFAppExtNSLoop>(Frame);
    }
}

// The composed pictures with how long each shows, equal neighbours joined.
std::vector<std::pair<std::vector<std::uint8_t>, int>> Timeline(const std::filesystem::path& Gif)
{
    int Width = 0, Height = 0;
    const auto Pictures = ComposeWithImageMagick(Gif, Width, Height);
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Gif));
    std::vector<std::pair<std::vector<std::uint8_t>, int>> Result;
    for (std::size_t Index = 0; Index < Pictures.size() && Index < Decoded.Frames.size(); ++Index) {
        const int Delay = std::max(0, Decoded.Frames[Index].Delay);
        if (!Result.empty() && Result.back().first == Pictures[Index])
            Result.back().second += Delay;
        else
            Result.emplace_back(Pictures[Index], Delay);
    }
    return Result;
}

TEST(OptimizePropertyTest, ViewersSeeTheSameAnimation)
{
    TTempDir Folder;
    std::size_t BytesBefore = 0, BytesAfter = 0;
    for (unsigned Seed = 1; Seed <= 60; ++Seed) {
        TGIFImage Plain, Optimized;
        BuildAnimation(Plain, Seed);
        BuildAnimation(Optimized, Seed);
        Optimized.Optimize({ooCrop, ooMerge, ooCleanup, ooColorMap}, rmQuantize, dmBurkes, 8);
        const auto PlainPath = Folder / "plain.gif", OptimizedPath = Folder / "optimized.gif";
        Plain.SaveToFile(PlainPath.string());
        Optimized.SaveToFile(OptimizedPath.string());
        BytesBefore += std::filesystem::file_size(PlainPath);
        BytesAfter += std::filesystem::file_size(OptimizedPath);

        auto Before = Timeline(PlainPath), After = Timeline(OptimizedPath);
        // A single picture is a still image: how long it shows means nothing.
        if (Before.size() == 1 && After.size() == 1)
            Before[0].second = After[0].second = 0;
        ASSERT_EQ(Before.size(), After.size()) << "seed " << Seed;
        for (std::size_t Index = 0; Index < Before.size(); ++Index) {
            EXPECT_TRUE(Before[Index].first == After[Index].first) << "seed " << Seed << " picture " << Index;
            EXPECT_EQ(Before[Index].second, After[Index].second) << "seed " << Seed << " picture " << Index;
        }
    }
    RecordProperty("BytesBefore", static_cast<int>(BytesBefore));
    RecordProperty("BytesAfter", static_cast<int>(BytesAfter));
    std::printf("optimized files: %zu bytes before, %zu after (%.1f%% smaller)\n", BytesBefore, BytesAfter,
                100.0 * (1.0 - static_cast<double>(BytesAfter) / static_cast<double>(std::max<std::size_t>(1, BytesBefore))));
}

} // namespace
