// Color reduction of one 1920×1080 frame, as the export does it.
#include <benchmark/benchmark.h>

#include "TestSupport.h"
#include "gif/color/ReduceBitmap.h"

namespace {

enum Content { ScreenLike = 0, Photo = 1 };

const TBitmap& Frame(int Kind)
{
    static const auto Screen = ScreenLikeBitmap(1920, 1080, 1);
    static const auto Picture = PhotoLikeBitmap(1920, 1080, 1);
    return Kind == ScreenLike ? *Screen : *Picture;
}

void Reduce(benchmark::State& State, TColorReduction Reduction)
{
    const TBitmap& Source = Frame(static_cast<int>(State.range(0)));
    TBitmap Working;
    for (auto _ : State) {
        State.PauseTiming();
        Working.Assign(Source);  // the reduction converts its source in place
        State.ResumeTiming();
        const auto Reduced = ReduceBitmap(Working, Reduction, dmBurkes, 8, nullptr);
        benchmark::DoNotOptimize(Reduced->Bits().data());
    }
    State.SetItemsProcessed(State.iterations() * 1920 * 1080);
}

void BM_ReduceQuantizeBurkes(benchmark::State& State) { Reduce(State, rmQuantize); }
void BM_ReduceWindows256Burkes(benchmark::State& State) { Reduce(State, rmWindows256); }

} // namespace

BENCHMARK(BM_ReduceQuantizeBurkes)->ArgName("photo")->Arg(ScreenLike)->Arg(Photo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceWindows256Burkes)->ArgName("photo")->Arg(ScreenLike)->Arg(Photo)->Unit(benchmark::kMillisecond);
