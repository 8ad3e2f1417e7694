#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/Stream.h"

// Where a save to a file name writes its bytes, decided before anything is written.
struct TSaveTarget {
    enum TKind {
        Create,   // nothing there yet: a new file, made whole under a temporary name and renamed in
        Replace,  // a regular file: replaced the same way, in one step, keeping its permissions
        Direct,   // a device or a FIFO: written to as it is, with no temporary file and no rename
    };
    TKind Kind = Create;
    // The name the bytes end up under: a symbolic link is followed to the file it names at last
    // (a dangling one to the file it would name, as a shell's redirect makes it).
    std::filesystem::path Path;
    unsigned Permissions = 0;  // of the file a Replace replaces, which the new one keeps
};

// Resolves FileName for a save. Raises EFCreateError, naming FileName, for what no save may
// write: a folder, a socket, a link loop, a link or a name in a folder that does not exist, and
// an existing file that is read-only (kept as it is rather than replaced behind its back).
TSaveTarget ResolveSaveTarget(const std::string& FileName);

// A save in progress, for writers that produce a file piece by piece: opened on a name (see
// ResolveSaveTarget), written through Stream, and put in place in one step by Commit. Dropped
// before Commit (a failure, a cancel), it removes its temporary file and leaves an existing file
// exactly as it was. A device or a FIFO is written to directly, and Commit only flushes.
// Temporary files of saves a killed process left in the folder over a day ago (hidden names
// ending ".morvak-save-XXXXXX", regular files of this user) are removed on opening.
class TSaveFile {
public:
    explicit TSaveFile(const std::string& FileName);
    ~TSaveFile();
    TSaveFile(const TSaveFile&) = delete;
    TSaveFile& operator=(const TSaveFile&) = delete;

    // Messages of its writes name the file the user chose.
    TFileStream& Stream() { return *FStream; }
    // False for a device or a FIFO: what was written cannot be gone back to.
    bool Seekable() const { return !FTemporary.empty(); }
    void Commit();

private:
    TSaveTarget FTarget;
    std::string FTemporary;  // empty: written directly
    std::unique_ptr<TFileStream> FStream;
    bool FCommitted = false;
};

// A file with no name in Folder, for bytes a save holds until it knows where they go: it is gone
// once closed, also when the process dies. Raises EFCreateError naming Folder.
std::unique_ptr<TFileStream> CreateScratchFile(const std::filesystem::path& Folder);
