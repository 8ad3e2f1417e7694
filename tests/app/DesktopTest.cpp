// The recorder on a desktop: with no window manager in ./test's own run, and under openbox,
// xfwm4 and metacity through with-window-manager, which runs these tests on a display of their
// own.
#include <gmock/gmock.h>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QMessageBox>
#include <QScreen>
#include <QSizeGrip>
#include <QToolButton>
#include <QTest>
#include <qguiapplication_platform.h>

#include "RecorderFixture.h"
#include "app/AboutForm.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/ProgressForm.h"
#include "platform/capture/X11ScreenSource.h"
#include "platform/desktop/X11Window.h"
#include "platform/forms/OwnDecorations.h"

// Last: Xlib's macros (GrayScale, None, ...) must not meet the names above.
#include <X11/Xlib.h>

namespace {

Display* Connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
}

std::vector<unsigned long> RootWindowProperty(const char* Name)
{
    Atom Type = None;
    int Format = 0;
    unsigned long Count = 0, After = 0;
    unsigned char* Data = nullptr;
    std::vector<unsigned long> Values;
    if (XGetWindowProperty(Connection(), DefaultRootWindow(Connection()), XInternAtom(Connection(), Name, False), 0, 4096, False,
                           AnyPropertyType, &Type, &Format, &Count, &After, &Data) == Success &&
        Data != nullptr) {
        if (Format == 32)
            Values.assign(reinterpret_cast<unsigned long*>(Data), reinterpret_cast<unsigned long*>(Data) + Count);
        XFree(Data);
    }
    return Values;
}

bool WindowManagerRunning()
{
    return !RootWindowProperty("_NET_SUPPORTING_WM_CHECK").empty();
}

// The top-level windows from the bottom up: the window manager's list, or the root's children.
std::vector<unsigned long> StackingOrder()
{
    if (WindowManagerRunning())
        return RootWindowProperty("_NET_CLIENT_LIST_STACKING");
    ::Window Root = 0, Parent = 0, *Children = nullptr;
    unsigned Count = 0;
    std::vector<unsigned long> Order;
    if (XQueryTree(Connection(), DefaultRootWindow(Connection()), &Root, &Parent, &Children, &Count) != 0 && Children != nullptr) {
        Order.assign(Children, Children + Count);
        XFree(Children);
    }
    return Order;
}

// True when Upper is stacked above the capture window, and lies wholly on the screen.
testing::AssertionResult AboveTheCaptureWindowAndOnScreen(QWidget& Upper)
{
    const auto Order = StackingOrder();
    const auto Find = [&](QWidget& Widget) { return std::find(Order.begin(), Order.end(), Widget.winId()) - Order.begin(); };
    const auto Capture = Find(*MorvakForm), Found = Find(Upper);
    if (Found == static_cast<std::ptrdiff_t>(Order.size()))
        return testing::AssertionFailure() << Upper.windowTitle().toStdString() << " is not among the top-level windows";
    if (Found < Capture)
        return testing::AssertionFailure() << Upper.windowTitle().toStdString() << " lies beneath the capture window";
    const QRect Screen = QGuiApplication::primaryScreen()->geometry();
    if (!Screen.contains(Upper.frameGeometry()))
        return testing::AssertionFailure() << Upper.windowTitle().toStdString() << " at (" << Upper.frameGeometry().x() << ", "
                                           << Upper.frameGeometry().y() << ") is not wholly on the screen";
    return testing::AssertionSuccess();
}

class DesktopTest : public RecorderTest {
protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        ProgressForm->hide();
        Backdrop().hide();  // only the click-through test needs it, beneath the window
        Settle(50);
        // Soon after the window is shown, the manager has framed it or it draws its own frame.
        const auto Framed = [] { return MorvakForm->geometry().top() > MorvakForm->frameGeometry().top(); };
        for (int Waited = 0; Waited < 60 && !Framed() && !MorvakForm->OwnDecorations->Shown(); ++Waited)
            Settle(50);
        ASSERT_TRUE(Framed() || MorvakForm->OwnDecorations->Shown()) << "3 s after it was shown, the window has no frame of any kind";
    }
    // Clicks (or drags, with To) with the real pointer, as a user does.
    static void Pointer(const QPoint& From, const QPoint* To = nullptr, bool Click = true)
    {
        std::vector<std::string> Command = {"xdotool", "mousemove", std::to_string(From.x()), std::to_string(From.y())};
        if (To == nullptr) {
            if (Click)
                Command.insert(Command.end(), {"click", "1"});
        } else {
            Command.insert(Command.end(), {"mousedown", "1", "sleep", "0.2", "mousemove", std::to_string((From.x() + To->x()) / 2),
                                           std::to_string((From.y() + To->y()) / 2), "sleep", "0.2", "mousemove",
                                           std::to_string(To->x()), std::to_string(To->y()), "sleep", "0.2", "mouseup", "1"});
        }
        // The program keeps answering the window manager meanwhile (some wait for it before
        // they move a window or pass a click on).
        QProcess Xdotool;
        Xdotool.start(QString::fromStdString(Command.front()), [&] {
            QStringList Arguments;
            for (std::size_t Index = 1; Index < Command.size(); ++Index)
                Arguments << QString::fromStdString(Command[Index]);
            return Arguments;
        }());
        QElapsedTimer Clock;
        Clock.start();
        while (Xdotool.state() != QProcess::NotRunning && Clock.elapsed() < 20000)
            QTest::qWait(10);
        ASSERT_EQ(Xdotool.exitCode(), 0) << Xdotool.readAllStandardError().toStdString();
        Settle(300);
    }
    // True when the pointer at At (on the screen) is over some window other than the capture
    // window and its frame: X hands a click there to the window that the pointer query names.
    static testing::AssertionResult PassesThrough(const QPoint& At)
    {
        Pointer(At, nullptr, false);
        ::Window Root = 0, Child = 0;
        int RootX = 0, RootY = 0, X = 0, Y = 0;
        unsigned Mask = 0;
        XQueryPointer(Connection(), DefaultRootWindow(Connection()), &Root, &Child, &RootX, &RootY, &X, &Y, &Mask);
        if (Child == TopLevelWindowOf(Connection(), MorvakForm->winId()))
            return testing::AssertionFailure() << "a click at (" << At.x() << ", " << At.y() << ") stops at the capture window";
        return testing::AssertionSuccess();
    }
};

TEST_F(DesktopTest, TheSeeThroughAreaPassesClicksToTheWindowBelow)
{
    // X hands a click to the window that the pointer query names: in the hole, not the capture
    // window nor its frame. (The recorder tests click a window below in ./test's own run.)
    const TRect Area = MorvakForm->SeeThroughRect();
    const TRect Shown = ScreenRectOf(Connection(), MorvakForm->winId(), {0, 0, 1, 1});
    for (const QPoint Inside : {QPoint(Area.Left + 100, Area.Top + 80), QPoint(Area.Left + 2, Area.Bottom - 3)})
        EXPECT_TRUE(PassesThrough(Inside));
    // The buttons beside it still take clicks, and the window shows where it was.
    Pointer(MorvakForm->RecFrameButton->mapToGlobal(QPoint(30, 20)));
    EXPECT_EQ(Store().FrameCount, 1);
    EXPECT_EQ(ScreenRectOf(Connection(), MorvakForm->winId(), {0, 0, 1, 1}), Shown);
}

// The outline of the see-through area, read from the screen: it shows over black and over
// white content alike.
TEST_F(DesktopTest, TheOutlineShowsOnDarkAndLightContent)
{
    TX11ScreenSource Screen(Connection(), false);
    const TRect Area = MorvakForm->SeeThroughRect();
    // The content is a window of another program, as the manager stacks it: compositing
    // managers may show the backdrop (a window no manager handles) above every other.
    QWidget Other(nullptr, Qt::Window | Qt::FramelessWindowHint);
    Other.setAutoFillBackground(true);
    Other.setGeometry(QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->size() - QSize(1, 1)));
    for (const QRgb Content : {qRgb(0, 0, 0), qRgb(255, 255, 255)}) {
        QPalette Colors = Other.palette();
        Colors.setColor(QPalette::Window, QColor(Content));
        Other.setPalette(Colors);
        Other.show();
        MorvakForm->raise();
        Settle(500);
        const TColor Background = RGB(qRed(Content), qGreen(Content), qBlue(Content));
        ASSERT_EQ(Screen.Grab({Area.Left + 20, Area.Top + 20, Area.Left + 21, Area.Top + 21})->Pixel(0, 0), Background)
            << "the see-through area does not show the background";
        // The row of the outline above the area and the column left of it.
        const auto TopRow = Screen.Grab({Area.Left, Area.Top - 1, Area.Right, Area.Top});
        const auto LeftColumn = Screen.Grab({Area.Left - 1, Area.Top, Area.Left, Area.Bottom});
        int Unlike = 0;
        for (int X = 0; X < TopRow->Width(); ++X)
            Unlike += TopRow->Pixel(X, 0) != Background ? 1 : 0;
        for (int Y = 0; Y < LeftColumn->Height(); ++Y)
            Unlike += LeftColumn->Pixel(0, Y) != Background ? 1 : 0;
        EXPECT_GE(Unlike, (Area.Width() + Area.Height()) / 4) << "the outline hardly shows over " << (Content == qRgb(0, 0, 0) ? "black" : "white");
    }
}

// By the manager's title bar, or by the window's own strip where the manager draws none (xfwm4
// without its compositor, or no manager at all).
TEST_F(DesktopTest, TheTitleBarMovesTheWindow)
{
    const QRect Outer = MorvakForm->frameGeometry(), Inner = MorvakForm->geometry();
    const bool Framed = Inner.top() > Outer.top();
    ASSERT_NE(Framed, MorvakForm->OwnDecorations->Shown()) << (Framed ? "a frame, and the window's own strip as well" : "no frame, and no strip of the window's own");
    const QPoint Grip = Framed ? QPoint(Inner.left() + 60, (Outer.top() + Inner.top()) / 2)
                               : MorvakForm->OwnDecorations->Strip->mapToGlobal(QPoint(12, TOwnDecorations::StripHeight / 2));
    const QPoint Dropped = Grip + QPoint(70, 45);
    Pointer(Grip, &Dropped);
    EXPECT_EQ(MorvakForm->geometry().topLeft(), Inner.topLeft() + QPoint(70, 45));
    // Still see-through where it went, for the eye and for clicks (a manager may reset its
    // frame's input region when it moves the window).
    MorvakForm->RecFrameButton->click();
    ASSERT_EQ(Store().FrameCount, 1);
    EXPECT_EQ(MorvakForm->Session().LastArea().Left, Inner.left() + 70 + 1);
    const TRect Area = MorvakForm->SeeThroughRect();
    EXPECT_TRUE(PassesThrough(QPoint(Area.Left + 100, Area.Top + 80)));
}

// Whatever the manager does to the window, clicks in the see-through area still pass through it
// (some managers reset the frame's input region when they change it).
TEST_F(DesktopTest, ClicksPassThroughAfterResizeMaximizeAndRestack)
{
    const QRect Kept = MorvakForm->geometry();
    const std::pair<const char*, std::function<void()>> Steps[] = {
        {"resized", [] { MorvakForm->resize(MorvakForm->size() + QSize(60, 40)); }},
        {"maximized", [] { MorvakForm->showMaximized(); }},
        {"restored", [] { MorvakForm->showNormal(); }},
        {"lowered and raised again", [] {
             MorvakForm->lower();
             Settle(200);
             MorvakForm->raise();
         }},
    };
    for (const auto& [Done, Step] : Steps) {
        Step();
        Settle(700);  // the manager acts, and the hole is made again once the changes settle
        const TRect Area = MorvakForm->SeeThroughRect();
        EXPECT_TRUE(PassesThrough(QPoint(Area.Left + 50, Area.Top + 40))) << "once " << Done;
        EXPECT_TRUE(PassesThrough(QPoint(Area.Right - 3, Area.Bottom - 3))) << "once " << Done;
    }
    MorvakForm->setGeometry(Kept);
    Settle(300);
}

// Where the window draws its own strip: its grip resizes the window, its close button closes it
// as the manager's would (frames never saved are asked about first), and it shows the title.
TEST_F(DesktopTest, TheWindowsOwnGripResizesAndItsCloseButtonAsks)
{
    TOwnDecorations& Own = *MorvakForm->OwnDecorations;
    if (!Own.Shown())
        GTEST_SKIP() << "the window manager frames the window";
    const QSize Kept = MorvakForm->size();
    const QPoint Corner = Own.Grip->mapToGlobal(QPoint(TOwnDecorations::GripSize / 2, TOwnDecorations::GripSize / 2));
    const QPoint Dragged = Corner + QPoint(40, 30);
    Pointer(Corner, &Dragged);
    EXPECT_EQ(MorvakForm->size(), Kept + QSize(40, 30));
    EXPECT_TRUE(MorvakForm->RecButton->isVisible());
    // Nothing lies under the strip, nor the buttons under the title.
    for (const TButton* Button : {MorvakForm->RecButton, MorvakForm->SaveButton})
        EXPECT_FALSE(Button->geometry().intersects(Own.Strip->geometry()) || Button->geometry().intersects(Own.TitleLabel->geometry()))
            << Button->Caption().toStdString();

    MorvakForm->RecFrameButton->click();
    EXPECT_EQ(Own.TitleLabel->text(), MorvakForm->windowTitle());
    QString Question;
    OnNextMessageBox([&](QMessageBox& Box) { Question = Box.text(); }, QMessageBox::Cancel);
    Pointer(Own.CloseButton->mapToGlobal(QPoint(TOwnDecorations::StripHeight / 2, TOwnDecorations::StripHeight / 2)));
    EXPECT_EQ(Question.toStdString(), SaveBeforeClosing);
    EXPECT_TRUE(MorvakForm->isVisible());
    EXPECT_EQ(Store().FrameCount, 1);
    MorvakForm->resize(Kept);
}

TEST_F(DesktopTest, AFailedSaveReportsAboveTheWindowAndClosesTheProgressWindow)
{
    ShowPicture(Blocks({qRgb(200, 10, 10), qRgb(10, 200, 10)}, 2));
    MorvakForm->RecFrameButton->click();
    TTempDir Folder;
    AnswerSaveDialog(QString::fromStdString((Folder / "missing" / "clip").string()));
    QString Message;
    testing::AssertionResult Placed = testing::AssertionFailure() << "no message box";
    OnNextMessageBox([&](QMessageBox& Box) {
        Message = Box.text();
        Placed = AboveTheCaptureWindowAndOnScreen(Box);
    });
    MorvakForm->SaveButton->click();
    Settle(900);
    EXPECT_THAT(Message.toStdString(), testing::StartsWith("无法创建文件“"));
    EXPECT_TRUE(Placed);
    EXPECT_FALSE(ProgressForm->isVisible());
    EXPECT_EQ(Store().FrameCount, 1);
    // Saving again works.
    AnswerSaveDialog(QString::fromStdString((Folder / "clip").string()));
    MorvakForm->SaveButton->click();
    Settle(900);
    EXPECT_TRUE(std::filesystem::exists(Folder / "clip.gif"));
    EXPECT_FALSE(ProgressForm->isVisible());
}

TEST_F(DesktopTest, TheEditorAndAboutOpenAboveTheWindowAndOnScreen)
{
    // The capture window near the screen's left edge: the editor goes to its right.
    MorvakForm->move(0, 200);
    Settle(100);
    MorvakForm->EditButton->click();
    Settle(300);
    EXPECT_TRUE(AboveTheCaptureWindowAndOnScreen(*EditForm));
    EXPECT_FALSE(EditForm->frameGeometry().intersects(MorvakForm->frameGeometry()));
    MorvakForm->About->trigger();
    Settle(300);
    EXPECT_TRUE(AboveTheCaptureWindowAndOnScreen(*AboutForm));
    EditForm->hide();
    AboutForm->hide();

    // A capture window too large for anything beside it or below it: the editor, as tall as
    // the recording makes it, still lies wholly on the screen, title bar and all.
    const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize Kept = MorvakForm->size();
    MorvakForm->resize(Screen.width() - 300, Screen.height() - 250);
    MorvakForm->move(Screen.left() + 150, Screen.top() + 100);
    Settle(200);
    MorvakForm->RecFrameButton->click();
    MorvakForm->EditButton->click();
    Settle(1200);  // the manager frames it, and the editor settles on the screen
    EXPECT_TRUE(AboveTheCaptureWindowAndOnScreen(*EditForm));
    EXPECT_GE(EditForm->frameGeometry().top(), Screen.top());
    EditForm->hide();
    MorvakForm->resize(Kept);
}

// 选择窗口 makes the see-through area cover the content of the window clicked next (as X reports
// its place, xwininfo); Esc calls it off.
TEST_F(DesktopTest, PickingAWindowFitsTheSeeThroughAreaToItsContent)
{
    const pid_t Xterm = ::fork();
    if (Xterm == 0) {
        ::execlp("xterm", "xterm", "-geometry", "50x16+640+420", "-name", "morvak-picked", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const TCommandResult Found = RunCommand({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--classname", "morvak-picked"});
    ASSERT_EQ(Found.ExitCode, 0) << "the xterm did not show within 20 s: " << Found.Errors;
    const std::string Window = Found.Output.substr(0, Found.Output.find('\n'));
    Settle(500);  // placed and framed
    const std::string Info = RunCommand({"xwininfo", "-id", Window}).Output;
    const auto Field = [&Info](const std::string& Name) {
        const std::size_t At = Info.find(Name + ":");
        return At == std::string::npos ? -1 : std::atoi(Info.c_str() + At + Name.size() + 1);
    };
    // xwininfo's corner is the border's; the content lies inside it.
    const int Left = Field("Absolute upper-left X") + Field("Border width"), Top = Field("Absolute upper-left Y") + Field("Border width");
    const TRect Content{Left, Top, Left + Field("Width"), Top + Field("Height")};
    const QPoint Inside(Content.Left + Content.Width() / 2, Content.Top + Content.Height() / 2);

    const TRect Before = MorvakForm->SeeThroughRect();
    MorvakForm->PickWindow->trigger();
    Settle(100);
    ASSERT_EQ(RunCommand({"xdotool", "key", "Escape"}).ExitCode, 0);
    Settle(300);
    EXPECT_EQ(MorvakForm->SeeThroughRect(), Before) << "Esc changed the area";

    MorvakForm->PickWindow->trigger();
    Settle(100);
    Pointer(Inside);
    for (int Waited = 0; Waited < 50 && MorvakForm->SeeThroughRect() != Content; ++Waited)
        Settle(100);
    const TRect After = MorvakForm->SeeThroughRect();
    EXPECT_EQ(After, Content) << "the area is " << After.Left << "," << After.Top << " " << After.Width() << "x" << After.Height()
                              << ", the xterm's content " << Content.Left << "," << Content.Top << " " << Content.Width() << "x" << Content.Height();
    ::kill(Xterm, SIGTERM);
    ::waitpid(Xterm, nullptr, 0);
}

} // namespace
