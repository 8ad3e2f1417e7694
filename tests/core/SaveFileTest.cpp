// What a save does with the name or the descriptor it is given, when other users and other
// processes have a hand in the folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include "TestSupport.h"
#include "core/Exceptions.h"
#include "core/SaveTarget.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

void Save(const TSaveDestination& Destination, const std::string& Bytes)
{
    TSaveFile File(Destination);
    File.Stream().WriteBuffer(Bytes.data(), Bytes.size());
    File.Commit();
}

struct stat StatOf(const fs::path& Path)
{
    struct stat Info {};
    EXPECT_EQ(::lstat(Path.c_str(), &Info), 0) << Path;
    return Info;
}

std::string Text(const std::vector<std::uint8_t>& Bytes)
{
    return {Bytes.begin(), Bytes.end()};
}

// A folder anyone may write in, sticky as /tmp is, and a private folder beside it with a secret.
class SharedFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "links of another user need the superuser to make";
        fs::create_directory(Shared);
        ::chmod(Shared.c_str(), 01777);
        fs::create_directory(Private);
        ::chmod(Private.c_str(), 0700);
        WriteFileBytes(Secret, std::vector<std::uint8_t>(1 << 20, 's'));
        ::chmod(Secret.c_str(), 0600);
    }
    // A link in the shared folder, made by another user.
    void Plant(const std::string& Target, const std::string& Name) const
    {
        fs::create_symlink(Target, Shared / Name);
        ASSERT_EQ(::lchown((Shared / Name).c_str(), Nobody, NoGroup), 0);
    }

    TTempDir Folder;
    const fs::path Shared = Folder / "shared", Private = Folder / "private", Secret = Private / "secret";
};

TEST_F(SharedFolderTest, ALinkAnotherUserPlantedIsRefusedAndOneOfOursIsFollowed)
{
    Plant("../private/secret", "out.gif");
    Plant("../private/made-by-the-link", "dangling.gif");
    for (const char* Name : {"out.gif", "dangling.gif"}) {
        const std::string Path = (Shared / Name).string();
        EXPECT_THAT([&] { Save(Path, "GIF"); },
                    testing::ThrowsMessage<EFCreateError>(testing::StrEq(
                        "Cannot create file \"" + Path + "\". It leads through a link that another user made in a shared folder")));
        EXPECT_THAT([&] { ResolveSaveTarget(Path); }, testing::Throws<EFCreateError>());
    }
    EXPECT_EQ(ReadFileBytes(Secret), std::vector<std::uint8_t>(1 << 20, 's'));
    EXPECT_THAT(FolderEntries(Private), testing::ElementsAre("secret"));
    EXPECT_THAT(FolderEntries(Shared), testing::ElementsAre("dangling.gif", "out.gif"));

    // The caller's own link there leads where the caller chose.
    fs::create_symlink("../private/secret", Shared / "mine.gif");
    Save((Shared / "mine.gif").string(), "GIF");
    EXPECT_EQ(Text(ReadFileBytes(Secret)), "GIF");
}

TEST_F(SharedFolderTest, ReplacingAnotherUsersFileKeepsItsOwnerGroupAndModeLessSetID)
{
    const fs::path Theirs = Shared / "theirs.gif";
    WriteFileBytes(Theirs, {'o', 'l', 'd'});
    ASSERT_EQ(::chown(Theirs.c_str(), Nobody, NoGroup), 0);
    ASSERT_EQ(::chmod(Theirs.c_str(), 06754), 0);
    Save(Theirs.string(), "GIF");
    const struct stat Info = StatOf(Theirs);
    EXPECT_EQ(Info.st_uid, Nobody);
    EXPECT_EQ(Info.st_gid, NoGroup);
    EXPECT_EQ(Info.st_mode & 07777, 0754u);
    EXPECT_EQ(Text(ReadFileBytes(Theirs)), "GIF");
}

// Another process swaps the output's name, as fast as it can, between a regular file, a device
// and links another user planted to files elsewhere: whatever a save finds, no file but the one
// at the output's name ever changes, and no link is followed.
TEST_F(SharedFolderTest, ANameSwappedWhileSavingChangesNothingElse)
{
    const fs::path ReadOnly = Private / "read-only";
    WriteFileBytes(ReadOnly, {'r'});
    ::chmod(ReadOnly.c_str(), 0444);
    const fs::path Device = Shared / "device";
    if (::mknod(Device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "no character device can be made here: " << std::strerror(errno);
    WriteFileBytes(Shared / "regular", {'x'});
    Plant("../private/secret", "to-secret");
    Plant("../private/read-only", "to-read-only");
    Plant("../private/new", "dangling");
    WriteFileBytes(Shared / "out.gif", {'o'});
    const struct stat SecretBefore = StatOf(Secret), ReadOnlyBefore = StatOf(ReadOnly);

    std::atomic<bool> Done{false};
    std::thread Swapper([&] {
        const char* Others[] = {"regular", "device", "to-secret", "to-read-only", "dangling"};
        for (unsigned Turn = 0; !Done; ++Turn) {
            const fs::path Other = Shared / Others[Turn % std::size(Others)];
            ::renameat2(AT_FDCWD, (Shared / "out.gif").c_str(), AT_FDCWD, Other.c_str(), RENAME_EXCHANGE);
        }
    });
    int Saved = 0, Refused = 0;
    // A thousand attempts, and more while none has found the name a plain file between swaps.
    for (int Attempt = 0; Attempt < 1000 || (Saved == 0 && Attempt < 100'000); ++Attempt) {
        try {
            Save((Shared / "out.gif").string(), "GIF89a " + std::to_string(Attempt));
            ++Saved;
        } catch (const EFCreateError&) {
            ++Refused;
        }
    }
    Done = true;
    Swapper.join();

    EXPECT_EQ(ReadFileBytes(Secret), std::vector<std::uint8_t>(1 << 20, 's'));
    EXPECT_EQ(Text(ReadFileBytes(ReadOnly)), "r");
    const struct stat SecretAfter = StatOf(Secret), ReadOnlyAfter = StatOf(ReadOnly);
    EXPECT_EQ(SecretAfter.st_ino, SecretBefore.st_ino);
    EXPECT_EQ(SecretAfter.st_mode, SecretBefore.st_mode);
    EXPECT_EQ(ReadOnlyAfter.st_ino, ReadOnlyBefore.st_ino);
    EXPECT_EQ(ReadOnlyAfter.st_mode, ReadOnlyBefore.st_mode);
    EXPECT_THAT(FolderEntries(Private), testing::ElementsAre("read-only", "secret"));
    // Nothing in the shared folder is gone either: the device and the links are all still there
    // (the swaps may have moved them between names), and the device is still the null device.
    int Devices = 0, Links = 0;
    for (const std::string& Name : FolderEntries(Shared)) {
        const struct stat Info = StatOf(Shared / Name);
        Devices += S_ISCHR(Info.st_mode) && Info.st_rdev == ::makedev(1, 3);
        Links += S_ISLNK(Info.st_mode) && Info.st_uid == Nobody;
    }
    EXPECT_EQ(Devices, 1);
    EXPECT_EQ(Links, 3);
    EXPECT_GT(Saved, 0);
    RecordProperty("saved", Saved);
    RecordProperty("refused", Refused);
}

TEST(SaveToFileTest, TemporaryFilesOfKilledSavesGoAfterADay)
{
    TTempDir Folder;
    const auto Age = [&Folder](const char* Name, std::chrono::hours Hours) {
        WriteFileBytes(Folder / Name, {1});
        const auto When = fs::file_time_type::clock::now() - Hours;
        fs::last_write_time(Folder / Name, When);
    };
    Age(".clip.gif.morvak-save-a1B2c3D4e5.part", std::chrono::hours(25));   // a killed save's: goes
    Age(".other.gif.morvak-save-x9Y8z7W6v5.part", std::chrono::hours(30));  // another file's: goes too
    Age(".clip.gif.morvak-save-QwErTyUiOp.part", std::chrono::hours(2));    // maybe a save under way: stays
    Age(".notes.morvak-save-backup", std::chrono::hours(48));               // the user's own: stays
    Age(".clip.gif.morvak-save-a1B2c3D4e.part", std::chrono::hours(48));    // one letter short: stays
    Age(".clip.gif.morvak-save-a1B2c3D4_5.part", std::chrono::hours(48));   // no random part of ours: stays
    Age("notes.morvak-save-a1B2c3D4e5.part", std::chrono::hours(48));       // not hidden: stays
    // A second name of another file is not a temporary file, whatever it is called.
    Age("kept", std::chrono::hours(48));
    fs::create_hard_link(Folder / "kept", Folder / ".kept.morvak-save-Zz00Zz00Zz.part");
    Save((Folder / "clip.gif").string(), "GIF");
    EXPECT_THAT(FolderEntries(Folder.Path()),
                testing::ElementsAre(".clip.gif.morvak-save-QwErTyUiOp.part", ".clip.gif.morvak-save-a1B2c3D4_5.part",
                                     ".clip.gif.morvak-save-a1B2c3D4e.part", ".kept.morvak-save-Zz00Zz00Zz.part",
                                     ".notes.morvak-save-backup", "clip.gif", "kept", "notes.morvak-save-a1B2c3D4e5.part"));
}

// A descriptor handed to the process (standard output) is written as it stands: from its offset,
// at the end when it appends, into a pipe or a socket; never replaced by a name.
class DescriptorSaveTest : public testing::Test {
protected:
    TSaveDestination On(int Descriptor) const
    {
        TSaveDestination Destination("standard output");
        Destination.Descriptor = Descriptor;
        return Destination;
    }
    TTempDir Folder;
    const fs::path File = Folder / "out";
};

TEST_F(DescriptorSaveTest, AFileIsWrittenFromWhereItStands)
{
    struct Case {
        const char* Name;
        int Flags;
        const char* Before;    // the file's bytes before
        off_t Offset;          // where the descriptor stands
        bool Seekable;
        const char* After;     // once "GIF" is saved and "!" written after it
    };
    const Case Cases[] = {
        {"redirect", O_WRONLY | O_TRUNC, "", 0, true, "GIF!"},
        {"after a header", O_WRONLY, "HDR", 3, true, "HDRGIF!"},
        {"appending", O_WRONLY | O_APPEND, "old", 0, false, "oldGIF!"},
        {"inside a file", O_RDWR, "0123456789", 2, false, "01GIF!6789"},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.Name);
        WriteFileBytes(File, std::vector<std::uint8_t>(Each.Before, Each.Before + std::strlen(Each.Before)));
        const int Descriptor = ::open(File.c_str(), Each.Flags | O_CLOEXEC);
        ASSERT_GE(Descriptor, 0);
        ::lseek(Descriptor, Each.Offset, SEEK_SET);
        {
            TSaveFile Save(On(Descriptor));
            EXPECT_EQ(Save.Seekable(), Each.Seekable);
            Save.Stream().WriteBuffer("GIF", 3);
            Save.Commit();
        }
        // The descriptor goes on where the save left it, as the next writer expects.
        ASSERT_EQ(::write(Descriptor, "!", 1), 1);
        ::close(Descriptor);
        EXPECT_EQ(Text(ReadFileBytes(File)), Each.After);
        EXPECT_THAT(FolderEntries(Folder.Path()), testing::ElementsAre("out"));
    }
}

TEST_F(DescriptorSaveTest, StartingOverOrFailingCutsBackToWhereTheSaveBegan)
{
    WriteFileBytes(File, {'H'});
    const int Descriptor = ::open(File.c_str(), O_WRONLY | O_CLOEXEC);
    ::lseek(Descriptor, 1, SEEK_SET);
    {
        TSaveFile Save(On(Descriptor));
        Save.Stream().WriteBuffer("optimized", 9);
        Save.StartOver();
        Save.Stream().WriteBuffer("plain", 5);
        Save.Commit();
    }
    EXPECT_EQ(Text(ReadFileBytes(File)), "Hplain");
    {
        TSaveFile Failed(On(Descriptor));
        Failed.Stream().WriteBuffer("half a GIF", 10);
    }
    EXPECT_EQ(Text(ReadFileBytes(File)), "Hplain");
    ::close(Descriptor);
}

TEST_F(DescriptorSaveTest, APipeAndASocketTakeTheBytesAsTheyCome)
{
    int Pipe[2];
    ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    int Sockets[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Sockets), 0);
    for (const auto& [Writer, Reader] : {std::pair{Pipe[1], Pipe[0]}, std::pair{Sockets[0], Sockets[1]}}) {
        {
            TSaveFile Save(On(Writer));
            EXPECT_FALSE(Save.Seekable());
            Save.Stream().WriteBuffer("GIF", 3);
            Save.Commit();
        }
        char Got[4] = {};
        EXPECT_EQ(::read(Reader, Got, 3), 3);
        EXPECT_STREQ(Got, "GIF");
    }
    for (const int Each : {Pipe[0], Pipe[1], Sockets[0], Sockets[1]})
        ::close(Each);
}

TEST(TemporaryFolderTest, AMissingTMPDIRFallsBackToTmpAndNothingAtAllNamesTMPDIR)
{
    const char* Saved = std::getenv("TMPDIR");
    const std::string Kept = Saved != nullptr ? Saved : "";
    TTempDir Folder;
    ::setenv("TMPDIR", Folder.Path().c_str(), 1);
    EXPECT_EQ(TemporaryFolder(), Folder.Path());
    ::setenv("TMPDIR", (Folder / "gone").c_str(), 1);
    EXPECT_EQ(TemporaryFolder(), fs::path("/tmp"));
    WriteFileBytes(Folder / "file", {1});
    ::setenv("TMPDIR", (Folder / "file").c_str(), 1);
    EXPECT_EQ(TemporaryFolder(), fs::path("/tmp"));
    if (Saved != nullptr)
        ::setenv("TMPDIR", Kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
