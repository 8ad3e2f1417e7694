// Long recordings on the real 100 ms timer, on a real X display, with the changing content drawn
// by a second process (so that the recorder's CPU time is the recorder's own):
//   xvfb-run -a -s "-screen 0 2000x1100x24" build/bench/morvak_recording_bench --benchmark_filter=content:0/width:1920
// In a Wayland session the recorder takes the screen from the desktop portal; source 1 makes it
// grab XWayland's root window instead, for comparison on the same desktop (the content is an X11
// window, which both see). In the tests' headless GNOME session, which answers the portal's
// dialog with tests/wayland's gnome-remote:
//   tests/wayland/with-headless-gnome --size 2000x1100 build/bench/morvak_recording_bench --benchmark_filter=seconds:30/source
// Contents (the first argument): 0 "video" (a smooth picture panning and shapes moving, 25
// pictures a second, mild grain, as decoded video looks), 1 "noise" (the same with strong grain
// in every pixel), 2 "typing" (an editor in which a line grows by a character a tick and scrolls
// at its end). Run one benchmark per process: the peak RSS is the process's. The 30-minute run
// records typing and then saves the recording; a 30-minute full-motion GIF would be gigabytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <QEventLoop>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "TimedScreenSource.h"
#include "app/CaptureForm.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"
#include "app/Recorder.h"
#include "platform/capture/ScreenSourceLoader.h"
#include "platform/capture/X11ScreenSource.h"

namespace {

enum TContent { Video, Noise, Typing };
const char* const ContentNames[] = {"video", "noise", "typing"};

// The changing screen, in a process of its own.
class TContentWindow : public QWidget {
public:
    TContentWindow(TContent Content, int Width, int Height)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint), FContent(Content)
    {
        setGeometry(0, 0, Width, Height);
        if (Content != Typing) {
            // A smooth scene larger than the window, panned: every pixel changes every picture.
            QImage Scene(Width + 400, Height + 300, QImage::Format_RGB32);
            std::mt19937 Random(7);
            const int Grain = Content == Noise ? 17 : 5;
            for (int Y = 0; Y < Scene.height(); ++Y) {
                auto* Line = reinterpret_cast<QRgb*>(Scene.scanLine(Y));
                for (int X = 0; X < Scene.width(); ++X) {
                    const double U = X / 600.0, V = Y / 500.0;
                    const int Dither = static_cast<int>(Random() % static_cast<unsigned>(Grain)) - Grain / 2;
                    auto Channel = [&](double Value) { return std::clamp(static_cast<int>(Value) + Dither, 0, 255); };
                    Line[X] = qRgb(Channel(128 + 100 * std::sin(3 * U + V)), Channel(128 + 90 * std::sin(2 * V + 1 + U * V)),
                                   Channel(128 + 110 * std::cos(2 * U * V + 1.5 * U)));
                }
            }
            FScene = std::move(Scene);
        }
        FTimer.callOnTimeout([this] {
            ++FStep;
            if (FContent == Typing && FStep % 4 != 0)
                return;  // a character every 100 ms or so
            repaint();
        });
        FTimer.start(FContent == Typing ? 25 : 40);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter Painter(this);
        if (FContent == Typing) {
            PaintEditor(Painter);
            return;
        }
        Painter.drawImage(0, 0, FScene, (FStep * 3) % 400, (FStep * 2) % 300, width(), height());
        Painter.setRenderHint(QPainter::Antialiasing);
        for (int Shape = 0; Shape < 6; ++Shape) {
            const double Angle = FStep * 0.05 + Shape;
            Painter.setBrush(QColor::fromHsv((Shape * 60 + FStep) % 360, 180, 230));
            Painter.setPen(Qt::NoPen);
            Painter.drawEllipse(QPointF(width() / 2 + std::cos(Angle) * width() / 3, height() / 2 + std::sin(Angle * 1.3) * height() / 3), 90, 70);
        }
    }

private:
    void PaintEditor(QPainter& Painter)
    {
        static const char* const Words[] = {"return", "const", "int", "Frame", "store", "if", "for", "Width", "the", "=", "+", "{", "}", "(Slot)", "//"};
        const int Typed = FStep / 4;
        const int LineLength = 70, LineHeight = 18;
        Painter.fillRect(rect(), QColor(250, 250, 246));
        QFont Font(QStringLiteral("monospace"));
        Font.setPixelSize(14);
        Painter.setFont(Font);
        const int Lines = Typed / LineLength, Visible = height() / LineHeight - 1;
        const int First = std::max(0, Lines + 1 - Visible);  // scrolls when the page is full
        for (int Line = First; Line <= Lines; ++Line) {
            std::mt19937 Random(static_cast<unsigned>(Line));
            std::string Text(static_cast<std::size_t>(2 * (Line % 5)), ' ');
            while (Text.size() < static_cast<std::size_t>(LineLength))
                Text += std::string(Words[Random() % 15]) + " ";
            Text.resize(Line < Lines ? LineLength : static_cast<std::size_t>(Typed % LineLength));
            Painter.setPen(QColor(130, 130, 130));
            Painter.drawText(8, (Line - First + 1) * LineHeight, QString::number(Line + 1));
            Painter.setPen(QColor(30, 30, 60));
            Painter.drawText(60, (Line - First + 1) * LineHeight, QString::fromStdString(Text));
        }
    }

    TContent FContent;
    QImage FScene;
    QTimer FTimer;
    int FStep = 0;
};

long StatusKB(const char* Field)
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind(Field, 0) == 0)
            return std::stol(Line.substr(std::strlen(Field)));
    return 0;
}

double CpuSeconds()
{
    rusage Usage{};
    ::getrusage(RUSAGE_SELF, &Usage);
    auto Seconds = [](const timeval& Time) { return static_cast<double>(Time.tv_sec) + static_cast<double>(Time.tv_usec) / 1e6; };
    return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

// CPU seconds spent so far by the processes named Name (as /proc/PID/comm says): the compositor
// and the X server do their part of a grab in processes of their own.
double ProcessCpuSeconds(const std::string& Name)
{
    double Total = 0;
    for (const auto& Entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream Comm(Entry.path() / "comm");
        std::string Command;
        if (!std::getline(Comm, Command) || Command != Name)
            continue;
        std::ifstream Stat(Entry.path() / "stat");
        std::string Line;
        std::getline(Stat, Line);
        // Fields after the command's closing parenthesis: user time is the 12th, system the 13th.
        std::istringstream Fields(Line.substr(Line.rfind(')') + 2));
        std::string Field;
        double User = 0, System = 0;
        for (int Index = 1; Index <= 13 && Fields >> Field; ++Index) {
            if (Index == 12)
                User = std::stod(Field);
            if (Index == 13)
                System = std::stod(Field);
        }
        Total += (User + System) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return Total;
}

double DisplayServersCpuSeconds()
{
    return ProcessCpuSeconds("mutter") + ProcessCpuSeconds("Xwayland") + ProcessCpuSeconds("Xvfb");
}

const char* SelfPath = nullptr;

// Answers the desktop portal's dialog as a user would, in the tests' headless GNOME session.
void AnswerPortalDialog()
{
    const std::string Remote = (std::filesystem::path(SelfPath).parent_path() / "../tests/wayland/gnome-remote").string();
    if (::fork() == 0) {
        ::execl(Remote.c_str(), Remote.c_str(), "share", static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

// Args: content, width, height, seconds, source (0 as the session has it, 1 the X11 grab), grabs
// a second.
void BM_Recording(benchmark::State& State)
{
    const auto Content = static_cast<TContent>(State.range(0));
    const int Width = static_cast<int>(State.range(1)), Height = static_cast<int>(State.range(2));
    const int Seconds = static_cast<int>(State.range(3));
    const bool ForceX11 = State.range(4) == 1;
    const int Rate = static_cast<int>(State.range(5));
    if (!ForceX11 && InWaylandSession()) {
        // The portal's dialog before the content, which would cover it.
        AnswerPortalDialog();
        MorvakForm->RecFrameButton->Click();
        MorvakForm->NewRecording();  // without the question about unsaved frames
    }
    const pid_t Drawer = ::fork();
    if (Drawer == 0) {
        // An X11 window, which an X11 grab sees in a Wayland session too.
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::execl(SelfPath, SelfPath, "--content", ContentNames[Content], std::to_string(Width).c_str(), std::to_string(Height).c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    QTest::qWait(1500);
    MorvakForm->setMinimumSize(0, 0);
    MorvakForm->resize(Width + 72, Height + 2);
    MorvakForm->move(-1, -1);
    MorvakForm->Show();
    MorvakForm->raise();
    QTest::qWait(300);
    MorvakForm->NewRecording();  // without the question about unsaved frames
    std::unique_ptr<TScreenSource> SessionSource;
    if (ForceX11)
        SessionSource = MorvakForm->SetScreenSource(
            std::make_unique<TX11ScreenSource>(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display()));

    const int RateBefore = MorvakForm->Session().GrabRate();
    MorvakForm->Session().SetGrabRate(Rate);
    TTimedScreenSource& Timed = TTimedScreenSource::Install(MorvakForm->Session());
    double Cpu = 0, ServersCpu = 0;
    for (auto _ : State) {
        MorvakForm->RecButton->Click();
        const double CpuBefore = CpuSeconds(), ServersBefore = DisplayServersCpuSeconds();
        // The event loop as the program runs it: waiting in poll, not waking to look.
        QEventLoop Loop;
        QTimer::singleShot(Seconds * 1000, &Loop, &QEventLoop::quit);
        Loop.exec();
        MorvakForm->RecButton->Click();
        MorvakForm->Session().Store().Flush();  // what is still being written belongs to the recording
        Cpu = CpuSeconds() - CpuBefore;
        ServersCpu = DisplayServersCpuSeconds() - ServersBefore;
    }
    std::vector<double> Ticks = Timed.Ticks;
    const std::vector<double> Gaps = Timed.Gaps;
    Timed.Restore();
    MorvakForm->Session().SetGrabRate(RateBefore);
    if (SessionSource)
        MorvakForm->SetScreenSource(std::move(SessionSource));
    ::kill(Drawer, SIGTERM);
    ::waitpid(Drawer, nullptr, 0);

    std::sort(Ticks.begin(), Ticks.end());
    auto Percentile = [&](double Share) { return Ticks.empty() ? 0.0 : Ticks[std::min(Ticks.size() - 1, static_cast<std::size_t>(Ticks.size() * Share))]; };
    const double Raw = static_cast<double>(MorvakForm->Session().Store().FrameCount) * Width * Height * 4;
    std::error_code Error;
    const auto FileBytes = static_cast<double>(std::filesystem::file_size(MorvakForm->Session().Store().RecordingPath(), Error));
    State.counters["grabs"] = static_cast<double>(Ticks.size());
    State.counters["frames"] = MorvakForm->Session().Store().FrameCount;
    State.counters["tick_p50_ms"] = Percentile(0.5);
    State.counters["tick_p99_ms"] = Percentile(0.99);
    // A gap of one and a half intervals is a grab the timer missed; the session counts them too.
    const double Interval = 1000.0 / Rate;
    State.counters["gaps_over_1.5_intervals"] =
        static_cast<double>(std::count_if(Gaps.begin(), Gaps.end(), [Interval](double Gap) { return Gap > 1.5 * Interval; }));
    State.counters["missed_grabs"] = static_cast<double>(MorvakForm->Session().MissedGrabs());
    State.counters["max_gap_ms"] = Gaps.empty() ? 0 : *std::max_element(Gaps.begin(), Gaps.end());
    State.counters["cpu_s_per_s"] = Cpu / Seconds;
    State.counters["servers_cpu_s_per_s"] = ServersCpu / Seconds;
    State.counters["peak_rss_MB"] = static_cast<double>(StatusKB("VmHWM:")) / 1024;
    State.counters["file_to_raw"] = Raw > 0 ? FileBytes / Raw : 0;
    State.counters["in_memory"] = MorvakForm->Session().Store().FramesInMemory();
    if (Seconds >= 600) {
        // A long recording must save: exported as the progress window does it, decoded by giflib,
        // its shown time that of the recording.
        const auto SaveStart = std::chrono::steady_clock::now();
        const TTempDir Folder;
        std::int64_t Recorded = 0;
        for (int Slot = 1; Slot <= MorvakForm->Session().Store().FrameCount; ++Slot)
            Recorded += MorvakForm->Session().Store().Holds(Slot) ? MorvakForm->Session().Store().FrameDelays[static_cast<std::size_t>(Slot)] : 0;
        THeldFrames Frames(MorvakForm->Session().Store());
        TGIFExport Export(rmQuantize, (Folder / "long.gif").string());
        const bool Saved = ExportFrames(Frames, Export);
        // The save's own peak: the check below decodes the whole file at once.
        State.counters["peak_rss_after_save_MB"] = static_cast<double>(StatusKB("VmHWM:")) / 1024;
        const TDecodedGIF Decoded = DecodeWithGiflib(ReadFileBytes(Folder / "long.gif"));
        std::int64_t Shown = 0;
        for (const TDecodedFrame& Frame : Decoded.Frames)
            Shown += std::max(0, Frame.Delay);
        State.counters["save_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - SaveStart).count();
        State.counters["saved_MB"] = static_cast<double>(std::filesystem::file_size(Folder / "long.gif")) / 1048576;
        State.counters["saved_ok"] = Saved && Decoded.Ok && Shown == Recorded ? 1 : 0;
    }
    MorvakForm->NewRecording();  // without the question about unsaved frames
}

} // namespace

BENCHMARK(BM_Recording)
    ->ArgNames({"content", "width", "height", "seconds", "source", "rate"})
    ->Args({Video, 1920, 1080, 60, 0, 10})
    ->Args({Noise, 1920, 1080, 60, 0, 10})
    ->Args({Typing, 1920, 1080, 60, 0, 10})
    ->Args({Video, 1900, 1000, 30, 0, 10})
    ->Args({Typing, 1900, 1000, 30, 0, 10})
    ->Args({Video, 1920, 1080, 30, 0, 10})
    ->Args({Video, 1920, 1080, 30, 1, 10})
    ->Args({Typing, 1920, 1080, 30, 0, 10})
    ->Args({Typing, 1920, 1080, 30, 1, 10})
    ->Args({Typing, 1280, 720, 1800, 0, 10})
    ->Args({Video, 1920, 1080, 30, 0, 30})
    ->Args({Typing, 1920, 1080, 30, 0, 30})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int Argc, char** Argv)
{
    SelfPath = Argv[0];
    if (Argc == 5 && std::strcmp(Argv[1], "--content") == 0) {
        QApplication App(Argc, Argv);
        const auto Content = static_cast<TContent>(std::find_if(std::begin(ContentNames), std::end(ContentNames),
                                                                [&](const char* Name) { return std::strcmp(Name, Argv[2]) == 0; }) -
                                                   std::begin(ContentNames));
        TContentWindow Window(Content, std::atoi(Argv[3]), std::atoi(Argv[4]));
        Window.show();
        return App.exec();
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);  // as the program does, in a Wayland session too
    TApplication App(Argc, Argv);
    CreateRecorderForms(App);
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
