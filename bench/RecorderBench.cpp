// The recorder's per-tick work and the editor, on a real X display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/morvak_gui_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <string>

#include <QPainter>
#include <QTest>
#include <QWidget>

#include "TestSupport.h"
#include "TimedScreenSource.h"
#include "app/AboutForm.h"
#include "app/Recorder.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "export/ExportDriver.h"
#include "export/gif/GIFExport.h"
#include "app/ProgressForm.h"

namespace {

// Content under the capture window that changes whenever asked.
class TChangingScreen : public QWidget {
public:
    TChangingScreen() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        const auto Screen = ScreenLikeBitmap(1920, 1080, 3);
        FPicture = TImage::ImageOf(*Screen);
        setGeometry(0, 0, 1920, 1080);
    }
    void Step()
    {
        ++FStep;
        repaint(QRect(100 + (FStep * 37) % 1500, 100 + (FStep * 23) % 700, 160, 90));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter Painter(this);
        Painter.drawImage(0, 0, FPicture);
        Painter.fillRect(100 + (FStep * 37) % 1500, 100 + (FStep * 23) % 700, 160, 90, QColor::fromHsv((FStep * 13) % 360, 200, 220));
    }

private:
    QImage FPicture;
    int FStep = 0;
};

TChangingScreen* Screen = nullptr;

// Places the capture window so that its see-through area is Width × Height at the top left.
void FrameArea(int Width, int Height)
{
    MorvakForm->setMinimumSize(0, 0);
    MorvakForm->resize(Width + 72, Height + 2);
    MorvakForm->move(-1, -1);
    MorvakForm->Show();
    QTest::qWait(100);
}

long PeakResidentKB()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::stol(Line.substr(6));
    return 0;
}

void BM_GrabCompareStore(benchmark::State& State)
{
    FrameArea(static_cast<int>(State.range(0)), static_cast<int>(State.range(1)));
    MorvakForm->NewRecording();
    int Stored = 0;
    for (auto _ : State) {
        State.PauseTiming();
        Screen->Step();  // every grab is a new frame: compare and store both run in full
        QCoreApplication::processEvents();
        if (++Stored % 50 == 0)
            MorvakForm->NewRecording();
        State.ResumeTiming();
        MorvakForm->CaptureFrame();
    }
    MorvakForm->NewRecording();
    State.SetItemsProcessed(State.iterations() * State.range(0) * State.range(1));
}

// 30 s of recording a 1280×720 area that changes all the time, on the real 100 ms timer.
void BM_Recording30Seconds(benchmark::State& State)
{
    FrameArea(1280, 720);
    std::vector<double> Ticks;
    for (auto _ : State) {
        MorvakForm->NewRecording();
        TTimedScreenSource& Timed = TTimedScreenSource::Install(MorvakForm->Session());
        QTimer Changer;
        QObject::connect(&Changer, &QTimer::timeout, [] { Screen->Step(); });
        Changer.start(33);
        MorvakForm->RecButton->Click();
        QTest::qWait(30000);
        MorvakForm->RecButton->Click();
        Changer.stop();
        Ticks = Timed.Ticks;
        Timed.Restore();
    }
    std::sort(Ticks.begin(), Ticks.end());
    const double RawMB = MorvakForm->Session().Store().FrameCount * 1280.0 * 720 * 4 / 1048576;
    State.counters["frames"] = MorvakForm->Session().Store().FrameCount;
    State.counters["grabs"] = static_cast<double>(Ticks.size());
    State.counters["missed_grabs"] = static_cast<double>(MorvakForm->Session().MissedGrabs());
    State.counters["tick_p50_ms"] = Ticks.empty() ? 0 : Ticks[Ticks.size() / 2];
    State.counters["tick_p99_ms"] = Ticks.empty() ? 0 : Ticks[std::min(Ticks.size() - 1, Ticks.size() * 99 / 100)];
    State.counters["raw_frames_MB"] = RawMB;
    State.counters["peak_rss_MB"] = PeakResidentKB() / 1024.0;
    State.counters["allowed_MB"] = 1.1 * RawMB + 100;
    MorvakForm->NewRecording();
}

// Opening the editor on 600 frames of 1280×720.
void BM_OpenEditor600Frames(benchmark::State& State)
{
    MorvakForm->NewRecording();
    const auto Base = ScreenLikeBitmap(1280, 720, 9);
    for (int Slot = 1; Slot <= 600; ++Slot) {
        auto Frame = std::make_unique<TBitmap>();
        Frame->Assign(*Base);
        for (int Y = 0; Y < 40; ++Y)
            std::fill_n(Frame->Scanline(300 + Y) + 4 * ((Slot * 7) % 1200), 160, static_cast<std::uint8_t>(Slot));
        MorvakForm->Session().Store().Put(Slot, *Frame);
    }
    MorvakForm->Session().Store().FrameCount = 600;
    const long Before = PeakResidentKB();
    for (auto _ : State) {
        EditForm->hide();
        QCoreApplication::processEvents();
        EditForm->Show();
        QCoreApplication::processEvents();  // the first paint of what is in sight
    }
    State.counters["peak_rss_growth_MB"] = (PeakResidentKB() - Before) / 1024.0;
    EditForm->hide();
    MorvakForm->NewRecording();
}

// Saving a recording as the progress window does, frames read through the store: the 130 grabs
// of tests/data/terminal, kept by the store's own rule, exported in the first mode.
void BM_ExportRecording(benchmark::State& State)
{
    MorvakForm->NewRecording();
    std::vector<std::filesystem::path> Files;
    for (const auto& Entry : std::filesystem::directory_iterator(std::filesystem::path(MORVAK_TEST_DATA_DIR) / "terminal"))
        Files.push_back(Entry.path());
    std::sort(Files.begin(), Files.end());
    for (const auto& File : Files) {
        const QImage Image = QImage(QString::fromStdString(File.string())).convertToFormat(QImage::Format_RGB32);
        TBitmap Grab(Image.width(), Image.height(), pfDevice);
        for (int Row = 0; Row < Image.height(); ++Row)
            std::memcpy(Grab.Scanline(Row), Image.constScanLine(Row), static_cast<std::size_t>(Image.width()) * 4);
        MorvakForm->Session().Store().Add(Grab);
    }
    const TTempDir Folder;
    for (auto _ : State) {
        THeldFrames Frames(MorvakForm->Session().Store());
        TGIFExport Export(rmQuantize, (Folder / "out.gif").string());
        ExportFrames(Frames, Export);
    }
    State.counters["frames"] = MorvakForm->Session().Store().FrameCount;
    MorvakForm->NewRecording();
}

// The picture of one 1920×1080 frame that the editor paints, from a 24-bit bitmap (a frame the
// export has converted in place).
void BM_PictureOf24BitFrame(benchmark::State& State)
{
    auto Frame = ScreenLikeBitmap(1920, 1080, 4);
    Frame->SetPixelFormat(pf24bit);
    for (auto _ : State)
        benchmark::DoNotOptimize(TImage::ImageOf(*Frame).constBits());
    State.SetItemsProcessed(State.iterations() * 1920 * 1080);
}

} // namespace

// The recording first: its peak memory is read as the process's peak.
BENCHMARK(BM_Recording30Seconds)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_GrabCompareStore)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_OpenEditor600Frames)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExportRecording)->Unit(benchmark::kMillisecond)->MinTime(10);
BENCHMARK(BM_PictureOf24BitFrame)->Unit(benchmark::kMillisecond);

int main(int Argc, char** Argv)
{
    TApplication App(Argc, Argv);
    CreateRecorderForms(App);
    TChangingScreen Changing;
    Screen = &Changing;
    Changing.show();
    QTest::qWait(100);
    benchmark::Initialize(&Argc, Argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
