#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "recording/RecordingFile.h"
#include "recording/GrabTiming.h"
#include "core/Bitmap.h"
#include "core/Exceptions.h"

// The time between two grabs at the recorder's usual rate, in hundredths of a second.
inline constexpr std::int32_t GrabInterval = 10;

// Raised when the recording file cannot be made or written: recording stops, what was recorded
// stays. It names the folder and the system's reason, for the window to word its message; the
// message itself says the same in plain words for logs and tools.
class ERecordingStopped : public Exception {
public:
    ERecordingStopped(const std::filesystem::path& InFolder, const std::string& Why)
        : Exception("cannot keep the recording in " + InFolder.string() + ": " + Why), Folder(InFolder), Reason(Why)
    {
    }
    std::filesystem::path Folder;
    std::string Reason;
};

// The folder recordings are kept in while they are made: $XDG_CACHE_HOME/morvak, else
// ~/.cache/morvak.
std::filesystem::path RecordingFolder();

// The recording: slots 1 to FrameCount hold the grabbed frames (any of them may be empty after a
// deletion in the editor), FrameDelays the time each is shown in hundredths of a second. Slot 0
// is never used, so the first grab always makes frame 1.
//
// The frames live compressed in a recording file in the recording folder, written as they come
// by a thread of the store's own; memory holds where each is, the last frame (grabs are compared
// with it exactly), frames not yet written, and the few frames decoded last. Delays and deletions
// are written too, so that a recording cut short by a crash can be restored.
class TFrameStore {
public:
    static constexpr int Slots = 65536;
    static constexpr int MaxFrames = Slots - 1;

    // Read freely; changed through SetDelay, so that the recording file follows.
    std::array<std::int32_t, Slots> FrameDelays{};
    int FrameCount = 0;

    // Folder empty: the recording folder as the environment names it when the file is made.
    explicit TFrameStore(std::filesystem::path Folder = {});
    ~TFrameStore();
    TFrameStore(const TFrameStore&) = delete;
    TFrameStore& operator=(const TFrameStore&) = delete;

    bool Holds(int Slot) const;
    int FrameWidth(int Slot) const;
    int FrameHeight(int Slot) const;
    // The frame in Slot, byte for byte as it was added; null for an empty slot.
    std::shared_ptr<const TBitmap> Frame(int Slot) const;

    // Empties slots 0 to FrameCount, zeroes their delays and starts over at 0; the recording
    // file goes.
    void Clear();

    enum class TAdded { NewFrame, LastFrameLonger, StoreFull };
    // Keeps a grab as the next frame, shown for Delay (the time until the next grab), or, when it
    // is the same as the last frame, shows that one Delay longer instead. A full store keeps
    // nothing. Raises ERecordingStopped when the recording can no longer be written; every frame
    // kept before stays.
    TAdded Add(const TBitmap& Grab, std::int32_t Delay = GrabInterval);
    // Makes sure the next grab can be kept: the recording file is made now if there is none.
    // Raises ERecordingStopped when it cannot be.
    void Prepare();

    // The editor's changes.
    void Delete(int Slot);
    // Shows a deleted frame again.
    void Undelete(int Slot);
    void SetDelay(int Slot, std::int32_t Delay);
    // Pictures the editor made of frames (cropped, scaled, blurred, drawn on), numbered from 1 in
    // the order they were made; 0 stands for the frame as recorded. Replace shows Picture in Slot
    // from now on and gives its number; what the slot showed before stays in the recording file,
    // for ShowPicture to bring back. Raises ERecordingStopped when the file cannot be written.
    // Pictures wait for the writing thread a few at a time: an edit of every frame of a long
    // recording holds no more than that in memory.
    int Replace(int Slot, const TBitmap& Picture);
    int PictureShown(int Slot) const;
    // Shows the picture numbered Picture in Slot again (0: the frame recorded there).
    void ShowPicture(int Slot, int Picture);
    // Puts a copy of Frame into Slot (FrameCount grows to reach it), as a restore does.
    void Put(int Slot, const TBitmap& Frame);

    // Waits until everything handed to the writing thread is written (or has failed).
    void Flush();
    // The recording file, empty before the first frame.
    std::filesystem::path RecordingPath() const;
    // The number of frames and pictures kept in memory because they are not written (yet).
    int FramesInMemory() const;
    // Grows with every change of the frames or their delays (recording, editing, clearing, a
    // restore): equal counts mean nothing changed in between.
    std::uint64_t Changes() const { return FChanges; }

    // What a restore found in a recording left behind.
    struct TRestored {
        int Frames = 0;        // the frames that check out (those deleted in the editor left out)
        bool Damaged = false;  // records failed their check, and frames may be missing
    };
    // Loads a recording left behind (see TRecordingFile::LeftBehind) without changing the file:
    // its frames, delays and deletions as they were, from every record that checks; a frame whose
    // base frame is lost is left out, later whole frames still come back. None when a running
    // recorder holds the file. Raises EReadError or EFOpenError when it is no recording of this
    // user's or cannot be read at all: the store is then empty and the file as it was. Keep the
    // recording with KeepRestored (the next grab does too); Clear deletes the file.
    std::optional<TRestored> Restore(const std::filesystem::path& Path);
    // Goes on recording in the restored file, a damaged tail cut off first.
    void KeepRestored();

private:
    struct TSlot {
        TFrameLocation Where;
        std::int32_t Width = 0, Height = 0;
        bool Held = false;  // a deleted frame stays readable: frames after it may be its rows
        std::shared_ptr<const TBitmap> InMemory;  // not written yet, or never to be (a failure)
        int Base = 0;   // the slot whose frame the record's rows change; 0: a whole frame
        int Depth = 0;  // the number of frames of rows down to a whole one
        int Top = 0, Rows = 0;  // of a frame of rows in memory: which rows of InMemory it holds
        int Picture = 0;  // shown instead of the recorded frame; 0: none
    };
    // A picture the editor made: where it is in the file, or in memory until it is written.
    struct TPicture {
        TFrameLocation Where;
        std::int32_t Width = 0, Height = 0;
        std::shared_ptr<const TBitmap> InMemory;
    };
    struct TJob {
        TRecordingFile::TRecordType Kind;
        int Slot;
        std::int32_t Delay;
        std::shared_ptr<const TBitmap> Frame;
        int Base = 0, Top = 0, Rows = 0;  // only rows Top to Top + Rows - 1 go onto Base's frame
        int Picture = 0;                  // of a picture or show-picture job
    };

    void Enqueue(TJob Job);
    std::shared_ptr<const TBitmap> Decode(int Slot) const;
    std::shared_ptr<const TBitmap> DecodePicture(int Picture) const;
    // The width and height of what Slot shows: its picture, else its recorded frame.
    std::pair<int, int> ShownSize(int Slot) const;
    void WriteJobs();
    std::shared_ptr<TBitmap> SpareBuffer(const TBitmap& Like, std::unique_lock<std::mutex>& Lock);
    void ThrowIfFailed() const;
    void OpenFileLocked(std::unique_lock<std::mutex>& Lock);
    void StartWriterLocked();
    void StopWriter();
    void KeepRestoredLocked();
    void ForgetSlots();

    std::filesystem::path FFolder;
    std::uint64_t FChanges = 0;
    std::vector<TSlot> FSlots;
    std::vector<TPicture> FPictures;  // numbered from 1
    std::unique_ptr<TBitmap> FLast;  // the frame in slot FrameCount, exactly; the store's alone
    std::vector<std::shared_ptr<TBitmap>> FBuffers;  // grabs are copied into these, reused

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TJob> FJobs;
    std::unique_ptr<TRecordingFile> FFile;
    std::optional<ERecordingStopped> FFailure;  // why the file could not be written; none while it can
    // A restored file not yet kept: where its records that check end, and whether it still has to
    // say that delays count every grab.
    struct TPendingRestore {
        std::uint64_t End;
        bool MarkDelays;
    };
    std::optional<TPendingRestore> FPendingRestore;
    bool FStopping = false;
    std::thread FWriter;

    // The frames decoded last, most recent first: a slot's recorded frame (Picture 0), or a
    // picture the editor made.
    struct TDecoded {
        int Slot;
        std::shared_ptr<const TBitmap> Frame;
        int Picture = 0;
    };
    mutable std::deque<TDecoded> FDecoded;
};

// The rule for a grab the same as the frame before it (as SameBitmap says): the grab is dropped
// and its time goes to that frame, whose delay grows by the grab's Delay. True when it did.
bool LengthenIfSame(const TBitmap& Grab, const TBitmap* Last, std::int32_t& LastDelay, std::int32_t Delay = GrabInterval);
