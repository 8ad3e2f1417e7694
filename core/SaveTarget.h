#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "core/Descriptor.h"
#include "core/Stream.h"

// Where a save goes: a file name, or a descriptor the process already holds (standard output),
// which is written as it is and never replaced by name.
struct TSaveDestination {
    TSaveDestination(std::string AFileName) : FileName(std::move(AFileName)) {}
    TSaveDestination(const char* AFileName) : FileName(AFileName) {}
    static TSaveDestination StandardOutput();

    std::string FileName;  // what messages call it
    int Descriptor = -1;   // 0 or more: this descriptor, not FileName
};

// What a save to a file name finds there.
struct TSaveTarget {
    enum TKind {
        Create,   // nothing there yet: a new file, made whole under a temporary name and renamed in
        Replace,  // a regular file: replaced the same way, in one step, keeping its owner and mode
        Direct,   // a device or a FIFO: written to as it is, with no temporary file and no rename
    };
    TKind Kind = Create;
};

// Resolves FileName for a save without writing anything: what TSaveFile would do with it. Raises
// EFCreateError, naming FileName, for what no save may write (see TSaveFile).
TSaveTarget ResolveSaveTarget(const std::string& FileName);

// A save in progress, for writers that produce a file piece by piece: opened on a destination,
// written through Stream, and put in place in one step by Commit. Dropped before Commit (a
// failure, a cancel), it removes its temporary file and leaves an existing file exactly as it was.
//
// A name is looked up once, one component at a time, and everything after that acts on what was
// opened, never on the name again: another process that swaps the name for a link or another
// file meanwhile changes nothing but that name. Links are followed as a shell's redirect follows
// them (a dangling one makes the file it names), except a link that another user made in a
// sticky folder others may write in (/tmp): it may lead anywhere its maker chose, so it is
// refused, whatever the kernel's own rule for such links is set to. Refused too: a folder, a
// socket, a link loop, a name in a folder that does not exist, and an existing file that is
// read-only (kept as it is rather than replaced behind its back).
//
// A regular file is replaced by a temporary file beside it, renamed over it only while the name
// still names the file that was looked at (else the save fails and everything stays); the new
// file keeps the old one's owner, group and permissions, without set-user-ID or set-group-ID.
// A device or a FIFO is written through the descriptor opened, and Commit only flushes.
// Temporary files of saves a killed process left in the folder over a day ago are removed on
// opening: only names of the temporary pattern, regular files of this user with no other link.
//
// A descriptor is written from where it stands (appending where it appends); Seekable only when
// it is a regular file with nothing after that point, which StartOver and a failed save then cut
// back to.
class TSaveFile {
public:
    explicit TSaveFile(const TSaveDestination& Destination);
    ~TSaveFile();
    TSaveFile(const TSaveFile&) = delete;
    TSaveFile& operator=(const TSaveFile&) = delete;

    // Messages of its writes name the file the user chose.
    TFileStream& Stream() { return *FStream; }
    // False when what was written cannot be gone back to (a device, a FIFO, a pipe).
    bool Seekable() const { return FSeekable; }
    // Drops what was written so far; only when Seekable.
    void StartOver();
    void Commit();

private:
    void OpenNamed(const std::string& FileName);
    void OpenDescriptor(int Descriptor, const std::string& Name);

    TSaveTarget::TKind FKind = TSaveTarget::Create;
    TDescriptor FFolder;     // the folder a Create or a Replace renames in
    std::string FName;       // the file's name in it
    std::string FTemporary;  // the temporary file's name in it; empty: written directly
    struct stat FReplaced {};  // the file a Replace replaces
    struct stat FWritten {};   // the temporary file
    // Removes the temporary name when it still names the temporary file: a name swapped by
    // another process is left alone.
    void RemoveTemporary() const;
    std::int64_t FStart = 0;  // where the save began in the stream
    bool FSeekable = false;
    std::unique_ptr<TFileStream> FStream;
    bool FCommitted = false;
};

// The system's folder for temporary files: TMPDIR when it names a folder, else /tmp. Raises
// EFCreateError naming TMPDIR when neither is a folder.
std::filesystem::path TemporaryFolder();

// A file with no name in Folder, for bytes a save holds until it knows where they go: it is gone
// once closed, also when the process dies. Raises EFCreateError naming Folder.
std::unique_ptr<TFileStream> CreateScratchFile(const std::filesystem::path& Folder);
