// The global shortcuts: keys pressed while another program has the focus.
#include <gmock/gmock.h>

#include <QMessageBox>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "RecorderFixture.h"
#include "app/CaptureForm.h"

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
