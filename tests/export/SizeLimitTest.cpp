// Exports made to fit a size: the frame rate lowered by sampling, the settings searched, and the
// file that comes out against the limit, read back by an independent decoder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <numeric>

#include <QImage>

#include "TestSupport.h"
#include "core/BitmapScale.h"
#include "export/SizeLimit.h"
#include "export/gif/GIFSizeLimit.h"

namespace {

// ---- fewer frames -----------------------------------------------------------------------------

struct FewerCase {
    const char* Name;
    std::vector<std::int32_t> Delays;
    double Interval;
    std::vector<int> Kept;  // the frames kept, by their place in Delays
};
const FewerCase kFewerCases[] = {
    {"EveryOtherGrab", {10, 10, 10, 10, 10, 10}, 20, {0, 2, 4, 5}},
    // Samples at 0, 15, 30, 45: the frames on screen then, and the last.
    {"AShareSpreadEvenly", {10, 10, 10, 10, 10}, 15, {0, 1, 3, 4}},
    // A frame the screen stood still on outlasts the interval: it stays (samples at 0, 40, ..., 320).
    {"AStillScreenStays", {10, 300, 10, 10, 10, 10}, 40, {0, 1, 3, 5}},
    {"EveryFrameAtTheGrabRate", {10, 10, 10}, 10, {0, 1, 2}},
    {"OneFrame", {50}, 100, {0}},
};

class FewerFramesTest : public testing::TestWithParam<FewerCase> {};

// The frames kept, each shown until the next kept one: the whole time is kept, and so is the end.
TEST_P(FewerFramesTest, KeepsTheFramesOnScreenAtEachSampleAndTheWholeTime)
{
    const FewerCase& Case = GetParam();
    std::vector<TTimedFrame> Frames;
    for (std::size_t Index = 0; Index < Case.Delays.size(); ++Index) {
        auto Frame = std::make_shared<TBitmap>(1, 1, pf24bit);
        Frame->Scanline(0)[0] = static_cast<std::uint8_t>(Index);  // which frame it is
        Frames.push_back({std::move(Frame), Case.Delays[Index]});
    }
    TListedFrames Listed(Frames);
    TFewerFrames Fewer(Listed, Case.Interval);
    for (int Pass = 0; Pass < 2; ++Pass) {  // and again after a rewind
        std::vector<int> Kept;
        std::vector<std::int32_t> Delays;
        while (const std::optional<TTimedFrame> Frame = Fewer.Next()) {
            Kept.push_back(Frame->Frame->Scanline(0)[0]);
            Delays.push_back(Frame->Delay);
        }
        EXPECT_EQ(Kept, Case.Kept);
        for (std::size_t Index = 0; Index < Kept.size(); ++Index) {
            const auto Until = Index + 1 < Kept.size() ? Case.Delays.begin() + Kept[Index + 1] : Case.Delays.end();
            EXPECT_EQ(Delays[Index], std::accumulate(Case.Delays.begin() + Kept[Index], Until, 0)) << "frame " << Kept[Index];
        }
        Fewer.Rewind();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FewerFramesTest, testing::ValuesIn(kFewerCases), [](const auto& Info) { return std::string(Info.param.Name); });

// ---- the settings and the sizes users write -----------------------------------------------------

// Each level gives up at least what the one below does, in every respect; level 0 nothing.
TEST(SizeSettingTest, EachLevelGivesUpNoLessThanTheOneBelow)
{
    for (const char* Name : {"best", "quantize", "mono"}) {
        SCOPED_TRACE(Name);
        const TColorMode& Mode = *ColorModeNamed(Name);
        EXPECT_EQ(SizeSettingAt(Mode, 0), TSizeSetting());
        TSizeSetting Before = SizeSettingAt(Mode, 0);
        for (double Level = 0.01; Level <= HighestSizeLevel(Mode); Level += 0.01) {
            const TSizeSetting Now = SizeSettingAt(Mode, Level);
            ASSERT_LE(Now.Lossiness.DitherShare, Before.Lossiness.DitherShare) << Level;
            ASSERT_GE(Now.Lossiness.ColorError, Before.Lossiness.ColorError) << Level;
            ASSERT_LE(Now.Lossiness.Colors, Before.Lossiness.Colors) << Level;
            ASSERT_GE(Now.FrameInterval, Before.FrameInterval) << Level;
            ASSERT_LE(Now.Scale, Before.Scale) << Level;
            Before = Now;
        }
        const TSizeSetting Top = SizeSettingAt(Mode, HighestSizeLevel(Mode));
        EXPECT_EQ(Top.Lossiness.ColorError, 48);
        // Dithering (of a palette for the whole recording only) goes first, before any color moves.
        EXPECT_EQ(SizeSettingAt(Mode, 1).Lossiness.DitherShare, Mode.PaletteForTheWhole ? 0 : TLossiness{}.DitherShare);
        EXPECT_EQ(SizeSettingAt(Mode, 1).Lossiness.ColorError, Mode.PaletteForTheWhole ? 0 : 48);
        EXPECT_EQ(Top.FrameInterval, 200);
        EXPECT_DOUBLE_EQ(Top.Scale, 0.5);
        // The picture shrinks only once everything else is given up.
        EXPECT_EQ(SizeSettingAt(Mode, HighestSizeLevel(Mode) - 1).Scale, 1);
        // Only a palette of the whole recording has colors to give up.
        EXPECT_EQ(Top.Lossiness.Colors, Mode.PaletteForTheWhole ? 4 : 255);
    }
}

TEST(ByteSizeTest, ReadsBytesThousandsAndMillions)
{
    const std::pair<const char*, std::optional<std::int64_t>> Cases[] = {
        {"1000", 1000}, {"500K", 500'000}, {"500k", 500'000}, {"2.5M", 2'500'000}, {"10M", 10'000'000}, {"0.5K", 500},
        {"", std::nullopt}, {"K", std::nullopt}, {"0", std::nullopt}, {"-5M", std::nullopt}, {"5 M", std::nullopt},
        {"5MB", std::nullopt}, {"5G", std::nullopt}, {"nan", std::nullopt}, {"1e30", std::nullopt}, {"0.0001", std::nullopt},
    };
    for (const auto& [Text, Bytes] : Cases)
        EXPECT_EQ(ParseByteSize(Text), Bytes) << "'" << Text << "'";
}

// ---- exports within a size --------------------------------------------------------------------

std::shared_ptr<const TBitmap> LoadGrab(const std::filesystem::path& File)
{
    const QImage Image = QImage(QString::fromStdString(File.string())).convertToFormat(QImage::Format_RGB32);
    auto Grab = std::make_shared<TBitmap>(Image.width(), Image.height(), pfDevice);
    for (int Y = 0; Y < Image.height(); ++Y)
        std::memcpy(Grab->Scanline(Y), Image.constScanLine(Y), static_cast<std::size_t>(Image.width()) * 4);
    return Grab;
}

// The terminal recording at half its size (each export is made again and again: a quarter of
// the pixels keeps the tests quick, under the sanitizers too), a grab each tenth of a second.
const std::vector<TTimedFrame>& TerminalGrabs()
{
    static const std::vector<TTimedFrame> Grabs = [] {
        std::vector<std::filesystem::path> Files;
        for (const auto& Entry : std::filesystem::directory_iterator(std::filesystem::path(MORVAK_TEST_DATA_DIR) / "terminal"))
            Files.push_back(Entry.path());
        std::sort(Files.begin(), Files.end());
        std::vector<TTimedFrame> Loaded;
        for (const auto& File : Files)
            Loaded.push_back({ScaledByArea(*LoadGrab(File), 0.5), 10});
        return Loaded;
    }();
    return Grabs;
}

// A still screen: the terminal's first grab, then its last, most of the file the first frame.
const std::vector<TTimedFrame>& StillGrabs()
{
    static const std::vector<TTimedFrame> Grabs = {TerminalGrabs().front(), TerminalGrabs().back()};
    return Grabs;
}

// The GIF of the grabs without a limit, written to Gif.
std::int64_t UnlimitedSize(const TColorMode& Mode, const std::vector<TTimedFrame>& Grabs, const std::filesystem::path& Gif)
{
    TListedFrames Frames(Grabs);
    TGIFExport Export(Mode, Gif.string());
    EXPECT_TRUE(ExportFrames(Frames, Export));
    return static_cast<std::int64_t>(std::filesystem::file_size(Gif));
}

struct LimitCase {
    const char* Name;
    const char* Mode;
    double OfUnlimited;  // the limit, as a share of the size without one
    // The still screen instead of the terminal recording: only a smaller picture fits.
    bool Still = false;
};
const LimitCase kLimitCases[] = {
    {"BestAsItIs", "best", 1.0},   {"BestThreeQuarters", "best", 0.75}, {"BestHalf", "best", 0.5},
    {"BestQuarter", "best", 0.25}, {"QuantizeHalf", "quantize", 0.5},  {"Windows256Quarter", "256", 0.25},
    {"BestStillQuarter", "best", 0.25, true},
};

class SizeLimitTest : public testing::TestWithParam<LimitCase> {};

// The file is at most the limit and less than a tenth below it, whole (giflib reads every frame)
// and as long as the recording.
TEST_P(SizeLimitTest, LandsWithinATenthBelowTheLimit)
{
    const LimitCase& Case = GetParam();
    const TColorMode& Mode = *ColorModeNamed(Case.Mode);
    TTempDir Folder;
    const std::vector<TTimedFrame>& Grabs = Case.Still ? StillGrabs() : TerminalGrabs();
    const std::int64_t Unlimited = UnlimitedSize(Mode, Grabs, Folder / "unlimited.gif");
    const auto Limit = static_cast<std::int64_t>(static_cast<double>(Unlimited) * Case.OfUnlimited);
    TListedFrames Frames(Grabs);
    int Attempts = 0;
    TExportCallbacks Callbacks;
    Callbacks.FrameDone = [&Attempts](const TExportProgress& Progress) { Attempts = std::max(Attempts, Progress.Attempt); };
    TGIFSizeLadder Ladder(Mode);
    const TSizedExport Sized = ExportWithinSize(Frames, Ladder, (Folder / "sized.gif").string(), Limit, Folder.Path(), Callbacks);

    ASSERT_TRUE(Sized.Written);
    const std::vector<std::uint8_t> Bytes = ReadFileBytes(Folder / "sized.gif");
    EXPECT_EQ(static_cast<std::int64_t>(Bytes.size()), Sized.Bytes);
    EXPECT_LE(Sized.Bytes, Limit);
    EXPECT_GE(Sized.Bytes * 10, Limit * 9) << "more than a tenth below the limit of " << Limit << " after " << Sized.Attempts << " attempts";
    EXPECT_EQ(Attempts, Sized.Attempts);
    if (Case.OfUnlimited == 1.0) {
        EXPECT_EQ(Sized.Attempts, 1);
        EXPECT_EQ(Bytes, ReadFileBytes(Folder / "unlimited.gif"));
    }
    const TDecodedGIF Decoded = DecodeWithGiflib(Bytes);
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    const std::vector<int> Delays = DecodedDelays(Decoded);
    EXPECT_EQ(std::accumulate(Delays.begin(), Delays.end(), 0), 10 * static_cast<int>(Grabs.size()));
    // A smaller picture where it was shrunk, and only then.
    const double Scale = Ladder.FramesAt(Sized.Level).Scale;
    EXPECT_EQ(Decoded.ScreenWidth, static_cast<int>(std::lround(Grabs.front().Frame->Width() * Scale)));
    EXPECT_EQ(Scale < 1, Case.Still);
    // Only the export's own scratch files were made, and they are gone.
    std::vector<std::string> Left;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder.Path()))
        Left.push_back(Entry.path().filename().string());
    std::sort(Left.begin(), Left.end());
    EXPECT_EQ(Left, (std::vector<std::string>{"sized.gif", "unlimited.gif"}));
}

INSTANTIATE_TEST_SUITE_P(Limits, SizeLimitTest, testing::ValuesIn(kLimitCases), [](const auto& Info) { return std::string(Info.param.Name); });

// A limit below the smallest GIF the recording makes is an error that names that size; the old
// file stays as it was. A cancel leaves it too.
TEST(SizeLimitErrorTest, ATooSmallLimitOrACancelLeavesTheOldFile)
{
    TTempDir Folder;
    const std::filesystem::path Gif = Folder / "clip.gif";
    WriteFileBytes(Gif, {1, 2, 3});
    TListedFrames Frames(TerminalGrabs());
    TGIFSizeLadder Ladder(*ColorModeNamed("best"));
    try {
        ExportWithinSize(Frames, Ladder, Gif.string(), 2000, Folder.Path());
        FAIL() << "a GIF of 2000 bytes was made";
    } catch (const ESizeLimitTooSmall& Error) {
        EXPECT_EQ(Error.Limit, 2000);
        EXPECT_GT(Error.Smallest, 2000);
        EXPECT_NE(std::string(Error.what()).find(std::to_string(Error.Smallest)), std::string::npos) << Error.what();
    }
    EXPECT_EQ(ReadFileBytes(Gif), (std::vector<std::uint8_t>{1, 2, 3}));

    Frames.Rewind();
    int Calls = 0;
    TExportCallbacks Callbacks;
    Callbacks.CancelRequested = [&Calls] { return ++Calls > 40; };  // in the second attempt
    EXPECT_THROW(ExportWithinSize(Frames, Ladder, Gif.string(), 100'000, Folder.Path(), Callbacks), EExportCancelled);
    EXPECT_EQ(ReadFileBytes(Gif), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), std::filesystem::directory_iterator()), 1);
}

// ---- the size guessed before the save -------------------------------------------------------

struct EstimateCase {
    const char* Name;
    const char* Mode;
    std::int64_t FramesSampled;  // the budget, in grabs' pixels; enough for every grab: the estimate is exact
    double Within;               // of the real size, either way
};
const EstimateCase kEstimateCases[] = {
    {"BestEveryFrame", "best", 25, 0},
    {"BestFourSamples", "best", 12, 0.25},
    {"QuantizeTwoSamples", "quantize", 6, 0.25},
    {"GrayOneSample", "gray", 3, 0.25},
};

class SizeEstimateTest : public testing::TestWithParam<EstimateCase> {};

// The guess from the first frames comes near the size of the whole GIF, leaves no file behind and
// leaves the frames to be read from the start.
TEST_P(SizeEstimateTest, ComesNearTheSizeTheSaveHas)
{
    const EstimateCase& Case = GetParam();
    TTempDir Folder;
    const std::int64_t Unlimited = UnlimitedSize(*ColorModeNamed(Case.Mode), TerminalGrabs(), Folder / "unlimited.gif");
    TListedFrames Frames(TerminalGrabs());
    const TBitmap& First = *TerminalGrabs().front().Frame;
    const std::int64_t Pixels = static_cast<std::int64_t>(First.Width()) * First.Height();
    const std::optional<TSizeEstimate> Estimate = EstimateSize(Frames, *ColorModeNamed(Case.Mode), Folder.Path(), Case.FramesSampled * Pixels);
    ASSERT_TRUE(Estimate);
    EXPECT_EQ(Estimate->Exact, Case.Within == 0);
    if (Case.Within == 0) {
        EXPECT_EQ(Estimate->Bytes, Unlimited);
    }
    EXPECT_NEAR(static_cast<double>(Estimate->Bytes), static_cast<double>(Unlimited), Case.Within * static_cast<double>(Unlimited));
    EXPECT_EQ(Frames.Next()->Frame, TerminalGrabs().front().Frame);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder.Path()), std::filesystem::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Samples, SizeEstimateTest, testing::ValuesIn(kEstimateCases), [](const auto& Info) { return std::string(Info.param.Name); });

// What a killed size-limited export left goes a day later; nothing else does.
TEST(SizeLimitErrorTest, AttemptFoldersAKilledExportLeftGoAfterADay)
{
    TTempDir Folder;
    const auto Made = [&Folder](const std::string& Name, std::chrono::hours Age) {
        std::filesystem::create_directory(Folder / Name);
        WriteFileBytes(Folder / Name / "attempt-1.gif", {1});
        std::filesystem::last_write_time(Folder / Name, std::filesystem::file_time_type::clock::now() - Age);
    };
    Made("morvak-size-aB3dE6", std::chrono::hours(25));    // a killed export's: goes
    Made("morvak-size-Qw12Er", std::chrono::hours(1));     // maybe under way: stays
    Made("morvak-size-backups", std::chrono::hours(48));   // not our pattern: stays
    WriteFileBytes(Folder / "morvak-size-fIlE00", {1});     // not a folder: stays
    std::filesystem::last_write_time(Folder / "morvak-size-fIlE00", std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    std::filesystem::create_directory(Folder / "elsewhere");
    std::filesystem::create_directory_symlink("elsewhere", Folder / "morvak-size-LiNk00");  // a link: stays, and so does where it leads
    WriteFileBytes(Folder / "elsewhere" / "kept", {1});
    RemoveAbandonedAttempts(Folder.Path());
    EXPECT_EQ(FolderEntries(Folder.Path()),
              (std::vector<std::string>{"elsewhere", "morvak-size-LiNk00", "morvak-size-Qw12Er", "morvak-size-backups", "morvak-size-fIlE00"}));
    EXPECT_TRUE(std::filesystem::exists(Folder / "elsewhere" / "kept"));
}

TEST(SizeEstimateOfNothingTest, IsNone)
{
    TListedFrames None({});
    EXPECT_FALSE(EstimateSize(None, *ColorModeNamed("best")));
}

} // namespace
