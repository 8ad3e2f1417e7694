// Writes real recordings, as the frame store makes them, into a folder: the seeds of the
// recording fuzz target.
//   morvak_recording_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <memory>

#include "recording/FrameStore.h"

namespace {

std::unique_ptr<TBitmap> Screen(int Width, int Height, int Shade)
{
    auto Frame = std::make_unique<TBitmap>(Width, Height, pfDevice);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X)
            Frame->SetPixel(X, Y, RGB(static_cast<std::uint8_t>(X * 8 + Shade), static_cast<std::uint8_t>(Y * 16), static_cast<std::uint8_t>(Shade)));
    return Frame;
}

// Records into a store of its own, leaves the file behind as a crash would, and copies it.
template <typename TRecord>
void Seed(const std::filesystem::path& Out, const char* Name, TRecord&& Record)
{
    const std::filesystem::path Scratch = Out / ".scratch";
    {
        TFrameStore Store(Scratch);
        Record(Store);
        Store.Flush();
        std::filesystem::copy_file(Store.RecordingPath(), Out / Name, std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::remove_all(Scratch);
}

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 2) {
        std::fprintf(stderr, "usage: morvak_recording_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path Out = Argv[1];
    std::filesystem::create_directories(Out);
    // Whole frames of two sizes, one repeated (a delay record).
    Seed(Out, "whole", [](TFrameStore& Store) {
        Store.Add(*Screen(8, 4, 0));
        Store.Add(*Screen(8, 4, 0));
        Store.Add(*Screen(5, 3, 90));
    });
    // Typing: frames of a few changed rows on the ones before, the editor's delay and deletion.
    Seed(Out, "rows", [](TFrameStore& Store) {
        const auto Frame = Screen(8, 8, 10);
        Store.Add(*Frame);
        for (int Step = 0; Step < 4; ++Step) {
            Frame->SetPixel(Step, 6, RGB(255, 255, 255));
            Store.Add(*Frame);
        }
        Store.SetDelay(2, 40);
        Store.Delete(3);
    });
    return 0;
}
