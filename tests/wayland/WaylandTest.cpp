// The recorder on a Wayland desktop, inside the headless GNOME session that
// tests/wayland/with-headless-gnome starts: the capture window on XWayland, a native Wayland
// window below it, the pixels through the desktop portal.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include "PatternPicture.h"
#include "RecorderFixture.h"
#include "app/CaptureForm.h"
#include "platform/capture/PortalScreenSource.h"

namespace {

QSettings Settings()
{
    return QSettings(QStringLiteral("morvak"), QStringLiteral("morvak"));
}

const QString TokenKey = QStringLiteral("ScreenCast/RestoreToken");

// The helpers lie beside the test, wherever ./test copied them to.
QString Helper(const char* Name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(Name);
}

class WaylandTest : public RecorderTest {
protected:
    static void SetUpTestSuite()
    {
        Pattern = new QProcess();
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        Environment.insert(QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION"), QStringLiteral("1"));
        Pattern->setProcessEnvironment(Environment);
        Pattern->start(Helper("pattern-window"), {});
        Pattern->waitForStarted();
        Settle(1500);
    }
    static void TearDownTestSuite()
    {
        Pattern->kill();
        Pattern->waitForFinished();
        delete Pattern;
    }

    void TearDown() override
    {
        // A picture left up would cover the Wayland window for the tests after.
        ReleaseBackdrop();
        RecorderTest::TearDown();
    }

    void SetUp() override
    {
        RecorderTest::SetUp();
        // The capture window stays on top of the Wayland window, which was there first.
        MorvakForm->RecordPointer->SetChecked(false);
        Settle(300);
    }

    // Runs gnome-remote with Steps beside the test (the portal's dialog blocks the test's thread).
    // The helper checks each of its clicks and cancels a dialog it cannot answer; should it or the
    // portal hang instead, the test would wait for ever: a test that has not collected the helper
    // after LimitSeconds fails, the helper is killed, the dialog cancelled and the refusal's
    // message closed.
    static std::unique_ptr<QProcess> Remote(const QStringList& Steps, int LimitSeconds = 60)
    {
        auto Process = std::make_unique<QProcess>();
        Process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Process->start(Helper("gnome-remote"), Steps);
        EXPECT_TRUE(Process->waitForStarted(10000)) << "gnome-remote did not start";
        QProcess* Started = Process.get();
        QTimer::singleShot(LimitSeconds * 1000, Started, [Started, Steps, LimitSeconds] {
            if (Started->property("Collected").toBool())
                return;
            ADD_FAILURE() << "the test still waits " << LimitSeconds << " s after starting gnome-remote "
                          << Steps.join(QLatin1Char(' ')).toStdString() << "; the dialog is cancelled";
            Started->kill();
            QProcess Escape;
            Escape.start(Helper("gnome-remote"), {QStringLiteral("key"), QStringLiteral("0xff1b")});
            Escape.waitForFinished(15000);
            OnNextMessageBox([](QMessageBox&) {});
            // A portal that shows no dialog never answers: the test's thread waits in the
            // request, and only leaving the process ends the wait.
            QTimer::singleShot(30000, Started, [Started] {
                if (Started->property("Collected").toBool())
                    return;
                std::fprintf(stderr, "the desktop portal did not answer within 30 s of its dialog being cancelled; "
                                     "the Wayland tests stop here\n");
                std::_Exit(1);
            });
        });
        return Process;
    }
    static int Finish(QProcess& Process, int LimitSeconds = 90)
    {
        Process.setProperty("Collected", true);
        const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(LimitSeconds);
        while (Process.state() != QProcess::NotRunning) {
            if (std::chrono::steady_clock::now() > Until) {
                ADD_FAILURE() << "gnome-remote did not end within " << LimitSeconds << " s";
                Process.kill();
                Process.waitForFinished(5000);
                return -1;
            }
            Settle(50);
        }
        return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
    }

    // A new portal source that keeps its token where the program does.
    static void NewPortalSource(bool WithToken = true)
    {
        MorvakForm->SetScreenSource(std::make_unique<TPortalScreenSource>(
            [WithToken] { return WithToken ? Settings().value(TokenKey).toString().toStdString() : std::string(); },
            [](const std::string& Token) { Settings().setValue(TokenKey, QString::fromStdString(Token)); }));
    }

    static QProcess* Pattern;
};

QProcess* WaylandTest::Pattern = nullptr;

// TColor holds red in its low byte.
QRgb RgbOf(TColor Color)
{
    return qRgb(Color & 255, (Color >> 8) & 255, (Color >> 16) & 255);
}

// Each recorded frame is the pattern window's picture under the capture rectangle, pixel for
// pixel: the maximized window lies at the desktop's origin, so the pattern's own coordinates are
// root coordinates. Returns the phases seen.
std::set<int> ExpectFramesShowThePattern(const TRect& Area)
{
    std::set<int> Phases;
    for (int Slot = 1; Slot <= Store().FrameCount; ++Slot) {
        if (!Store().Holds(Slot))
            continue;
        const auto Frame = Store().Frame(Slot);
        EXPECT_EQ(Frame->Width(), Area.Width());
        EXPECT_EQ(Frame->Height(), Area.Height());
        const int Phase = PatternPlaceOf(RgbOf(Frame->Pixel(0, 0))).Phase;
        Phases.insert(Phase);
        int Wrong = 0;
        TRect FirstWrong;
        for (int Y = 0; Y < Frame->Height(); ++Y)
            for (int X = 0; X < Frame->Width(); ++X) {
                if (RgbOf(Frame->Pixel(X, Y)) != PatternPixel(Area.Left + X, Area.Top + Y, Phase) && Wrong++ == 0)
                    FirstWrong = TRect{X, Y, X + 1, Y + 1};
            }
        if (Wrong != 0 && std::getenv("MORVAK_KEEP_FRAMES") != nullptr) {
            QImage Kept(Frame->Width(), Frame->Height(), QImage::Format_RGB32);
            for (int Y = 0; Y < Frame->Height(); ++Y)
                for (int X = 0; X < Frame->Width(); ++X)
                    Kept.setPixel(X, Y, RgbOf(Frame->Pixel(X, Y)));
            Kept.save(QStringLiteral("%1/frame%2.png").arg(QString::fromLocal8Bit(std::getenv("MORVAK_KEEP_FRAMES"))).arg(Slot));
        }
        EXPECT_EQ(Wrong, 0) << "frame " << Slot << ": first wrong pixel at " << FirstWrong.Left << ", " << FirstWrong.Top;
    }
    return Phases;
}

TEST_F(WaylandTest, TheFirstRecordingAsksOnceAndGrabsTheWaylandWindowBelowExactly)
{
    Settings().remove(TokenKey);
    NewPortalSource();
    const auto Share = Remote({QStringLiteral("share")});
    MorvakForm->RecButton->Click();
    ASSERT_TRUE(MorvakForm->Session().Recording()) << "the portal's dialog was not answered";
    EXPECT_EQ(Finish(*Share), 0);
    // The picture changes every 150 ms: ten grabs make ten frames or so.
    for (int Wait = 0; Wait < 60 && Store().FrameCount < 10; ++Wait)
        Settle(100);
    MorvakForm->RecButton->Click();
    EXPECT_GE(Store().FrameCount, 10);
    const std::set<int> Phases = ExpectFramesShowThePattern(MorvakForm->SeeThroughRect());
    EXPECT_GE(Phases.size(), 2u) << "the picture changes every 150 ms";
    EXPECT_FALSE(Settings().value(TokenKey).toString().isEmpty());
}

// The desktop keeps its input to itself: the items say so instead of doing nothing; the rate is
// as anywhere.
TEST_F(WaylandTest, ClicksAndKeysCannotBeShownThroughThePortalAndTheItemsSayWhy)
{
    for (TMenuItem* Item : {MorvakForm->ShowClicks, MorvakForm->ShowKeys, MorvakForm->ShowAllKeys}) {
        EXPECT_FALSE(Item->isEnabled()) << Item->Caption().toStdString();
        EXPECT_EQ(Item->toolTip(), "在这个桌面上，Morvak 看不到鼠标和键盘的操作（屏幕画面来自桌面门户）");
    }
    EXPECT_FALSE(MorvakForm->Session().SeesInput());
    for (TMenuItem* Item : MorvakForm->GrabRateItems)
        EXPECT_TRUE(Item->isEnabled());
}

TEST_F(WaylandTest, AClickInTheSeeThroughAreaReachesAnX11WindowBelow)
{
    ShowPicture(Blocks({qRgb(200, 30, 30), qRgb(30, 160, 60)}, 1));
    MorvakForm->raise();
    Settle(300);
    Backdrop().Presses.clear();
    const TRect Area = MorvakForm->SeeThroughRect();
    const QPoint Target(Area.Left + Area.Width() / 2, Area.Top + Area.Height() / 2);
    // On a busy machine the compositor may still be placing the windows: a click that reached
    // nothing is tried again.
    for (int Attempt = 0; Attempt < 3 && Backdrop().Presses.empty(); ++Attempt) {
        const auto Click = Remote({QStringLiteral("click"), QString::number(Target.x()), QString::number(Target.y())});
        EXPECT_EQ(Finish(*Click), 0);
        for (int Wait = 0; Wait < 100 && Backdrop().Presses.empty(); ++Wait)
            Settle(50);
    }
    ASSERT_EQ(Backdrop().Presses.size(), 1u);
    EXPECT_EQ(Backdrop().mapToGlobal(Backdrop().Presses.front()), Target);
}

TEST_F(WaylandTest, TheNextStartUsesTheStoredTokenWithoutADialog)
{
    ASSERT_FALSE(Settings().value(TokenKey).toString().isEmpty());
    NewPortalSource();
    // Were a dialog to show, it would be cancelled and recording refused.
    const auto Guard = Remote({QStringLiteral("wait-dialog"), QStringLiteral("3"), QStringLiteral("cancel")});
    const auto Started = std::chrono::steady_clock::now();
    MorvakForm->RecFrameButton->Click();
    const auto Took = std::chrono::steady_clock::now() - Started;
    EXPECT_EQ(Store().FrameCount, 1);
    EXPECT_LT(Took, std::chrono::seconds(3));
    EXPECT_NE(Finish(*Guard), 0) << "a dialog showed";
    ExpectFramesShowThePattern(MorvakForm->SeeThroughRect());
}

TEST_F(WaylandTest, ARefusedDialogStopsRecordingWithAMessageAndKeepsTheFrames)
{
    NewPortalSource();
    for (int Frame = 0; Frame < 3; ++Frame) {
        MorvakForm->RecFrameButton->Click();
        Settle(200);
    }
    const int Recorded = Store().FrameCount;
    ASSERT_GE(Recorded, 2);

    NewPortalSource(false);
    const auto Refuse = Remote({QStringLiteral("cancel")});
    QString Shown;
    OnNextMessageBox([&Shown](QMessageBox& Box) { Shown = Box.text(); });
    MorvakForm->RecButton->Click();
    EXPECT_EQ(Finish(*Refuse), 0);
    EXPECT_EQ(Shown, QString::fromUtf8(PortalMessages::Refused));
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(Store().FrameCount, Recorded);
    ExpectFramesShowThePattern(MorvakForm->SeeThroughRect());
}

} // namespace
