#include "core/SaveTarget.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Descriptor.h"
#include "core/Exceptions.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Refuse(const std::string& FileName, const std::string& Reason)
{
    throw EFCreateError(PlatformMessages::CannotCreateFile(FileName, Reason));
}

[[noreturn]] void RefuseForErrno(const std::string& FileName, int Error)
{
    Refuse(FileName, std::strerror(Error));
}

// Where a name led: the folder its last component lies in (opened for lookups only), that
// component, and what is there (a link never: links are followed).
struct TResolved {
    TDescriptor Folder;
    std::string Name;
    bool Exists = false;
    struct stat Info {};
};

// The components of Path after Folder, in order; "." and empty ones left out.
void PushComponents(std::deque<std::string>& Rest, const std::string& Path)
{
    std::deque<std::string> Parts;
    std::size_t Begin = 0;
    while (Begin <= Path.size()) {
        const std::size_t End = std::min(Path.find('/', Begin), Path.size());
        const std::string Part = Path.substr(Begin, End - Begin);
        if (!Part.empty() && Part != ".")
            Parts.push_back(Part);
        Begin = End + 1;
    }
    Rest.insert(Rest.begin(), Parts.begin(), Parts.end());
}

TDescriptor OpenRoot(const std::string& FileName)
{
    TDescriptor Root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (Root.Get() < 0)
        RefuseForErrno(FileName, errno);
    return Root;
}

// A link in a sticky folder that others may write in (/tmp) leads wherever the user who made it
// chose; it is followed only when that is this user or the folder's owner.
bool PlantedByAnother(int Folder, const struct stat& Link)
{
    struct stat FolderInfo {};
    if (::fstat(Folder, &FolderInfo) != 0)
        return true;
    const bool Shared = (FolderInfo.st_mode & S_ISVTX) != 0 && (FolderInfo.st_mode & S_IWOTH) != 0;
    return Shared && Link.st_uid != ::geteuid() && Link.st_uid != FolderInfo.st_uid;
}

// Looks FileName up one component at a time from the working folder (or the root), following
// links by reading them off what was opened, so that what is looked at is what is used.
TResolved Resolve(const std::string& FileName)
{
    if (FileName.empty())
        RefuseForErrno(FileName, ENOENT);
    if (FileName.back() == '/')
        RefuseForErrno(FileName, EISDIR);  // a name that ends in a slash names a folder
    constexpr int MostLinks = 40;  // as the kernel allows
    TDescriptor Folder = FileName.front() == '/' ? OpenRoot(FileName) : TDescriptor(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (Folder.Get() < 0)
        RefuseForErrno(FileName, errno);
    std::deque<std::string> Rest;
    PushComponents(Rest, FileName);
    if (Rest.empty())
        RefuseForErrno(FileName, EISDIR);  // "/", "." and the like
    int Links = 0;
    for (;;) {
        const std::string Part = Rest.front();
        Rest.pop_front();
        const bool Last = Rest.empty();
        TDescriptor Entry(::openat(Folder.Get(), Part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (Entry.Get() < 0) {
            if (errno == ENOENT && Last && Part != "..")
                return {std::move(Folder), Part, false, {}};
            RefuseForErrno(FileName, errno);
        }
        struct stat Info {};
        if (::fstat(Entry.Get(), &Info) != 0)
            RefuseForErrno(FileName, errno);
        if (S_ISLNK(Info.st_mode)) {
            if (++Links > MostLinks)
                RefuseForErrno(FileName, ELOOP);
            if (PlantedByAnother(Folder.Get(), Info))
                Refuse(FileName, "It leads through a link that another user made in a shared folder");
            std::string Target(static_cast<std::size_t>(PATH_MAX), '\0');
            const ssize_t Length = ::readlinkat(Entry.Get(), "", Target.data(), Target.size());
            if (Length <= 0 || static_cast<std::size_t>(Length) >= Target.size())
                RefuseForErrno(FileName, Length < 0 ? errno : Length == 0 ? ENOENT : ENAMETOOLONG);
            Target.resize(static_cast<std::size_t>(Length));
            if (Target.front() == '/')
                Folder = OpenRoot(FileName);
            PushComponents(Rest, Target);
            if (Rest.empty())
                RefuseForErrno(FileName, EISDIR);
            continue;
        }
        if (Last) {
            if (Part == "..")
                RefuseForErrno(FileName, EISDIR);
            return {std::move(Folder), Part, true, Info};
        }
        if (!S_ISDIR(Info.st_mode))
            RefuseForErrno(FileName, ENOTDIR);
        Folder = std::move(Entry);
    }
}

// True when this process may write the existing file. The superuser may write anything, but a
// file that no one may write is still meant to be left as it is.
bool MayWrite(const TResolved& Target)
{
    if (::geteuid() == 0)
        return (Target.Info.st_mode & 0222) != 0;
    return ::faccessat(Target.Folder.Get(), Target.Name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// The temporary name of a save of Name: hidden, beside it, ending in a mark and a random part of
// fixed length that only a save writes, so that the clean-up of abandoned saves never takes a
// file of the user's. Names that fit the file system's limit keep fitting.
constexpr const char* TemporaryMark = ".morvak-save-";
constexpr const char* TemporaryEnd = ".part";
constexpr std::size_t RandomLength = 10;
constexpr const char RandomAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string TemporaryName(int Folder, const std::string& Name)
{
    const std::size_t Added = 1 + std::strlen(TemporaryMark) + RandomLength + std::strlen(TemporaryEnd);
    const long NameMax = ::fpathconf(Folder, _PC_NAME_MAX);
    const std::size_t Limit = NameMax > 0 ? static_cast<std::size_t>(NameMax) : 255;
    std::string Hidden = Name;
    if (Hidden.size() + Added > Limit)
        Hidden.resize(Limit > Added ? Limit - Added : 0);
    unsigned char Random[RandomLength];
    if (::getrandom(Random, sizeof Random, 0) != static_cast<ssize_t>(sizeof Random))
        for (unsigned char& Byte : Random)
            Byte = static_cast<unsigned char>(std::rand());
    std::string Part;
    for (const unsigned char Byte : Random)
        Part += RandomAlphabet[Byte % (sizeof RandomAlphabet - 1)];
    return "." + Hidden + TemporaryMark + Part + TemporaryEnd;
}

bool IsTemporaryName(const std::string& Name)
{
    const std::size_t MarkLength = std::strlen(TemporaryMark), EndLength = std::strlen(TemporaryEnd);
    const std::size_t Tail = MarkLength + RandomLength + EndLength;
    if (Name.size() < 1 + Tail || Name[0] != '.')
        return false;
    const std::size_t Mark = Name.size() - Tail;
    if (Name.compare(Mark, MarkLength, TemporaryMark) != 0 || Name.compare(Name.size() - EndLength, EndLength, TemporaryEnd) != 0)
        return false;
    const std::string Random = Name.substr(Mark + MarkLength, RandomLength);
    return Random.find_first_not_of(RandomAlphabet) == std::string::npos;
}

// Removes from Folder the temporary files of saves that never finished (a killed process leaves
// them): only names of the temporary pattern, regular files of this user with no other name, a
// day old. Anything it cannot remove is left alone.
void RemoveAbandonedSaves(int Folder)
{
    constexpr auto MinimumAge = std::chrono::hours(24);
    const int Listing = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Listing < 0)
        return;
    DIR* Entries = ::fdopendir(Listing);
    if (Entries == nullptr) {
        ::close(Listing);
        return;
    }
    const auto Now = std::chrono::system_clock::now();
    while (const dirent* Entry = ::readdir(Entries)) {
        const std::string Name = Entry->d_name;
        if (!IsTemporaryName(Name))
            continue;
        struct stat Info {};
        if (::fstatat(Folder, Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(Info.st_mode) ||
            Info.st_uid != ::geteuid() || Info.st_nlink != 1)
            continue;
        const auto Modified = std::chrono::system_clock::from_time_t(Info.st_mtim.tv_sec);
        if (Now - Modified >= MinimumAge)
            ::unlinkat(Folder, Name.c_str(), 0);
    }
    ::closedir(Entries);
}

bool SameFile(const struct stat& One, const struct stat& Other)
{
    return One.st_dev == Other.st_dev && One.st_ino == Other.st_ino;
}

} // namespace

TSaveDestination TSaveDestination::StandardOutput()
{
    TSaveDestination Destination("standard output");
    Destination.Descriptor = STDOUT_FILENO;
    return Destination;
}

namespace {

// What a save does with what FileName led to; raises for what no save may write.
TSaveTarget::TKind KindOf(const TResolved& Target, const std::string& FileName)
{
    if (!Target.Exists)
        return TSaveTarget::Create;
    const mode_t Type = Target.Info.st_mode & S_IFMT;
    if (Type == S_IFDIR)
        RefuseForErrno(FileName, EISDIR);
    if (Type == S_IFSOCK)
        Refuse(FileName, "It is a socket");
    if (Type != S_IFREG)
        return TSaveTarget::Direct;
    if (!MayWrite(Target))
        Refuse(FileName, "The file is read-only");
    return TSaveTarget::Replace;
}

} // namespace

TSaveTarget ResolveSaveTarget(const std::string& FileName)
{
    return {KindOf(Resolve(FileName), FileName)};
}

TSaveFile::TSaveFile(const TSaveDestination& Destination)
{
    if (Destination.Descriptor >= 0)
        OpenDescriptor(Destination.Descriptor, Destination.FileName);
    else
        OpenNamed(Destination.FileName);
}

void TSaveFile::OpenDescriptor(int Descriptor, const std::string& Name)
{
    const int Handle = ::fcntl(Descriptor, F_DUPFD_CLOEXEC, 3);
    if (Handle < 0)
        RefuseForErrno(Name, errno);
    FKind = TSaveTarget::Direct;
    FStream = std::make_unique<TFileStream>(Handle, Name);
    struct stat Info {};
    const int Flags = ::fcntl(Handle, F_GETFL);
    if (::fstat(Handle, &Info) != 0 || Flags < 0)
        RefuseForErrno(Name, errno);
    if ((Flags & O_ACCMODE) == O_RDONLY)
        RefuseForErrno(Name, EBADF);
    // A regular file is written from where it stands; going back there to start over is safe
    // only while nothing lies after that point and writes do not go to the end anyway.
    if (S_ISREG(Info.st_mode) && (Flags & O_APPEND) == 0) {
        FStart = ::lseek(Handle, 0, SEEK_CUR);
        FSeekable = FStart >= 0 && Info.st_size <= FStart;
    }
}

void TSaveFile::OpenNamed(const std::string& FileName)
{
    TResolved Target = Resolve(FileName);
    FKind = KindOf(Target, FileName);
    if (FKind == TSaveTarget::Direct) {
        // Opened by name once more, without following a link, and kept only if it is what was
        // looked at: a name swapped meanwhile is refused before anything is written.
        const int Handle = ::openat(Target.Folder.Get(), Target.Name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (Handle < 0)
            RefuseForErrno(FileName, errno);
        FStream = std::make_unique<TFileStream>(Handle, FileName);
        struct stat Opened {};
        if (::fstat(Handle, &Opened) != 0 || !SameFile(Opened, Target.Info))
            Refuse(FileName, "It changed while it was being opened");
        return;
    }
    FName = Target.Name;
    RemoveAbandonedSaves(Target.Folder.Get());
    // A new file gets what the user's umask allows; a replacement is private until it has the
    // old file's owner and mode.
    const mode_t Mode = Target.Exists ? 0600 : 0666;
    int Handle = -1;
    for (int Tries = 0; Tries < 100 && Handle < 0; ++Tries) {
        FTemporary = TemporaryName(Target.Folder.Get(), Target.Name);
        Handle = ::openat(Target.Folder.Get(), FTemporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
        if (Handle < 0 && errno != EEXIST)
            break;
    }
    if (Handle < 0) {
        const int Error = errno;
        FTemporary.clear();
        RefuseForErrno(FileName, Error);
    }
    FFolder = std::move(Target.Folder);
    FStream = std::make_unique<TFileStream>(Handle, FileName);
    FSeekable = true;
    ::fstat(Handle, &FWritten);
    if (Target.Exists) {
        FReplaced = Target.Info;
        // Only the superuser may give a file away; others keep what they can (their group).
        if (Target.Info.st_uid != ::geteuid() || Target.Info.st_gid != ::getegid())
            if (::fchown(Handle, Target.Info.st_uid, Target.Info.st_gid) != 0)
                [[maybe_unused]] const int Ignored = ::fchown(Handle, static_cast<uid_t>(-1), Target.Info.st_gid);
        ::fchmod(Handle, Target.Info.st_mode & 0777);
    }
}

TSaveFile::~TSaveFile()
{
    // A descriptor's file goes back to how it was found.
    if (!FCommitted && FSeekable && FTemporary.empty() && FStream) {
        try {
            StartOver();
        } catch (const Exception&) {
        }
    }
    FStream.reset();
    if (!FCommitted && !FTemporary.empty())
        RemoveTemporary();
}

void TSaveFile::RemoveTemporary() const
{
    struct stat Info {};
    if (::fstatat(FFolder.Get(), FTemporary.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Info, FWritten))
        ::unlinkat(FFolder.Get(), FTemporary.c_str(), 0);
}

void TSaveFile::StartOver()
{
    FStream->SetPosition(FStart);
    FStream->Truncate();
}

void TSaveFile::Commit()
{
    FStream->Flush();
    FStream->Close();
    FCommitted = true;
    if (FTemporary.empty())
        return;
    const std::string& FileName = FStream->FileName();
    const int Folder = FFolder.Get();
    const char* Temporary = FTemporary.c_str();
    const char* Name = FName.c_str();
    const auto Fail = [&](const std::string& Reason) {
        FCommitted = false;  // the temporary file goes
        Refuse(FileName, Reason);
    };
    if (FKind == TSaveTarget::Create) {
        // Nothing was there: nothing that came meanwhile is replaced.
        if (::renameat2(Folder, Temporary, Folder, Name, RENAME_NOREPLACE) == 0)
            return;
        if (errno == EEXIST)
            Fail("Another file of that name appeared while saving");
        if (errno != EINVAL && errno != ENOSYS)
            Fail(std::strerror(errno));
        // A file system that cannot rename without replacing: a second name for the file,
        // which also never replaces, or, where files have one name only, a plain rename.
        if (::linkat(Folder, Temporary, Folder, Name, 0) == 0) {
            ::unlinkat(Folder, Temporary, 0);
            return;
        }
        if (errno == EEXIST)
            Fail("Another file of that name appeared while saving");
        if (::renameat(Folder, Temporary, Folder, Name) != 0)
            Fail(std::strerror(errno));
        return;
    }
    // Replace: the two names swap in one step, and the file that comes out under the temporary
    // name must be the one that was checked; else they swap back and the save fails.
    const auto IsReplaced = [&](const char* At) {
        struct stat Info {};
        return ::fstatat(Folder, At, &Info, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(Info, FReplaced) && S_ISREG(Info.st_mode);
    };
    if (::renameat2(Folder, Temporary, Folder, Name, RENAME_EXCHANGE) == 0) {
        if (IsReplaced(Temporary)) {
            ::unlinkat(Folder, Temporary, 0);
            return;
        }
        ::renameat2(Folder, Temporary, Folder, Name, RENAME_EXCHANGE);
        Fail("The file changed while saving");
    }
    if (errno != EINVAL && errno != ENOSYS)
        Fail(std::strerror(errno));
    // A file system that cannot swap names: checked just before the rename.
    if (!IsReplaced(Name))
        Fail("The file changed while saving");
    if (::renameat(Folder, Temporary, Folder, Name) != 0)
        Fail(std::strerror(errno));
}

fs::path TemporaryFolder()
{
    const char* Configured = std::getenv("TMPDIR");
    std::error_code Error;
    if (Configured != nullptr && *Configured != '\0' && fs::is_directory(Configured, Error))
        return Configured;
    if (fs::is_directory("/tmp", Error))
        return "/tmp";
    const std::string Named = Configured != nullptr && *Configured != '\0' ? std::string(Configured) : std::string("/tmp");
    throw EFCreateError("Cannot create a scratch folder in \"" + Named + "\". TMPDIR names no folder, and /tmp is none either");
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
