// The frame store on disk: what was recorded comes back byte for byte, from the file and after a
// crash, what a crash cut short is dropped, and a full disk stops recording without losing a frame.
#include <gmock/gmock.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "core/BitmapCompare.h"
#include "recording/FrameStore.h"
#include "core/Exceptions.h"

namespace {

std::unique_ptr<TBitmap> NoiseBitmap(int Width, int Height, TPixelFormat Format, unsigned Seed)
{
    auto Frame = std::make_unique<TBitmap>(Width, Height, Format);
    std::mt19937 Random(Seed);
    for (int Row = 0; Row < Height; ++Row) {
        std::uint8_t* Line = Frame->Scanline(Row);
        for (int Byte = 0; Byte < Frame->RowBytes(); ++Byte)
            Line[Byte] = static_cast<std::uint8_t>(Random());
    }
    return Frame;
}

class RecordingFileTest : public testing::Test {
protected:
    // Grabs of three sizes and kinds, one repeated (it lengthens the frame before), delays
    // changed and the middle frame deleted, as the editor does.
    void Record(TFrameStore& Store)
    {
        Grabs.push_back(ScreenLikeBitmap(120, 80, 1));
        Grabs.push_back(PhotoLikeBitmap(64, 48, 2));
        Grabs.push_back(NoiseBitmap(33, 7, pfDevice, 3));
        Grabs.push_back(ScreenLikeBitmap(120, 80, 1));
        Grabs.back()->SetPixel(5, 7, RGB(255, 0, 0));
        for (const auto& Grab : Grabs)
            EXPECT_EQ(Store.Add(*Grab), TFrameStore::TAdded::NewFrame);
        EXPECT_EQ(Store.Add(*Grabs.back()), TFrameStore::TAdded::LastFrameLonger);
        Store.SetDelay(1, 30);
        Store.Delete(2);
        Store.Flush();
    }

    void ExpectRecorded(const TFrameStore& Store)
    {
        ASSERT_EQ(Store.FrameCount, 4);
        EXPECT_TRUE(SameBitmap(*Grabs[0], Store.Frame(1).get()));
        EXPECT_FALSE(Store.Holds(2));
        EXPECT_TRUE(SameBitmap(*Grabs[2], Store.Frame(3).get()));
        EXPECT_TRUE(SameBitmap(*Grabs[3], Store.Frame(4).get()));
        EXPECT_EQ(Store.FrameDelays[1], 30);
        EXPECT_EQ(Store.FrameDelays[4], 20);  // two grabs on screen
        EXPECT_EQ(Store.FrameWidth(3), 33);
        EXPECT_EQ(Store.FrameHeight(3), 7);
    }

    // A crash: the store's file is left as it is (no destructor runs in a killed process).
    std::filesystem::path CopyOfRecording(const TFrameStore& Store)
    {
        const auto Copy = Folder / ("left-behind" + std::string(TRecordingFile::Extension));
        std::filesystem::copy_file(Store.RecordingPath(), Copy);
        return Copy;
    }

    TTempDir Folder;
    std::vector<std::unique_ptr<TBitmap>> Grabs;
};

TEST_F(RecordingFileTest, FramesComeBackByteForByteFromTheFile)
{
    TFrameStore Store(Folder.Path());
    Record(Store);
    EXPECT_EQ(Store.FramesInMemory(), 0);  // all written: what follows is read from the file
    ExpectRecorded(Store);
    // Every pixel format a frame may come in, every size change, an empty frame.
    const TPixelFormat Formats[] = {pfDevice, pf32bit, pf24bit, pf16bit, pf15bit};
    int Slot = Store.FrameCount;
    std::vector<std::unique_ptr<TBitmap>> More;
    for (const TPixelFormat Format : Formats)
        for (const auto& [Width, Height] : {std::pair{1, 1}, std::pair{17, 3}, std::pair{300, 2}, std::pair{0, 0}})
            More.push_back(NoiseBitmap(Width, Height, Format, static_cast<unsigned>(Width + Format)));
    for (const auto& Frame : More)
        Store.Put(++Slot, *Frame);
    // Grabs of those formats, each changing a row of the one before, kept as that row.
    for (const TPixelFormat Format : Formats) {
        auto Grab = NoiseBitmap(40, 9, Format, 7);
        for (int Row = 0; Row < 9; Row += 4) {
            Grab->SetPixel(3, Row, RGB(static_cast<std::uint8_t>(Row), 200, 1));
            More.push_back(std::make_unique<TBitmap>());
            More.back()->Assign(*Grab);
            EXPECT_EQ(Store.Add(*Grab), TFrameStore::TAdded::NewFrame);
        }
    }
    Store.Flush();
    for (std::size_t Index = More.size(); Index-- > 0;)
        EXPECT_TRUE(SameBitmap(*More[Index], Store.Frame(Store.FrameCount - static_cast<int>(More.size() - 1 - Index)).get())) << Index;
}

TEST_F(RecordingFileTest, GrabsThatChangeAFewRowsComeBackExactlyWhateverIsDeleted)
{
    // Typing: most grabs change a line or two; now and then the whole screen changes.
    std::vector<std::unique_ptr<TBitmap>> Expected;
    auto Screen = ScreenLikeBitmap(200, 120, 5);
    TFrameStore Store(Folder.Path());
    std::mt19937 Random(11);
    for (int Grab = 0; Grab < 80; ++Grab) {
        if (Grab % 37 == 36)
            Screen = ScreenLikeBitmap(200, 120, static_cast<unsigned>(Grab));
        const int Row = static_cast<int>(Random() % 120);
        for (int Changed = 0; Changed < 1 + Grab % 3; ++Changed)
            Screen->SetPixel(static_cast<int>(Random() % 200), std::min(119, Row + Changed), RGB(static_cast<std::uint8_t>(Grab), 9, 200));
        ASSERT_EQ(Store.Add(*Screen), TFrameStore::TAdded::NewFrame);
        Expected.push_back(std::make_unique<TBitmap>());
        Expected.back()->Assign(*Screen);
    }
    // Deleted frames are the base of the ones after them; the last one goes too.
    for (const int Slot : {2, 3, 4, 40, 80})
        Store.Delete(Slot);
    Store.Flush();
    EXPECT_EQ(Store.FramesInMemory(), 0);
    TFrameStore Restored(Folder.Path());
    ASSERT_TRUE(Restored.Restore(CopyOfRecording(Store)));
    for (const TFrameStore* Each : {&Store, &Restored}) {
        ASSERT_EQ(Each->FrameCount, 80);
        // Backwards, so that every frame is read from the file and not from the one just read.
        for (int Slot = 80; Slot >= 1; --Slot) {
            const bool Deleted = Slot == 2 || Slot == 3 || Slot == 4 || Slot == 40 || Slot == 80;
            ASSERT_EQ(Each->Holds(Slot), !Deleted) << Slot;
            if (!Deleted) {
                ASSERT_TRUE(SameBitmap(*Expected[static_cast<std::size_t>(Slot - 1)], Each->Frame(Slot).get())) << Slot;
            }
        }
    }
    // The next grab after a restore whose last frame was deleted is a whole new frame.
    EXPECT_EQ(Restored.Add(*Expected.back()), TFrameStore::TAdded::NewFrame);
    // A few rows a frame: a fraction of the 80 frames each written whole (about 130 KB here).
    EXPECT_LT(std::filesystem::file_size(Store.RecordingPath()), 80u * 200 * 120 * 4 / 200);
}

// The editor's pictures: a frame replaced by a picture of another size shows it, the frames kept
// as rows over the replaced one still come back exactly, and showing the recorded frame again, a
// deleted frame shown again, and all of it after a crash, are as they were.
TEST_F(RecordingFileTest, PicturesTheEditorMadeShowInsteadOfFramesAndCanBeTakenBack)
{
    std::vector<std::unique_ptr<TBitmap>> Expected;
    auto Screen = ScreenLikeBitmap(160, 100, 7);
    TFrameStore Store(Folder.Path());
    for (int Grab = 0; Grab < 12; ++Grab) {
        Screen->SetPixel(3 * Grab, 50, RGB(200, 0, static_cast<std::uint8_t>(Grab)));  // one row: rows over the frame before
        ASSERT_EQ(Store.Add(*Screen), TFrameStore::TAdded::NewFrame);
        Expected.push_back(std::make_unique<TBitmap>());
        Expected.back()->Assign(*Screen);
    }
    const std::unique_ptr<TBitmap> Small = PhotoLikeBitmap(40, 30, 9), Other = PhotoLikeBitmap(20, 10, 10);
    EXPECT_EQ(Store.Replace(3, *Small), 1);
    EXPECT_EQ(Store.Replace(3, *Other), 2);
    EXPECT_EQ(Store.Replace(7, *Small), 3);
    Store.ShowPicture(3, 1);
    Store.ShowPicture(7, 0);
    Store.Delete(5);
    Store.Delete(6);
    Store.Undelete(5);
    Store.Flush();
    TFrameStore Restored(Folder.Path());
    ASSERT_TRUE(Restored.Restore(CopyOfRecording(Store)));
    for (const TFrameStore* Each : {&Store, &Restored}) {
        ASSERT_EQ(Each->FrameCount, 12);
        for (int Slot = 12; Slot >= 1; --Slot) {
            ASSERT_EQ(Each->Holds(Slot), Slot != 6) << Slot;
            if (Slot == 6)
                continue;
            const TBitmap& Wanted = Slot == 3 ? *Small : *Expected[static_cast<std::size_t>(Slot - 1)];
            EXPECT_TRUE(SameBitmap(Wanted, Each->Frame(Slot).get())) << Slot;
            EXPECT_EQ(Each->FrameWidth(Slot), Wanted.Width()) << Slot;
            EXPECT_EQ(Each->PictureShown(Slot), Slot == 3 ? 1 : 0) << Slot;
        }
    }
    // The restored store goes on from the same numbers.
    EXPECT_EQ(Restored.Replace(4, *Other), 4);
    EXPECT_TRUE(SameBitmap(*Other, Restored.Frame(4).get()));
}

TEST_F(RecordingFileTest, ARecordingLeftBehindRestoresAsItWasAndGoesOn)
{
    std::filesystem::path LeftBehind;
    {
        TFrameStore Crashed(Folder.Path());
        Record(Crashed);
        LeftBehind = CopyOfRecording(Crashed);
        // A held file is no one's to restore.
        EXPECT_THAT(TRecordingFile::LeftBehind(Folder.Path()), testing::ElementsAre(LeftBehind));
        EXPECT_EQ(TRecordingFile::OpenLeftBehind(Crashed.RecordingPath()), nullptr);
    }
    TFrameStore Restored(Folder.Path());
    ASSERT_TRUE(Restored.Restore(LeftBehind));
    ExpectRecorded(Restored);
    // Recording goes on: the same last frame lengthens, a new one follows, both kept on disk.
    EXPECT_EQ(Restored.Add(*Grabs.back()), TFrameStore::TAdded::LastFrameLonger);
    EXPECT_EQ(Restored.Add(*Grabs.front()), TFrameStore::TAdded::NewFrame);
    Restored.Flush();
    TFrameStore Again(Folder.Path());
    std::filesystem::copy_file(LeftBehind, Folder / "again.mvkrec");
    ASSERT_TRUE(Again.Restore(Folder / "again.mvkrec"));
    EXPECT_EQ(Again.FrameCount, 5);
    EXPECT_EQ(Again.FrameDelays[4], 30);
    EXPECT_EQ(Again.FrameDelays[5], 10);
    EXPECT_TRUE(SameBitmap(*Grabs[0], Again.Frame(5).get()));
}

TEST_F(RecordingFileTest, ARecordingOfAnEarlierVersionKeepsTheTimeItsFramesWereOnScreen)
{
    // An earlier version started a new frame at 0 and wrote no mark: frame 1 was grabbed twice
    // (its delay record says 10), frame 2 once.
    const auto Grab = ScreenLikeBitmap(40, 30, 5);
    const auto Other = PhotoLikeBitmap(40, 30, 6);
    std::filesystem::path Path;
    {
        auto File = TRecordingFile::Create(Folder.Path());
        Path = File->Path();
        File->AppendFrame(1, *Grab);
        File->SetDelay(1, 10);
        File->AppendFrame(2, *Other);
    }
    std::vector<std::uint8_t> Bytes = ReadFileBytes(Path);
    constexpr std::size_t Signature = 8, MarkRecord = 13;
    Bytes.erase(Bytes.begin() + Signature, Bytes.begin() + Signature + MarkRecord);
    const auto Earlier = Folder / ("earlier" + std::string(TRecordingFile::Extension));
    WriteFileBytes(Earlier, Bytes);
    std::filesystem::remove(Path);

    TFrameStore Store(Folder.Path());
    ASSERT_TRUE(Store.Restore(Earlier));
    ASSERT_EQ(Store.FrameCount, 2);
    EXPECT_EQ(Store.FrameDelays[1], 20);
    EXPECT_EQ(Store.FrameDelays[2], 10);
    // Frames recorded after the restore count as this version counts them, also when the file
    // is restored once more.
    EXPECT_EQ(Store.Add(*Grab), TFrameStore::TAdded::NewFrame);
    EXPECT_EQ(Store.Add(*Grab), TFrameStore::TAdded::LastFrameLonger);
    Store.Flush();
    std::filesystem::copy_file(Earlier, Folder / "again.mvkrec");
    TFrameStore Again(Folder.Path());
    ASSERT_TRUE(Again.Restore(Folder / "again.mvkrec"));
    ASSERT_EQ(Again.FrameCount, 3);
    EXPECT_EQ(Again.FrameDelays[1], 20);
    EXPECT_EQ(Again.FrameDelays[2], 10);
    EXPECT_EQ(Again.FrameDelays[3], 20);
}

TEST_F(RecordingFileTest, ARecordCutShortOrDamagedIsDroppedAndWhatFollowsItComesBack)
{
    std::vector<std::uint8_t> Whole;
    {
        TFrameStore Crashed(Folder.Path());
        Record(Crashed);
        Whole = ReadFileBytes(Crashed.RecordingPath());
    }
    struct Case {
        const char* What;
        std::size_t Cut;  // bytes cut off the end
        long Flip;        // a byte changed, counted from the end (-1: none)
        bool DelayKept;
        bool DeletionKept;
        bool Damaged;  // as the restore says: a file cut at a record's end looks whole
    };
    // The tail: the repeat's delay, the editor's delay (17 bytes each), the deletion (13 bytes).
    const Case Cases[] = {
        {"nothing cut", 0, -1, true, true, false},
        {"the deletion cut inside", 5, -1, true, false, true},
        {"the deletion's last byte cut", 1, -1, true, false, true},
        {"the editor's delay damaged", 0, 13 + 2, false, true, true},
        {"everything after the frames cut at a record's end", 13 + 17 + 17, -1, false, false, false},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.What);
        std::vector<std::uint8_t> Bytes(Whole.begin(), Whole.end() - static_cast<long>(Each.Cut));
        if (Each.Flip >= 0)
            Bytes[Bytes.size() - 1 - static_cast<std::size_t>(Each.Flip)] ^= 0x40;
        const auto Path = Folder / ("torn" + std::string(TRecordingFile::Extension));
        WriteFileBytes(Path, Bytes);
        TFrameStore Store(Folder.Path());
        const auto Restored = Store.Restore(Path);
        ASSERT_TRUE(Restored);
        EXPECT_EQ(Restored->Damaged, Each.Damaged);
        EXPECT_EQ(ReadFileBytes(Path), Bytes) << "the file changed before the restore was kept";
        EXPECT_EQ(Store.FrameCount, 4);
        EXPECT_TRUE(SameBitmap(*Grabs[0], Store.Frame(1).get()));
        EXPECT_TRUE(SameBitmap(*Grabs[3], Store.Frame(4).get()));
        EXPECT_EQ(Store.FrameDelays[1], Each.DelayKept ? 30 : 10);
        EXPECT_EQ(Store.Holds(2), !Each.DeletionKept);
        // The torn tail is cut off: what is recorded next follows the last good record.
        EXPECT_EQ(Store.Add(*Grabs[1]), TFrameStore::TAdded::NewFrame);
        Store.Flush();
        TFrameStore Next(Folder.Path());
        std::filesystem::copy_file(Path, Folder / "next.mvkrec", std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(Next.Restore(Folder / "next.mvkrec"));
        EXPECT_TRUE(SameBitmap(*Grabs[1], Next.Frame(5).get()));
        Next.Clear();
    }
}

TEST_F(RecordingFileTest, ARecorderKilledMidTickRestoresEveryFrameItFinishedWriting)
{
    // The child records changing frames as fast as it can; it is killed without warning.
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        ::close(Pipe[0]);
        TFrameStore Store(Folder.Path());
        for (unsigned Seed = 1;; ++Seed) {
            Store.Add(*NoiseBitmap(64, 40, pfDevice, Seed));
            if (Seed == 20) {
                Store.Flush();
                const char Ready = 1;
                if (::write(Pipe[1], &Ready, 1) != 1)
                    std::_Exit(1);
            }
        }
    }
    ::close(Pipe[1]);
    char Ready = 0;
    ASSERT_EQ(::read(Pipe[0], &Ready, 1), 1);
    ::usleep(20000);
    ::kill(Child, SIGKILL);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    ::close(Pipe[0]);

    const auto LeftBehind = TRecordingFile::LeftBehind(Folder.Path());
    ASSERT_EQ(LeftBehind.size(), 1u);
    TFrameStore Store(Folder.Path());
    ASSERT_TRUE(Store.Restore(LeftBehind.front()));
    ASSERT_GE(Store.FrameCount, 20);
    for (int Slot = 1; Slot <= Store.FrameCount; ++Slot)
        ASSERT_TRUE(SameBitmap(*NoiseBitmap(64, 40, pfDevice, static_cast<unsigned>(Slot)), Store.Frame(Slot).get())) << Slot;
}

TEST_F(RecordingFileTest, TwoStoresUseTwoFilesAndANormalEndDeletesThem)
{
    auto First = std::make_unique<TFrameStore>(Folder.Path());
    auto Second = std::make_unique<TFrameStore>(Folder.Path());
    First->Add(*ScreenLikeBitmap(20, 10, 1));
    Second->Add(*ScreenLikeBitmap(20, 10, 2));
    EXPECT_NE(First->RecordingPath(), Second->RecordingPath());
    EXPECT_TRUE(TRecordingFile::LeftBehind(Folder.Path()).empty());
    const auto Path = First->RecordingPath();
    First->Clear();  // New
    EXPECT_FALSE(std::filesystem::exists(Path));
    const auto Other = Second->RecordingPath();
    Second.reset();  // a normal quit
    EXPECT_FALSE(std::filesystem::exists(Other));
}

TEST_F(RecordingFileTest, TwoProcessesRecordIntoTwoFilesThatNeitherTakesFromTheOther)
{
    int ToParent[2], ToChild[2];
    ASSERT_EQ(::pipe(ToParent), 0);
    ASSERT_EQ(::pipe(ToChild), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        ::close(ToParent[0]);
        ::close(ToChild[1]);
        TFrameStore Store(Folder.Path());
        Store.Add(*ScreenLikeBitmap(20, 10, 1));
        Store.Flush();
        const std::string Path = Store.RecordingPath().string();
        char Done = 0;
        const bool Told = ::write(ToParent[1], Path.data(), Path.size()) == static_cast<ssize_t>(Path.size());
        ::close(ToParent[1]);
        // Recording until the parent has looked.
        const bool Waited = ::read(ToChild[0], &Done, 1) >= 0;
        std::_Exit(Told && Waited ? 0 : 1);
    }
    ::close(ToParent[1]);
    ::close(ToChild[0]);
    char Read[4096];
    const ssize_t Length = ::read(ToParent[0], Read, sizeof(Read));
    ASSERT_GT(Length, 0);
    const std::filesystem::path Theirs(std::string(Read, static_cast<std::size_t>(Length)));
    TFrameStore Mine(Folder.Path());
    Mine.Add(*ScreenLikeBitmap(20, 10, 2));
    EXPECT_NE(Mine.RecordingPath(), Theirs);
    // A running recorder's file is not left behind: nobody is offered it, nobody can take it.
    EXPECT_TRUE(TRecordingFile::LeftBehind(Folder.Path()).empty());
    TFrameStore Taker(Folder.Path());
    EXPECT_FALSE(Taker.Restore(Theirs));
    ::close(ToChild[1]);
    int Status = 0;
    ::waitpid(Child, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    ::close(ToParent[0]);
}

TEST_F(RecordingFileTest, AFolderThatCannotBeMadeRefusesToStartAndSaysWhy)
{
    WriteFileBytes(Folder / "blocked", {1});
    TFrameStore Store(Folder / "blocked" / "morvak");
    try {
        Store.Prepare();
        FAIL() << "recording started";
    } catch (const ERecordingStopped& Error) {
        EXPECT_THAT(Error.what(), testing::HasSubstr((Folder / "blocked" / "morvak").string()));
        EXPECT_THAT(Error.what(), testing::HasSubstr("Not a directory"));
    }
    EXPECT_THROW(Store.Add(*ScreenLikeBitmap(20, 10, 1)), ERecordingStopped);
    EXPECT_EQ(Store.FrameCount, 0);
}

TEST_F(RecordingFileTest, AFullDiskStopsRecordingAndKeepsEveryFrame)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small tmpfs needs root to mount";
    const auto Small = Folder / "small";
    std::filesystem::create_directory(Small);
    if (::mount("tmpfs", Small.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct TUnmount {
        std::filesystem::path Where;
        ~TUnmount() { ::umount2(Where.c_str(), MNT_DETACH); }
    } Unmount{Small};

    TFrameStore Store(Small);
    std::vector<std::unique_ptr<TBitmap>> Kept;
    std::string Message;
    // Noise does not compress: 64 KB a frame fills 256 KB within a few frames.
    for (unsigned Seed = 1; Seed < 40 && Message.empty(); ++Seed) {
        auto Grab = NoiseBitmap(128, 128, pfDevice, Seed);
        try {
            Store.Add(*Grab);
            Kept.push_back(std::move(Grab));
            Store.Flush();
        } catch (const ERecordingStopped& Error) {
            Message = Error.what();
        }
    }
    ASSERT_FALSE(Message.empty()) << "the disk never filled";
    EXPECT_THAT(Message, testing::HasSubstr(Small.string()));
    EXPECT_THAT(Message, testing::HasSubstr("No space left on device"));
    ASSERT_EQ(Store.FrameCount, static_cast<int>(Kept.size()));
    EXPECT_GE(Store.FramesInMemory(), 1);  // the one that did not fit
    for (int Slot = 1; Slot <= Store.FrameCount; ++Slot)
        EXPECT_TRUE(SameBitmap(*Kept[static_cast<std::size_t>(Slot - 1)], Store.Frame(Slot).get())) << Slot;
    // Starting again says the same; New frees the disk and records anew.
    EXPECT_THROW(Store.Prepare(), ERecordingStopped);
    Store.Clear();
    EXPECT_EQ(Store.Add(*NoiseBitmap(16, 16, pfDevice, 1)), TFrameStore::TAdded::NewFrame);
}

} // namespace
