// Recording files left behind that are damaged or crafted: a restore reads every record that
// checks and nothing else, changes nothing before it is kept, and never crashes, recurses or
// allocates what a field claims.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include "CraftedRecording.h"
#include "TestSupport.h"
#include "core/BitmapCompare.h"
#include "core/Exceptions.h"
#include "recording/FrameStore.h"

namespace {

// A frame of Width × Height of one gray level, as the screen's 32-bit pixels.
std::vector<std::uint8_t> Pixels(int Width, int Height, std::uint8_t Level)
{
    return std::vector<std::uint8_t>(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 4, Level);
}

struct HostileCase {
    const char* Name;
    std::vector<std::uint8_t> (*Make)();
    int Frames;    // that come back
    bool Damaged;  // as the restore says
    friend void PrintTo(const HostileCase& Case, std::ostream* Stream) { *Stream << Case.Name; }
};

const HostileCase kHostile[] = {
    {"WidthOverflowingARow", [] {
         return TCraftedRecording().Record(1, 1, TCraftedRecording::FrameHeader((1u << 27) - 1, 1, 0, 0, 1)).Bytes;
     }, 0, true},
    {"RowSizeWrappingToFourBytes", [] {
         return TCraftedRecording().Frame(1, (1u << 27) + 1, 2, Pixels(1, 2, 9)).Bytes;
     }, 0, true},
    {"SixtyThousandSquare", [] { return TCraftedRecording().Frame(1, 60000, 60000, Pixels(1, 1, 0)).Bytes; }, 0, true},
    {"LargerThanAFrameMayBe", [] { return TCraftedRecording().Frame(1, 8192, 8192, Pixels(1, 1, 0)).Bytes; }, 0, true},
    {"RowsOutsideTheFrame", [] {
         return TCraftedRecording().Frame(1, 4, 4, Pixels(4, 4, 1)).Frame(2, 4, 4, Pixels(4, 2, 2), 1, 3, 2).Bytes;
     }, 1, true},
    {"RowsOntoAFrameOfAnotherSize", [] {
         return TCraftedRecording().Frame(1, 4, 4, Pixels(4, 4, 1)).Frame(2, 5, 4, Pixels(5, 1, 2), 1, 0, 1).Bytes;
     }, 1, true},
    {"RowsOntoALaterFrame", [] {
         return TCraftedRecording().Frame(2, 4, 4, Pixels(4, 4, 1)).Frame(1, 4, 4, Pixels(4, 1, 2), 2, 0, 1).Bytes;
     }, 1, true},
    {"RowsOntoALostFrameThenAWholeOne", [] {
         return TCraftedRecording().Frame(2, 4, 4, Pixels(4, 1, 2), 1, 0, 1).Frame(3, 4, 4, Pixels(4, 4, 3)).Bytes;
     }, 1, true},
    {"AChainOf65535FramesOfRows", [] {
         // The recorder stacks at most 24 frames of rows on a whole one; the rest are lost.
         TCraftedRecording File;
         File.Frame(1, 1, 1, Pixels(1, 1, 0));
         for (std::uint32_t Slot = 2; Slot <= 65535; ++Slot)
             File.Frame(Slot, 1, 1, Pixels(1, 1, static_cast<std::uint8_t>(Slot)), Slot - 1, 0, 1);
         return File.Bytes;
     }, 25, true},
    {"APayloadLargerThanItsFrameCouldMake", [] {
         // A 0 × 0 frame claiming a megabyte of payload.
         std::vector<std::uint8_t> Payload = TCraftedRecording::FrameHeader(0, 0, 0, 0, 0);
         Payload.resize(1 << 20);
         return TCraftedRecording().Record(1, 1, Payload).Frame(2, 2, 2, Pixels(2, 2, 5)).Bytes;
     }, 1, true},
    {"ADecompressedSizeOtherThanTheFrames", [] {
         std::vector<std::uint8_t> Payload = TCraftedRecording::FrameHeader(2, 2, 0, 0, 2);
         const auto Packed = TCraftedRecording::Compressed(Pixels(3, 3, 7));
         Payload.insert(Payload.end(), Packed.begin(), Packed.end());
         return TCraftedRecording().Frame(1, 2, 2, Pixels(2, 2, 5)).Record(1, 2, Payload).Bytes;
     }, 1, true},
    {"ASlotPastTheLast", [] { return TCraftedRecording().Frame(1, 2, 2, Pixels(2, 2, 5)).Frame(70000, 2, 2, Pixels(2, 2, 6)).Bytes; }, 1, true},
    {"DelaysOfNoFrameAndOutOfRange", [] {
         return TCraftedRecording().Frame(1, 2, 2, Pixels(2, 2, 5)).Delay(1, -400).Delay(65535, 1 << 30).Bytes;
     }, 1, false},
    {"AnEmptyFrameBetweenTwo", [] {
         return TCraftedRecording().Frame(1, 2, 2, Pixels(2, 2, 5)).Frame(2, 0, 0, {}).Frame(3, 2, 2, Pixels(2, 2, 6)).Bytes;
     }, 2, true},
    {"OnlyAnEmptyFrame", [] { return TCraftedRecording().Frame(1, 0, 0, {}).Bytes; }, 0, true},
    {"ATypeOfALaterVersion", [] { return TCraftedRecording().Record(9, 1, {1, 2, 3}).Frame(1, 2, 2, Pixels(2, 2, 5)).Bytes; }, 1, false},
};

class HostileRecordingTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileRecordingTest, RestoresWhatChecksOutAndChangesNothing)
{
    const HostileCase& Case = GetParam();
    TTempDir Folder;
    const auto Path = Folder / "left.mvkrec";
    const std::vector<std::uint8_t> Bytes = Case.Make();
    WriteFileBytes(Path, Bytes);
    TFrameStore Store(Folder.Path());
    const auto Restored = Store.Restore(Path);
    ASSERT_TRUE(Restored);
    EXPECT_EQ(Restored->Frames, Case.Frames);
    EXPECT_EQ(Restored->Damaged, Case.Damaged);
    EXPECT_EQ(ReadFileBytes(Path), Bytes) << "the file changed before the restore was kept";
    // Every frame that came back reads back, and the store records on.
    for (int Slot = 1; Slot <= Store.FrameCount; ++Slot)
        if (Store.Holds(Slot)) {
            EXPECT_NE(Store.Frame(Slot), nullptr) << Slot;
        }
    EXPECT_LE(Store.FrameCount, 65535);
    for (int Slot = 1; Slot <= Store.FrameCount; ++Slot)
        EXPECT_TRUE(Store.FrameDelays[static_cast<std::size_t>(Slot)] >= 0 && Store.FrameDelays[static_cast<std::size_t>(Slot)] <= 65535);
    EXPECT_EQ(Store.Add(TBitmap(3, 3, pfDevice)), TFrameStore::TAdded::NewFrame);
    Store.Flush();
    TFrameStore Again(Folder.Path());
    std::filesystem::copy_file(Path, Folder / "again.mvkrec");
    const auto Second = Again.Restore(Folder / "again.mvkrec");
    ASSERT_TRUE(Second);
    EXPECT_EQ(Second->Frames, Case.Frames + 1) << "the frame recorded after the restore is lost";
}

INSTANTIATE_TEST_SUITE_P(Files, HostileRecordingTest, testing::ValuesIn(kHostile), [](const auto& Info) { return std::string(Info.param.Name); });

TEST(HostileRecordingFileTest, OneDamagedFrameLosesOnlyItself)
{
    TTempDir Folder;
    TCraftedRecording File;
    for (std::uint32_t Slot = 1; Slot <= 4; ++Slot)
        File.Frame(Slot, 8, 2, Pixels(8, 2, static_cast<std::uint8_t>(40 * Slot)));
    std::vector<std::uint8_t> Bytes = File.Bytes;
    const std::size_t Record = (Bytes.size() - 8) / 4;  // the four records are alike
    Bytes[8 + Record + 13 + 30] ^= 0x01;                 // in frame 2's compressed pixels
    const auto Path = Folder / "left.mvkrec";
    WriteFileBytes(Path, Bytes);
    TFrameStore Store(Folder.Path());
    const auto Restored = Store.Restore(Path);
    ASSERT_TRUE(Restored);
    EXPECT_TRUE(Restored->Damaged);
    EXPECT_EQ(Restored->Frames, 3);
    EXPECT_EQ(ReadFileBytes(Path), Bytes);
    EXPECT_FALSE(Store.Holds(2));
    for (const int Slot : {1, 3, 4}) {
        const auto Level = static_cast<std::uint8_t>(40 * Slot);
        EXPECT_EQ(Store.Frame(Slot)->Pixel(7, 1), RGB(Level, Level, Level)) << Slot;
    }
}

TEST(HostileRecordingFileTest, WhatIsNoRecordingIsRefusedAndLeftAsItIs)
{
    TTempDir Folder;
    const auto Path = Folder / "left.mvkrec";
    const std::vector<std::uint8_t> Bytes = {'N', 'O', 'T', ' ', 'O', 'U', 'R', 'S', 1, 2, 3};
    WriteFileBytes(Path, Bytes);
    TFrameStore Store(Folder.Path());
    EXPECT_THROW(Store.Restore(Path), EReadError);
    EXPECT_EQ(ReadFileBytes(Path), Bytes);
    EXPECT_EQ(Store.FrameCount, 0);
    // The store works on, in a fresh file.
    EXPECT_EQ(Store.Add(TBitmap(2, 2, pfDevice)), TFrameStore::TAdded::NewFrame);
    Store.Flush();
    EXPECT_NE(Store.RecordingPath(), Path);
}

// A folder others may write in is no place for recordings, nor is a file another user left.
TEST(HostileRecordingFileTest, RecordingsStayPrivate)
{
    TTempDir Folder;
    const auto Shared = Folder / "shared";
    std::filesystem::create_directory(Shared);
    ::chmod(Shared.c_str(), 0777);
    const auto File = TRecordingFile::Create(Shared);
    EXPECT_EQ(File->Path().parent_path(), Shared.string() + "-" + std::to_string(::geteuid()));
    struct stat Info {};
    ::stat(File->Path().parent_path().c_str(), &Info);
    EXPECT_EQ(Info.st_mode & 0777, 0700u);

    // Made under a umask that lets everyone write: still the user's alone.
    const mode_t Saved = ::umask(0);
    const auto Fresh = TRecordingFile::Create(Folder / "fresh");
    ::umask(Saved);
    ::stat((Folder / "fresh").c_str(), &Info);
    EXPECT_EQ(Info.st_mode & 0777, 0700u);

    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user's needs the superuser to make";
    const auto Planted = Folder / "fresh" / "planted.mvkrec";
    WriteFileBytes(Planted, TCraftedRecording().Frame(1, 2, 2, Pixels(2, 2, 5)).Bytes);
    ASSERT_EQ(::chown(Planted.c_str(), 65534, 65534), 0);
    EXPECT_THAT(TRecordingFile::LeftBehind(Folder / "fresh"), testing::Not(testing::Contains(Planted)));
    EXPECT_THROW(TRecordingFile::OpenLeftBehind(Planted), EFOpenError);
}

} // namespace
