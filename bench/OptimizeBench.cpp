// Whole-image optimization of a 100-frame 1280×720 recording, next to writing the same document.
#include <benchmark/benchmark.h>

#include <memory>

#include "GIFFixtures.h"

namespace {

// Frames as the recorder makes them: one screen, and in each frame a small area changes
// (typing, a moving pointer), so most of every frame repeats the one before.
std::unique_ptr<TGIFImage> Recording(int Frames)
{
    constexpr int Width = 1280, Height = 720;
    auto Image = std::make_unique<TGIFImage>();
    std::vector<std::uint8_t> Pixels = SyntheticScreenIndices(Width, Height, 1, 200);
    std::vector<TColor> Table;
    for (int Entry = 0; Entry < 200; ++Entry)
        Table.push_back(RGB(static_cast<std::uint8_t>(Entry), static_cast<std::uint8_t>(255 - Entry), static_cast<std::uint8_t>(Entry * 3)));
    for (int Index = 0; Index < Frames; ++Index) {
        for (int Y = 300; Y < 316; ++Y)  // a line of text grows
            for (int X = 100 + 8 * Index; X < 106 + 8 * Index; ++X)
                Pixels[static_cast<std::size_t>(Y * Width + X)] = static_cast<std::uint8_t>((X + Y) % 7);
        const int PointerX = (37 * Index) % (Width - 20), PointerY = (23 * Index) % (Height - 20);
        std::vector<std::uint8_t> Frame = Pixels;
        for (int Y = PointerY; Y < PointerY + 20; ++Y)
            for (int X = PointerX; X < PointerX + 12 - (Y - PointerY) / 2; ++X)
                Frame[static_cast<std::size_t>(Y * Width + X)] = 199;
        TGIFSubImage& Made = AddFrame(*Image, 0, 0, Width, Height, Frame, 200, Table);
        AddExtension<TGIFGraphicControlExtension>(Made)->SetDelay(10);
    }
    return Image;
}

void BM_OptimizeRecording(benchmark::State& State)
{
    std::unique_ptr<TGIFImage> Image;
    for (auto _ : State) {
        State.PauseTiming();
        Image = Recording(100);  // the last one is freed here, outside the timing
        State.ResumeTiming();
        Image->Optimize({ooCrop, ooMerge, ooCleanup, ooColorMap}, rmQuantize, dmBurkes, 8);
        benchmark::DoNotOptimize(Image->Images().Count());
    }
}

// Writes the recording, optimized first or not, to memory.
void WriteRecording(benchmark::State& State, bool Optimized)
{
    auto Image = Recording(100);
    if (Optimized)
        Image->Optimize({ooCrop, ooMerge, ooCleanup, ooColorMap}, rmQuantize, dmBurkes, 8);
    std::size_t Bytes = 0;
    for (auto _ : State) {
        TMemoryStream Stream;
        Image->SaveToStream(Stream);
        Bytes = Stream.Bytes().size();
    }
    State.counters["bytes"] = static_cast<double>(Bytes);
}

void BM_WriteRecording(benchmark::State& State) { WriteRecording(State, false); }
void BM_WriteOptimizedRecording(benchmark::State& State) { WriteRecording(State, true); }

// Choosing the transparent pixels of a 1024×700 frame over the screen it is drawn on: a quarter
// of its pixels change, a quarter are transparent and the rest repeat the screen's own index.
void BM_ChooseTransparency(benchmark::State& State)
{
    constexpr int Width = 1024, Height = 700, Clear = 0;
    const std::vector<std::uint8_t> Screen = SyntheticScreenIndices(Width, Height, 1, 200);
    std::vector<std::uint8_t> Pixels = Screen;
    for (std::size_t At = 0; At < Pixels.size(); ++At) {
        const std::size_t Block = (At % Width) / 64 + At / Width / 16 * 3;  // blocks of 64×16 pixels
        if (Block % 4 == 0)
            Pixels[At] = static_cast<std::uint8_t>(1 + (At * 7) % 50);
        else if (Block % 4 == 1)
            Pixels[At] = Clear;
    }
    TGIFImage Image;
    Image.SetWidth(Width);
    Image.SetHeight(Height);
    for (int Entry = 0; Entry < 256; ++Entry)
        Image.GlobalColorMap().Add(RGB(static_cast<std::uint8_t>(Entry), static_cast<std::uint8_t>(255 - Entry), 0));
    for (auto _ : State) {
        State.PauseTiming();
        Image.Images().Clear();
        TGIFSubImage& Frame = AddFrame(Image, 0, 0, Width, Height, Pixels, 0);
        auto* Control = AddExtension<TGIFGraphicControlExtension>(Frame);
        Control->SetTransparent(true);
        Control->SetTransparentColorIndex(Clear);
        State.ResumeTiming();
        Frame.ChooseTransparency(Screen.data(), Width);
        benchmark::DoNotOptimize(Frame.Data());
    }
}

} // namespace

BENCHMARK(BM_OptimizeRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteOptimizedRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChooseTransparency)->Unit(benchmark::kMillisecond);
