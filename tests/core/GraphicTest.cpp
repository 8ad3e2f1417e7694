#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "TestSupport.h"
#include "core/Exceptions.h"
#include "core/Graphic.h"

namespace {

// Writes Payload, then fails after FailAfter bytes when asked to.
class TFakeGraphic : public TGraphic {
public:
    bool Empty() const override { return false; }
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    void SaveToStream(TStream& Stream) override
    {
        Stream.WriteBuffer(Payload.data(), Payload.size());
        if (Fail)
            throw Exception("Color not in color table");
    }
    std::string Payload = "new contents";
    bool Fail = false;
};

TEST(SaveToFileTest, WritesANewFile)
{
    TTempDir Folder;
    TFakeGraphic Graphic;
    Graphic.SaveToFile((Folder / "clip.gif").string());
    EXPECT_EQ(ReadFileBytes(Folder / "clip.gif"), std::vector<std::uint8_t>(Graphic.Payload.begin(), Graphic.Payload.end()));
    EXPECT_THAT(FolderEntries(Folder.Path()), testing::ElementsAre("clip.gif"));
}

TEST(SaveToFileTest, ReplacesAnExistingFileAndKeepsItsPermissions)
{
    TTempDir Folder;
    WriteFileBytes(Folder / "clip.gif", {1, 2, 3});
    ::chmod((Folder / "clip.gif").c_str(), 0640);
    TFakeGraphic Graphic;
    Graphic.SaveToFile((Folder / "clip.gif").string());
    EXPECT_EQ(ReadFileBytes(Folder / "clip.gif").size(), Graphic.Payload.size());
    struct stat Info {};
    ::stat((Folder / "clip.gif").c_str(), &Info);
    EXPECT_EQ(Info.st_mode & 0777, 0640u);
}

TEST(SaveToFileTest, AFailedSaveLeavesTheExistingFileAsItWasAndNoTemporaryFile)
{
    TTempDir Folder;
    const std::vector<std::uint8_t> Original = {'o', 'l', 'd', 0, 0xFF};
    WriteFileBytes(Folder / "clip.gif", Original);
    TFakeGraphic Graphic;
    Graphic.Fail = true;
    EXPECT_THAT([&] { Graphic.SaveToFile((Folder / "clip.gif").string()); },
                testing::ThrowsMessage<Exception>(testing::StrEq("Color not in color table")));
    EXPECT_EQ(ReadFileBytes(Folder / "clip.gif"), Original);
    EXPECT_THAT(FolderEntries(Folder.Path()), testing::ElementsAre("clip.gif"));
}

TEST(SaveToFileTest, AFullDiskLeavesTheExistingFileAsItWas)
{
    // A file size limit makes writes fail the way a full disk does.
    TTempDir Folder;
    const std::vector<std::uint8_t> Original = {9, 8, 7};
    WriteFileBytes(Folder / "clip.gif", Original);
    TFakeGraphic Graphic;
    Graphic.Payload.assign(1 << 16, 'x');

    struct rlimit Saved {};
    ::getrlimit(RLIMIT_FSIZE, &Saved);
    const auto OldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit Small = Saved;
    Small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &Small);
    std::string Message;
    try {
        Graphic.SaveToFile((Folder / "clip.gif").string());
    } catch (const Exception& Error) {
        Message = Error.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &Saved);
    ::signal(SIGXFSZ, OldHandler);

    EXPECT_EQ(Message, "Stream write error \"" + (Folder / "clip.gif").string() + "\". File too large");
    EXPECT_EQ(ReadFileBytes(Folder / "clip.gif"), Original);
    EXPECT_THAT(FolderEntries(Folder.Path()), testing::ElementsAre("clip.gif"));
}

TEST(SaveToFileTest, SavingOverASymbolicLinkWritesTheFileItPointsTo)
{
    TTempDir Folder;
    std::filesystem::create_directory(Folder / "real");
    const auto Real = Folder / "real" / "clip.gif";
    WriteFileBytes(Real, {1, 2, 3});
    ::chmod(Real.c_str(), 0600);
    std::filesystem::create_symlink(Real, Folder / "link.gif");
    TFakeGraphic Graphic;
    Graphic.SaveToFile((Folder / "link.gif").string());
    EXPECT_TRUE(std::filesystem::is_symlink(Folder / "link.gif"));
    EXPECT_EQ(ReadFileBytes(Real).size(), Graphic.Payload.size());
    struct stat Info {};
    ::stat(Real.c_str(), &Info);
    EXPECT_EQ(Info.st_mode & 0777, 0600u);
    EXPECT_THAT(FolderEntries(Folder / "real"), testing::ElementsAre("clip.gif"));
    EXPECT_THAT(FolderEntries(Folder.Path()), testing::UnorderedElementsAre("link.gif", "real"));
}

TEST(SaveToFileTest, ReportsAFolderThatDoesNotExist)
{
    TTempDir Folder;
    TFakeGraphic Graphic;
    const std::string Path = (Folder / "no-such-folder" / "clip.gif").string();
    EXPECT_THAT([&] { Graphic.SaveToFile(Path); },
                testing::ThrowsMessage<EFCreateError>(testing::HasSubstr("Cannot create file \"" + Path + "\"")));
}

// What a save finds at the name it is given, and what it must make of it.
struct TargetCase {
    const char* Name;
    // Prepares the folder; the save goes to "out.gif" in it.
    void (*Prepare)(const std::filesystem::path& Folder);
    const char* Refusal;  // the reason the save is refused with, or null: it saves
    // The file the bytes end up in, when it saves.
    const char* WrittenTo;
    friend void PrintTo(const TargetCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
};

void Link(const std::filesystem::path& Folder, const char* Target, const char* Name = "out.gif")
{
    std::filesystem::create_symlink(Target, Folder / Name);
}

const TargetCase kTargets[] = {
    {"DanglingLinkCreatesItsTarget", [](const auto& Folder) { Link(Folder, "made.gif"); }, nullptr, "made.gif"},
    {"LinkChainToAFile", [](const auto& Folder) {
         WriteFileBytes(Folder / "real.gif", {1});
         Link(Folder, "real.gif", "middle.gif");
         Link(Folder, "middle.gif");
     }, nullptr, "real.gif"},
    {"LinkLoop", [](const auto& Folder) {
         Link(Folder, "other.gif");
         Link(Folder, "out.gif", "other.gif");
     }, "Too many levels of symbolic links", nullptr},
    {"LinkIntoAMissingFolder", [](const auto& Folder) { Link(Folder, "gone/out.gif"); }, "No such file or directory", nullptr},
    {"ReadOnlyFile", [](const auto& Folder) {
         WriteFileBytes(Folder / "out.gif", {1, 2, 3});
         ::chmod((Folder / "out.gif").c_str(), 0444);
     }, "The file is read-only", nullptr},
    {"Folder", [](const auto& Folder) { std::filesystem::create_directory(Folder / "out.gif"); }, "Is a directory", nullptr},
    {"LinkToAFolderWithASlash", [](const auto& Folder) {
         std::filesystem::create_directory(Folder / "real");
         Link(Folder, "real/");
     }, "Is a directory", nullptr},
};

class SaveTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(SaveTargetTest, SavesWhereTheNameLeadsOrRefusesAndLeavesEverythingAsItWas)
{
    const TargetCase& Case = GetParam();
    TTempDir Folder;
    Case.Prepare(Folder.Path());
    const auto Before = FolderEntries(Folder.Path());
    std::error_code Loop;
    const auto ReadOnlyBytes = Case.Refusal != nullptr && std::filesystem::is_regular_file(Folder / "out.gif", Loop)
                                   ? ReadFileBytes(Folder / "out.gif") : std::vector<std::uint8_t>{};
    TFakeGraphic Graphic;
    const std::string Name = (Folder / "out.gif").string();
    if (Case.Refusal != nullptr) {
        EXPECT_THAT([&] { Graphic.SaveToFile(Name); },
                    testing::ThrowsMessage<EFCreateError>(testing::StrEq("Cannot create file \"" + Name + "\". " + Case.Refusal)));
        EXPECT_EQ(FolderEntries(Folder.Path()), Before);
        if (!ReadOnlyBytes.empty()) {
            EXPECT_EQ(ReadFileBytes(Folder / "out.gif"), ReadOnlyBytes);
        }
        return;
    }
    Graphic.SaveToFile(Name);
    EXPECT_TRUE(std::filesystem::is_symlink(Folder / "out.gif"));
    EXPECT_EQ(ReadFileBytes(Folder / Case.WrittenTo), std::vector<std::uint8_t>(Graphic.Payload.begin(), Graphic.Payload.end()));
    auto After = Before;
    if (std::find(After.begin(), After.end(), Case.WrittenTo) == After.end())
        After.push_back(Case.WrittenTo);
    std::sort(After.begin(), After.end());
    EXPECT_EQ(FolderEntries(Folder.Path()), After) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveTargetTest, testing::ValuesIn(kTargets), [](const auto& Info) { return std::string(Info.param.Name); });

// A FIFO gets the bytes as they are written and stays a FIFO; so does a character device.
TEST(SaveToFileTest, DevicesAndFIFOsAreWrittenToDirectly)
{
    TTempDir Folder;
    const auto Fifo = Folder / "out.fifo";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    std::string Received;
    std::thread Reader([&] {
        std::ifstream In(Fifo, std::ios::binary);
        Received.assign(std::istreambuf_iterator<char>(In), {});
    });
    TFakeGraphic Graphic;
    Graphic.SaveToFile(Fifo.string());
    Reader.join();
    EXPECT_EQ(Received, Graphic.Payload);
    EXPECT_TRUE(std::filesystem::is_fifo(Fifo));
    EXPECT_THAT(FolderEntries(Folder.Path()), testing::ElementsAre("out.fifo"));

    // The null device's numbers, in a folder of the test's own (making one needs the superuser).
    const auto Device = Folder / "null";
    if (::mknod(Device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "no character device can be made here: " << std::strerror(errno);
    Graphic.SaveToFile(Device.string());
    EXPECT_TRUE(std::filesystem::is_character_file(Device));
    EXPECT_THAT(FolderEntries(Folder.Path()), testing::ElementsAre("null", "out.fifo"));
}

TEST(MulDivTest, RoundsToTheNearestInteger)
{
    EXPECT_EQ(MulDiv(1, 100, 3), 33);
    EXPECT_EQ(MulDiv(2, 100, 3), 67);
    EXPECT_EQ(MulDiv(1, 100, 8), 13);  // 12.5 rounds away from zero
    EXPECT_EQ(MulDiv(-1, 100, 8), -13);
    EXPECT_EQ(MulDiv(5, 1, 0), -1);
}

TEST(IntersectRectTest, OverlapAndDisjoint)
{
    TRect Result;
    EXPECT_TRUE(IntersectRect(Result, {0, 0, 10, 10}, {5, 5, 20, 20}));
    EXPECT_EQ(Result, (TRect{5, 5, 10, 10}));
    EXPECT_FALSE(IntersectRect(Result, {0, 0, 10, 10}, {10, 0, 20, 10}));
    EXPECT_TRUE(Result.IsEmpty());
}

} // namespace
