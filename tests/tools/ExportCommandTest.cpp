// morvak-export as a user runs it: arguments, exit statuses, messages, what a failure leaves.
#include <gmock/gmock.h>

#include <QImage>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace {

TEST(ExportCommandTest, ReportsBadInputOnOneLine)
{
    TTempDir Folder;
    const auto Existing = Folder / "keep.gif";
    WriteFileBytes(Existing, {1, 2, 3});
    QImage Picture(10, 10, QImage::Format_RGB32);
    Picture.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(Picture.save(QString::fromStdString((Folder / "a.png").string())));
    const struct {
        std::vector<std::string> Arguments;
        const char* Message;
    } Cases[] = {
        {{"-o", Existing.string(), (Folder / "a.png").string(), (Folder / "missing.png").string()}, "cannot read frame"},
        {{"--mode", "sepia", "-o", Existing.string(), (Folder / "a.png").string()}, "unknown mode 'sepia'"},
        {{"-o", (Folder / "no" / "out.gif").string(), (Folder / "a.png").string()}, "Cannot create file"},
        {{"--scale", "0.2", "-o", Existing.string(), (Folder / "a.png").string()}, "--scale takes a factor from 0.25 to 1, not '0.2'"},
        {{"--scale=1.5", "-o", Existing.string(), (Folder / "a.png").string()}, "not '1.5'"},
        {{"--scale", "0,5", "-o", Existing.string(), (Folder / "a.png").string()}, "not '0,5'"},
        {{"--scale", "half", "-o", Existing.string(), (Folder / "a.png").string()}, "not 'half'"},
        {{"--max-size", "5MB", "-o", Existing.string(), (Folder / "a.png").string()},
         "--max-size takes a size in bytes, K or M (such as 500K or 2.5M), not '5MB'"},
        {{"--max-size=0", "-o", Existing.string(), (Folder / "a.png").string()}, "not '0'"},
        {{"-o", Existing.string(), (Folder / "a.png").string(), "--max-size"}, "--max-size needs a value"},
        {{"--fps", "12", "-o", Existing.string(), (Folder / "a.png").string()}, "--fps takes 5, 10, 15, 20, 25 or 30 grabs a second, not '12'"},
        {{"--fps=0", "-o", Existing.string(), (Folder / "a.png").string()}, "not '0'"},
        {{"--fps", "15.5", "-o", Existing.string(), (Folder / "a.png").string()}, "not '15.5'"},
        {{"-o", (Folder / "out.mkv").string(), (Folder / "a.png").string()}, "ends in no format's extension: give --format (gif, webp, apng, mp4, webm)"},
        {{"--format", "bmp", "-o", Existing.string(), (Folder / "a.png").string()}, "unknown format 'bmp' (gif, webp, apng, mp4, webm)"},
        {{"--format", "apng", "--quality", "50", "-o", Existing.string(), (Folder / "a.png").string()}, "--quality does not apply to apng"},
        {{"--quality", "50", "-o", Existing.string(), (Folder / "a.png").string()}, "--quality does not apply to gif"},
        {{"--format=webp", "--quality", "101", "-o", Existing.string(), (Folder / "a.png").string()}, "--quality takes a number from 0 to 100, not '101'"},
        {{"--format", "webp", "--mode", "sharp", "-o", Existing.string(), (Folder / "a.png").string()}, "unknown webp mode 'sharp' (lossless, lossy, mixed)"},
        {{"--format", "apng", "--mode", "best", "-o", Existing.string(), (Folder / "a.png").string()}, "apng has no modes"},
    };
    for (const auto& Case : Cases) {
        std::vector<std::string> Command = {MORVAK_EXPORT_BINARY};
        Command.insert(Command.end(), Case.Arguments.begin(), Case.Arguments.end());
        const TCommandResult Result = RunCommand(Command);
        EXPECT_NE(Result.ExitCode, 0);
        EXPECT_THAT(Result.Errors, testing::HasSubstr(Case.Message));
        EXPECT_EQ(std::count(Result.Errors.begin(), Result.Errors.end(), '\n'), 1) << Result.Errors;
    }
    EXPECT_EQ(ReadFileBytes(Existing), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ExportCommandTest, EachInputIsOnScreenForOneGrab)
{
    // Seven inputs, the fourth the same as the third: six frames. At 10 a second each is shown
    // 0.1 s; at 15 and 30 the rounding is carried, so that the delays add up to the grabs' time.
    TTempDir Folder;
    std::vector<std::string> Grabs;
    const QRgb Colors[] = {qRgb(10, 20, 30), qRgb(200, 20, 30), qRgb(10, 200, 30), qRgb(10, 200, 30),
                           qRgb(1, 2, 3),    qRgb(4, 5, 6),     qRgb(7, 8, 9)};
    for (std::size_t Index = 0; Index < std::size(Colors); ++Index) {
        QImage Picture(12, 8, QImage::Format_RGB32);
        Picture.fill(Colors[Index]);
        Grabs.push_back((Folder / ("grab" + std::to_string(Index) + ".png")).string());
        ASSERT_TRUE(Picture.save(QString::fromStdString(Grabs.back())));
    }
    const struct {
        std::vector<std::string> Rate;
        std::vector<int> Delays;
    } Cases[] = {
        {{}, {10, 10, 20, 10, 10, 10}},
        {{"--fps", "15"}, {7, 7, 13, 7, 6, 7}},
        {{"--fps=30"}, {4, 3, 7, 3, 3, 4}},
        {{"--fps", "5"}, {20, 20, 40, 20, 20, 20}},
    };
    for (const auto& Case : Cases) {
        std::vector<std::string> Command = {MORVAK_EXPORT_BINARY, "-o", (Folder / "out.gif").string()};
        Command.insert(Command.end(), Case.Rate.begin(), Case.Rate.end());
        Command.insert(Command.end(), Grabs.begin(), Grabs.end());
        const TCommandResult Result = RunCommand(Command);
        ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
        const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Folder / "out.gif"));
        ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
        EXPECT_THAT(DecodedDelays(Decoded), testing::ElementsAreArray(Case.Delays)) << testing::PrintToString(Case.Rate);
    }
}

TEST(ExportCommandTest, TheFormatIsGivenOrTheOutputsExtensionSays)
{
    TTempDir Folder;
    QImage Picture(12, 8, QImage::Format_RGB32);
    Picture.fill(qRgb(10, 20, 30));
    const std::string Grab = (Folder / "grab.png").string();
    ASSERT_TRUE(Picture.save(QString::fromStdString(Grab)));
    const struct {
        std::vector<std::string> Arguments;  // before the frame
        const char* Output;
        std::vector<std::uint8_t> Starts;  // the format's signature
    } Cases[] = {
        {{}, "a.gif", {'G', 'I', 'F', '8', '9', 'a'}},
        {{}, "a.PNG", {0x89, 'P', 'N', 'G'}},
        {{}, "a.apng", {0x89, 'P', 'N', 'G'}},
        {{}, "a.webp", {'R', 'I', 'F', 'F'}},
        {{"--quality", "70"}, "a.webm", {0x1A, 0x45, 0xDF, 0xA3}},
        {{"--format", "webp", "--mode", "lossy", "--quality", "60"}, "no-extension", {'R', 'I', 'F', 'F'}},
        {{"--format=apng"}, "a.gif", {0x89, 'P', 'N', 'G'}},
        {{}, "no-extension", {'G', 'I', 'F'}},
    };
    for (const auto& Case : Cases) {
        std::vector<std::string> Command = {MORVAK_EXPORT_BINARY};
        Command.insert(Command.end(), Case.Arguments.begin(), Case.Arguments.end());
        Command.insert(Command.end(), {"-o", (Folder / Case.Output).string(), Grab});
        const TCommandResult Result = RunCommand(Command);
        ASSERT_EQ(Result.ExitCode, 0) << Case.Output << ": " << Result.Errors;
        const std::vector<std::uint8_t> Bytes = ReadFileBytes(Folder / Case.Output);
        ASSERT_GE(Bytes.size(), Case.Starts.size());
        EXPECT_TRUE(std::equal(Case.Starts.begin(), Case.Starts.end(), Bytes.begin())) << Case.Output;
        std::filesystem::remove(Folder / Case.Output);
    }
    // Standard output is a GIF unless told otherwise.
    const TCommandResult Piped = RunCommand({MORVAK_EXPORT_BINARY, "--format", "apng", "-o", "-", Grab});
    ASSERT_EQ(Piped.ExitCode, 0) << Piped.Errors;
    EXPECT_EQ(Piped.Output.substr(1, 3), "PNG");
}

TEST(ExportCommandTest, ScaleShrinksEveryFrameByAreaAverage)
{
    TTempDir Folder;
    QImage Picture(30, 20, QImage::Format_RGB32);
    for (int Y = 0; Y < 20; ++Y)
        for (int X = 0; X < 30; ++X)
            Picture.setPixel(X, Y, (X / 2 + Y / 2) % 2 == 0 ? qRgb(0, 0, 0) : qRgb(200, 100, 50));
    const auto Grab = Folder / "grab.png";
    ASSERT_TRUE(Picture.save(QString::fromStdString(Grab.string())));
    for (const char* Mode : {"quantize", "best"}) {
        const TCommandResult Result =
            RunCommand({MORVAK_EXPORT_BINARY, "--mode", Mode, "--scale", "0.5", "-o", (Folder / "half.gif").string(), Grab.string()});
        ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
        const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Folder / "half.gif"));
        ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
        ASSERT_EQ(Decoded.ScreenWidth, 15);
        ASSERT_EQ(Decoded.ScreenHeight, 10);
        const TDecodedFrame& Frame = Decoded.Frames.at(0);
        for (int Y = 0; Y < 10; ++Y)
            for (int X = 0; X < 15; ++X) {
                const std::uint8_t* Color = &Frame.Colors[static_cast<std::size_t>(Frame.Indices[static_cast<std::size_t>(Y * 15 + X)]) * 3];
                const std::vector<int> Expected = (X + Y) % 2 == 0 ? std::vector<int>{0, 0, 0} : std::vector<int>{200, 100, 50};
                ASSERT_EQ(std::vector<int>(Color, Color + 3), Expected) << Mode << " at (" << X << ", " << Y << ")";
            }
    }
}

// --max-size: the file fits and says what was given up; a size no GIF of the grabs fits in is an
// error that says how small it can be, and the old file stays.
TEST(ExportCommandTest, MaxSizeFitsTheFileOrSaysHowSmallItCanBe)
{
    TTempDir Folder;
    std::vector<std::string> Grabs;
    for (const auto& Entry : std::filesystem::directory_iterator(std::filesystem::path(MORVAK_TEST_DATA_DIR) / "terminal"))
        Grabs.push_back(Entry.path().string());
    std::sort(Grabs.begin(), Grabs.end());
    Grabs.resize(8);  // each size is made again and again
    const auto Export = [&](std::vector<std::string> Options) {
        std::vector<std::string> Command = {MORVAK_EXPORT_BINARY, "--mode", "best", "-o", (Folder / "out.gif").string()};
        Command.insert(Command.end(), Options.begin(), Options.end());
        Command.insert(Command.end(), Grabs.begin(), Grabs.end());
        return RunCommand(Command);
    };
    TCommandResult Result = Export({});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
    const auto Limit = std::filesystem::file_size(Folder / "out.gif") * 6 / 10;
    Result = Export({"--max-size", std::to_string(Limit)});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
    const auto Size = std::filesystem::file_size(Folder / "out.gif");
    EXPECT_LE(Size, Limit);
    EXPECT_THAT(Result.Errors, testing::MatchesRegex("morvak-export: " + std::to_string(Size) + " bytes after [0-9]+ attempts: colors moved by up to [0-9]+.*\n"));
    EXPECT_TRUE(DecodeWithGiflib(ReadFileBytes(Folder / "out.gif")).Ok);

    const std::vector<std::uint8_t> Before = ReadFileBytes(Folder / "out.gif");
    Result = Export({"--max-size=3K"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_THAT(Result.Errors, testing::MatchesRegex("morvak-export: the file cannot be made to fit in 3000 bytes: the smallest it can be made is [0-9]+ bytes\n"));
    EXPECT_EQ(ReadFileBytes(Folder / "out.gif"), Before);
}

TEST(ExportCommandTest, AnAllLimeGrabIsALimePicture)
{
    // Lime is the color the editor shows unchanged pixels in, and on the screen a color like any
    // other: a first grab of nothing else is shown whole, with no transparent color.
    TTempDir Folder;
    QImage Lime(16, 8, QImage::Format_RGB32);
    Lime.fill(qRgb(0, 255, 0));
    ASSERT_TRUE(Lime.save(QString::fromStdString((Folder / "lime.png").string())));
    const auto Output = Folder / "out.gif";
    const TCommandResult Result = RunCommand({MORVAK_EXPORT_BINARY, "-o", Output.string(), (Folder / "lime.png").string()});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Output));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    ASSERT_EQ(Decoded.Frames.size(), 1u);
    const TDecodedFrame& Frame = Decoded.Frames[0];
    EXPECT_EQ(Frame.Width * Frame.Height, 16 * 8);
    EXPECT_EQ(Frame.TransparentIndex, -1);
    for (const std::uint8_t Index : Frame.Indices)
        ASSERT_EQ(std::vector<std::uint8_t>(Frame.Colors.begin() + 3 * Index, Frame.Colors.begin() + 3 * Index + 3),
                  (std::vector<std::uint8_t>{0, 255, 0}));
    EXPECT_THAT(RunCommand({MORVAK_EXPORT_BINARY, "--help"}).Output, testing::HasSubstr("3 nothing to write"));
}

// One line of progress on a terminal, rewritten in place; nothing when standard error is not a
// terminal, or with --quiet.
TEST(ExportCommandTest, ShowsProgressOnATerminalOnly)
{
    TTempDir Folder;
    std::string Frames;
    for (int Index = 0; Index < 4; ++Index) {
        QImage Picture(16, 16, QImage::Format_RGB32);
        Picture.fill(qRgb(40 * Index, 20, 30));
        const auto Path = Folder / ("grab" + std::to_string(Index) + ".png");
        ASSERT_TRUE(Picture.save(QString::fromStdString(Path.string())));
        Frames.append(1, ' ').append(Path.string());
    }
    std::string Export = MORVAK_EXPORT_BINARY;
    Export.append(" -o ").append((Folder / "out.gif").string());
    std::string Quietly = Export;
    Quietly.append(" --quiet").append(Frames);
    Export.append(Frames);
    // script(1) gives the command a terminal and copies what it shows.
    const TCommandResult Shown = RunCommand({"script", "-qec", Export, "/dev/null"});
    ASSERT_EQ(Shown.ExitCode, 0) << Shown.Output;
    EXPECT_THAT(Shown.Output, testing::HasSubstr("\rmorvak-export: 1/4 frames, 0.0 MB, about "));
    EXPECT_THAT(Shown.Output, testing::ContainsRegex("\rmorvak-export: 4/4 frames, 0\\.0 MB, about 0\\.0 MB in all, 0:00 left\x1b\\[K\r?\n"));

    const TCommandResult Quiet = RunCommand({"script", "-qec", Quietly, "/dev/null"});
    ASSERT_EQ(Quiet.ExitCode, 0) << Quiet.Output;
    EXPECT_EQ(Quiet.Output, "");

    std::vector<std::string> Piped = {MORVAK_EXPORT_BINARY, "-o", (Folder / "out.gif").string()};
    for (int Index = 0; Index < 4; ++Index)
        Piped.push_back((Folder / ("grab" + std::to_string(Index) + ".png")).string());
    const TCommandResult NotATerminal = RunCommand(Piped);
    ASSERT_EQ(NotATerminal.ExitCode, 0);
    EXPECT_EQ(NotATerminal.Errors, "");
}

TEST(ExportCommandTest, OptionsFollowTheCommandLineConventions)
{
    TTempDir Folder;
    QImage Picture(10, 10, QImage::Format_RGB32);
    Picture.fill(qRgb(1, 2, 3));
    for (const char* Name : {"-h", "--mode", "a.png"})
        ASSERT_TRUE(Picture.save(QString::fromStdString((Folder / Name).string()), "PNG"));
    // After "--", names that look like options are frames.
    const TCommandResult Ended =
        RunCommand({"env", "-C", Folder.Path().string(), MORVAK_EXPORT_BINARY, "-o", "out.gif", "--", "-h", "--mode"});
    EXPECT_EQ(Ended.ExitCode, 0) << Ended.Errors;
    EXPECT_TRUE(DecodeWithGiflib(ReadFileBytes(Folder / "out.gif")).Ok);

    // An unknown option is an error with the usage, never a frame.
    const TCommandResult Unknown =
        RunCommand({MORVAK_EXPORT_BINARY, "--frobnicate", "-o", (Folder / "x.gif").string(), (Folder / "a.png").string()});
    EXPECT_EQ(Unknown.ExitCode, 2);
    EXPECT_THAT(Unknown.Errors, testing::StartsWith("morvak-export: unknown option '--frobnicate'\nusage: morvak-export"));
    EXPECT_FALSE(std::filesystem::exists(Folder / "x.gif"));

    const TCommandResult Version = RunCommand({MORVAK_EXPORT_BINARY, "--version"});
    EXPECT_EQ(Version.ExitCode, 0);
    EXPECT_EQ(Version.Output, "morvak-export 1.1\n");

    // A name as long as the file system allows.
    const auto Long = Folder / (std::string(246, 'n') + ".gif");
    const TCommandResult Named = RunCommand({MORVAK_EXPORT_BINARY, "-o", Long.string(), (Folder / "a.png").string()});
    EXPECT_EQ(Named.ExitCode, 0) << Named.Errors;
    EXPECT_TRUE(std::filesystem::exists(Long));
}

// Noise frames: slow to compress, so the command is seen while it writes.
std::vector<std::string> NoiseFrames(const TTempDir& Folder, int Count)
{
    std::vector<std::string> Files;
    std::uint32_t Seed = 12345;
    for (int Index = 0; Index < Count; ++Index) {
        QImage Picture(800, 600, QImage::Format_RGB32);
        for (int Y = 0; Y < Picture.height(); ++Y)
            for (int X = 0; X < Picture.width(); ++X) {
                Seed = Seed * 1664525u + 1013904223u;
                Picture.setPixel(X, Y, Seed >> 8);
            }
        Files.push_back((Folder / ("noise" + std::to_string(Index) + ".png")).string());
        Picture.save(QString::fromStdString(Files.back()), "PNG");
    }
    return Files;
}

bool HiddenFileIn(const std::filesystem::path& Folder)
{
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        if (Entry.path().filename().string().front() == '.')
            return true;
    return false;
}

TEST(ExportCommandTest, AStoppedOrFailedWriteLeavesTheOldOutputAndNoTemporaryFile)
{
    TTempDir Folder;
    const auto Frames = NoiseFrames(Folder, 16);
    const auto Output = Folder / "out.gif";
    const std::vector<std::uint8_t> Old = {'o', 'l', 'd'};

    // SIGTERM while the file is being written.
    int Status = 0;
    for (int Attempt = 0; Attempt < 5; ++Attempt) {
        WriteFileBytes(Output, Old);
        const pid_t Child = ::fork();
        if (Child == 0) {
            std::vector<char*> Arguments = {const_cast<char*>(MORVAK_EXPORT_BINARY), const_cast<char*>("-o"),
                                            const_cast<char*>(Output.c_str())};
            for (const std::string& Frame : Frames)
                Arguments.push_back(const_cast<char*>(Frame.c_str()));
            Arguments.push_back(nullptr);
            ::execv(MORVAK_EXPORT_BINARY, Arguments.data());
            ::_exit(127);
        }
        while (!HiddenFileIn(Folder.Path()) && ::waitpid(Child, &Status, WNOHANG) == 0)
            ::usleep(500);
        ::kill(Child, SIGTERM);
        ::waitpid(Child, &Status, 0);
        if (WIFEXITED(Status) && WEXITSTATUS(Status) == 128 + SIGTERM)
            break;
    }
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 128 + SIGTERM);
    EXPECT_EQ(ReadFileBytes(Output), Old);
    EXPECT_FALSE(HiddenFileIn(Folder.Path()));

    // A file size limit: the write fails with its reason, and the same cleanup runs.
    std::vector<std::string> Limited = {"bash", "-c", "ulimit -f 64; exec \"$0\" \"$@\"", MORVAK_EXPORT_BINARY, "-o", Output.string()};
    Limited.insert(Limited.end(), Frames.begin(), Frames.end());
    const TCommandResult Result = RunCommand(Limited);
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Errors, "morvak-export: Stream write error \"" + Output.string() + "\". File too large\n");
    EXPECT_EQ(ReadFileBytes(Output), Old);
    EXPECT_FALSE(HiddenFileIn(Folder.Path()));
}

// A PNG file with a header and no pixels: enough to tell its size.
std::vector<std::uint8_t> PNGHeaderOnly(std::uint32_t Width, std::uint32_t Height)
{
    std::vector<std::uint8_t> Chunk = {'I', 'H', 'D', 'R'};
    for (const std::uint32_t Value : {Width, Height})
        for (int Shift = 24; Shift >= 0; Shift -= 8)
            Chunk.push_back(static_cast<std::uint8_t>(Value >> Shift));
    Chunk.insert(Chunk.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    std::uint32_t Crc = 0xFFFFFFFFu;
    for (const std::uint8_t Byte : Chunk) {
        Crc ^= Byte;
        for (int Bit = 0; Bit < 8; ++Bit)
            Crc = (Crc >> 1) ^ (0xEDB88320u & (0u - (Crc & 1u)));
    }
    Crc ^= 0xFFFFFFFFu;
    std::vector<std::uint8_t> File;
    File.reserve(57);
    for (const int Byte : {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13})  // signature, IHDR length
        File.push_back(static_cast<std::uint8_t>(Byte));
    for (const std::uint8_t Byte : Chunk)
        File.push_back(Byte);
    for (int Shift = 24; Shift >= 0; Shift -= 8)
        File.push_back(static_cast<std::uint8_t>(Crc >> Shift));
    // An empty image data chunk and the end chunk, with their fixed checksums.
    for (const int Byte : {0, 0, 0, 0, 0x49, 0x44, 0x41, 0x54, 0x35, 0xAF, 0x06, 0x1E, 0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82})
        File.push_back(static_cast<std::uint8_t>(Byte));
    return File;
}

TEST(ExportCommandTest, AFrameThatCannotBeReadIsToldWhy)
{
    TTempDir Folder;
    std::filesystem::create_directory(Folder / "folder.png");
    WriteFileBytes(Folder / "empty.png", {});
    WriteFileBytes(Folder / "huge.png", PNGHeaderOnly(40000, 40000));
    const struct {
        std::string Frame, Said;
    } Cases[] = {
        {(Folder / "folder.png").string(), "Is a directory"},
        {(Folder / "missing.png").string(), "No such file or directory"},
        {(Folder / "empty.png").string(), "(the file is empty)"},
        {(Folder / "huge.png").string(), "Unable to read image data (40000 x 40000 pixels need 6103 MB, over the limit of 128 MB for one frame)"},
    };
    for (const auto& Case : Cases) {
        const TCommandResult Result = RunCommand({MORVAK_EXPORT_BINARY, "-o", (Folder / "out.gif").string(), Case.Frame});
        EXPECT_EQ(Result.ExitCode, 2);
        EXPECT_THAT(Result.Errors, testing::StartsWith("morvak-export: cannot read frame '" + Case.Frame + "': "));
        EXPECT_THAT(Result.Errors, testing::HasSubstr(Case.Said + "\n"));
    }
    EXPECT_FALSE(std::filesystem::exists(Folder / "out.gif"));
}

// A 16 × 8 frame of one color in Folder.
std::string SmallFrame(const TTempDir& Folder)
{
    QImage Picture(16, 8, QImage::Format_RGB32);
    Picture.fill(qRgb(10, 90, 200));
    const std::string Frame = (Folder / "frame.png").string();
    EXPECT_TRUE(Picture.save(QString::fromStdString(Frame)));
    return Frame;
}

// Where -o leads: standard output, a FIFO, a device, links; and what it leaves alone.
TEST(ExportCommandTest, WritesWhereTheOutputLeads)
{
    TTempDir Folder;
    const std::string Frame = SmallFrame(Folder);
    const auto IsGif = [](const std::string& Bytes) { return Bytes.rfind("GIF89a", 0) == 0 && Bytes.back() == ';'; };

    // "-": standard output, here a pipe.
    const TCommandResult ToPipe = RunCommand({MORVAK_EXPORT_BINARY, "-o", "-", Frame});
    EXPECT_EQ(ToPipe.ExitCode, 0) << ToPipe.Errors;
    EXPECT_TRUE(IsGif(ToPipe.Output));

    // A FIFO that cat reads: it gets the GIF and stays a FIFO.
    const auto Fifo = Folder / "out-fifo";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const TCommandResult Both = RunCommand({"bash", "-c", "cat \"$1\" > \"$1.read\" & \"$2\" -o \"$1\" \"$3\"; status=$?; wait; exit $status", "-",
                                            Fifo.string(), MORVAK_EXPORT_BINARY, Frame});
    EXPECT_EQ(Both.ExitCode, 0) << Both.Errors;
    EXPECT_TRUE(std::filesystem::is_fifo(Fifo));
    const auto Read = ReadFileBytes(Fifo.string() + ".read");
    EXPECT_TRUE(IsGif(std::string(Read.begin(), Read.end())));

    // A read-only file is left as it is, and the command says why.
    const auto ReadOnly = Folder / "kept.gif";
    WriteFileBytes(ReadOnly, {'o', 'l', 'd'});
    ::chmod(ReadOnly.c_str(), 0444);
    const TCommandResult Refused = RunCommand({MORVAK_EXPORT_BINARY, "-o", ReadOnly.string(), Frame});
    EXPECT_EQ(Refused.ExitCode, 1);
    EXPECT_EQ(Refused.Errors, "morvak-export: Cannot create file \"" + ReadOnly.string() + "\". The file is read-only\n");
    EXPECT_EQ(ReadFileBytes(ReadOnly), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    // A link loop is an error that says so; a dangling link makes the file it names.
    std::filesystem::create_symlink("loop.gif", Folder / "loop.gif");
    const TCommandResult Loop = RunCommand({MORVAK_EXPORT_BINARY, "-o", (Folder / "loop.gif").string(), Frame});
    EXPECT_EQ(Loop.ExitCode, 1);
    EXPECT_THAT(Loop.Errors, testing::EndsWith("Too many levels of symbolic links\n"));
    std::filesystem::create_symlink("named.gif", Folder / "dangling.gif");
    EXPECT_EQ(RunCommand({MORVAK_EXPORT_BINARY, "-o", (Folder / "dangling.gif").string(), Frame}).ExitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(Folder / "dangling.gif"));
    EXPECT_TRUE(std::filesystem::is_regular_file(Folder / "named.gif"));

    // A character device made in the test's folder (the null device's numbers) stays a device.
    const auto Device = Folder / "null";
    if (::mknod(Device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "no character device can be made here: " << std::strerror(errno);
    EXPECT_EQ(RunCommand({MORVAK_EXPORT_BINARY, "-o", Device.string(), Frame}).ExitCode, 0);
    EXPECT_TRUE(std::filesystem::is_character_file(Device));
    EXPECT_FALSE(HiddenFileIn(Folder.Path()));
}

// "-o -" writes to the descriptor the shell handed over, where it stands: between what the
// commands before and after it write, after a file's old bytes when it appends, into a socket.
TEST(ExportCommandTest, StandardOutputIsWrittenWhereItStands)
{
    TTempDir Folder;
    const std::string Frame = SmallFrame(Folder);
    const auto Gif = Folder / "alone.gif";
    ASSERT_EQ(RunCommand({MORVAK_EXPORT_BINARY, "-o", Gif.string(), Frame}).ExitCode, 0);
    const auto Bytes = ReadFileBytes(Gif);
    const std::string Alone(Bytes.begin(), Bytes.end());
    const auto Out = Folder / "out";
    struct Case {
        const char* Name;
        std::string Script;  // $1 the command, $2 the frame, $3 the file
        std::string Expected;
    };
    const Case Cases[] = {
        {"between two writers", "{ printf A; \"$1\" -o - \"$2\"; printf B; } > \"$3\"", "A" + Alone + "B"},
        {"appending", "printf old > \"$3\"; \"$1\" -o - \"$2\" >> \"$3\"", "old" + Alone},
        {"into a socket", "python3 -c 'import socket,subprocess,sys; a,b=socket.socketpair(); "
                          "p=subprocess.Popen([sys.argv[1],\"-o\",\"-\",sys.argv[2]],stdout=a); a.close(); "
                          "d=b\"\".join(iter(lambda: b.recv(65536), b\"\")); p.wait(); open(sys.argv[3],\"wb\").write(d); sys.exit(p.returncode)' \"$@\"",
         Alone},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        const TCommandResult Result = RunCommand({"bash", "-c", Each.Script, "-", MORVAK_EXPORT_BINARY, Frame, Out.string()});
        EXPECT_EQ(Result.ExitCode, 0) << Result.Errors;
        const auto Written = ReadFileBytes(Out);
        EXPECT_EQ(std::string(Written.begin(), Written.end()), Each.Expected);
    }
    // Standard output opened on a frame would write over it.
    const auto Before = ReadFileBytes(Frame);
    const TCommandResult OverAFrame = RunCommand({"bash", "-c", "\"$1\" -o - \"$2\" 1<> \"$2\"", "-", MORVAK_EXPORT_BINARY, Frame});
    EXPECT_EQ(OverAFrame.ExitCode, 2);
    EXPECT_EQ(OverAFrame.Errors, "morvak-export: standard output is the frame '" + Frame + "': writing it would replace the frame\n");
    EXPECT_EQ(ReadFileBytes(Frame), Before);
    EXPECT_FALSE(HiddenFileIn(Folder.Path()));
}

TEST(ExportCommandTest, AnOutputThatIsAFrameIsRefused)
{
    TTempDir Folder;
    const std::string Frame = SmallFrame(Folder);
    const auto Before = ReadFileBytes(Frame);
    std::filesystem::create_symlink(Frame, Folder / "link.gif");
    std::filesystem::create_hard_link(Frame, Folder / "hard.gif");
    for (const std::string& Output : {Frame, (Folder / "link.gif").string(), (Folder / "hard.gif").string()}) {
        const TCommandResult Result = RunCommand({MORVAK_EXPORT_BINARY, "-o", Output, Frame});
        EXPECT_EQ(Result.ExitCode, 2) << Output;
        EXPECT_EQ(Result.Errors, "morvak-export: the output '" + Output + "' is the frame '" + Frame + "': writing it would replace the frame\n");
        EXPECT_EQ(ReadFileBytes(Frame), Before);
    }
}

// Frames too large for two to be decoded ahead at once are decoded one after the other, and a
// frame that cannot be read after them is still told, not waited for.
TEST(ExportCommandTest, FramesLargerThanHalfTheReadAheadAreReadOneByOne)
{
    TTempDir Folder;
    std::vector<std::string> Frames;
    for (int Frame = 0; Frame < 3; ++Frame) {
        QImage Picture(5000, 5000, QImage::Format_Mono);  // 100 MB each once decoded
        Picture.fill(1);
        for (int Y = 0; Y < 40; ++Y)
            for (int X = 0; X < 40; ++X)
                Picture.setPixel(100 * Frame + X, Y, 0);
        Frames.push_back((Folder / ("huge-" + std::to_string(Frame) + ".png")).string());
        ASSERT_TRUE(Picture.save(QString::fromStdString(Frames.back())));
    }
    std::vector<std::string> Command = {MORVAK_EXPORT_BINARY, "-o", (Folder / "out.gif").string()};
    Command.insert(Command.end(), Frames.begin(), Frames.end());
    const TCommandResult Whole = RunCommand(Command);
    EXPECT_EQ(Whole.ExitCode, 0) << Whole.Errors;
    EXPECT_EQ(DecodeWithGiflib(ReadFileBytes(Folder / "out.gif")).Frames.size(), 3u);

    WriteFileBytes(Folder / "broken.png", {0x89, 'P', 'N', 'G'});
    Command.push_back((Folder / "broken.png").string());
    const TCommandResult Broken = RunCommand(Command);
    EXPECT_EQ(Broken.ExitCode, 2);
    EXPECT_THAT(Broken.Errors, testing::HasSubstr("cannot read frame '" + (Folder / "broken.png").string() + "'"));
}

// A frame that is a FIFO nobody writes to blocks the read; a stop still ends the command at once.
TEST(ExportCommandTest, AStopEndsABlockedReadAtOnce)
{
    TTempDir Folder;
    const std::string Frame = SmallFrame(Folder);
    const auto Fifo = Folder / "frame.fifo";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const auto Output = Folder / "out.gif";
    // As the first frame (read on the main thread) and as a later one (read ahead on another).
    for (const std::vector<std::string>& Frames : {std::vector<std::string>{Fifo.string()}, std::vector<std::string>{Frame, Fifo.string()}}) {
        const pid_t Child = ::fork();
        if (Child == 0) {
            std::vector<char*> Arguments = {const_cast<char*>(MORVAK_EXPORT_BINARY), const_cast<char*>("-o"), const_cast<char*>(Output.c_str())};
            for (const std::string& Name : Frames)
                Arguments.push_back(const_cast<char*>(Name.c_str()));
            Arguments.push_back(nullptr);
            ::execv(MORVAK_EXPORT_BINARY, Arguments.data());
            ::_exit(127);
        }
        ::usleep(300000);  // reading by now
        int Status = 0;
        ASSERT_EQ(::waitpid(Child, &Status, WNOHANG), 0) << "the command did not wait for the FIFO";
        ::kill(Child, SIGINT);
        const auto Sent = std::chrono::steady_clock::now();
        pid_t Ended = 0;
        while ((Ended = ::waitpid(Child, &Status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - Sent < std::chrono::seconds(5))
            ::usleep(5000);
        const auto Took = std::chrono::steady_clock::now() - Sent;
        if (Ended == 0) {
            ::kill(Child, SIGKILL);
            ::waitpid(Child, &Status, 0);
            FAIL() << "the command did not end within 5 s of SIGINT";
        }
        EXPECT_LT(Took, std::chrono::milliseconds(500));
        ASSERT_TRUE(WIFEXITED(Status));
        EXPECT_EQ(WEXITSTATUS(Status), 128 + SIGINT);
        EXPECT_FALSE(std::filesystem::exists(Output));
        EXPECT_FALSE(HiddenFileIn(Folder.Path()));
    }
}

} // namespace
