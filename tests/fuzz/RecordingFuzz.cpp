// Fuzzes the restore of a recording left behind: each input is the file's bytes. Whatever they
// hold, the restore must not crash, hang or run out of memory, must not change the file before it
// is kept, must hand back only frames that decode, and must go on recording after it.
//
//   scripts/fuzz SECONDS 1 recording   (seeds: morvak_recording_seeds writes real recordings)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/Exceptions.h"
#include "recording/FrameStore.h"

namespace {

void Require(bool Condition, const char* What)
{
    if (!Condition) {
        std::fprintf(stderr, "recording fuzz: %s\n", What);
        std::abort();
    }
}

// A folder of this run's own that goes with the run.
const std::filesystem::path& Folder()
{
    static const struct TFolder {
        std::filesystem::path Path = std::filesystem::temp_directory_path() / ("morvak-fuzz-restore-" + std::to_string(::getpid()));
        TFolder() { std::filesystem::create_directories(Path); }
        ~TFolder()
        {
            std::error_code Ignored;
            std::filesystem::remove_all(Path, Ignored);
        }
    } Made;
    return Made.Path;
}

std::string ReadAll(const std::filesystem::path& Path)
{
    std::ifstream In(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::filesystem::path Path = Folder() / "left.mvkrec";
    const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;

    TFrameStore Store(Folder());
    std::optional<TFrameStore::TRestored> Restored;
    try {
        Restored = Store.Restore(Path);
    } catch (const Exception&) {
        Require(Store.FrameCount == 0, "a failed restore leaves frames behind");
        Require(ReadAll(Path) == Bytes, "a failed restore changed the file");
        Store.Add(TBitmap(2, 2, pfDevice));  // recording goes on in a fresh file
        Store.Flush();
        Require(Store.RecordingPath() != Path, "a failed restore records into the file it failed on");
        std::filesystem::remove(Path);
        return 0;
    }
    Require(Restored.has_value(), "a file no one holds is taken for a running recorder's");
    Require(ReadAll(Path) == Bytes, "the restore changed the file before it was kept");
    int Held = 0;
    for (int Slot = 1; Slot <= Store.FrameCount; ++Slot) {
        if (!Store.Holds(Slot))
            continue;
        ++Held;
        try {
            const auto Frame = Store.Frame(Slot);
            Require(Frame != nullptr && Frame->Width() == Store.FrameWidth(Slot) && Frame->Height() == Store.FrameHeight(Slot),
                    "a frame comes back another size than its record says");
        } catch (const EReadError&) {
            // A record that checks but does not decode (its checksum made to fit): said, not crashed on.
        }
    }
    Require(Held == Restored->Frames, "the restore counts other frames than it holds");

    // Kept by the next grab: it goes on after what checked, and a restore after that finds it.
    const int Before = Store.FrameCount;
    if (Store.Add(TBitmap(3, 1, pfDevice)) == TFrameStore::TAdded::NewFrame) {
        Store.Flush();
        const std::filesystem::path Copy = Folder() / "again.mvkrec";
        std::filesystem::copy_file(Path, Copy, std::filesystem::copy_options::overwrite_existing);
        TFrameStore Again(Folder());
        const auto Second = Again.Restore(Copy);
        Require(Second && Second->Frames >= 1 && Again.FrameCount >= Before + 1 && Again.Holds(Before + 1),
                "the frame recorded after a restore does not come back");
        Again.Clear();
    }
    Store.Clear();
    return 0;
}
