#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/Bitmap.h"
#include "core/Exceptions.h"

// A recording file that cannot be made or written; Reason is the system's.
class ERecordingWriteError : public EWriteError {
public:
    ERecordingWriteError(const std::string& Message, std::string Why) : EWriteError(Message), Reason(std::move(Why)) {}
    std::string Reason;
};

// Where a frame's record lies in its recording file.
struct TFrameLocation {
    std::uint64_t Offset = 0;  // of the record's header
    std::uint32_t Size = 0;    // of its payload
};

// A recording on disk, as it happens: an append-only file of records, each checked (a CRC-32 over
// its header and payload), so that what a crash or a power loss left half written is found and
// dropped on reading. Frames are stored losslessly compressed (zstd); delays and deletions made
// in the editor are records of their own. The file is locked while open, so two recorders never
// share one, and a file nobody holds is a recording left behind by a recorder that did not end.
// One thread may append while another reads frames back.
class TRecordingFile {
public:
    static constexpr const char* Extension = ".mvkrec";
    // The largest frame a recording holds: no side longer than the largest screen grabbed, and
    // no more bytes than one frame may take in memory (an 8K screen's grab fits).
    static constexpr int MaxSide = 16384;
    static constexpr std::uint64_t MaxFrameBytes = std::uint64_t{128} << 20;
    static constexpr int MaxSlot = 65535;

    // A new, empty recording file in the private folder for Folder (see PrivateFolder).
    static std::unique_ptr<TRecordingFile> Create(const std::filesystem::path& Folder);
    // Where recordings meant for Folder are kept: Folder itself when it is this user's and no one
    // else may write in it (made 0700 when missing, and closed to others' reading when it is
    // open to it); otherwise, saying why on standard error, a folder of the same kind beside it
    // (Folder-UID). Nothing is made when Make is false, and then a Folder-UID that is no
    // private folder of this user's (a link another user planted) gives an empty path.
    static std::filesystem::path PrivateFolder(const std::filesystem::path& Folder, bool Make);
    // A recording left behind, opened to go on with it; null when a running recorder holds it.
    static std::unique_ptr<TRecordingFile> OpenLeftBehind(const std::filesystem::path& Path);
    // The recordings of this user's in the private folder for Folder that no running recorder
    // holds, the most recent first.
    static std::vector<std::filesystem::path> LeftBehind(const std::filesystem::path& Folder);

    ~TRecordingFile();
    TRecordingFile(const TRecordingFile&) = delete;
    TRecordingFile& operator=(const TRecordingFile&) = delete;

    // Each append is one write of one whole record; a failed one raises EWriteError naming the
    // file and the system's reason. A frame larger than MaxSide or MaxFrameBytes is refused.
    TFrameLocation AppendFrame(int Slot, const TBitmap& Frame);
    // Only rows Top to Top + Rows - 1 of Frame: the others are those of the frame in BaseSlot.
    TFrameLocation AppendRows(int Slot, const TBitmap& Frame, int BaseSlot, int Top, int Rows);
    void SetDelay(int Slot, std::int32_t Delay);
    void DeleteFrame(int Slot);
    // A deleted frame shown again (an edit taken back).
    void UndeleteFrame(int Slot);
    // A picture the editor made of a frame (cropped, blurred, drawn on), a whole frame shown in
    // Slot from here on instead of the one recorded there. The recorded frame stays: frames after
    // it may be its rows, and an edit may be taken back.
    TFrameLocation AppendPicture(int Slot, const TBitmap& Picture);
    // From here on Slot shows the picture whose record starts at Offset (see AppendPicture), or,
    // with Offset 0, the frame recorded there.
    void ShowPicture(int Slot, std::uint64_t Offset);
    // Says that from here on a frame's delay counts every grab it was on screen, its first
    // included: a new frame starts at one grab interval. Create writes it first; a recording an
    // earlier version left behind, whose new frames started at 0, gets it when it is restored.
    void MarkDelaysCountEveryGrab();

    // The frame of a record, byte for byte as it was appended. A record of rows needs Base, the
    // frame of its base slot. Raises EReadError when the record does not check.
    std::unique_ptr<TBitmap> ReadFrame(const TFrameLocation& Where, const TBitmap* Base = nullptr) const;

    enum class TRecordType : std::uint8_t {
        Frame = 1, Delay = 2, Delete = 3, DelaysCountEveryGrab = 4, Picture = 5, ShowPicture = 6, Undelete = 7
    };
    struct TRecord {
        TRecordType Type;
        int Slot;
        std::int32_t Delay;     // of a delay record
        int Width, Height;      // of a frame or picture record
        int Base;               // of a frame record of rows: the slot whose frame they change
        TFrameLocation Where;   // of a frame or picture record
        std::uint64_t Shown = 0;  // of a show-picture record: where the picture's record starts
    };
    struct TContents {
        std::vector<TRecord> Records;  // the records that check, in file order
        // Some records failed their check (and were passed over), or the file ends in a record
        // cut short.
        bool Damaged = false;
        std::uint64_t End = 0;  // just after the last record that checks
    };
    // Reads the records back, changing nothing. Every field is checked before it is used (a
    // frame's size against MaxSide and MaxFrameBytes, its rows, its base, a payload against what
    // is left of the file and against what its frame can take compressed); a record that fails
    // is passed over when its size still says where the next one starts. Time and memory grow
    // with the records that check, not with what a damaged record claims.
    TContents ReadRecords() const;
    // Makes End (see TContents) the end of the file: a damaged tail goes, and appending goes on
    // from there.
    void CutAfter(std::uint64_t End);

    const std::filesystem::path& Path() const { return FPath; }
    // Deletes the file: the recording ended as it should.
    void Remove();

private:
    TRecordingFile(std::filesystem::path Path, int Descriptor);
    void Append(TRecordType Type, int Slot, const std::uint8_t* Payload, std::size_t Size);
    TFrameLocation AppendPacked(TRecordType Type, int Slot, const TBitmap& Frame, int BaseSlot, int Top, int Rows);

    std::filesystem::path FPath;
    int FDescriptor;
    std::uint64_t FEnd = 0;  // where the next record goes
    // Reused from frame to frame: a frame's compressed form, and the compressor's state.
    std::vector<std::uint8_t> FPacked;
    struct TCompressor;
    std::unique_ptr<TCompressor> FCompressor;
};
