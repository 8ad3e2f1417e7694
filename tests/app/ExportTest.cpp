// Recording real content and saving it, read back by independent decoders.
#include <gmock/gmock.h>

#include <QFileDialog>
#include <QTest>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "RecorderFixture.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/Export.h"
#include "app/ProgressForm.h"

namespace {

// Colors no two of which share a 5-5-5 bucket, and none in lime's.
std::vector<QRgb> SpreadColors(int Count)
{
    std::vector<QRgb> Colors;
    for (int Index = 0; static_cast<int>(Colors.size()) < Count; ++Index)
        Colors.push_back(qRgb(16 + 40 * (Index % 6), 12 + 40 * ((Index / 6) % 6), 20 + 40 * (Index / 36)));
    return Colors;
}

class ExportTest : public RecorderTest {
protected:
    // Shows each picture and grabs it Times[i] times.
    void Record(const std::vector<QImage>& Pictures, const std::vector<int>& Times = {})
    {
        for (std::size_t Index = 0; Index < Pictures.size(); ++Index) {
            ShowPicture(Pictures[Index]);
            const int Count = Times.empty() ? 1 : Times[Index];
            for (int Grab = 0; Grab < Count; ++Grab)
                MorvakForm->RecFrameButton->click();
        }
    }
    // Saves through the dialog with Item's color mode (the plain Save button without one).
    std::filesystem::path Save(const std::string& Name, TMenuItem* Item = nullptr)
    {
        const auto Path = Folder / Name;
        const std::string Written = Path.extension() == ".gif" ? Path.string() : Path.string() + ".gif";
        AnswerSaveDialog(QString::fromStdString(Path.string()));
        if (std::filesystem::exists(Written))
            OnNextMessageBox([](QMessageBox&) {}, QMessageBox::Yes);  // replace it
        if (Item != nullptr)
            Item->trigger();
        else
            MorvakForm->SaveButton->click();
        Settle();
        return Written;
    }
    std::vector<std::int32_t> StoredDelays()
    {
        std::vector<std::int32_t> Delays;
        for (int Slot = 1; Slot <= FrameStore.FrameCount; ++Slot)
            if (FrameStore.Holds(Slot))
                Delays.push_back(FrameStore.FrameDelays[static_cast<std::size_t>(Slot)]);
        return Delays;
    }
    static std::vector<int> DecodedDelays(const TDecodedGIF& Decoded)
    {
        std::vector<int> Delays;
        for (const auto& Frame : Decoded.Frames)
            Delays.push_back(std::max(0, Frame.Delay));
        return Delays;
    }
    // The grab of a picture as the RGB bytes a composing decoder gives.
    static std::vector<std::uint8_t> RGBOf(const TBitmap& Grab)
    {
        std::vector<std::uint8_t> Bytes;
        TBitmap Copy;
        Copy.Assign(Grab);
        Copy.SetPixelFormat(pf32bit);
        for (int Y = 0; Y < Copy.Height(); ++Y)
            for (int X = 0; X < Copy.Width(); ++X) {
                const std::uint8_t* Pixel = Copy.Scanline(Y) + 4 * X;
                Bytes.insert(Bytes.end(), {Pixel[2], Pixel[1], Pixel[0]});
            }
        return Bytes;
    }

    TTempDir Folder;
};

TEST_F(ExportTest, QuantizedFramesComposeToExactlyTheGrabs)
{
    const auto Colors = SpreadColors(200);
    std::vector<QImage> Pictures = {Blocks(Colors, 0), Blocks(Colors, 0), Blocks(Colors, 5)};
    // The second picture differs from the first only in a small area.
    for (int Y = CaptureY + 40; Y < CaptureY + 70; ++Y)
        for (int X = CaptureX + 30; X < CaptureX + 90; ++X)
            Pictures[1].setPixel(X, Y, Colors[17]);
    Record(Pictures, {3, 1, 2});
    std::vector<std::unique_ptr<TBitmap>> Grabs;
    for (const QImage& Picture : Pictures)
        Grabs.push_back(ExpectedGrab(Picture));
    const auto Delays = StoredDelays();
    ASSERT_EQ(Delays, (std::vector<std::int32_t>{20, 0, 10}));

    const auto Gif = Save("clip");
    ASSERT_TRUE(std::filesystem::exists(Gif));
    EXPECT_FALSE(ProgressForm->isVisible());
    int Width = 0, Height = 0;
    const auto Composed = ComposeWithImageMagick(Gif, Width, Height);
    ASSERT_EQ(Composed.size(), 3u);
    for (std::size_t Index = 0; Index < 3; ++Index)
        EXPECT_TRUE(Composed[Index] == RGBOf(*Grabs[Index])) << "frame " << Index;
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Gif));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    EXPECT_EQ(Decoded.LoopCount, 0);
    EXPECT_THAT(DecodedDelays(Decoded), testing::ElementsAre(20, 0, 10));
    EXPECT_EQ(RunCommand({"gifsicle", "--info", Gif.string()}).Errors, "");
}

TEST_F(ExportTest, GrayModeUsesTheExactWeights)
{
    QImage Picture(1024, 768, QImage::Format_RGB32);
    const QRgb Pure[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255), qRgb(0, 0, 0)};
    for (int Y = 0; Y < 768; ++Y)
        for (int X = 0; X < 1024; ++X)
            Picture.setPixel(X, Y, Pure[(X / 40) % 5]);
    Record({Picture});
    const TRect Area = MorvakForm->SeeThroughRect();
    const auto Gif = Save("gray", MorvakForm->GrayScale);
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Gif));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    ASSERT_EQ(Decoded.Frames.size(), 1u);
    const TDecodedFrame& Frame = Decoded.Frames[0];
    const int Expected[] = {33, 173, 40, 246, 0};
    for (int Column = 0; Column < Frame.Width; Column += 7) {
        const int Index = Frame.Indices[static_cast<std::size_t>(Column)];
        const int Which = ((Area.Left + Column) / 40) % 5;
        EXPECT_EQ(Frame.Colors[static_cast<std::size_t>(3 * Index)], Expected[Which]) << Column;
        EXPECT_EQ(Frame.Colors[static_cast<std::size_t>(3 * Index + 1)], Expected[Which]);
    }
}

TEST_F(ExportTest, MonochromeHoldsOnlyBlackAndWhite)
{
    Record({Blocks(SpreadColors(30), 1), Blocks(SpreadColors(30), 2)});
    const auto Gif = Save("mono", MorvakForm->Monochrome);
    int Width = 0, Height = 0;
    const auto Composed = ComposeWithImageMagick(Gif, Width, Height);
    ASSERT_EQ(Composed.size(), 2u);
    for (const auto& Picture : Composed)
        for (std::uint8_t Byte : Picture)
            ASSERT_TRUE(Byte == 0 || Byte == 255);
    EXPECT_TRUE(MorvakForm->Monochrome->Checked());
}

TEST_F(ExportTest, EveryModeKeepsTheStoredDelays)
{
    for (TMenuItem* Mode : {MorvakForm->Quantize, MorvakForm->N256colors, MorvakForm->N20colors, MorvakForm->GrayScale, MorvakForm->Monochrome}) {
        MorvakForm->NewGifClick(nullptr);
        Record({Blocks(SpreadColors(50), 3), Blocks(SpreadColors(50), 4), Blocks(SpreadColors(50), 3)}, {2, 3, 1});
        const auto Gif = Save("mode", Mode);
        const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Gif));
        ASSERT_TRUE(Decoded.Ok) << Mode->Caption().toStdString();
        EXPECT_THAT(DecodedDelays(Decoded), testing::ElementsAre(10, 20, 0)) << Mode->Caption().toStdString();
        EXPECT_EQ(Decoded.LoopCount, 0);
    }
}

TEST_F(ExportTest, ASingleFrame)
{
    Record({Blocks(SpreadColors(20), 0)});
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Save("one")));
    ASSERT_TRUE(Decoded.Ok);
    ASSERT_EQ(Decoded.Frames.size(), 1u);
    EXPECT_EQ(Decoded.Frames[0].Delay, -1);  // its quiet control extension was dropped
    EXPECT_EQ(Decoded.LoopCount, 0);
}

TEST_F(ExportTest, NothingToSaveIsSaidAndNothingIsWritten)
{
    QString Said;
    auto Listen = [&Said](QMessageBox& Box) { Said = Box.text(); };
    OnNextMessageBox(Listen);
    MorvakForm->SaveButton->click();
    Settle(50);
    EXPECT_EQ(Said, QString::fromUtf8("没有可保存的帧。"));
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_TRUE(std::filesystem::is_empty(Folder.Path()));

    Record({Blocks(SpreadColors(20), 0)});
    FrameStore.Delete(1);  // every frame deleted in the editor
    Said.clear();
    OnNextMessageBox(Listen);
    MorvakForm->N20colors->trigger();
    Settle(50);
    EXPECT_EQ(Said, QString::fromUtf8("没有可保存的帧。"));
    EXPECT_TRUE(std::filesystem::is_empty(Folder.Path()));
}

TEST_F(ExportTest, TheSaveStepNamesTheFileAsTheUserMeantIt)
{
    Record({Blocks(SpreadColors(20), 0)});
    // A name picked with its extension, in any case, gets none added.
    for (const char* Name : {"picked.gif", "Shout.GIF"}) {
        AnswerSaveDialog(QString::fromStdString((Folder / Name).string()));
        MorvakForm->SaveButton->click();
        Settle();
        EXPECT_TRUE(std::filesystem::exists(Folder / Name)) << Name;
    }
    EXPECT_FALSE(std::filesystem::exists(Folder / "picked.gif.gif"));

    // Replacing a file is asked first; No writes nothing.
    WriteFileBytes(Folder / "demo.gif", {1, 2, 3});
    QString Asked;
    AnswerSaveDialog(QString::fromStdString((Folder / "demo").string()));
    OnNextMessageBox([&Asked](QMessageBox& Box) { Asked = Box.text(); }, QMessageBox::No);
    MorvakForm->SaveButton->click();
    Settle();
    EXPECT_EQ(Asked, QString::fromUtf8("“demo.gif”已存在。\n要替换它吗？"));
    EXPECT_EQ(ReadFileBytes(Folder / "demo.gif"), (std::vector<std::uint8_t>{1, 2, 3}));
    AnswerSaveDialog(QString::fromStdString((Folder / "demo").string()));
    OnNextMessageBox([](QMessageBox&) {}, QMessageBox::Yes);
    MorvakForm->SaveButton->click();
    Settle();
    EXPECT_TRUE(DecodeWithGiflib(ReadFileBytes(Folder / "demo.gif")).Ok);

    // The next dialog opens where the last save went.
    QString OpenedIn;
    auto* Poll = new QTimer(qApp);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, &OpenedIn] {
        if (auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            OpenedIn = Dialog->directory().absolutePath();
            Poll->deleteLater();
            Dialog->reject();
        }
    });
    Poll->start(20);
    MorvakForm->SaveButton->click();
    Settle();
    EXPECT_EQ(OpenedIn.toStdString(), std::filesystem::canonical(Folder.Path()).string());
}

TEST_F(ExportTest, FramesDeletedInTheEditorAreLeftOut)
{
    const auto Colors = SpreadColors(40);
    const std::vector<QImage> Pictures = {Blocks(Colors, 0), Blocks(Colors, 1), Blocks(Colors, 2)};
    Record(Pictures);
    const auto Last = ExpectedGrab(Pictures[2]);
    FrameStore.Delete(2);
    int Width = 0, Height = 0;
    const auto Composed = ComposeWithImageMagick(Save("gap"), Width, Height);
    ASSERT_EQ(Composed.size(), 2u);
    EXPECT_TRUE(Composed[1] == RGBOf(*Last));
}

TEST_F(ExportTest, AFullyChangedQuantizedFrameSkipsTheFinalOptimization)
{
    // Two pictures with no pixel in common: the second frame finds no lime and stays opaque.
    const auto Colors = SpreadColors(60);
    std::vector<QRgb> FirstHalf(Colors.begin(), Colors.begin() + 30), SecondHalf(Colors.begin() + 30, Colors.end());
    Record({Blocks(FirstHalf, 0), Blocks(SecondHalf, 0)});
    const TDecodedGIF Skipped = DecodeWithGiflib(ReadFileBytes(Save("opaque")));
    ASSERT_EQ(Skipped.Frames.size(), 2u);
    EXPECT_EQ(Skipped.Frames[0].Delay, 0);  // optimization would have dropped this quiet extension
    EXPECT_EQ(Skipped.Frames[1].TransparentIndex, -1);

    MorvakForm->NewGifClick(nullptr);
    QImage Similar = Blocks(FirstHalf, 0);
    Similar.setPixel(CaptureX + 50, CaptureY + 50, Colors[40]);
    Record({Blocks(FirstHalf, 0), Similar});
    const TDecodedGIF Optimized = DecodeWithGiflib(ReadFileBytes(Save("optimized")));
    ASSERT_EQ(Optimized.Frames.size(), 2u);
    EXPECT_EQ(Optimized.Frames[0].Delay, -1);
    EXPECT_EQ(Optimized.Frames[1].Width, 1);  // cropped to the one changed pixel
}

TEST_F(ExportTest, AnUnchangedFrameGivesItsTimeToTheFrameBefore)
{
    // After a deletion two neighbours can be equal: the later one has nothing to show.
    const auto Colors = SpreadColors(40);
    Record({Blocks(Colors, 0), Blocks(Colors, 1), Blocks(Colors, 0)}, {2, 1, 3});
    FrameStore.Delete(2);
    const auto Gif = Save("equal");
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Gif));
    ASSERT_TRUE(Decoded.Ok);
    ASSERT_EQ(Decoded.Frames.size(), 1u);
    EXPECT_EQ(RunCommand({"gifsicle", "--info", Gif.string()}).Errors, "");
}

TEST_F(ExportTest, TheExportRunsOncePerShowing)
{
    Record({Blocks(SpreadColors(20), 0)});
    MorvakForm->SaveDialog->FileName = QString::fromStdString((Folder / "once").string());
    const auto Gif = Folder / "once.gif";
    ProgressForm->show();  // a new showing
    ProgressForm->FormActivate(ProgressForm);
    ASSERT_TRUE(std::filesystem::exists(Gif));
    std::filesystem::remove(Gif);
    ProgressForm->FormActivate(ProgressForm);  // activated again before the close timer fired
    EXPECT_FALSE(std::filesystem::exists(Gif));
    ProgressForm->CloseTimer->SetEnabled(false);
    ProgressForm->hide();
}

TEST_F(ExportTest, TheCommandWritesTheSameBytesAsSave)
{
    const auto Colors = SpreadColors(120);
    const std::vector<QImage> Pictures = {Blocks(Colors, 0), Blocks(Colors, 3), Blocks(Colors, 4)};
    Record(Pictures, {2, 1, 1});
    // The grabs as files, before the export converts anything.
    std::vector<std::string> Files;
    int Number = 0;
    for (int Slot = 1; Slot <= FrameStore.FrameCount; ++Slot) {
        const QImage Grab = TImage::ImageOf(*FrameStore.Frame(Slot));
        const int Times = FrameStore.FrameDelays[static_cast<std::size_t>(Slot)] / 10 + 1;
        for (int Copy = 0; Copy < Times; ++Copy) {
            Files.push_back((Folder / ("grab" + std::to_string(Number++) + ".png")).string());
            ASSERT_TRUE(Grab.save(QString::fromStdString(Files.back())));
        }
    }
    const auto Saved = Save("recorder");
    std::vector<std::string> Command = {MORVAK_EXPORT_BINARY, "-o", (Folder / "command.gif").string()};
    Command.insert(Command.end(), Files.begin(), Files.end());
    const TCommandResult Result = RunCommand(Command);
    ASSERT_EQ(Result.ExitCode, 0) << Result.Errors;
    EXPECT_EQ(ReadFileBytes(Saved), ReadFileBytes(Folder / "command.gif"));
}

TEST_F(ExportTest, TheCommandReportsBadInputOnOneLine)
{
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

TEST(ExportCommandTest, NothingToWriteIsAFailureWithItsOwnStatus)
{
    // An all-lime grab: every pixel becomes transparent and the frame is cropped away.
    TTempDir Folder;
    QImage Lime(16, 8, QImage::Format_RGB32);
    Lime.fill(qRgb(0, 255, 0));
    ASSERT_TRUE(Lime.save(QString::fromStdString((Folder / "lime.png").string())));
    const auto Output = Folder / "out.gif";
    const TCommandResult Result = RunCommand({MORVAK_EXPORT_BINARY, "-o", Output.string(), (Folder / "lime.png").string()});
    EXPECT_EQ(Result.ExitCode, 3);
    EXPECT_EQ(Result.Errors, "morvak-export: nothing to write to '" + Output.string() +
                                 "': no frame is left once unchanged ones are dropped\n");
    EXPECT_FALSE(std::filesystem::exists(Output));
    EXPECT_THAT(RunCommand({MORVAK_EXPORT_BINARY, "--help"}).Output, testing::HasSubstr("3 nothing to write"));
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
    WriteFileBytes(Folder / "huge.png", PNGHeaderOnly(40000, 40000));
    const struct {
        std::string Frame, Said;
    } Cases[] = {
        {(Folder / "folder.png").string(), "File not found (Is a directory)"},
        {(Folder / "missing.png").string(), "(No such file or directory)"},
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

TEST(ToGrayScaleTest, ExactHalvesGoToTheEvenNeighbour)
{
    TBitmap Frame(2, 1, pfDevice);
    Frame.SetPixel(0, 0, RGB(0, 140, 10));  // 9493.4 + 156.6 = 96.5 exactly: 96
    Frame.SetPixel(1, 0, RGB(255, 255, 255));
    const auto Gray = ToGrayScale(Frame);
    EXPECT_EQ(Gray->Pixel(0, 0), RGB(96, 96, 96));
    EXPECT_EQ(Gray->Pixel(1, 0), RGB(246, 246, 246));
    EXPECT_EQ(Gray->PixelFormat(), pf32bit);
    EXPECT_EQ(Frame.PixelFormat(), pfDevice);  // the recorded frame stays as it was
}

TEST(ToMonochromeTest, UniformFramesStayUniformMidGrayIsMixed)
{
    for (const auto& [Color, Mixed] : {std::pair{clBlack, false}, std::pair{clWhite, false}, std::pair{RGB(128, 128, 128), true}}) {
        TBitmap Frame(16, 16, pfDevice);
        Frame.Fill(Color);
        const auto Mono = ToMonochrome(Frame);
        EXPECT_EQ(Mono->PixelFormat(), pf8bit);
        std::set<std::uint8_t> Seen;
        for (int Y = 0; Y < 16; ++Y)
            for (int X = 0; X < 16; ++X)
                Seen.insert(Mono->Scanline(Y)[X]);
        EXPECT_EQ(Seen.size() > 1, Mixed);
        EXPECT_EQ(Frame.PixelFormat(), pfDevice);
    }
}

} // namespace
