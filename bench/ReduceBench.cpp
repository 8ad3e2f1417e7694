// Color reduction of one 1920×1080 frame, as the export does it.
#include <benchmark/benchmark.h>

#include "TestSupport.h"
#include "gif/color/ReduceBitmap.h"

namespace {

enum Content { ScreenLike = 0, Photo = 1, Marked = 2 };

// A later frame of a recording as the export reduces it: what did not change is lime, and a
// band of the screen (a tenth of it) changed.
std::unique_ptr<TBitmap> MarkedBitmap()
{
    auto Bitmap = ScreenLikeBitmap(1920, 1080, 1);
    for (int Y = 0; Y < 1080; ++Y)
        if (Y < 500 || Y >= 608)
            for (int X = 0; X < 1920; ++X)
                Bitmap->SetPixel(X, Y, clLime);
    return Bitmap;
}

const TBitmap& Frame(int Kind)
{
    static const auto Screen = ScreenLikeBitmap(1920, 1080, 1);
    static const auto Picture = PhotoLikeBitmap(1920, 1080, 1);
    static const auto Later = MarkedBitmap();
    return Kind == ScreenLike ? *Screen : Kind == Photo ? *Picture : *Later;
}

void Reduce(benchmark::State& State, TColorReduction Reduction)
{
    const TBitmap& Source = Frame(static_cast<int>(State.range(0)));
    TBitmap Working;
    for (auto _ : State) {
        State.PauseTiming();
        Working.Assign(Source);  // the reduction converts its source in place
        State.ResumeTiming();
        const auto Reduced = ReduceBitmap(Working, Reduction, dmBurkes, 8, nullptr, clLime);
        benchmark::DoNotOptimize(Reduced->Bits().data());
    }
    State.SetItemsProcessed(State.iterations() * 1920 * 1080);
}

void BM_ReduceQuantizeBurkes(benchmark::State& State) { Reduce(State, rmQuantize); }
void BM_ReduceWindows256Burkes(benchmark::State& State) { Reduce(State, rmWindows256); }

} // namespace

// content: 0 a screen, 1 a photo, 2 a marked later frame (the export's key color, lime, set throughout)
BENCHMARK(BM_ReduceQuantizeBurkes)->ArgName("content")->Arg(ScreenLike)->Arg(Photo)->Arg(Marked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceWindows256Burkes)->ArgName("content")->Arg(ScreenLike)->Arg(Photo)->Arg(Marked)->Unit(benchmark::kMillisecond);
