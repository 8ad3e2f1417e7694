// Recording real content and saving it through the dialog, read back by independent decoders;
// the export itself in every mode is tested over a store of its own (tests/export).
#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QTest>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RecorderFixture.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "export/gif/ColorModes.h"
#include "export/ExportDriver.h"
#include "app/ProgressForm.h"
#include "app/SizeText.h"
#include "app/SavedForm.h"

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
        for (int Slot = 1; Slot <= Store().FrameCount; ++Slot)
            if (Store().Holds(Slot))
                Delays.push_back(Store().FrameDelays[static_cast<std::size_t>(Slot)]);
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
    ASSERT_EQ(Delays, (std::vector<std::int32_t>{30, 10, 20}));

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
    EXPECT_THAT(DecodedDelays(Decoded), testing::ElementsAre(30, 10, 20));
    EXPECT_EQ(RunCommand({"gifsicle", "--info", Gif.string()}).Errors, "");
}

// Frames never saved are asked about before they would go: 取消 keeps them (and the window),
// 保存 goes through the save, 不保存 lets them go; saved frames go without a question.
TEST_F(ExportTest, UnsavedFramesAreAskedAboutBeforeTheyGo)
{
    Record({Blocks(SpreadColors(20), 0)});
    QString Asked;
    QStringList Buttons;
    OnNextMessageBox([&](QMessageBox& Box) {
        Asked = Box.text();
        for (QAbstractButton* Button : Box.buttons())
            Buttons << Button->text();
    }, QMessageBox::Cancel);
    MorvakForm->NewGif->trigger();
    Settle();
    EXPECT_EQ(Asked, QString::fromUtf8("是否保存录制的帧？"));
    EXPECT_THAT(Buttons.join(QLatin1Char('/')).toStdString(),
                testing::AllOf(testing::HasSubstr("保存"), testing::HasSubstr("不保存"), testing::HasSubstr("取消")));
    EXPECT_EQ(Store().FrameCount, 1);

    // Closing: 取消 keeps the window open; 不保存 lets it close.
    OnNextMessageBox([](QMessageBox&) {}, QMessageBox::Cancel);
    MorvakForm->close();
    Settle();
    EXPECT_TRUE(MorvakForm->isVisible());
    bool CanClose = false;
    OnNextMessageBox([](QMessageBox&) {}, QMessageBox::Discard);
    MorvakForm->OnCloseQuery(MorvakForm, CanClose);
    EXPECT_TRUE(CanClose);
    EXPECT_EQ(Store().FrameCount, 1) << "the frames go with the program, not before";

    // 保存: the save step; once saved, the frames go.
    AnswerSaveDialog(QString::fromStdString((Folder / "kept.gif").string()));
    OnNextMessageBox([](QMessageBox&) {}, QMessageBox::Save);
    MorvakForm->NewGif->trigger();
    Settle();
    EXPECT_TRUE(DecodeWithGiflib(ReadFileBytes(Folder / "kept.gif")).Ok);
    EXPECT_EQ(Store().FrameCount, 0);

    // Saved frames, unchanged since, go without a question.
    Record({Blocks(SpreadColors(20), 1)});
    AnswerSaveDialog(QString::fromStdString((Folder / "again.gif").string()));
    MorvakForm->SaveButton->click();
    Settle();
    CanClose = false;
    MorvakForm->OnCloseQuery(MorvakForm, CanClose);
    EXPECT_TRUE(CanClose);
    MorvakForm->NewGif->trigger();
    EXPECT_EQ(Store().FrameCount, 0);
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
    Store().Delete(1);  // every frame deleted in the editor
    Said.clear();
    OnNextMessageBox(Listen);
    MorvakForm->N20colors->trigger();
    Settle(50);
    EXPECT_EQ(Said, QString::fromUtf8("没有可保存的帧。"));
    EXPECT_TRUE(std::filesystem::is_empty(Folder.Path()));
}

// A size limit chosen next to the mode: kept in the settings; the save fits under it (the
// progress window says which attempt it is at), and a limit no GIF of the frames fits says how
// small it can be and writes nothing.
TEST_F(ExportTest, ASizeLimitMakesTheSavedFileFitOrSaysHowSmallItCanBe)
{
    MorvakForm->SizeLimitClick(MorvakForm->Size5MB);
    EXPECT_TRUE(MorvakForm->Size5MB->Checked());
    EXPECT_FALSE(MorvakForm->SizeUnlimited->Checked());
    MorvakForm->SetSizeLimit(0);
    QSettings("morvak", "morvak").setValue("SizeLimit", 5'000'000);
    MorvakForm->RestoreWindowState();
    EXPECT_EQ(MorvakForm->SizeLimit(), 5'000'000);
    EXPECT_TRUE(MorvakForm->Size5MB->Checked());

    // With nothing to save, the menu guesses no size.
    emit MorvakForm->SaveOptionsPopupMenu->aboutToShow();
    EXPECT_FALSE(MorvakForm->SizeEstimate->isVisible());

    // Changing pictures of many colors, saved without a limit, then within 60% of that size.
    std::vector<QImage> Pictures;
    for (int Offset = 0; Offset < 8; ++Offset)
        Pictures.push_back(Blocks(SpreadColors(60), Offset));
    Record(Pictures);
    MorvakForm->SetSizeLimit(0);
    const auto Unlimited = std::filesystem::file_size(Save("unlimited.gif", MorvakForm->ColorModeItem(*ColorModeNamed("best"))));
    // Opened before a save, the menu says how large the GIF will be: exactly, for frames this few.
    emit MorvakForm->SaveOptionsPopupMenu->aboutToShow();
    EXPECT_TRUE(MorvakForm->SizeEstimate->isVisible());
    EXPECT_FALSE(MorvakForm->SizeEstimate->isEnabled());
    EXPECT_EQ(MorvakForm->SizeEstimate->Caption(), "预计大小：" + SizeText(static_cast<std::int64_t>(Unlimited)));
    const auto Limit = static_cast<std::int64_t>(Unlimited) * 6 / 10;
    MorvakForm->SetSizeLimit(Limit);
    emit MorvakForm->SaveOptionsPopupMenu->aboutToShow();
    EXPECT_EQ(MorvakForm->SizeEstimate->Caption(),
              "预计大小：" + SizeText(static_cast<std::int64_t>(Unlimited)) + "，将压缩到 " + SizeText(Limit) + " 以内");
    EXPECT_TRUE(MorvakForm->SizeCustom->Checked());
    EXPECT_THAT(MorvakForm->SizeCustom->Caption().toStdString(), testing::StartsWith("不超过 0.0"));
    QStringList Attempts;
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&Attempts] {
        if (ProgressForm->isVisible() && ProgressForm->FramesLabel->Caption().startsWith(QStringLiteral("第")))
            Attempts << ProgressForm->FramesLabel->Caption();
    });
    Watch.start(1);
    const auto Sized = Save("sized.gif");
    Watch.stop();
    // (How near the limit it lands is the export's own test: eight frames give it few steps.)
    EXPECT_LE(static_cast<std::int64_t>(std::filesystem::file_size(Sized)), Limit);
    EXPECT_THAT(Attempts.join(QStringLiteral(" | ")).toStdString(), testing::HasSubstr("第 2 次尝试：帧 "));
    EXPECT_TRUE(DecodeWithGiflib(ReadFileBytes(Sized)).Ok);

    MorvakForm->SetSizeLimit(200);
    QString Said;
    OnNextMessageBox([&Said](QMessageBox& Box) { Said = Box.text(); });
    const auto Tiny = Save("tiny.gif");
    EXPECT_THAT(Said.toStdString(), testing::MatchesRegex("GIF 无法压缩到 0\\.2 KB 以内：最小只能做到 [0-9]+\\.[0-9] KB。.*"));
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_FALSE(std::filesystem::exists(Tiny));
    MorvakForm->SetSizeLimit(0);
    QSettings("morvak", "morvak").clear();
}

TEST_F(ExportTest, AReadOnlyFileIsNotReplacedAndTheSaveSaysWhy)
{
    Record({Blocks(SpreadColors(20), 0)});
    const auto Kept = Folder / "kept.gif";
    WriteFileBytes(Kept, {1, 2, 3});
    ::chmod(Kept.c_str(), 0444);
    QString Said;
    AnswerSaveDialog(QString::fromStdString(Kept.string()));
    OnNextMessageBox([&Said](QMessageBox& Box) { Said = Box.text(); });
    MorvakForm->SaveButton->click();
    Settle();
    // The library's message, in the windows' language.
    EXPECT_EQ(Said, QString::fromStdString("无法创建文件“" + Kept.string() + "”。文件是只读的"));
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_EQ(ReadFileBytes(Kept), (std::vector<std::uint8_t>{1, 2, 3}));
}

// The save dialog opens only where a save went, and never in a folder of the kernel's (where
// reading a file, as the dialog does to list it, may never end) or one that is gone.
TEST_F(ExportTest, TheDialogOpensOnlyInAFolderASaveWentTo)
{
    Record({Blocks(SpreadColors(20), 0)});
    const QString Before = MorvakForm->DialogFolder();
    AnswerSaveDialog(QStringLiteral("/proc/no-such-place/clip.gif"));
    OnNextMessageBox([](QMessageBox&) {});
    MorvakForm->SaveButton->click();
    Settle();
    EXPECT_EQ(MorvakForm->DialogFolder(), Before) << "a failed save is no place to start from";

    for (const char* Kept : {"/proc", "/sys/kernel", "/dev", "/no/such/folder"}) {
        Settings().setValue(QStringLiteral("SaveFolder"), QString::fromLatin1(Kept));
        EXPECT_EQ(MorvakForm->DialogFolder(), Before) << Kept;
    }
}

TEST_F(ExportTest, TheSaveDialogOffersEveryFormatAndKeepsTheLastChosen)
{
    Record({Blocks(SpreadColors(20), 0), Blocks(SpreadColors(20), 1)});
    const auto Starts = [this](const char* Name, const std::string& Signature) {
        const std::vector<std::uint8_t> Bytes = ReadFileBytes(Folder / Name);
        return Bytes.size() > Signature.size() &&
               std::equal(Signature.begin(), Signature.end(), Bytes.begin(), [](char Wanted, std::uint8_t Byte) { return static_cast<std::uint8_t>(Wanted) == Byte; });
    };
    // The name's extension says the format.
    AnswerSaveDialog(QString::fromStdString((Folder / "clip.webp").string()));
    MorvakForm->SaveButton->click();
    Settle();
    EXPECT_TRUE(Starts("clip.webp", "RIFF"));
    EXPECT_EQ(Settings().value(QStringLiteral("SaveFormat")).toString(), "webp");
    // The menu's guess is of the format the next save offers: exactly, for frames this few.
    emit MorvakForm->SaveOptionsPopupMenu->aboutToShow();
    EXPECT_EQ(MorvakForm->SizeEstimate->Caption(), "预计大小：WEBP " + SizeText(static_cast<std::int64_t>(std::filesystem::file_size(Folder / "clip.webp"))));
    // The next save offers WebP first: a name without an extension gets its.
    AnswerSaveDialog(QString::fromStdString((Folder / "again").string()));
    MorvakForm->SaveButton->click();
    Settle();
    EXPECT_EQ(MorvakForm->SaveDialog->FilterIndex, 2);
    EXPECT_TRUE(Starts("again.webp", "RIFF"));
    // A size limit holds for every format: one too small for an APNG says so in its name and
    // writes nothing; one it fits in saves.
    MorvakForm->SetSizeLimit(200);
    QString Said;
    OnNextMessageBox([&](QMessageBox& Box) { Said = Box.text(); });
    AnswerSaveDialog(QString::fromStdString((Folder / "moving.png").string()));
    MorvakForm->SaveButton->click();
    Settle();
    EXPECT_THAT(Said.toStdString(), testing::MatchesRegex("APNG 无法压缩到 0\\.2 KB 以内：最小只能做到 [0-9]+\\.[0-9] KB。.*"));
    EXPECT_FALSE(std::filesystem::exists(Folder / "moving.png"));
    MorvakForm->SetSizeLimit(2'000'000);
    AnswerSaveDialog(QString::fromStdString((Folder / "moving.png").string()));
    MorvakForm->SaveButton->click();
    Settle();
    EXPECT_TRUE(Starts("moving.png", "\x89PNG"));
    EXPECT_TRUE(SavedForm->isVisible());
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

    // Replacing a file is asked first; No writes nothing and goes back to the dialog, in the
    // file's folder, with the name as it was typed.
    WriteFileBytes(Folder / "demo.gif", {1, 2, 3});
    QString Asked, TypedAgain, FolderAgain;
    AnswerSaveDialog(QString::fromStdString((Folder / "demo").string()));
    OnNextMessageBox([&Asked](QMessageBox& Box) { Asked = Box.text(); }, QMessageBox::No);
    auto* Again = new QTimer(qApp);  // deleted by itself below
    QObject::connect(Again, &QTimer::timeout, Again, [Again, &Asked, &TypedAgain, &FolderAgain] {
        auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (Asked.isEmpty() || Dialog == nullptr)
            return;  // the first dialog is the other timer's
        Again->stop();
        Again->deleteLater();
        if (const auto* Name = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            TypedAgain = Name->text();
        FolderAgain = Dialog->directory().absolutePath();
        Dialog->reject();
    });
    Again->start(20);
    MorvakForm->SaveButton->click();
    Settle();
    EXPECT_EQ(Asked, QString::fromUtf8("“demo.gif”已存在。\n要替换它吗？"));
    EXPECT_EQ(TypedAgain, QStringLiteral("demo"));
    EXPECT_EQ(FolderAgain, QString::fromStdString(Folder.Path().string()));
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

TEST_F(ExportTest, TheExportRunsOncePerShowing)
{
    Record({Blocks(SpreadColors(20), 0)});
    MorvakForm->SaveDialog->FileName = QString::fromStdString((Folder / "once").string());
    const auto Gif = Folder / "once.gif";
    ProgressForm->SetExport(Store(), MorvakForm->SaveFormat(), MorvakForm->ChosenColorMode(), MorvakForm->SaveFileName());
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
    for (int Slot = 1; Slot <= Store().FrameCount; ++Slot) {
        const QImage Grab = TImage::ImageOf(*Store().Frame(Slot));
        const int Times = Store().FrameDelays[static_cast<std::size_t>(Slot)] / 10;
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

} // namespace

namespace {

// Whether Folder holds a hidden file: a save's temporary file.
bool HiddenFileIn(const std::filesystem::path& Folder)
{
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        if (Entry.path().filename().string().front() == '.')
            return true;
    return false;
}

TEST_F(ExportTest, ACancelledSaveLeavesTheOldFileAndKeepsTheFrames)
{
    const auto Colors = SpreadColors(200);
    std::vector<QImage> Pictures;
    for (int Seed = 0; Seed < 40; ++Seed)
        Pictures.push_back(Blocks(Colors, Seed));
    Record(Pictures);
    const auto Gif = Folder / "clip.gif";
    const std::vector<std::uint8_t> Old = {'o', 'l', 'd'};
    WriteFileBytes(Gif, Old);

    // 取消 as soon as the window shows a few frames done, and a look at what it said by then.
    int DoneWhenCancelled = -1;
    QString Frames, Size, Time;
    QTimer Canceller;
    QObject::connect(&Canceller, &QTimer::timeout, [&] {
        if (!ProgressForm->isVisible() || ProgressForm->ProgressBar->value() < 2 || DoneWhenCancelled >= 0)
            return;
        DoneWhenCancelled = ProgressForm->ProgressBar->value() + 1;
        Frames = ProgressForm->FramesLabel->text();
        Size = ProgressForm->SizeLabel->text();
        Time = ProgressForm->TimeLabel->text();
        QTest::mouseClick(ProgressForm->CancelButton, Qt::LeftButton);
    });
    Canceller.start(1);
    Save("clip");
    Canceller.stop();

    ASSERT_GE(DoneWhenCancelled, 3) << "the save ended before 取消 could be clicked";
    ASSERT_LT(DoneWhenCancelled, 40);
    EXPECT_EQ(Frames.toStdString(), "帧 " + std::to_string(DoneWhenCancelled) + " / 40");
    EXPECT_THAT(Size.toStdString(), testing::MatchesRegex("已写入 [0-9]+\\.[0-9] [KM]B，预计共 [0-9]+\\.[0-9] [KM]B"));
    EXPECT_THAT(Time.toStdString(), testing::MatchesRegex("剩余时间 [0-9]+:[0-5][0-9]"));
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_FALSE(ProgressForm->Written());
    EXPECT_EQ(ReadFileBytes(Gif), Old);
    EXPECT_FALSE(HiddenFileIn(Folder.Path()));
    EXPECT_EQ(StoredDelays().size(), 40u);

    // Esc stops it the same way.
    bool Escaped = false;
    QObject::connect(&Canceller, &QTimer::timeout, [&] {
        if (ProgressForm->isVisible() && ProgressForm->ProgressBar->value() >= 2 && !Escaped) {
            Escaped = true;
            QTest::keyClick(ProgressForm, Qt::Key_Escape);
        }
    });
    DoneWhenCancelled = 40;  // the first watcher stays out of it
    Canceller.start(1);
    Save("clip");
    Canceller.stop();
    EXPECT_TRUE(Escaped);
    EXPECT_EQ(ReadFileBytes(Gif), Old);

    // And the frames save whole the next time.
    Canceller.disconnect();
    Save("clip");
    EXPECT_TRUE(ProgressForm->Written());
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Gif));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    EXPECT_EQ(Decoded.Frames.size(), 40u);
    EXPECT_FALSE(HiddenFileIn(Folder.Path()));
}

// What another program reads from the clipboard as Target (xclip), while this one, the owner,
// goes on answering.
QByteArray ClipboardAs(const QString& Target)
{
    QProcess Reader;
    Reader.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                           QStringLiteral("-t"), Target});
    QEventLoop Loop;
    QObject::connect(&Reader, &QProcess::finished, &Loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &Loop, &QEventLoop::quit);
    if (Reader.state() != QProcess::NotRunning)
        Loop.exec();
    if (Reader.state() != QProcess::NotRunning) {
        Reader.kill();
        Reader.waitForFinished();
        ADD_FAILURE() << "xclip did not read the clipboard as " << Target.toStdString() << " within 10 s";
    }
    return Reader.readAllStandardOutput();
}

TEST_F(ExportTest, AfterASaveTheFileCanBeCopiedAndItsFolderOpened)
{
    const auto Colors = SpreadColors(40);
    Record({Blocks(Colors, 0), Blocks(Colors, 3)});
    const auto Gif = Save("shared");
    ASSERT_TRUE(std::filesystem::exists(Gif));
    ASSERT_TRUE(SavedForm->isVisible());
    EXPECT_EQ(SavedForm->SavedLabel->Caption().toStdString(), "已保存 shared.gif");
    EXPECT_EQ(SavedForm->CopyButton->Caption().toStdString(), "复制");
    EXPECT_EQ(SavedForm->OpenFolderButton->Caption().toStdString(), "打开文件夹");

    QTest::mouseClick(SavedForm->CopyButton, Qt::LeftButton);
    const QByteArray Uri = QUrl::fromLocalFile(QString::fromStdString(Gif.string())).toEncoded();
    EXPECT_EQ(ClipboardAs(QStringLiteral("text/uri-list")).trimmed(), Uri);
    EXPECT_EQ(ClipboardAs(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + Uri);
    const QByteArray Pasted = ClipboardAs(QStringLiteral("image/gif"));
    EXPECT_TRUE(std::vector<std::uint8_t>(Pasted.begin(), Pasted.end()) == ReadFileBytes(Gif)) << "the GIF's bytes";

    // The folder goes to the desktop's opener (xdg-open), here one that notes what it was given.
    const auto Noted = Folder / "opened.txt";
    const auto Bin = Folder / "bin";
    std::filesystem::create_directories(Bin);
    WriteFileBytes(Bin / "xdg-open", [&] {
        // Written whole, then named: the test waits for the name.
        const std::string Script = "#!/bin/sh\necho \"$1\" > '" + Noted.string() + ".part' && mv '" + Noted.string() + ".part' '" + Noted.string() + "'\n";
        return std::vector<std::uint8_t>(Script.begin(), Script.end());
    }());
    std::filesystem::permissions(Bin / "xdg-open", std::filesystem::perms::owner_all);
    const QByteArray Path = qgetenv("PATH");
    qputenv("PATH", QByteArray::fromStdString(Bin.string()) + ":" + Path);
    QTest::mouseClick(SavedForm->OpenFolderButton, Qt::LeftButton);
    for (int Waited = 0; Waited < 100 && !std::filesystem::exists(Noted); ++Waited)
        Settle(50);
    qputenv("PATH", Path);
    ASSERT_TRUE(std::filesystem::exists(Noted)) << "nothing was asked to open the folder within 5 s";
    const std::vector<std::uint8_t> Opened = ReadFileBytes(Noted);
    EXPECT_EQ(std::string(Opened.begin(), Opened.end()), QUrl::fromLocalFile(QString::fromStdString(Folder.Path().string())).toString().toStdString() + "\n");

    // A new recording is another one: the window about the last save goes.
    MorvakForm->RecButton->click();
    EXPECT_FALSE(SavedForm->isVisible());
    MorvakForm->RecButton->click();
}

} // namespace
