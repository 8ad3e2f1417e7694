// The recording file: what was recorded comes back byte for byte, and what a crash cut short is
// found and dropped.
#include <gmock/gmock.h>

#include <filesystem>

#include "TestSupport.h"
#include "app/RecordingFile.h"
#include "platform/core/Exceptions.h"

namespace {

class RecordingFileTest : public testing::Test {
protected:
    // Three frames (two sizes, one changed in a few pixels), their delays, the middle one deleted.
    void Record()
    {
        auto File = TRecordingFile::Create(Path);
        Frames.push_back(ScreenLikeBitmap(120, 80, 1));
        Frames.push_back(PhotoLikeBitmap(64, 48, 2));
        Frames.push_back(ScreenLikeBitmap(120, 80, 1));
        Frames.back()->SetPixel(5, 7, RGB(255, 0, 0));
        for (std::size_t Index = 0; Index < Frames.size(); ++Index)
            File->AppendFrame(static_cast<int>(Index) + 1, *Frames[Index]);
        File->SetDelay(1, 30);
        File->SetDelay(3, 120);
        File->DeleteFrame(2);
    }

    TTempDir Folder;
    std::filesystem::path Path = Folder / "recording";
    std::vector<std::unique_ptr<TBitmap>> Frames;
    std::unique_ptr<TFrameStore> Store = std::make_unique<TFrameStore>();
};

TEST_F(RecordingFileTest, FramesDelaysAndDeletionsComeBackAsRecorded)
{
    Record();
    const auto Replayed = TRecordingFile::Replay(Path, *Store);
    EXPECT_EQ(Replayed.Records, 6);
    EXPECT_FALSE(Replayed.TornTail);
    ASSERT_EQ(Store->FrameCount, 3);
    EXPECT_TRUE(SameBitmap(*Frames[0], Store->Frames[1].get()));
    EXPECT_EQ(Store->Frames[2], nullptr);
    EXPECT_TRUE(SameBitmap(*Frames[2], Store->Frames[3].get()));
    EXPECT_EQ(Store->FrameDelays[1], 30);
    EXPECT_EQ(Store->FrameDelays[2], 0);
    EXPECT_EQ(Store->FrameDelays[3], 120);
    // Screens compress well: the file is far smaller than the pixels it holds.
    EXPECT_LT(std::filesystem::file_size(Path), 3 * 120 * 80 * 4 / 4);
}

TEST_F(RecordingFileTest, ARecordCutShortOrDamagedIsDroppedWithWhatFollows)
{
    Record();
    const std::vector<std::uint8_t> Whole = ReadFileBytes(Path);
    struct Case {
        const char* What;
        std::size_t Cut;      // bytes cut off the end
        long Flip;            // a byte changed, counted from the end (-1: none)
        int Records;
        bool Torn;
    };
    // The tail is two delay records (17 bytes each) and a deletion (13 bytes).
    const Case Cases[] = {
        {"the deletion cut inside", 5, -1, 5, true},
        {"the deletion's last byte cut", 1, -1, 5, true},
        {"the last delay's payload damaged", 0, 13 + 2, 4, true},
        {"everything after the frames cut at a record's end", 13 + 17 + 17, -1, 3, false},
    };
    for (const Case& Each : Cases) {
        SCOPED_TRACE(Each.What);
        std::vector<std::uint8_t> Bytes(Whole.begin(), Whole.end() - static_cast<long>(Each.Cut));
        if (Each.Flip >= 0)
            Bytes[Bytes.size() - 1 - static_cast<std::size_t>(Each.Flip)] ^= 0x40;
        WriteFileBytes(Path, Bytes);
        const auto Replayed = TRecordingFile::Replay(Path, *Store);
        EXPECT_EQ(Replayed.Records, Each.Records);
        EXPECT_EQ(Replayed.TornTail, Each.Torn);
        EXPECT_TRUE(SameBitmap(*Frames[0], Store->Frames[1].get()));
    }
}

TEST_F(RecordingFileTest, TwoRecordersNeverShareAFile)
{
    auto First = TRecordingFile::Create(Path);
    EXPECT_THROW(TRecordingFile::Create(Path), EWriteError);
}

} // namespace
