// The editor's edits of every frame of a long recording: crop, then blur, as the editor makes
// them (each frame read from the store, changed, written back to the recording file), with the
// process's peak memory. The recording is typing on a 1280×720 screen, 10 grabs a second; the
// first argument is the number of grabs (18,000: half an hour). Run one benchmark per process:
// the peak RSS is the process's.
//   build/bench/morvak_edit_bench --benchmark_filter=grabs:18000
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include <sys/resource.h>

#include "TestSupport.h"
#include "edit/FrameEditor.h"

namespace {

double PeakMegabytes()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return static_cast<double>(Usage.ru_maxrss) / 1024;
}

void CropAndBlurEveryFrame(benchmark::State& State)
{
    const int Grabs = static_cast<int>(State.range(0));
    for (auto _ : State) {
        State.PauseTiming();
        TTempDir Folder;
        TFrameStore Store(Folder.Path());
        // Typing: a character more each grab, on a line that moves down the screen.
        std::unique_ptr<TBitmap> Screen = ScreenLikeBitmap(1280, 720, 1);
        for (int Grab = 0; Grab < Grabs; ++Grab) {
            const int Line = 40 + (Grab / 120) % 40 * 16, Column = 20 + Grab % 120 * 10;
            for (int Y = Line; Y < Line + 12; ++Y)
                for (int X = Column; X < Column + 7; ++X)
                    Screen->SetPixel(X, Y, (X * 7 + Y * 3 + Grab) % 5 == 0 ? RGB(20, 20, 20) : RGB(240, 240, 240));
            Store.Add(*Screen);
        }
        Store.Flush();
        const double AfterRecording = PeakMegabytes();
        TFrameEditor Editor(Store);
        State.ResumeTiming();

        const auto Started = std::chrono::steady_clock::now();
        Editor.Crop({100, 60, 1180, 660});
        const auto Cropped = std::chrono::steady_clock::now();
        Editor.Blur(Editor.Frames(), {200, 100, 600, 300});
        Store.Flush();
        const auto Blurred = std::chrono::steady_clock::now();

        State.counters["grabs"] = Grabs;
        State.counters["crop_s"] = std::chrono::duration<double>(Cropped - Started).count();
        State.counters["blur_s"] = std::chrono::duration<double>(Blurred - Cropped).count();
        State.counters["peak_mb_after_recording"] = AfterRecording;
        State.counters["peak_mb"] = PeakMegabytes();
        State.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(Store.RecordingPath())) / 1e6;
    }
}
BENCHMARK(CropAndBlurEveryFrame)->ArgName("grabs")->Arg(600)->Arg(18000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
