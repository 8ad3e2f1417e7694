// Color reduction of one 1920×1080 frame, as the export does it.
#include <benchmark/benchmark.h>

#include "TestSupport.h"
#include "gif/color/ReduceBitmap.h"

namespace {

enum Content { ScreenLike = 0, Photo = 1, Marked = 2 };

// A later frame of a recording as the export reduces it: a band of the screen (a tenth of it)
// changed, the rest is as in the frame before.
const TPixelMask& UnchangedOutsideBand()
{
    static const TPixelMask Unchanged = [] {
        TPixelMask Mask(1920, 1080);
        for (int Y = 0; Y < 1080; ++Y)
            if (Y < 500 || Y >= 608)
                for (int X = 0; X < 1920; ++X)
                    Mask.Set(X, Y);
        return Mask;
    }();
    return Unchanged;
}

const TBitmap& Frame(int Kind)
{
    static const auto Screen = ScreenLikeBitmap(1920, 1080, 1);
    static const auto Picture = PhotoLikeBitmap(1920, 1080, 1);
    return Kind == Photo ? *Picture : *Screen;
}

void Reduce(benchmark::State& State, TColorReduction Reduction)
{
    const int Kind = static_cast<int>(State.range(0));
    const TBitmap& Source = Frame(Kind);
    TBitmap Working;
    for (auto _ : State) {
        State.PauseTiming();
        Working.Assign(Source);  // the reduction converts its source in place
        State.ResumeTiming();
        const auto Reduced = Kind == Marked ? ReduceBitmapKeyed(Working, Reduction, dmBurkes, 8, nullptr, UnchangedOutsideBand()).Bitmap
                                            : ReduceBitmap(Working, Reduction, dmBurkes, 8, nullptr);
        benchmark::DoNotOptimize(Reduced->Bits().data());
    }
    State.SetItemsProcessed(State.iterations() * 1920 * 1080);
}

void BM_ReduceQuantizeBurkes(benchmark::State& State) { Reduce(State, rmQuantize); }
void BM_ReduceWindows256Burkes(benchmark::State& State) { Reduce(State, rmWindows256); }

// A frame reduced on a palette of 255 colors made for the whole recording, each pixel to its
// nearest entry, as the best mode does: a screen with a band changed, or a video's frame, all
// changed.
void BM_ReduceNearestOnOnePalette(benchmark::State& State)
{
    const int Kind = static_cast<int>(State.range(0));
    const TBitmap& Source = Frame(Kind);
    const TPixelMask NoneUnchanged(1920, 1080);
    TPalette Palette;
    for (int Entry = 0; Entry < 255; ++Entry)
        Palette.push_back({static_cast<std::uint8_t>(Entry * 37), static_cast<std::uint8_t>(Entry * 101), static_cast<std::uint8_t>(Entry * 13), 0});
    TBitmap Working;
    for (auto _ : State) {
        State.PauseTiming();
        Working.Assign(Source);
        State.ResumeTiming();
        const auto Reduced = ReduceBitmapKeyed(Working, rmPalette, dmNearest, 8, &Palette, Kind == Photo ? NoneUnchanged : UnchangedOutsideBand()).Bitmap;
        benchmark::DoNotOptimize(Reduced->Bits().data());
    }
    State.SetItemsProcessed(State.iterations() * 1920 * 1080);
}

} // namespace

// content: 0 a screen, 1 a photo (a first frame), 2 a later frame of the screen, its unchanged pixels keyed
BENCHMARK(BM_ReduceQuantizeBurkes)->ArgName("content")->Arg(ScreenLike)->Arg(Photo)->Arg(Marked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceWindows256Burkes)->ArgName("content")->Arg(ScreenLike)->Arg(Photo)->Arg(Marked)->Unit(benchmark::kMillisecond);
// content: 0 a screen, a band of it changed; 1 a photo, all changed
BENCHMARK(BM_ReduceNearestOnOnePalette)->ArgName("content")->Arg(ScreenLike)->Arg(Photo)->Unit(benchmark::kMillisecond);
