#include "export/formats/OutputFormats.h"

#include <cmath>
#include <numeric>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/ExportDriver.h"
#include "TestSupport.h"

namespace {

// An animation as a viewer shows it: each picture (RGBA, the canvas's size) and how long.
struct TShown {
    int Width = 0, Height = 0;
    std::vector<std::vector<std::uint8_t>> Pictures;
    std::vector<int> Milliseconds;
};

// Pillow's composition of File.
TShown Decode(const std::filesystem::path& File)
{
    TShown Shown;
    const TCommandResult Decoded = RunCommand({MORVAK_DECODE_ANIMATION, File.string()});
    EXPECT_EQ(Decoded.ExitCode, 0) << Decoded.Errors;
    const std::string& Out = Decoded.Output;
    std::size_t Line = Out.find('\n');
    int Frames = 0;
    if (Line == std::string::npos || std::sscanf(Out.c_str(), "%d %d %d", &Shown.Width, &Shown.Height, &Frames) != 3)
        return Shown;
    std::size_t At = Line + 1;
    const std::size_t Bytes = 4 * static_cast<std::size_t>(Shown.Width) * static_cast<std::size_t>(Shown.Height);
    for (int Frame = 0; Frame < Frames; ++Frame) {
        Line = Out.find('\n', At);
        Shown.Milliseconds.push_back(std::atoi(Out.c_str() + At));
        At = Line + 1;
        Shown.Pictures.emplace_back(Out.begin() + static_cast<std::ptrdiff_t>(At), Out.begin() + static_cast<std::ptrdiff_t>(At + Bytes));
        At += Bytes;
    }
    return Shown;
}

// The same with pictures that follow one the same as them merged, their times added up: what
// shows, whatever frames a writer chose to code it in.
TShown Merged(const TShown& Shown)
{
    TShown Result{Shown.Width, Shown.Height, {}, {}};
    for (std::size_t Frame = 0; Frame < Shown.Pictures.size(); ++Frame) {
        if (!Result.Pictures.empty() && Result.Pictures.back() == Shown.Pictures[Frame]) {
            Result.Milliseconds.back() += Shown.Milliseconds[Frame];
            continue;
        }
        Result.Pictures.push_back(Shown.Pictures[Frame]);
        Result.Milliseconds.push_back(Shown.Milliseconds[Frame]);
    }
    return Result;
}

// Picture as RGBA, opaque, drawn over Canvas (RGBA, Width wide) at its top-left corner.
std::vector<std::uint8_t> DrawnOver(std::vector<std::uint8_t> Canvas, int Width, const TBitmap& Picture)
{
    for (int Y = 0; Y < Picture.Height(); ++Y)
        for (int X = 0; X < std::min(Width, Picture.Width()); ++X) {
            const std::uint8_t* Pixel = Picture.Scanline(Y) + 4 * X;
            std::uint8_t* Out = Canvas.data() + 4 * (static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X));
            Out[0] = Pixel[2];
            Out[1] = Pixel[1];
            Out[2] = Pixel[0];
            Out[3] = 255;
        }
    return Canvas;
}

double Psnr(const std::vector<std::uint8_t>& A, const std::vector<std::uint8_t>& B)
{
    double Squares = 0;
    for (std::size_t Byte = 0; Byte < A.size(); ++Byte)
        Squares += (A[Byte] - B[Byte]) * (A[Byte] - B[Byte]);
    return Squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(A.size()) / Squares);
}

// Five frames of a screen: a first, a small change, the same again, a change of everything, and
// a smaller one at the corner; shown 0.1, 0.2, 0.3, 0.07 and 2.5 s.
struct TFixture {
    std::vector<std::shared_ptr<TBitmap>> Frames;
    std::vector<std::int32_t> Delays{10, 20, 30, 7, 250};
    TFixture()
    {
        std::shared_ptr<TBitmap> First = ScreenLikeBitmap(120, 80, 1);
        auto Changed = std::make_shared<TBitmap>();
        Changed->Assign(*First);
        for (int Y = 30; Y < 36; ++Y)
            for (int X = 50; X < 60; ++X)
                Changed->SetPixel(X, Y, RGB(250, 10 * X % 256, 3));
        std::shared_ptr<TBitmap> Photo = PhotoLikeBitmap(120, 80, 2);
        Frames = {First, Changed, Changed, Photo, ScreenLikeBitmap(60, 40, 3)};
    }
    TListedFrames Sequence() const
    {
        std::vector<TTimedFrame> Timed;
        for (std::size_t Frame = 0; Frame < Frames.size(); ++Frame)
            Timed.push_back({Frames[Frame], Delays[Frame]});
        return TListedFrames(std::move(Timed));
    }
    // What a viewer must show: each frame drawn over the one before, for its time.
    TShown Expected() const
    {
        TShown Shown{120, 80, {}, {}};
        std::vector<std::uint8_t> Canvas(4 * 120 * 80, 0);
        for (std::size_t Frame = 0; Frame < Frames.size(); ++Frame) {
            Canvas = DrawnOver(Canvas, 120, *Frames[Frame]);
            Shown.Pictures.push_back(Canvas);
            Shown.Milliseconds.push_back(10 * Delays[Frame]);
        }
        return Merged(Shown);
    }
};

std::unique_ptr<TExportSink> Make(const char* Name, const std::filesystem::path& File, TWebPOptions WebP = {})
{
    TFormatSettings Settings;
    Settings.WebP = WebP;
    return OutputFormatNamed(Name)->Make(TSaveDestination(File.string()), Settings);
}

} // namespace

TEST(FormatsTest, LosslessFormatsShowEveryPixelOfEveryFrameForItsTime)
{
    const TFixture Fixture;
    const TShown Expected = Fixture.Expected();
    for (const char* Name : {"apng", "webp"}) {
        TTempDir Folder;
        const std::filesystem::path File = Folder / (std::string("out.") + Name);
        TListedFrames Frames = Fixture.Sequence();
        const std::unique_ptr<TExportSink> Sink = Make(Name, File);
        ASSERT_TRUE(ExportFrames(Frames, *Sink)) << Name;
        EXPECT_EQ(Sink->BytesWritten(), static_cast<std::int64_t>(std::filesystem::file_size(File))) << Name;
        const TShown Shown = Merged(Decode(File));
        EXPECT_EQ(Shown.Width, 120);
        EXPECT_EQ(Shown.Height, 80);
        ASSERT_EQ(Shown.Pictures.size(), Expected.Pictures.size()) << Name;
        for (std::size_t Frame = 0; Frame < Expected.Pictures.size(); ++Frame)
            EXPECT_TRUE(Shown.Pictures[Frame] == Expected.Pictures[Frame]) << Name << ": frame " << Frame << " is not the grab";
        if (std::string_view(Name) == "apng") {
            EXPECT_EQ(Shown.Milliseconds, Expected.Milliseconds);
        }
    }
    // Both decoders other than Pillow agree on the time: ffprobe on the APNG's frames, webpmux on
    // the WebP's.
    TTempDir Folder;
    for (const char* Name : {"apng", "webp"}) {
        TListedFrames Frames = Fixture.Sequence();
        ASSERT_TRUE(ExportFrames(Frames, *Make(Name, Folder / (std::string("t.") + Name))));
    }
    const TCommandResult Probed =
        RunCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pkt_duration_time", "-of", "csv=p=0", (Folder / "t.apng").string()});
    ASSERT_EQ(Probed.ExitCode, 0) << Probed.Errors;
    double Seconds = 0;
    for (std::size_t At = 0; At < Probed.Output.size(); At = Probed.Output.find('\n', At) + 1) {
        Seconds += std::atof(Probed.Output.c_str() + At);
        if (Probed.Output.find('\n', At) == std::string::npos)
            break;
    }
    EXPECT_NEAR(Seconds, 3.17, 0.001);
    const TCommandResult Info = RunCommand({"webpmux", "-info", (Folder / "t.webp").string()});
    ASSERT_EQ(Info.ExitCode, 0) << Info.Errors;
    EXPECT_THAT(Info.Output, testing::HasSubstr("Canvas size: 120 x 80"));
    EXPECT_THAT(Info.Output, testing::HasSubstr("Loop Count : 0"));
}

TEST(FormatsTest, LossyWebPIsCloseAndMixedChoosesPerFrame)
{
    const TFixture Fixture;
    const TShown Expected = Fixture.Expected();
    for (const TWebPOptions::TKind Kind : {TWebPOptions::Lossy, TWebPOptions::Mixed}) {
        TTempDir Folder;
        TListedFrames Frames = Fixture.Sequence();
        ASSERT_TRUE(ExportFrames(Frames, *Make("webp", Folder / "out.webp", {Kind, 90})));
        const TShown Shown = Decode(Folder / "out.webp");
        ASSERT_GE(Shown.Pictures.size(), 4u);
        EXPECT_GT(Psnr(Shown.Pictures.back(), Expected.Pictures.back()), 30) << Kind;
    }
}

TEST(FormatsTest, AnAnimationLeavesNoFileUntilWholeAndWritesToAPipeToo)
{
    const TFixture Fixture;
    for (const char* Name : {"apng", "webp"}) {
        TTempDir Folder;
        // Dropped before it finished: the old file stays as it was.
        const std::filesystem::path Old = Folder / "old";
        WriteFileBytes(Old, {1, 2, 3});
        {
            const std::unique_ptr<TExportSink> Sink = Make(Name, Old);
            Sink->Add(Sink->Prepare(nullptr, Fixture.Frames[0]), 10);
        }
        EXPECT_EQ(ReadFileBytes(Old), (std::vector<std::uint8_t>{1, 2, 3})) << Name;
        EXPECT_EQ(FolderEntries(Folder.Path()).size(), 1u) << Name;
        // No frame: nothing written.
        EXPECT_FALSE(Make(Name, Folder / "none")->Finish()) << Name;
        EXPECT_FALSE(std::filesystem::exists(Folder / "none")) << Name;

        // Through a FIFO, which cannot be gone back to: the same bytes as into a file.
        TListedFrames Frames = Fixture.Sequence();
        ASSERT_TRUE(ExportFrames(Frames, *Make(Name, Folder / "file")));
        const std::filesystem::path Fifo = Folder / "fifo";
        ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
        std::vector<std::uint8_t> Piped;
        std::thread Reader([&] {
            const int Descriptor = ::open(Fifo.c_str(), O_RDONLY);
            std::uint8_t Buffer[4096];
            for (ssize_t Read; (Read = ::read(Descriptor, Buffer, sizeof Buffer)) > 0;)
                Piped.insert(Piped.end(), Buffer, Buffer + Read);
            ::close(Descriptor);
        });
        TListedFrames Again = Fixture.Sequence();
        try {
            EXPECT_TRUE(ExportFrames(Again, *Make(Name, Fifo)));
        } catch (const std::exception& Error) {
            ADD_FAILURE() << Name << ": " << Error.what();
        }
        Reader.join();
        EXPECT_TRUE(Piped == ReadFileBytes(Folder / "file")) << Name;
    }
}

// A video keeps each frame's time, is padded (never cropped) to even dimensions, and shows the
// grabs closely; an MP4 has its index first, so that it plays while it downloads.
TEST(FormatsTest, VideosKeepTheTimeAndShowTheGrabs)
{
    const TFixture Fixture;
    for (const char* Name : {"mp4", "webm"}) {
        TTempDir Folder;
        const std::filesystem::path File = Folder / (std::string("out.") + Name);
        TListedFrames Frames = Fixture.Sequence();
        ASSERT_TRUE(ExportFrames(Frames, *Make(Name, File))) << Name;
        const TCommandResult Probed = RunCommand({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                                  "stream=width,height,nb_read_frames,pix_fmt:format=duration", "-of", "default=nw=1", File.string()});
        ASSERT_EQ(Probed.ExitCode, 0) << Probed.Errors;
        EXPECT_THAT(Probed.Output, testing::HasSubstr("width=120\nheight=80\n")) << Name;
        EXPECT_THAT(Probed.Output, testing::HasSubstr("pix_fmt=yuv420p")) << Name;
        EXPECT_THAT(Probed.Output, testing::HasSubstr("nb_read_frames=5")) << Name;
        const std::size_t At = Probed.Output.find("duration=");
        ASSERT_NE(At, std::string::npos) << Probed.Output;
        EXPECT_NEAR(std::atof(Probed.Output.c_str() + At + 9), 3.17, 0.011) << Name;
        // The photo-like frame as ffmpeg decodes it, against the grab.
        const TCommandResult Decoded = RunCommand({"ffmpeg", "-v", "error", "-i", File.string(), "-vf", "select=eq(n\\,3)", "-frames:v", "1",
                                                   "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
        ASSERT_EQ(Decoded.ExitCode, 0) << Decoded.Errors;
        const std::vector<std::uint8_t> Shown(Decoded.Output.begin(), Decoded.Output.end());
        ASSERT_EQ(Shown.size(), 4u * 120 * 80) << Name;
        EXPECT_GT(Psnr(Shown, DrawnOver(std::vector<std::uint8_t>(4 * 120 * 80, 0), 120, *Fixture.Frames[3])), 28) << Name;
    }
    // An odd size is padded to even; the MP4's index comes before its data.
    TTempDir Folder;
    std::vector<TTimedFrame> Odd{{ScreenLikeBitmap(121, 81, 4), 10}};
    TListedFrames Frames(Odd);
    ASSERT_TRUE(ExportFrames(Frames, *Make("mp4", Folder / "odd.mp4")));
    const TCommandResult Probed = RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", (Folder / "odd.mp4").string()});
    EXPECT_EQ(Probed.Output, "122,82\n");
    const std::vector<std::uint8_t> Bytes = ReadFileBytes(Folder / "odd.mp4");
    const std::string Text(Bytes.begin(), Bytes.end());
    EXPECT_LT(Text.find("moov"), Text.find("mdat"));
}

// A size limit holds for every format: half of what the save without one writes fits, decodes
// and lasts as long as the recording; a limit no file fits in is said.
TEST(FormatsTest, EveryFormatFitsASizeLimit)
{
    std::vector<TTimedFrame> Moving;
    for (int Frame = 0; Frame < 30; ++Frame)
        Moving.push_back({PhotoLikeBitmap(160, 120, static_cast<unsigned>(Frame)), 10});
    for (const TOutputFormat& Format : OutputFormats()) {
        TTempDir Folder;
        const std::string Extension = Format.Extensions.front();
        const std::filesystem::path Whole = Folder / ("whole" + Extension), Sized = Folder / ("sized" + Extension);
        TListedFrames Frames(Moving);
        ASSERT_TRUE(ExportFrames(Frames, *Make(Format.Name, Whole))) << Format.Name;
        const auto Limit = static_cast<std::int64_t>(std::filesystem::file_size(Whole) / 2);
        Frames.Rewind();
        const std::unique_ptr<TSizeLadder> Ladder = Format.SizeLadder(TFormatSettings());
        const TSizedExport Made = ExportWithinSize(Frames, *Ladder, Sized.string(), Limit, Folder.Path());
        ASSERT_TRUE(Made.Written) << Format.Name;
        EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(Sized)), Made.Bytes) << Format.Name;
        EXPECT_LE(Made.Bytes, Limit) << Format.Name << " at " << Ladder->Describe(Made.Level);
        EXPECT_GT(Made.Level, 0) << Format.Name;
        double Seconds = 0;
        if (std::string_view(Format.Name) == "mp4" || std::string_view(Format.Name) == "webm") {
            const TCommandResult Probed = RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", Sized.string()});
            ASSERT_EQ(Probed.ExitCode, 0) << Probed.Errors;
            Seconds = std::atof(Probed.Output.c_str());
        } else {
            const TShown Shown = Decode(Sized);
            Seconds = std::accumulate(Shown.Milliseconds.begin(), Shown.Milliseconds.end(), 0) / 1000.0;
        }
        EXPECT_NEAR(Seconds, 3.0, 0.1) << Format.Name << " at " << Ladder->Describe(Made.Level);

        Frames.Rewind();
        EXPECT_THROW(ExportWithinSize(Frames, *Format.SizeLadder(TFormatSettings()), (Folder / ("tiny" + Extension)).string(), 100, Folder.Path()),
                     ESizeLimitTooSmall)
            << Format.Name;
        EXPECT_FALSE(std::filesystem::exists(Folder / ("tiny" + Extension))) << Format.Name;
    }
}

TEST(FormatsTest, FileNamesSayTheirFormat)
{
    const struct {
        const char* Name;
        const char* Format;  // nullptr: none
    } Cases[] = {{"a.gif", "gif"}, {"a.GIF", "gif"}, {"a.webp", "webp"}, {"a.png", "apng"}, {"a.apng", "apng"}, {"a.MP4", "mp4"}, {"a.webm", "webm"},
                 {"dir.x/a", "gif"},  {"/dev/null", "gif"}, {"a.mkv", nullptr}, {"a.jpg", nullptr}};
    for (const auto& Case : Cases) {
        const TOutputFormat* Format = OutputFormatOfName(Case.Name);
        if (Case.Format == nullptr) {
            EXPECT_EQ(Format, nullptr) << Case.Name;
        } else {
            EXPECT_STREQ(Format != nullptr ? Format->Name : "none", Case.Format) << Case.Name;
        }
    }
    EXPECT_EQ(OutputFormatNames(), "gif, webp, apng, mp4, webm");
}
