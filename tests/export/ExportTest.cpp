// Exporting what a store holds, in every color mode, read back by independent decoders.
#include <gmock/gmock.h>

#include <algorithm>
#include <random>
#include <set>

#include "TestSupport.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"
#include "export/ReplayedFrames.h"
#include "recording/FrameStore.h"

namespace {

constexpr int Width = 180, Height = 120;

// Colors no two of which share a 5-5-5 bucket, and none in lime's.
std::vector<TColor> SpreadColors(int Count)
{
    std::vector<TColor> Colors;
    for (int Index = 0; static_cast<int>(Colors.size()) < Count; ++Index)
        Colors.push_back(RGB(16 + 40 * (Index % 6), 12 + 40 * ((Index / 6) % 6), 20 + 40 * (Index / 36)));
    return Colors;
}

// A grab of blocks in the given colors; another Seed shifts every block's color.
std::unique_ptr<TBitmap> Blocks(const std::vector<TColor>& Colors, int Seed)
{
    auto Grab = std::make_unique<TBitmap>(Width, Height, pfDevice);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Grab->SetPixel(X, Y, Colors[static_cast<std::size_t>((X / 23) * 7 + (Y / 17) * 3 + Seed) % Colors.size()]);
    return Grab;
}

// The RGB bytes a composing decoder gives for a grab.
std::vector<std::uint8_t> RGBOf(const TBitmap& Grab)
{
    std::vector<std::uint8_t> Bytes;
    for (int Y = 0; Y < Grab.Height(); ++Y)
        for (int X = 0; X < Grab.Width(); ++X) {
            const TColor Color = Grab.Pixel(X, Y);
            Bytes.insert(Bytes.end(), {GetRValue(Color), GetGValue(Color), GetBValue(Color)});
        }
    return Bytes;
}

class ExportTest : public testing::Test {
protected:
    // Grabs each picture Times[i] times, as recording does.
    void Record(const std::vector<const TBitmap*>& Pictures, const std::vector<int>& Times = {})
    {
        for (std::size_t Index = 0; Index < Pictures.size(); ++Index)
            for (int Grab = 0; Grab < (Times.empty() ? 1 : Times[Index]); ++Grab)
                Store.Add(*Pictures[Index]);
    }
    // Exports the held frames in Mode; the file, or an empty path when nothing was written.
    std::filesystem::path Save(const std::string& Name, TColorReduction Mode = rmQuantize, const TExportCallbacks& Callbacks = {})
    {
        THeldFrames Frames(Store);
        const auto Gif = Folder / Name;
        TGIFExport Export(Mode, Gif.string());
        return ExportFrames(Frames, Export, Callbacks) ? Gif : std::filesystem::path();
    }

    TTempDir Folder;
    TFrameStore Store{Folder / "recording"};
};

struct ModeCase {
    const char* Name;
    TColorReduction Mode;
};
const ModeCase kModes[] = {
    {"quantize", rmQuantize}, {"256", rmWindows256}, {"20", rmWindows20}, {"gray", rmGrayScale}, {"mono", rmMonochrome},
};

class ExportModeTest : public ExportTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ExportModeTest, KeepsTheStoredDelaysAndLoops)
{
    const auto Colors = SpreadColors(50);
    const auto A = Blocks(Colors, 3), B = Blocks(Colors, 4);
    Record({A.get(), B.get(), A.get()}, {2, 3, 1});
    const auto Gif = Save("mode.gif", GetParam().Mode);
    ASSERT_FALSE(Gif.empty());
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Gif));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    EXPECT_THAT(DecodedDelays(Decoded), testing::ElementsAre(20, 30, 10));
    EXPECT_EQ(Decoded.LoopCount, 0);
    EXPECT_EQ(Decoded.ScreenWidth, Width);
    EXPECT_EQ(RunCommand({"gifsicle", "--info", Gif.string()}).Errors, "");
}

TEST_P(ExportModeTest, AStoreWithNoFrameLeftWritesNothing)
{
    const auto A = Blocks(SpreadColors(20), 0);
    Record({A.get()});
    Store.Delete(1);  // every frame deleted in the editor
    EXPECT_TRUE(Save("none.gif", GetParam().Mode).empty());
    EXPECT_FALSE(std::filesystem::exists(Folder / "none.gif"));
}

INSTANTIATE_TEST_SUITE_P(Modes, ExportModeTest, testing::ValuesIn(kModes), [](const auto& Info) {
    std::string Name = Info.param.Name;
    return std::isdigit(static_cast<unsigned char>(Name[0])) ? "colors" + Name : Name;
});

TEST_F(ExportTest, GrayModeUsesTheExactWeights)
{
    TBitmap Stripes(Width, Height, pfDevice);
    const TColor Pure[] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255), RGB(0, 0, 0)};
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Stripes.SetPixel(X, Y, Pure[(X / 40) % 5]);
    Record({&Stripes});
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Save("gray.gif", rmGrayScale)));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    ASSERT_EQ(Decoded.Frames.size(), 1u);
    const TDecodedFrame& Frame = Decoded.Frames[0];
    const int Expected[] = {33, 173, 40, 246, 0};
    for (int Column = 0; Column < Frame.Width; Column += 7) {
        const int Index = Frame.Indices[static_cast<std::size_t>(Column)];
        const int Which = ((Frame.Left + Column) / 40) % 5;
        EXPECT_EQ(Frame.Colors[static_cast<std::size_t>(3 * Index)], Expected[Which]) << Column;
        EXPECT_EQ(Frame.Colors[static_cast<std::size_t>(3 * Index + 1)], Expected[Which]);
    }
}

TEST_F(ExportTest, MonochromeHoldsOnlyBlackAndWhite)
{
    const auto A = Blocks(SpreadColors(30), 1), B = Blocks(SpreadColors(30), 2);
    Record({A.get(), B.get()});
    int ComposedWidth = 0, ComposedHeight = 0;
    const auto Composed = ComposeWithImageMagick(Save("mono.gif", rmMonochrome), ComposedWidth, ComposedHeight);
    ASSERT_EQ(Composed.size(), 2u);
    for (const auto& Picture : Composed)
        for (std::uint8_t Byte : Picture)
            ASSERT_TRUE(Byte == 0 || Byte == 255);
}

TEST_F(ExportTest, QuantizedFramesComposeToExactlyTheGrabsAndASingleFrameIsAStillPicture)
{
    const auto Colors = SpreadColors(200);
    const auto First = Blocks(Colors, 0), Third = Blocks(Colors, 5);
    auto Second = Blocks(Colors, 0);  // differs from the first only in a small area
    for (int Y = 40; Y < 70; ++Y)
        for (int X = 30; X < 90; ++X)
            Second->SetPixel(X, Y, Colors[17]);
    Record({First.get(), Second.get(), Third.get()}, {3, 1, 2});
    int ComposedWidth = 0, ComposedHeight = 0;
    const auto Composed = ComposeWithImageMagick(Save("clip.gif"), ComposedWidth, ComposedHeight);
    ASSERT_EQ(Composed.size(), 3u);
    EXPECT_TRUE(Composed[0] == RGBOf(*First));
    EXPECT_TRUE(Composed[1] == RGBOf(*Second));
    EXPECT_TRUE(Composed[2] == RGBOf(*Third));

    Store.Clear();
    Record({First.get()});
    const TDecodedGIF Single = DecodeWithGiflib(ReadFileBytes(Save("one.gif")));
    ASSERT_TRUE(Single.Ok);
    ASSERT_EQ(Single.Frames.size(), 1u);
    EXPECT_EQ(Single.Frames[0].Delay, -1);  // a still picture: its control extension, which changes nothing, goes
    EXPECT_EQ(Single.LoopCount, 0);
}

TEST_F(ExportTest, FramesDeletedInTheEditorAreLeftOut)
{
    const auto Colors = SpreadColors(40);
    const auto A = Blocks(Colors, 0), B = Blocks(Colors, 1), C = Blocks(Colors, 2);
    Record({A.get(), B.get(), C.get()});
    Store.Delete(2);
    int ComposedWidth = 0, ComposedHeight = 0;
    const auto Composed = ComposeWithImageMagick(Save("gap.gif"), ComposedWidth, ComposedHeight);
    ASSERT_EQ(Composed.size(), 2u);
    EXPECT_TRUE(Composed[1] == RGBOf(*C));
}

TEST_F(ExportTest, AFullyChangedQuantizedFrameSkipsTheFinalOptimization)
{
    // Two pictures with no pixel in common: the second frame finds no lime and stays opaque.
    const auto Colors = SpreadColors(60);
    const std::vector<TColor> FirstHalf(Colors.begin(), Colors.begin() + 30), SecondHalf(Colors.begin() + 30, Colors.end());
    const auto A = Blocks(FirstHalf, 0), B = Blocks(SecondHalf, 0);
    Record({A.get(), B.get()});
    const TDecodedGIF Skipped = DecodeWithGiflib(ReadFileBytes(Save("opaque.gif")));
    ASSERT_EQ(Skipped.Frames.size(), 2u);
    EXPECT_EQ(Skipped.Frames[1].TransparentIndex, -1);

    Store.Clear();
    auto Similar = Blocks(FirstHalf, 0);
    Similar->SetPixel(50, 50, Colors[40]);
    Record({A.get(), Similar.get()});
    const TDecodedGIF Optimized = DecodeWithGiflib(ReadFileBytes(Save("optimized.gif")));
    ASSERT_EQ(Optimized.Frames.size(), 2u);
    EXPECT_EQ(Optimized.Frames[1].Width, 1);  // cropped to the one changed pixel
}

TEST_F(ExportTest, AnUnchangedFrameGivesItsTimeToTheFrameBefore)
{
    // After a deletion two neighbours can be equal: the later one has nothing to show.
    const auto Colors = SpreadColors(40);
    const auto A = Blocks(Colors, 0), B = Blocks(Colors, 1);
    Record({A.get(), B.get(), A.get()}, {2, 1, 3});
    Store.Delete(2);
    const auto Gif = Save("equal.gif");
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Gif));
    ASSERT_TRUE(Decoded.Ok);
    ASSERT_EQ(Decoded.Frames.size(), 1u);
    EXPECT_EQ(RunCommand({"gifsicle", "--info", Gif.string()}).Errors, "");
}

TEST_F(ExportTest, ProgressCountsTheHeldFramesAndACancelWritesNothing)
{
    const auto Colors = SpreadColors(40);
    const auto A = Blocks(Colors, 0), B = Blocks(Colors, 1), C = Blocks(Colors, 2);
    Record({A.get(), B.get(), C.get(), A.get()});
    Store.Delete(3);
    std::vector<std::pair<int, int>> Reported;
    TExportCallbacks Callbacks;
    Callbacks.FrameDone = [&Reported](const TExportProgress& Progress) { Reported.emplace_back(Progress.Done, Progress.Total); };
    ASSERT_FALSE(Save("counted.gif", rmQuantize, Callbacks).empty());
    EXPECT_THAT(Reported, testing::ElementsAre(std::pair{1, 3}, std::pair{2, 3}, std::pair{3, 3}));

    Callbacks.CancelRequested = [&Reported] { return Reported.size() == 4; };
    EXPECT_THROW(Save("cancelled.gif", rmQuantize, Callbacks), EExportCancelled);
    EXPECT_EQ(Reported.size(), 4u);  // stopped before the second frame
    EXPECT_FALSE(std::filesystem::exists(Folder / "cancelled.gif"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), std::filesystem::directory_iterator()), 2)
        << "a temporary file was left beside the recording and counted.gif";
}

TEST_F(ExportTest, TheFileGrowsWhileFramesAreStillComing)
{
    const auto Colors = SpreadColors(40);
    std::vector<std::unique_ptr<TBitmap>> Grabs;
    for (int Seed = 0; Seed < 12; ++Seed)
        Grabs.push_back(Blocks(Colors, Seed));
    for (const auto& Grab : Grabs)
        Store.Add(*Grab);
    std::uintmax_t WrittenAtFrame8 = 0;
    std::int64_t BytesAtFrame8 = 0;
    TExportCallbacks Callbacks;
    Callbacks.FrameDone = [&](const TExportProgress& Progress) {
        if (Progress.Done != 8)
            return;
        BytesAtFrame8 = Progress.Bytes;
        for (const auto& Entry : std::filesystem::directory_iterator(Folder.Path()))
            if (Entry.path().filename().string().starts_with(".grown.gif"))
                WrittenAtFrame8 = Entry.file_size();
    };
    const auto Gif = Save("grown.gif", rmWindows20, Callbacks);
    ASSERT_FALSE(Gif.empty());
    // A frame waits for the next kept one to be known, and then at most two frames wait for the
    // one being encoded: of twelve frames of about the same size, three or more are in the file
    // after eight, and the bytes told are there.
    EXPECT_GT(WrittenAtFrame8, std::filesystem::file_size(Gif) / 5);
    EXPECT_GT(BytesAtFrame8, 0);
    EXPECT_LE(static_cast<std::uintmax_t>(BytesAtFrame8), WrittenAtFrame8);
}

// The survey counts a color for as long as it is shown, though it counts only the pixels that
// change of a frame that changes little: as if every frame were counted whole, its delay times
// (at least once). Frames of few colors, and of more than are counted one by one; frames that
// change little and much, and one of another size, among them.
TEST(ExportSurveyTest, CountsEachColorAsLongAsItIsShown)
{
    std::mt19937 Random(11);
    for (const unsigned Colors : {12u, 30000u}) {
        SCOPED_TRACE(std::to_string(Colors) + " colors");
        TTempDir Folder;
        TGIFExport Export(*ColorModeNamed("best"), (Folder / "survey.gif").string());
        TColorHistogram Whole;
        auto Frame = std::make_shared<TBitmap>(300, 220, pfDevice);  // large enough to be surveyed on two threads
        for (int Index = 0; Index < 12; ++Index) {
            auto Next = std::make_shared<TBitmap>(Index == 7 ? 280 : 300, 220, pfDevice);
            // Runs of 20 pixels change, or keep what the frame before shows.
            for (int Y = 0; Y < Next->Height(); ++Y)
                for (int X = 0; X < Next->Width(); X += 20) {
                    const bool Changes = Index == 0 || Next->Width() != Frame->Width() || Random() % 5 < (Index % 5 == 2 ? 4u : 1u);
                    auto* Run = reinterpret_cast<std::uint32_t*>(Next->Scanline(Y)) + X;
                    const auto* Before = reinterpret_cast<const std::uint32_t*>(Frame->Scanline(Y)) + X;
                    for (int Step = 0; Step < 20; ++Step)
                        Run[Step] = Changes ? Random() % Colors * 2654435761u & 0xFFFFFF : Before[Step];
                }
            const std::int32_t Delay = Index % 4 == 3 ? 0 : 10 + Index;
            Whole.Add(*Next, static_cast<std::uint64_t>(std::max(Delay, 1)));
            Export.Survey(Next, Delay);
            Frame = Next;
        }
        const TColorHistogram& Shown = Export.Surveyed()->Shown;
        EXPECT_EQ(Shown.Exact(), Whole.Exact());
        EXPECT_EQ(Shown.TotalWeight(), Whole.TotalWeight());
        const auto Counted = Shown.Colors(), Expected = Whole.Colors();
        ASSERT_EQ(Counted.size(), Expected.size());
        for (std::size_t Index = 0; Index < Counted.size(); ++Index) {
            ASSERT_EQ(Counted[Index].Color, Expected[Index].Color) << Index;
            ASSERT_EQ(Counted[Index].Weight, Expected[Index].Weight) << Index;
        }
    }
}

// A sequence that counts the frames it hands out.
class TCountedFrames final : public TFrameSequence {
public:
    explicit TCountedFrames(std::vector<TTimedFrame> Frames) : FFrames(std::move(Frames)) {}
    int Total() const override { return FFrames.Total(); }
    std::optional<TTimedFrame> Next() override
    {
        std::optional<TTimedFrame> Frame = FFrames.Next();
        Read += Frame ? 1 : 0;
        return Frame;
    }
    void Rewind() override { FFrames.Rewind(); }
    int Read = 0;

private:
    TListedFrames FFrames;
};

// Frames read whole once come back from the scratch file, pixel for pixel, with their delays and
// formats, without being read again; a pass stopped before the end reads them again.
TEST(ReplayedFramesTest, ReplaysWhatWasReadOnceAndReadsAgainWhatWasNot)
{
    std::vector<TTimedFrame> Frames;
    for (const TPixelFormat Format : {pfDevice, pf24bit, pfDevice, pf8bit}) {
        auto Frame = std::make_shared<TBitmap>(37 + static_cast<int>(Frames.size()), 21, Format);
        if (Format == pf8bit)
            Frame->SetPalette({{10, 20, 30, 0}, {200, 100, 50, 0}});
        for (int Y = 0; Y < Frame->Height(); ++Y)
            for (int X = 0; X < Frame->Width(); ++X)
                Frame->SetPixel(X, Y, Format == pf8bit ? ((X + Y) % 3 == 0 ? RGB(10, 20, 30) : RGB(200, 100, 50))
                                                       : RGB(X * 7, Y * 11, static_cast<int>(Frames.size()) * 60));
        Frames.push_back({Frame, 10 * static_cast<std::int32_t>(Frames.size()) + 3});
    }
    TCountedFrames Source(Frames);
    TTempDir Folder;
    TReplayedFrames Replayed(Source, Folder.Path());
    EXPECT_EQ(Replayed.Total(), 4);

    // Stopped after two: read again from the start.
    ASSERT_TRUE(Replayed.Next());
    ASSERT_TRUE(Replayed.Skip());
    Replayed.Rewind();
    for (int Pass = 0; Pass < 3; ++Pass) {
        SCOPED_TRACE("pass " + std::to_string(Pass));
        for (const TTimedFrame& Expected : Frames) {
            if (Pass == 2 && Expected.Delay == 13) {
                ASSERT_TRUE(Replayed.Skip());
                continue;
            }
            const std::optional<TTimedFrame> Frame = Replayed.Next();
            ASSERT_TRUE(Frame);
            EXPECT_EQ(Frame->Delay, Expected.Delay);
            EXPECT_EQ(Frame->Frame->PixelFormat(), Expected.Frame->PixelFormat());
            EXPECT_TRUE(SameImage(*Frame->Frame, *Expected.Frame));
        }
        EXPECT_FALSE(Replayed.Next());
        EXPECT_FALSE(Replayed.Skip());
        Replayed.Rewind();
    }
    EXPECT_EQ(Source.Read, 2 + 4);
}

// The size and the time still to come are those of the frames done, on average.
TEST(ExportProgressTest, EstimatesFromTheFramesDone)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const struct {
        int Done, Total;
        std::int64_t Bytes;
        milliseconds Elapsed;
        std::optional<std::int64_t> Size;
        std::optional<seconds> Left;
    } Cases[] = {
        {0, 10, 0, milliseconds(0), std::nullopt, std::nullopt},         // nothing to go by yet
        {1, 10, 1000, milliseconds(500), 10000, seconds(5)},             // 4.5 s left, told as 5
        {5, 10, 5000, milliseconds(10000), 10000, seconds(10)},
        {10, 10, 12345, milliseconds(3000), 12345, seconds(0)},          // done: the size as it is
        {12, 10, 1200, milliseconds(1200), 1200, seconds(0)},            // more than the total said
        {1, 2000000, std::int64_t{3} << 40, milliseconds(1), (std::int64_t{3} << 40) * 2000000, seconds(2000)},
    };
    for (const auto& Case : Cases) {
        const TExportProgress Progress = EstimateProgress(Case.Done, Case.Total, Case.Bytes, Case.Elapsed);
        EXPECT_EQ(Progress.Done, Case.Done);
        EXPECT_EQ(Progress.Total, std::max(Case.Done, Case.Total));
        EXPECT_EQ(Progress.EstimatedBytes, Case.Size) << Case.Done << " of " << Case.Total;
        EXPECT_EQ(Progress.TimeLeft, Case.Left) << Case.Done << " of " << Case.Total;
    }
}

} // namespace
