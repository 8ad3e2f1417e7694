// The global shortcuts: keys pressed while another program has the focus.
#include <gmock/gmock.h>

#include <QMessageBox>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <numeric>

#include "RecorderFixture.h"
#include "app/CaptureForm.h"
#include "core/BitmapCompare.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"

// Last: Xlib's macros must not meet the names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

class ShortcutTest : public RecorderTest {
protected:
    void TearDown() override
    {
        if (FOther > 0) {
            ::kill(FOther, SIGTERM);
            ::waitpid(FOther, nullptr, 0);
        }
        if (MorvakForm->Session().Recording())
            MorvakForm->RecButton->Click();
        RecorderTest::TearDown();
    }
    // Starts another program with a window of its own and gives that window the focus.
    void FocusAnotherProgram()
    {
        FOther = ::fork();
        if (FOther == 0) {
            ::execlp("xmessage", "xmessage", "-geometry", "+900+700", "-name", "another-program", "another program", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const TCommandResult Found = RunCommand({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--classname", "another-program"});
        ASSERT_EQ(Found.ExitCode, 0) << Found.Errors;
        const std::string Window = Found.Output.substr(0, Found.Output.find('\n'));
        ASSERT_EQ(RunCommand({"xdotool", "windowfocus", "--sync", Window}).ExitCode, 0);
        Settle(100);
    }
    static void Press(const std::string& Keys)
    {
        ASSERT_EQ(RunCommand({"xdotool", "key", Keys}).ExitCode, 0);
        Settle(300);
    }
    pid_t FOther = -1;
};

TEST_F(ShortcutTest, CtrlAltRRecordsAndCtrlAltFGrabsWhileAnotherProgramHasTheFocus)
{
    ShowPicture(Blocks({qRgb(200, 30, 30), qRgb(30, 160, 60)}, 1));
    FocusAnotherProgram();
    ASSERT_FALSE(MorvakForm->Session().Recording());
    Press("ctrl+alt+r");
    EXPECT_TRUE(MorvakForm->Session().Recording());
    EXPECT_GE(Store().FrameCount, 1);
    Press("ctrl+alt+r");
    EXPECT_FALSE(MorvakForm->Session().Recording());

    const int Frames = Store().FrameCount;
    ShowPicture(Blocks({qRgb(40, 40, 210), qRgb(240, 220, 40)}, 2));
    Press("ctrl+alt+f");
    EXPECT_FALSE(MorvakForm->Session().Recording());
    EXPECT_EQ(Store().FrameCount, Frames + 1);
}

TEST_F(ShortcutTest, CtrlAltPPausesAndThePausedTimeIsInNoDelay)
{
    using TClock = std::chrono::steady_clock;
    const QImage Before = Blocks({qRgb(200, 30, 30), qRgb(30, 160, 60)}, 4), After = Blocks({qRgb(20, 30, 190), qRgb(230, 200, 60)}, 5);
    ShowPicture(Before);
    FocusAnotherProgram();
    // When the session started, paused, went on and stopped, as it says so.
    std::vector<TClock::time_point> Changes;
    const QMetaObject::Connection Noted =
        QObject::connect(&MorvakForm->Session(), &TRecordingSession::StateChanged, [&] { Changes.push_back(TClock::now()); });
    // 10 s from 录制 to 停止 with 3 s paused in between: the GIF plays 7 s.
    MorvakForm->RecButton->Click();
    QTest::qWait(3500);
    Press("ctrl+alt+p");
    EXPECT_TRUE(MorvakForm->Session().Paused());
    EXPECT_THAT(MorvakForm->Caption().toStdString(), testing::StartsWith("已暂停"));
    EXPECT_EQ(MorvakForm->RecFrameButton->Caption(), "继续");
    const int Frames = Store().FrameCount;
    ShowPicture(After);  // nothing of it is grabbed while paused
    QTest::qWait(2650);
    EXPECT_EQ(Store().FrameCount, Frames);
    Press("ctrl+alt+p");
    EXPECT_FALSE(MorvakForm->Session().Paused());
    EXPECT_EQ(MorvakForm->RecFrameButton->Caption(), "暂停");
    QTest::qWait(3200);
    MorvakForm->RecButton->Click();
    QObject::disconnect(Noted);
    EXPECT_EQ(MorvakForm->RecFrameButton->Caption(), "帧");
    ASSERT_EQ(Changes.size(), 4u) << "started, paused, resumed, stopped";

    // The frames after the pause go on with the screen as it is then.
    ASSERT_EQ(Store().FrameCount, Frames + 1);
    EXPECT_TRUE(SameImage(*Store().Frame(Store().FrameCount), *ExpectedGrab(After)));
    TTempDir Folder;
    THeldFrames Held(Store());
    TGIFExport Export(rmQuantize, (Folder / "paused.gif").string());
    ASSERT_TRUE(ExportFrames(Held, Export));
    const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Folder / "paused.gif"));
    ASSERT_TRUE(Decoded.Ok) << Decoded.Error;
    const std::vector<int> Delays = DecodedDelays(Decoded);
    const int Played = std::accumulate(Delays.begin(), Delays.end(), 0);
    const auto Hundredths = [](TClock::duration Time) { return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Time).count() / 10); };
    // The time recorded, within a grab (and the hundredth the delays round to).
    EXPECT_NEAR(Played, Hundredths((Changes[1] - Changes[0]) + (Changes[3] - Changes[2])), 11);
    EXPECT_NEAR(Played, 700, 40);
}

TEST_F(ShortcutTest, AShortcutAnotherProgramHoldsIsSaidOnceAndTheRestWorks)
{
    // Another client holds Ctrl+Alt+R before Morvak asks for it.
    MorvakForm->ReleaseGlobalShortcuts();
    Display* Other = XOpenDisplay(nullptr);
    ASSERT_NE(Other, nullptr);
    XGrabKey(Other, XKeysymToKeycode(Other, XK_r), ControlMask | Mod1Mask, DefaultRootWindow(Other), True, GrabModeAsync, GrabModeAsync);
    XSync(Other, False);

    QString Message;
    int Messages = 0;
    OnNextMessageBox([&](QMessageBox& Box) {
        Message = Box.text();
        ++Messages;
    });
    MorvakForm->RegisterGlobalShortcuts();
    Settle(500);
    EXPECT_EQ(Message, "快捷键 Ctrl+Alt+R 已被其他程序占用，Morvak 将不使用它。");

    // Ctrl+Alt+F is Morvak's still, and the button records as before.
    const int Frames = Store().FrameCount;
    ShowPicture(Blocks({qRgb(10, 120, 200), qRgb(220, 60, 140)}, 3));
    FocusAnotherProgram();
    Press("ctrl+alt+f");
    EXPECT_EQ(Store().FrameCount, Frames + 1);
    MorvakForm->RecButton->Click();
    EXPECT_TRUE(MorvakForm->Session().Recording());
    MorvakForm->RecButton->Click();
    Settle(300);
    EXPECT_EQ(Messages, 1);

    XCloseDisplay(Other);
    MorvakForm->RegisterGlobalShortcuts();
}

} // namespace
