#include "core/SaveTarget.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Exceptions.h"

namespace {

namespace fs = std::filesystem;

// The part of a temporary name after the saved file's own name: mkstemp fills in the X's.
constexpr const char* TemporaryMark = ".morvak-save-";
constexpr const char* TemporaryPattern = "XXXXXX";

[[noreturn]] void Refuse(const std::string& FileName, const std::string& Reason)
{
    throw EFCreateError(PlatformMessages::CannotCreateFile(FileName, Reason));
}

[[noreturn]] void RefuseForErrno(const std::string& FileName, int Error)
{
    Refuse(FileName, std::strerror(Error));
}

// True when this process may write the existing file. The superuser may write anything, but a
// file that no one may write is still meant to be left as it is.
bool MayWrite(const std::string& FileName, const struct stat& Info)
{
    if (::geteuid() == 0)
        return (Info.st_mode & 0222) != 0;
    return ::access(FileName.c_str(), W_OK) == 0;
}

// Follows the links from Path to the name at the end of the chain, which does not exist.
fs::path EndOfDanglingChain(fs::path Path, const std::string& FileName)
{
    for (int Hops = 0; Hops < 40; ++Hops) {
        struct stat Info {};
        if (::lstat(Path.c_str(), &Info) != 0)
            return Path;
        if (!S_ISLNK(Info.st_mode))
            return Path;
        std::error_code Error;
        const fs::path Next = fs::read_symlink(Path, Error);
        if (Error)
            RefuseForErrno(FileName, Error.value());
        Path = Next.is_absolute() ? Next : Path.parent_path() / Next;
    }
    RefuseForErrno(FileName, ELOOP);
}

} // namespace

TSaveTarget ResolveSaveTarget(const std::string& FileName)
{
    if (FileName.empty())
        RefuseForErrno(FileName, ENOENT);
    struct stat Info {};
    if (::stat(FileName.c_str(), &Info) != 0) {
        const int Error = errno;
        if (Error != ENOENT)
            RefuseForErrno(FileName, Error);  // a loop, a folder we may not search, ...
        // Nothing there: a new file where the name (or the link chain) ends, in a folder that is.
        const fs::path End = EndOfDanglingChain(FileName, FileName);
        const fs::path Folder = End.has_parent_path() ? End.parent_path() : fs::path(".");
        struct stat FolderInfo {};
        if (::stat(Folder.c_str(), &FolderInfo) != 0)
            RefuseForErrno(FileName, errno);
        if (!S_ISDIR(FolderInfo.st_mode))
            RefuseForErrno(FileName, ENOTDIR);
        return {TSaveTarget::Create, End};
    }
    if (S_ISDIR(Info.st_mode))
        RefuseForErrno(FileName, EISDIR);
    if (S_ISSOCK(Info.st_mode))
        Refuse(FileName, "It is a socket");
    if (!S_ISREG(Info.st_mode))
        return {TSaveTarget::Direct, FileName};
    if (!MayWrite(FileName, Info))
        Refuse(FileName, "The file is read-only");
    // The file at the end of any links: the temporary file must lie beside it for the rename.
    std::error_code Error;
    const fs::path Real = fs::canonical(FileName, Error);
    if (Error)
        RefuseForErrno(FileName, Error.value());
    return {TSaveTarget::Replace, Real, static_cast<unsigned>(Info.st_mode & 07777)};
}

namespace {

// The temporary name a save into Folder uses for Name: hidden, beside it, with the template
// ending mkstemp fills in. Names that fit the file system's limit keep fitting.
std::string TemporarySaveTemplate(const fs::path& Folder, const std::string& Name)
{
    // Cut short where the name leaves no room for what the template adds.
    const std::size_t Added = 1 + std::strlen(TemporaryMark) + std::strlen(TemporaryPattern);
    const long NameMax = ::pathconf(Folder.c_str(), _PC_NAME_MAX);
    const std::size_t Limit = NameMax > 0 ? static_cast<std::size_t>(NameMax) : 255;
    std::string Hidden = Name;
    if (Hidden.size() + Added > Limit)
        Hidden.resize(Limit > Added ? Limit - Added : 0);
    return (Folder / ("." + Hidden + TemporaryMark + TemporaryPattern)).string();
}

// Removes from Folder the temporary files of saves that never finished (a killed process leaves
// them): only names of TemporarySaveTemplate's pattern, regular files of this user, a day old.
// Anything it cannot remove is left alone.
void RemoveAbandonedSaves(const fs::path& Folder)
{
    constexpr auto MinimumAge = std::chrono::hours(24);
    std::error_code Error;
    fs::directory_iterator Entries(Folder, Error);
    if (Error)
        return;
    const auto Now = std::chrono::system_clock::now();
    const std::size_t MarkLength = std::strlen(TemporaryMark), PatternLength = std::strlen(TemporaryPattern);
    for (const fs::directory_entry& Entry : Entries) {
        const std::string Name = Entry.path().filename().string();
        if (Name.size() < 1 + MarkLength + PatternLength || Name[0] != '.')
            continue;
        const std::size_t Mark = Name.size() - PatternLength - MarkLength;
        if (Name.compare(Mark, MarkLength, TemporaryMark) != 0)
            continue;
        struct stat Info {};
        if (::lstat(Entry.path().c_str(), &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_uid != ::geteuid())
            continue;
        const auto Modified = std::chrono::system_clock::from_time_t(Info.st_mtim.tv_sec);
        if (Now - Modified >= MinimumAge)
            ::unlink(Entry.path().c_str());
    }
}

// The mode a new file gets from open(..., 0666): what the user's umask allows.
mode_t NewFileMode()
{
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}

} // namespace

TSaveFile::TSaveFile(const std::string& FileName) : FTarget(ResolveSaveTarget(FileName))
{
    if (FTarget.Kind == TSaveTarget::Direct) {
        const int Handle = ::open(FTarget.Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (Handle < 0)
            RefuseForErrno(FileName, errno);
        FStream = std::make_unique<TFileStream>(Handle, FileName);
        return;
    }
    const fs::path Folder = FTarget.Path.has_parent_path() ? FTarget.Path.parent_path() : fs::path(".");
    RemoveAbandonedSaves(Folder);
    std::string Template = TemporarySaveTemplate(Folder, FTarget.Path.filename().string());
    const int Handle = ::mkostemp(Template.data(), O_CLOEXEC);
    if (Handle < 0)
        RefuseForErrno(FileName, errno);
    FTemporary = Template;
    FStream = std::make_unique<TFileStream>(Handle, FileName);
    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    ::fchmod(Handle, FTarget.Kind == TSaveTarget::Replace ? static_cast<mode_t>(FTarget.Permissions) : NewFileMode());
}

TSaveFile::~TSaveFile()
{
    FStream.reset();
    if (!FCommitted && !FTemporary.empty())
        ::unlink(FTemporary.c_str());
}

void TSaveFile::Commit()
{
    FStream->Flush();
    FStream->Close();
    if (!FTemporary.empty() && ::rename(FTemporary.c_str(), FTarget.Path.c_str()) != 0)
        RefuseForErrno(FStream->FileName(), errno);
    FCommitted = true;
}

std::unique_ptr<TFileStream> CreateScratchFile(const fs::path& Folder)
{
    int Handle = ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (Handle < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string Template = (Folder / ".morvak-scratch-XXXXXX").string();
        Handle = ::mkostemp(Template.data(), O_CLOEXEC);
        if (Handle >= 0)
            ::unlink(Template.c_str());
    }
    if (Handle < 0)
        RefuseForErrno(Folder.string(), errno);
    return std::make_unique<TFileStream>(Handle, Folder.string());
}
