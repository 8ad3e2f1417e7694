#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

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

std::vector<std::string> FolderEntries(const std::filesystem::path& Folder)
{
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(Folder))
        Names.push_back(Entry.path().filename().string());
    std::sort(Names.begin(), Names.end());
    return Names;
}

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
