// The program itself, started as a user starts it and driven with xdotool.
#include <gmock/gmock.h>

#include <QGuiApplication>
#include <QScreen>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CraftedRecording.h"
#include "RecorderFixture.h"
#include "app/EditForm.h"
#include "app/CaptureForm.h"

namespace {

class BinaryTest : public RecorderTest {
protected:
    void SetUp() override
    {
        RecorderTest::SetUp();
        MorvakForm->hide();  // only the started program's windows are in the way
        MorvakForm->ReleaseGlobalShortcuts();  // and its shortcuts are its own
        Settle(30);
    }
    void TearDown() override
    {
        if (FChild > 0) {
            ::kill(FChild, SIGTERM);
            ::waitpid(FChild, nullptr, 0);
        }
        MorvakForm->RegisterGlobalShortcuts();
        MorvakForm->Show();
        RecorderTest::TearDown();
    }
    // Starts the program, with Environment ("NAME=value") added to this process's own.
    void Start(const std::vector<std::string>& Environment = {})
    {
        FChild = ::fork();
        if (FChild == 0) {
            // Recordings it leaves behind are this test's own.
            ::setenv("XDG_CACHE_HOME", FCache.Path().c_str(), 1);
            for (const std::string& Setting : Environment)
                ::putenv(const_cast<char*>(Setting.c_str()));
            ::execl(MORVAK_BINARY, MORVAK_BINARY, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    std::vector<std::string> VisibleWindows(const std::string& Name)
    {
        const TCommandResult Found = RunCommand({"xdotool", "search", "--onlyvisible", "--name", Name});
        std::vector<std::string> Windows;
        std::istringstream Lines(Found.Output);
        for (std::string Line; std::getline(Lines, Line);)
            Windows.push_back(Line);
        return Windows;
    }
    // Runs xdotool, then lets this process repaint what got uncovered.
    std::string Xdo(std::vector<std::string> Arguments)
    {
        Arguments.insert(Arguments.begin(), {"timeout", "20", "xdotool"});
        const TCommandResult Result = RunCommand(Arguments);
        Settle(150);
        EXPECT_EQ(Result.ExitCode, 0) << Result.Errors;
        return Result.Output.substr(0, Result.Output.find('\n'));
    }
    std::string FindWindow(const std::string& Name)
    {
        return Xdo({"search", "--sync", "--onlyvisible", "--name", Name});
    }
    // Ends the program as a crash would: nothing of it runs after.
    void Kill()
    {
        ::kill(FChild, SIGKILL);
        ::waitpid(FChild, nullptr, 0);
    }
    // Starts the program and says how many windows it shows once it has settled.
    std::size_t StartAndCountWindows(const std::vector<std::string>& Environment = {})
    {
        Start(Environment);
        FindWindow("^Morvak$");
        // A message comes after the window, later the slower the restore (under ASan, under load):
        // up to 3 s for it, then the count.
        for (int Wait = 0; Wait < 30 && VisibleWindows("^Morvak$").size() < 2; ++Wait)
            Settle(100);
        return VisibleWindows("^Morvak$").size();
    }
    pid_t FChild = -1;
    TTempDir FCache;
};

TEST_F(BinaryTest, RecordsWhatLiesUnderItsWindow)
{
    const QImage Picture = Blocks({qRgb(200, 30, 30), qRgb(30, 160, 60), qRgb(40, 40, 210), qRgb(240, 220, 40)}, 2);
    ShowPicture(Picture);
    Start();
    const std::string Window = FindWindow("^Morvak$");
    ASSERT_FALSE(Window.empty());
    Xdo({"windowmove", "--sync", Window, std::to_string(CaptureX), std::to_string(CaptureY)});
    // Rec, a second of recording, Rec again: the buttons sit in the panel on the right.
    Xdo({"mousemove", "--window", Window, "331", "28", "click", "1"});
    RunCommand({"sleep", "1"});
    Xdo({"mousemove", "--window", Window, "331", "28", "click", "1"});
    const std::string Caption = Xdo({"getwindowname", Window});
    EXPECT_THAT(Caption, testing::MatchesRegex(" 帧 1 延迟 (0\\.[5-9]|1|1\\.[0-9])"));

    Xdo({"mousemove", "--window", Window, "331", "111", "click", "1"});
    const std::string Editor = FindWindow("^编辑 - 1 帧");
    ASSERT_FALSE(Editor.empty());
    const std::string Geometry = RunCommand({"xdotool", "getwindowgeometry", "--shell", Editor}).Output;
    int X = 0, Y = 0, Width = 0, Height = 0;
    std::sscanf(Geometry.c_str() + Geometry.find("X="), "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &X, &Y, &Width, &Height);
    // The frame shows large at its own size, somewhere in the window: what showed through the
    // capture window.
    const QImage Shown = QGuiApplication::primaryScreen()->grabWindow(0, X, Y, Width, Height).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage Expected = Picture.copy(CaptureX + 1, CaptureY + 1, 294, 235).convertToFormat(QImage::Format_RGB32);
    bool Found = false;
    for (int Top = 0; Top + Expected.height() <= Shown.height() && !Found; ++Top)
        for (int Left = 0; Left + Expected.width() <= Shown.width() && !Found; ++Left)
            Found = Shown.pixel(Left, Top) == Expected.pixel(0, 0) && Shown.copy(Left, Top, Expected.width(), Expected.height()) == Expected;
    EXPECT_TRUE(Found) << "the recorded frame is not in the editor";
}

TEST_F(BinaryTest, ARecordingKilledMidwayIsOfferedBackAtTheNextStart)
{
    ShowPicture(Blocks({qRgb(200, 30, 30), qRgb(30, 160, 60), qRgb(40, 40, 210), qRgb(240, 220, 40)}, 5));
    Start();
    std::string Window = FindWindow("^Morvak$");
    ASSERT_FALSE(Window.empty());
    Xdo({"windowmove", "--sync", Window, std::to_string(CaptureX), std::to_string(CaptureY)});
    // Two frames by the frame button, the picture changed between them, then Rec for a while.
    Xdo({"mousemove", "--window", Window, "331", "56", "click", "1"});
    ShowPicture(Blocks({qRgb(10, 30, 30), qRgb(30, 160, 160), qRgb(240, 40, 210), qRgb(40, 220, 40)}, 6));
    Xdo({"mousemove", "--window", Window, "331", "56", "click", "1"});
    Xdo({"mousemove", "--window", Window, "331", "28", "click", "1"});
    RunCommand({"sleep", "0.6"});
    const std::string Recorded = Xdo({"getwindowname", Window});
    ASSERT_THAT(Recorded, testing::StartsWith(" 帧 2 延迟 "));
    Kill();

    // The offer names the frames; yes brings them back, delays as they were.
    ASSERT_EQ(StartAndCountWindows(), 2u);
    Xdo({"key", "Return"});
    Settle(300);
    Window = FindWindow("帧");
    ASSERT_FALSE(Window.empty());
    const std::string Restored = Xdo({"getwindowname", Window});
    EXPECT_THAT(Restored, testing::StartsWith(" 帧 2 延迟 "));
    Kill();

    // Declined, it is gone: the start after that offers nothing.
    ASSERT_EQ(StartAndCountWindows(), 2u);
    Xdo({"key", "Escape"});
    Settle(300);
    EXPECT_EQ(VisibleWindows("^Morvak$").size(), 1u);
    Kill();
    EXPECT_TRUE(std::filesystem::is_empty(FCache / "morvak"));
    EXPECT_EQ(StartAndCountWindows(), 1u);
}

// Recordings left behind that are damaged or crafted, as the program meets them at start: it
// neither crashes nor takes much memory, offers what checks out and sets aside what cannot be
// read, once.
TEST_F(BinaryTest, DamagedOrCraftedRecordingsAreOfferedAsFarAsTheyCheckOrSetAside)
{
    const auto Gray = [](int Width, int Height, std::uint8_t Level) {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 4, Level);
    };
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Bytes;
        const char* Caption;  // after the offer is taken; null: the file is set aside instead
    };
    std::vector<Case> Cases;
    Cases.push_back({"a row size past what a frame may have",
                     TCraftedRecording().Record(1, 1, TCraftedRecording::FrameHeader((1u << 27) - 1, 1, 0, 0, 1)).Bytes, nullptr});
    Cases.push_back({"no recording at all", {'N', 'O', 'T', ' ', 'O', 'U', 'R', 'S', 0, 0, 0, 0}, nullptr});
    TCraftedRecording Chain;
    Chain.Frame(1, 64, 32, Gray(64, 32, 0));
    for (std::uint32_t Slot = 2; Slot <= 65535; ++Slot)
        Chain.Frame(Slot, 64, 32, Gray(64, 1, static_cast<std::uint8_t>(Slot)), Slot - 1, Slot % 32, 1);
    Cases.push_back({"a chain of 65,535 frames of rows", Chain.Bytes, " 帧 25 "});
    TCraftedRecording Four;
    for (std::uint32_t Slot = 1; Slot <= 4; ++Slot)
        Four.Frame(Slot, 64, 32, Gray(64, 32, static_cast<std::uint8_t>(50 * Slot)));
    std::vector<std::uint8_t> Flipped = Four.Bytes;
    Flipped[8 + (Flipped.size() - 8) / 4 + 13 + 30] ^= 0x10;  // in the second frame's compressed pixels
    Cases.push_back({"one frame of four damaged", Flipped, " 帧 4 "});

    const auto Folder = FCache / "morvak";
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directory(Folder);
        std::filesystem::permissions(Folder, std::filesystem::perms::owner_all);
        const auto File = Folder / "left.mvkrec";
        WriteFileBytes(File, Each.Bytes);
        ASSERT_EQ(StartAndCountWindows(), 2u) << "no message at start";
        Xdo({"key", "Return"});
        Settle(300);
        ASSERT_EQ(::waitpid(FChild, nullptr, WNOHANG), 0) << "the program ended";
        std::ifstream Status("/proc/" + std::to_string(FChild) + "/status");
        long PeakKB = 0;
        for (std::string Line; std::getline(Status, Line);)
            if (Line.rfind("VmHWM:", 0) == 0)
                PeakKB = std::stol(Line.substr(6));
        EXPECT_LT(PeakKB, 300 * 1024);
        const std::string Caption = Xdo({"getwindowname", FindWindow("^( 帧 .*|Morvak)$")});
        if (Each.Caption != nullptr) {
            EXPECT_THAT(Caption, testing::StartsWith(Each.Caption));
        } else {
            EXPECT_EQ(Caption, "Morvak");
            EXPECT_TRUE(std::filesystem::exists(Folder / "left.mvkrec.damaged"));
        }
        Kill();
        if (Each.Caption == nullptr) {
            EXPECT_EQ(StartAndCountWindows(), 1u) << "a file set aside is offered again";
            Kill();
        }
    }
}

TEST_F(BinaryTest, ARestartOpensTheWindowWhereAndAsLargeAsItWas)
{
    TTempDir Config;
    const std::string Settings = "XDG_CONFIG_HOME=" + Config.Path().string();
    auto Geometry = [](const std::string& Window) {
        const std::string Shell = RunCommand({"xdotool", "getwindowgeometry", "--shell", Window}).Output;
        int X = 0, Y = 0, Width = 0, Height = 0;
        std::sscanf(Shell.c_str() + Shell.find("X="), "X=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &X, &Y, &Width, &Height);
        return QRect(X, Y, Width, Height);
    };
    Start({Settings});
    std::string Window = FindWindow("^Morvak$");
    ASSERT_FALSE(Window.empty());
    Xdo({"windowsize", "--sync", Window, "420", "300"});
    Xdo({"windowmove", "--sync", Window, "123", "187"});
    Settle(1200);  // kept once the move has settled
    // Window managers place a framed window their own way near where it was asked to go; well
    // away from the centre, where a start without a kept place would open it, is what counts.
    const QRect Before = Geometry(Window);
    ASSERT_EQ(Before.size(), QSize(420, 300));
    ASSERT_GT((Before.center() - QGuiApplication::primaryScreen()->geometry().center()).manhattanLength(), 300);
    // Ended as a crash would end it: what was kept, was kept as it happened.
    Kill();

    Start({Settings});
    Window = FindWindow("^Morvak$");
    Settle(500);
    EXPECT_EQ(Geometry(Window), Before);
}

TEST(StartTest, WithoutADisplayMorvakSaysWhatItNeeds)
{
    const TCommandResult Result = RunCommand({"env", "-u", "DISPLAY", MORVAK_BINARY});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_EQ(Result.Errors, "morvak: Morvak needs an X11 display to record the screen, and DISPLAY is not set.\n");
    const TCommandResult Wrong = RunCommand({"env", "DISPLAY=:97", MORVAK_BINARY});
    EXPECT_EQ(Wrong.ExitCode, 1);
    EXPECT_THAT(Wrong.Errors, testing::HasSubstr("cannot be opened"));
}

TEST_F(BinaryTest, InAWaylandSessionWithoutTheDesktopPortalRecordingSaysWhatToInstall)
{
    // No note at start: recording works there through the portal, when there is one.
    ASSERT_EQ(StartAndCountWindows({"WAYLAND_DISPLAY=wayland-9", "XDG_SESSION_TYPE=wayland",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"}),
              1u);
    const std::string Window = FindWindow("^Morvak$");
    ASSERT_FALSE(Window.empty());
    Xdo({"mousemove", "--window", Window, "331", "28", "click", "1"});
    for (int Wait = 0; Wait < 50 && VisibleWindows("^Morvak$").size() < 2; ++Wait)
        Settle(100);
    ASSERT_EQ(VisibleWindows("^Morvak$").size(), 2u);
    Xdo({"key", "Return"});
    Settle(500);
    EXPECT_EQ(VisibleWindows("^Morvak$").size(), 1u);
    // Recording did not start: the caption shows no frame.
    EXPECT_EQ(Xdo({"getwindowname", Window}), "Morvak");
}

} // namespace
