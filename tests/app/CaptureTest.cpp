#include <gmock/gmock.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <qguiapplication_platform.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "RecorderFixture.h"
#include "app/AboutForm.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/ProgressForm.h"
#include "platform/capture/X11ScreenSource.h"
#include "core/Exceptions.h"

#include <QMessageBox>
#include <QScreen>
#include <QSettings>

namespace {

const std::vector<QRgb> Palette = {qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200), qRgb(230, 230, 30), qRgb(20, 20, 20),
                                   qRgb(250, 250, 250), qRgb(120, 60, 180)};

using CaptureTest = RecorderTest;

TEST_F(CaptureTest, StartsCenteredOnTopWithQuantizeChecked)
{
    EXPECT_EQ(MorvakForm->Caption(), "Morvak");
    EXPECT_TRUE(MorvakForm->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(MorvakForm->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(MorvakForm->Quantize->Checked());
    // Besides the mode, no size limit, no countdown, nothing drawn over the grabs, ten a second.
    for (int Index = 1; Index < MorvakForm->SaveOptionsPopupMenu->Count(); ++Index) {
        TMenuItem* Item = MorvakForm->SaveOptionsPopupMenu->Items(Index);
        EXPECT_EQ(Item->Checked(), Item == MorvakForm->SizeUnlimited || Item == MorvakForm->CountdownOff || Item == MorvakForm->GrabRateItems[1])
            << Item->Caption().toStdString();
    }
    EXPECT_EQ(MorvakForm->RecButton->Caption(), "录制");
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Count(), 36);
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(5)->Caption(), "高质量");
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(7), MorvakForm->SizeUnlimited);
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(10)->Caption(), "不超过 10 MB");
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(12), MorvakForm->SizeEstimate);
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(18), MorvakForm->RecordPointer);
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(20), MorvakForm->CountdownOff);
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(22), MorvakForm->Countdown5);
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(24), MorvakForm->ShowClicks);
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(26), MorvakForm->ShowAllKeys);
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(28)->Caption(), "每秒 5 帧");
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(33)->Caption(), "每秒 30 帧");
    EXPECT_EQ(MorvakForm->SaveOptionsPopupMenu->Items(35), MorvakForm->PickWindow);
    // "All keys" means something only once keys are shown.
    EXPECT_FALSE(MorvakForm->ShowAllKeys->isEnabled());
    EXPECT_EQ(MorvakForm->CountdownSeconds(), 0);
    EXPECT_EQ(MorvakForm->SaveButton->popupMode(), QToolButton::MenuButtonPopup);
}

TEST_F(CaptureTest, TheChosenModeAndAPlaceOnNoScreenAreRememberedAsTheyShouldBe)
{
    // Choosing a mode saves at once; with nothing recorded the save only says so.
    OnNextMessageBox([](QMessageBox&) {});
    MorvakForm->SaveOptionsPopupMenuClick(MorvakForm->GrayScale);
    MorvakForm->Quantize->SetChecked(true);
    MorvakForm->GrayScale->SetChecked(false);
    MorvakForm->RestoreWindowState();
    EXPECT_TRUE(MorvakForm->GrayScale->Checked());
    EXPECT_FALSE(MorvakForm->Quantize->Checked());

    // A place that no screen shows any more: the next start opens in the centre.
    QSettings("morvak", "morvak").setValue("WindowPosition", QPoint(5000, 4000));
    MorvakForm->hide();
    MorvakForm->RestoreWindowState();
    MorvakForm->Show();
    Settle(100);
    const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(MorvakForm->frameGeometry().center().x() - Screen.center().x()), 2);
    EXPECT_LE(std::abs(MorvakForm->frameGeometry().center().y() - Screen.center().y()), 2);

    MorvakForm->GrayScale->SetChecked(false);
    MorvakForm->Quantize->SetChecked(true);
    QSettings("morvak", "morvak").clear();
}

TEST_F(CaptureTest, TheSettingsKeepTheModesNameAndStillUnderstandAnEarlierVersionsIndex)
{
    const struct {
        QVariant Stored;
        TMenuItem* Checked;
    } Cases[] = {
        {2, MorvakForm->N20colors},                                 // an earlier version's place in the menu
        {QStringLiteral("20"), MorvakForm->N20colors},               // a name that looks like a place
        {QStringLiteral("mono"), MorvakForm->Monochrome},
        {QStringLiteral("sepia"), MorvakForm->Quantize},             // unknown: the choice stays
        {7, MorvakForm->Quantize},
    };
    for (const auto& Case : Cases) {
        for (const TColorMode& Mode : ColorModes())
            MorvakForm->ColorModeItem(Mode)->SetChecked(false);
        MorvakForm->Quantize->SetChecked(true);
        QSettings("morvak", "morvak").setValue("ColorMode", Case.Stored);
        MorvakForm->RestoreWindowState();
        for (const TColorMode& Mode : ColorModes())
            EXPECT_EQ(MorvakForm->ColorModeItem(Mode)->Checked(), MorvakForm->ColorModeItem(Mode) == Case.Checked)
                << Case.Stored.toString().toStdString() << " " << Mode.Name;
        MorvakForm->SaveWindowState();
        EXPECT_EQ(QSettings("morvak", "morvak").value("ColorMode").toString().toStdString(), MorvakForm->ChosenColorMode().Name);
    }
    QSettings("morvak", "morvak").clear();
}

TEST_F(CaptureTest, AFrameIsExactlyWhatShowsThroughTheWindow)
{
    const QImage Picture = Blocks(Palette, 0);
    ShowPicture(Picture);
    const TRect Area = MorvakForm->SeeThroughRect();
    EXPECT_EQ(Area, (TRect{CaptureX + 1, CaptureY + 1, CaptureX + 295, CaptureY + 236}));
    MorvakForm->RecFrameButton->click();
    ASSERT_EQ(Store().FrameCount, 1);
    EXPECT_TRUE(SameImage(*Store().Frame(1), *ExpectedGrab(Picture)));
    EXPECT_EQ(MorvakForm->Session().LastArea().Width(), 294);
    EXPECT_EQ(MorvakForm->Session().LastArea().Height(), 235);
    EXPECT_EQ(MorvakForm->Caption(), " 帧 1 延迟 0.1");
}

TEST_F(CaptureTest, IdenticalGrabsLengthenTheLastFrame)
{
    ShowPicture(Blocks(Palette, 1));
    MorvakForm->RecFrameButton->click();
    MorvakForm->RecFrameButton->click();
    EXPECT_EQ(Store().FrameCount, 1);
    EXPECT_EQ(Store().FrameDelays[1], 20);
    EXPECT_EQ(MorvakForm->Caption(), " 帧 1 延迟 0.2");

    QImage Changed = Blocks(Palette, 1);
    Changed.setPixel(CaptureX + 100, CaptureY + 100, qRgb(1, 2, 3));  // one pixel
    ShowPicture(Changed);
    MorvakForm->RecFrameButton->click();
    EXPECT_EQ(Store().FrameCount, 2);
    EXPECT_EQ(Store().FrameDelays[2], 10);
    EXPECT_EQ(MorvakForm->Caption(), " 帧 2 延迟 0.1");
}

TEST_F(CaptureTest, RecordingGrabsEveryTenthOfASecond)
{
    ShowPicture(Blocks(Palette, 2));
    MorvakForm->RecButton->click();
    EXPECT_TRUE(MorvakForm->Session().Recording());
    EXPECT_EQ(MorvakForm->RecButton->Caption(), "停止");
    EXPECT_EQ(MorvakForm->Session().GrabRate(), 10);
    QTest::qWait(1050);
    MorvakForm->RecButton->click();
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(MorvakForm->RecButton->Caption(), "录制");
    // A still screen: one frame whose delay counts the further ticks.
    EXPECT_EQ(Store().FrameCount, 1);
    EXPECT_GE(Store().FrameDelays[1], 50);  // a busy machine may delay a tick or two
    EXPECT_LE(Store().FrameDelays[1], 110);
}

// A countdown shows its seconds over the see-through area, grabs nothing meanwhile and leaves
// nothing of itself in the grabs; a click on 停止 calls it off. The choice is kept.
TEST_F(CaptureTest, ACountdownShowsTheSecondsLeftAndStaysOutOfTheGrabs)
{
    const QImage Picture = Blocks(Palette, 3);
    ShowPicture(Picture);
    MorvakForm->Countdown3->trigger();
    EXPECT_TRUE(MorvakForm->Countdown3->Checked());
    EXPECT_FALSE(MorvakForm->CountdownOff->Checked());
    EXPECT_EQ(Settings().value(QStringLiteral("Countdown")).toInt(), 3);

    MorvakForm->RecButton->click();
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(MorvakForm->RecButton->Caption(), "停止");
    ASSERT_NE(MorvakForm->CountdownWindow(), nullptr);
    EXPECT_TRUE(MorvakForm->CountdownWindow()->isVisible());
    EXPECT_EQ(static_cast<QLabel*>(MorvakForm->CountdownWindow())->text(), "3");
    const QRect Over = MorvakForm->CountdownWindow()->geometry();
    EXPECT_TRUE(QRect(MorvakForm->GreenScreen->mapToGlobal(QPoint(0, 0)), MorvakForm->GreenScreen->size()).contains(Over.center()));
    QTest::qWait(1300);
    EXPECT_EQ(static_cast<QLabel*>(MorvakForm->CountdownWindow())->text(), "2");
    EXPECT_EQ(Store().FrameCount, 0);
    for (int Waited = 0; Waited < 60 && Store().FrameCount == 0; ++Waited)
        QTest::qWait(50);
    ASSERT_EQ(Store().FrameCount, 1) << "recording did not start within 3 s of the countdown's end";
    EXPECT_TRUE(MorvakForm->Session().Recording());
    EXPECT_FALSE(MorvakForm->CountdownWindow()->isVisible());
    MorvakForm->RecButton->click();
    EXPECT_TRUE(SameImage(*Store().Frame(1), *ExpectedGrab(Picture))) << "the countdown shows in the grab";

    // Called off halfway: no recording, and 录制 again.
    MorvakForm->NewRecording();
    MorvakForm->RecButton->click();
    QTest::qWait(1200);
    MorvakForm->RecButton->click();
    EXPECT_EQ(MorvakForm->RecButton->Caption(), "录制");
    EXPECT_FALSE(MorvakForm->CountdownWindow()->isVisible());
    QTest::qWait(2500);
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(Store().FrameCount, 0);
    MorvakForm->CountdownOff->trigger();
    EXPECT_EQ(Settings().value(QStringLiteral("Countdown")).toInt(), 0);
}

TEST_F(CaptureTest, NewEmptiesTheStoreAndStopsRecording)
{
    ShowPicture(Blocks(Palette, 3));
    MorvakForm->RecFrameButton->click();
    MorvakForm->RecButton->click();
    OnNextMessageBox([](QMessageBox&) {}, QMessageBox::Discard);  // the frames were never saved
    MorvakForm->NewGif->trigger();
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(Store().FrameCount, 0);
    EXPECT_FALSE(Store().Holds(1));
    EXPECT_EQ(Store().FrameDelays[1], 0);
    EXPECT_EQ(MorvakForm->Caption(), "Morvak");
}

TEST_F(CaptureTest, SaveStopsRecordingEvenWhenTheDialogIsCancelled)
{
    MorvakForm->RecFrameButton->click();
    MorvakForm->RecButton->click();
    AnswerSaveDialog({});
    MorvakForm->SaveButton->click();
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(MorvakForm->RecButton->Caption(), "录制");
    EXPECT_FALSE(ProgressForm->isVisible());
}

TEST_F(CaptureTest, AColorModeItemCarriesTheOnlyCheckMarkAndSaves)
{
    MorvakForm->RecFrameButton->click();
    MorvakForm->RecButton->click();
    AnswerSaveDialog({});
    MorvakForm->GrayScale->trigger();
    EXPECT_FALSE(MorvakForm->Session().Recording());
    for (int Index = 0; Index < MorvakForm->SaveOptionsPopupMenu->Count(); ++Index) {
        TMenuItem* Item = MorvakForm->SaveOptionsPopupMenu->Items(Index);
        // The size limit, the countdown and the rate are choices of their own, kept as they were.
        EXPECT_EQ(Item->Checked(),
                  Index == 3 || Item == MorvakForm->SizeUnlimited || Item == MorvakForm->CountdownOff || Item == MorvakForm->GrabRateItems[1])
            << Index;
    }
    // New and About never take the check mark.
    OnNextMessageBox([](QMessageBox&) {}, QMessageBox::Discard);
    MorvakForm->NewGif->trigger();
    EXPECT_FALSE(MorvakForm->NewGif->Checked());
    EXPECT_TRUE(MorvakForm->GrayScale->Checked());
}

TEST_F(CaptureTest, AboutOpensCenteredWhileRecordingGoesOn)
{
    MorvakForm->RecButton->click();
    MorvakForm->About->trigger();
    Settle(30);
    EXPECT_TRUE(MorvakForm->Session().Recording());
    EXPECT_TRUE(AboutForm->isVisible());
    EXPECT_EQ(AboutForm->Caption(), "关于 Morvak");
    EXPECT_EQ(AboutForm->MorvakVersion->Caption(), "Morvak 版本 1.1");
    EXPECT_EQ(AboutForm->Image1->width(), 115);
    EXPECT_EQ(AboutForm->Image1->height(), 148);
    const QPoint Center = AboutForm->frameGeometry().center(), Main = MorvakForm->frameGeometry().center();
    EXPECT_LE((Center - Main).manhattanLength(), 2);
    AboutForm->hide();
}

TEST_F(CaptureTest, AClickInTheSeeThroughAreaReachesTheWindowBelow)
{
    ShowPicture(Blocks(Palette, 4));
    MorvakForm->raise();
    Settle(30);
    Backdrop().Presses.clear();
    const QPoint Target(CaptureX + 120, CaptureY + 90);
    const TCommandResult Click = RunCommand({"xdotool", "mousemove", std::to_string(Target.x()), std::to_string(Target.y()), "click", "1"});
    ASSERT_EQ(Click.ExitCode, 0) << Click.Errors;
    Settle(100);
    ASSERT_EQ(Backdrop().Presses.size(), 1u);
    EXPECT_EQ(Backdrop().Presses[0], Target);
    // The buttons still take clicks.
    const QPoint Button = MorvakForm->RecFrameButton->mapToGlobal(QPoint(30, 20));
    RunCommand({"xdotool", "mousemove", std::to_string(Button.x()), std::to_string(Button.y()), "click", "1"});
    Settle(100);
    EXPECT_EQ(Store().FrameCount, 1);
}

// Grabs after the window grew or shrank: shared memory sized for another grab must not shear
// them or leak older pixels into them.
class CaptureSizeTest : public RecorderTest, public testing::WithParamInterface<bool> {};

TEST_P(CaptureSizeTest, EveryGrabFollowsTheWindowSize)
{
    Display* Connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    auto RealSource = MorvakForm->SetScreenSource(std::make_unique<TX11ScreenSource>(Connection, GetParam()));
    TX11ScreenSource Reference(Connection, false);  // a plain XGetImage
    const QSize Sizes[] = {{560, 330}, {300, 237}, {371, 290}, {151, 215}, {600, 360}};  // all on the screen at scale 2, none below the least height
    int Seed = 0;
    for (const QSize& Size : Sizes) {
        const QImage Picture = Blocks(Palette, ++Seed);
        ShowPicture(Picture);
        MorvakForm->resize(Size);
        Settle(50);
        // A compositing manager may take a moment to show the new picture under a busy machine.
        if (MorvakForm->devicePixelRatioF() == 1)
            for (int Waited = 0; Waited < 40 && !SameImage(*Reference.Grab(MorvakForm->SeeThroughRect()), *ExpectedGrab(Picture)); ++Waited)
                Settle(50);
        MorvakForm->RecFrameButton->click();
        const TRect Area = MorvakForm->SeeThroughRect();
        ASSERT_EQ(Store().FrameCount, Seed);
        const auto Kept = Store().Frame(Seed);
        const TBitmap& Grab = *Kept;
        // The see-through area in device pixels: the window's, less the panel and the outline.
        const double Ratio = MorvakForm->devicePixelRatioF();
        EXPECT_NEAR(Grab.Width(), (Size.width() - 72) * Ratio, 2 * Ratio);
        EXPECT_NEAR(Grab.Height(), (Size.height() - 2) * Ratio, 2 * Ratio);
        EXPECT_EQ(Grab.Width(), Area.Width());
        EXPECT_TRUE(SameImage(Grab, *Reference.Grab(Area))) << Size.width() << "×" << Size.height();
        // Only the backdrop shows through: none of the window's own lime or outline.
        int Own = 0;
        for (int Y = 0; Y < Grab.Height(); ++Y)
            for (int X = 0; X < Grab.Width(); ++X)
                Own += Grab.Pixel(X, Y) == clLime || Grab.Pixel(X, Y) == clBlack || Grab.Pixel(X, Y) == clWhite ? 1 : 0;
        EXPECT_EQ(Own, 0) << Size.width() << "×" << Size.height();
        if (Ratio == 1) {  // the backdrop's picture lies 1:1 on the screen
            EXPECT_TRUE(SameImage(Grab, *ExpectedGrab(Picture))) << Size.width() << "×" << Size.height();
        }
    }
    MorvakForm->SetScreenSource(std::move(RealSource));
}

INSTANTIATE_TEST_SUITE_P(Grabs, CaptureSizeTest, testing::Values(true, false),
                         [](const auto& Info) { return Info.param ? "SharedMemory" : "PlainGetImage"; });

TEST_F(CaptureTest, TheWindowKeepsAPixelToSeeThrough)
{
    MorvakForm->resize(10, 10);
    Settle(30);
    EXPECT_GE(MorvakForm->width(), 73);
    EXPECT_FALSE(MorvakForm->SeeThroughRect().IsEmpty());
    // Every button stays whole.
    for (TButton* Button : {MorvakForm->RecButton, MorvakForm->RecFrameButton, MorvakForm->EditButton, MorvakForm->SaveButton})
        EXPECT_LE(Button->geometry().bottom(), MorvakForm->ButtonsPanel->height()) << Button->Caption().toStdString();
}

TEST_F(CaptureTest, AFailingGrabStopsRecordingAndReportsOnce)
{
    // A source that fails like a screen that cannot be read.
    struct TFailingSource : TScreenSource {
        std::unique_ptr<TBitmap> Grab(const TRect&) override { throw Exception("Cannot read the screen"); }
    };
    auto RealSource = MorvakForm->SetScreenSource(std::make_unique<TFailingSource>());
    int Boxes = 0;
    QString Text;
    auto* Poll = new QTimer(qApp);
    QObject::connect(Poll, &QTimer::timeout, Poll, [&] {
        if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++Boxes;
            Text = Box->text();
            Box->accept();
        }
    });
    Poll->start(10);
    MorvakForm->RecButton->click();
    QTest::qWait(600);
    Poll->stop();
    Poll->deleteLater();
    MorvakForm->SetScreenSource(std::move(RealSource));
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(Boxes, 1);
    EXPECT_EQ(Text, "无法读取屏幕");  // the library's message, in the windows' language
}

} // namespace
