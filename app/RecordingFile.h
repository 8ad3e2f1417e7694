#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "app/FrameStore.h"
#include "platform/core/Bitmap.h"

// A recording on disk, as it happens: an append-only file of records, each checked (a CRC-32 over
// its header and payload), so that what a crash or a power loss left half written is found and
// dropped on reading. Frames are stored losslessly compressed (zstd); delays and deletions made
// in the editor are records of their own.
class TRecordingFile {
public:
    // Makes Path, which must not exist yet: two recorders never share a file.
    static std::unique_ptr<TRecordingFile> Create(const std::filesystem::path& Path);
    ~TRecordingFile();
    TRecordingFile(const TRecordingFile&) = delete;
    TRecordingFile& operator=(const TRecordingFile&) = delete;

    void AppendFrame(int Slot, const TBitmap& Frame);
    void SetDelay(int Slot, std::int32_t Delay);
    void DeleteFrame(int Slot);

    struct TReplayed {
        int Records = 0;        // complete, checked records read
        bool TornTail = false;  // the file ended in a record that was cut short or does not check
    };
    // Rebuilds the store from Path: frames, delays and deletions as they were recorded. Reading
    // stops at the first record that is incomplete or fails its check.
    static TReplayed Replay(const std::filesystem::path& Path, TFrameStore& Store);

    const std::filesystem::path& Path() const { return FPath; }

private:
    TRecordingFile(std::filesystem::path Path, int Descriptor);
    void Append(std::uint8_t Type, int Slot, const std::uint8_t* Payload, std::size_t Size);

    std::filesystem::path FPath;
    int FDescriptor;
};
