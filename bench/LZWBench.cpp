// LZW compression of one 1920×1080 frame: ours next to giflib's encoder on the same indices.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "TestSupport.h"
#include "gif/writer/Encoders.h"

namespace {

enum Content { ScreenLike = 0, Noise = 1 };

const std::vector<std::uint8_t>& Indices(int Kind)
{
    static const std::vector<std::uint8_t> Screen = SyntheticScreenIndices(1920, 1080, 1, 256);
    static const std::vector<std::uint8_t> Random = RandomIndices(1920, 1080, 1, 256);
    return Kind == ScreenLike ? Screen : Random;
}

void BM_LZWEncode(benchmark::State& State)
{
    const auto& Pixels = Indices(static_cast<int>(State.range(0)));
    std::size_t Bytes = 0;
    for (auto _ : State) {
        TMemoryStream Stream;
        TLZWEncoder().Compress(Stream, 8, 1920, 1080, false, Pixels.data(), 256);
        Bytes = Stream.Bytes().size();
        benchmark::DoNotOptimize(Bytes);
    }
    State.SetItemsProcessed(State.iterations() * 1920 * 1080);
    State.counters["bytes"] = static_cast<double>(Bytes);
}

int AppendBytes(GifFileType* File, const GifByteType* Data, int Count)
{
    auto* Output = static_cast<std::vector<std::uint8_t>*>(File->UserData);
    Output->insert(Output->end(), Data, Data + Count);
    return Count;
}

void BM_GiflibEncode(benchmark::State& State)
{
    const auto& Pixels = Indices(static_cast<int>(State.range(0)));
    std::vector<GifColorType> Colors(256);
    for (int Index = 0; Index < 256; ++Index)
        Colors[static_cast<std::size_t>(Index)] = {static_cast<GifByteType>(Index), static_cast<GifByteType>(Index), static_cast<GifByteType>(Index)};
    std::size_t Bytes = 0;
    std::vector<GifPixelType> Row(1920);
    for (auto _ : State) {
        std::vector<std::uint8_t> Output;
        int Error = 0;
        GifFileType* File = EGifOpen(&Output, AppendBytes, &Error);
        ColorMapObject* Map = GifMakeMapObject(256, Colors.data());
        EGifPutScreenDesc(File, 1920, 1080, 8, 0, nullptr);
        EGifPutImageDesc(File, 0, 0, 1920, 1080, false, Map);
        for (int Y = 0; Y < 1080; ++Y) {
            std::memcpy(Row.data(), Pixels.data() + static_cast<std::size_t>(Y) * 1920, 1920);
            EGifPutLine(File, Row.data(), 1920);
        }
        EGifCloseFile(File, &Error);
        GifFreeMapObject(Map);
        Bytes = Output.size();
        benchmark::DoNotOptimize(Bytes);
    }
    State.SetItemsProcessed(State.iterations() * 1920 * 1080);
    State.counters["bytes"] = static_cast<double>(Bytes);
}

} // namespace

BENCHMARK(BM_LZWEncode)->ArgName("noise")->Arg(ScreenLike)->Arg(Noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibEncode)->ArgName("noise")->Arg(ScreenLike)->Arg(Noise)->Unit(benchmark::kMillisecond);
