// Which lossless compression suits recorded frames: LZ4 and zstd at a few levels, on the frames
// as grabbed and on their difference (XOR) with the frame before, which turns what did not change
// into zeros. Each benchmark compresses a whole recording; "ratio" is compressed / raw bytes.
//   build/bench/morvak_store_bench                   (tests/data/terminal and a changing picture)
//   MORVAK_RECORDING=folder build/bench/morvak_store_bench   (any folder of PNG grabs)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QImage>
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zstd.h>

#include "TestSupport.h"
#include "recording/RecordingFile.h"

namespace {

using TFrames = std::vector<std::vector<std::uint8_t>>;

// Grabs as the store holds them: 4 bytes a pixel.
TFrames TerminalRecording()
{
    const char* Folder = std::getenv("MORVAK_RECORDING");
    std::vector<std::filesystem::path> Files;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder != nullptr ? std::filesystem::path(Folder) : std::filesystem::path(MORVAK_TEST_DATA_DIR) / "terminal"))
        if (Entry.path().extension() == ".png")
            Files.push_back(Entry.path());
    std::sort(Files.begin(), Files.end());
    TFrames Frames;
    for (const auto& File : Files) {
        const QImage Image = QImage(QString::fromStdString(File.string())).convertToFormat(QImage::Format_RGB32);
        Frames.emplace_back(Image.constBits(), Image.constBits() + Image.sizeInBytes());
    }
    return Frames;
}

// Video-like: every pixel changes a little every frame.
TFrames ChangingRecording()
{
    TFrames Frames;
    for (unsigned Seed = 0; Seed < 20; ++Seed) {
        const auto Picture = PhotoLikeBitmap(800, 500, Seed);
        Frames.emplace_back(Picture->Bits().begin(), Picture->Bits().end());
    }
    return Frames;
}

const TFrames& Recording(int Which)
{
    static const TFrames Terminal = TerminalRecording(), Changing = ChangingRecording();
    return Which == 0 ? Terminal : Changing;
}

enum TCodec { Lz4, Lz4Hc, Zstd1, Zstd3, ZstdFast1, ZstdFast4 };

std::size_t Compress(TCodec Codec, const std::vector<std::uint8_t>& Input, std::vector<char>& Output)
{
    const auto Size = static_cast<int>(Input.size());
    const auto* Source = reinterpret_cast<const char*>(Input.data());
    switch (Codec) {
    case Lz4:
        Output.resize(static_cast<std::size_t>(LZ4_compressBound(Size)));
        return static_cast<std::size_t>(LZ4_compress_default(Source, Output.data(), Size, static_cast<int>(Output.size())));
    case Lz4Hc:
        Output.resize(static_cast<std::size_t>(LZ4_compressBound(Size)));
        return static_cast<std::size_t>(LZ4_compress_HC(Source, Output.data(), Size, static_cast<int>(Output.size()), 4));
    case Zstd1:
    case Zstd3:
    case ZstdFast1:
    case ZstdFast4: {
        static const int Levels[] = {0, 0, 1, 3, -1, -4};
        Output.resize(ZSTD_compressBound(Input.size()));
        return ZSTD_compress(Output.data(), Output.size(), Source, Input.size(), Levels[Codec]);
    }
    }
    return 0;
}

// Args: recording (0 terminal, 1 changing), codec, delta (0 as grabbed, 1 XOR with the previous,
// 2 each byte less the same byte of the pixel to its left).
void BM_CompressRecording(benchmark::State& State)
{
    const TFrames& Frames = Recording(static_cast<int>(State.range(0)));
    const auto Codec = static_cast<TCodec>(State.range(1));
    const bool Delta = State.range(2) != 0;
    std::vector<std::uint8_t> Difference;
    std::vector<char> Output;
    std::size_t Raw = 0, Compressed = 0;
    for (auto _ : State) {
        Raw = Compressed = 0;
        for (std::size_t Index = 0; Index < Frames.size(); ++Index) {
            const std::vector<std::uint8_t>* Input = &Frames[Index];
            if (State.range(2) == 2) {
                Difference.resize(Input->size());
                const auto& Now = *Input;
                for (std::size_t Byte = 0; Byte < Difference.size(); ++Byte)
                    Difference[Byte] = static_cast<std::uint8_t>(Byte % (800 * 4) < 4 ? Now[Byte] : Now[Byte] - Now[Byte - 4]);
                Input = &Difference;
            } else if (Delta && Index > 0) {
                Difference.resize(Input->size());
                const auto& Before = Frames[Index - 1];
                for (std::size_t Byte = 0; Byte < Difference.size(); ++Byte)
                    Difference[Byte] = (*Input)[Byte] ^ Before[Byte];
                Input = &Difference;
            }
            Compressed += Compress(Codec, *Input, Output);
            Raw += Input->size();
        }
        benchmark::DoNotOptimize(Compressed);
    }
    State.SetBytesProcessed(static_cast<std::int64_t>(State.iterations() * Raw));
    State.counters["ratio"] = static_cast<double>(Compressed) / static_cast<double>(Raw);
    State.counters["ms_per_frame"] = benchmark::Counter(static_cast<double>(Frames.size()) * 1e-3,
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CompressRecording)
    ->ArgNames({"recording", "codec", "delta"})
    ->ArgsProduct({{0, 1}, {Lz4, Lz4Hc, Zstd1, Zstd3, ZstdFast1, ZstdFast4}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// The recording file as the store writes it (zstd 1 on left differences), and reading back.
void BM_RecordingFile(benchmark::State& State)
{
    const TFrames& Frames = Recording(static_cast<int>(State.range(0)));
    const std::pair Sample{800, 500};  // both recordings are 800 × 500
    std::vector<std::unique_ptr<TBitmap>> Bitmaps;
    for (const auto& Bytes : Frames) {
        Bitmaps.push_back(std::make_unique<TBitmap>(Sample.first, Sample.second, pfDevice));
        std::copy(Bytes.begin(), Bytes.end(), Bitmaps.back()->Scanline(0));
    }
    const TTempDir Folder;
    std::size_t Raw = 0, Written = 0;
    std::vector<TFrameLocation> Where;
    for (auto _ : State) {
        auto File = TRecordingFile::Create(Folder.Path());
        Where.clear();
        Raw = Written = 0;
        for (const auto& Bitmap : Bitmaps) {
            Where.push_back(File->AppendFrame(1, *Bitmap));
            Raw += Bitmap->Bits().size();
            Written += Where.back().Size;
        }
        if (State.range(1) != 0)
            for (const TFrameLocation& Each : Where)
                benchmark::DoNotOptimize(File->ReadFrame(Each));
        File->Remove();
    }
    State.counters["ratio"] = static_cast<double>(Written) / static_cast<double>(Raw);
    State.counters["ms_per_frame"] = benchmark::Counter(static_cast<double>(Frames.size()) * 1e-3,
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordingFile)->ArgNames({"recording", "read_back"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

// What the store's writing thread does for one whole 1920 × 1080 frame of video-like content (a
// smooth picture with mild grain, panned, as the long-recording benchmark shows it): pack,
// compress, append. Median and 99th percentile over 60 frames.
void BM_AppendVideoFrame1080(benchmark::State& State)
{
    std::vector<std::unique_ptr<TBitmap>> Frames;
    std::mt19937 Random(7);
    for (int Frame = 0; Frame < 60; ++Frame) {
        Frames.push_back(std::make_unique<TBitmap>(1920, 1080, pfDevice));
        for (int Y = 0; Y < 1080; ++Y) {
            std::uint8_t* Pixel = Frames.back()->Scanline(Y);
            for (int X = 0; X < 1920; ++X, Pixel += 4) {
                const double U = (X + 3 * Frame) / 600.0, V = (Y + 2 * Frame) / 500.0;
                const int Grain = static_cast<int>(Random() % 5) - 2;
                auto Channel = [&](double Value) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(Value) + Grain, 0, 255)); };
                Pixel[2] = Channel(128 + 100 * std::sin(3 * U + V));
                Pixel[1] = Channel(128 + 90 * std::sin(2 * V + 1 + U * V));
                Pixel[0] = Channel(128 + 110 * std::cos(2 * U * V + 1.5 * U));
                Pixel[3] = 0;
            }
        }
    }
    const TTempDir Folder;
    std::vector<double> Times;
    std::size_t Written = 0;
    for (auto _ : State) {
        auto File = TRecordingFile::Create(Folder.Path());
        Written = 0;
        for (std::size_t Index = 0; Index < Frames.size(); ++Index) {
            const auto Start = std::chrono::steady_clock::now();
            Written += File->AppendFrame(static_cast<int>(Index) + 1, *Frames[Index]).Size;
            Times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
        }
        File->Remove();
    }
    std::sort(Times.begin(), Times.end());
    State.counters["p50_ms"] = Times[Times.size() / 2];
    State.counters["p99_ms"] = Times[Times.size() * 99 / 100];
    State.counters["ratio"] = static_cast<double>(Written) / (60.0 * 1920 * 1080 * 4);
}
BENCHMARK(BM_AppendVideoFrame1080)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
