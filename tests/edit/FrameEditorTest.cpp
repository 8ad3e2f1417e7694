// The editor's changes, made through a real store and its file: each changes the frames as it
// should, Undo gives back exactly what was there and Redo the edit again, and the steps belong to
// one recording.
#include <gmock/gmock.h>

#include <functional>
#include <numeric>

#include "TestSupport.h"
#include "core/BitmapCompare.h"
#include "edit/FrameEditor.h"

namespace {

// What the recording shows: each frame's pixels and delay, in order.
struct TShownFrames {
    std::vector<std::shared_ptr<const TBitmap>> Pictures;
    std::vector<std::int32_t> Delays;
    bool operator==(const TShownFrames& Other) const
    {
        if (Delays != Other.Delays || Pictures.size() != Other.Pictures.size())
            return false;
        for (std::size_t Index = 0; Index < Pictures.size(); ++Index)
            if (!SameBitmap(*Pictures[Index], Other.Pictures[Index].get()))
                return false;
        return true;
    }
};

TShownFrames Shown(const TFrameStore& Store)
{
    TShownFrames Frames;
    for (int Slot = 1; Slot <= Store.FrameCount; ++Slot)
        if (Store.Holds(Slot)) {
            Frames.Pictures.push_back(Store.Frame(Slot));
            Frames.Delays.push_back(Store.FrameDelays[static_cast<std::size_t>(Slot)]);
        }
    return Frames;
}

class FrameEditorTest : public testing::Test {
protected:
    // Eight frames of a screen, 80×60: each a small change on the one before, some longer.
    void SetUp() override
    {
        std::unique_ptr<TBitmap> Screen = ScreenLikeBitmap(80, 60, 3);
        for (int Frame = 0; Frame < 8; ++Frame) {
            for (int X = 0; X < 10; ++X)
                Screen->SetPixel(8 * Frame + X, 20 + Frame, RGB(250, static_cast<std::uint8_t>(30 * Frame), 10));
            ASSERT_EQ(Store.Add(*Screen, Frame == 2 ? 30 : 10), TFrameStore::TAdded::NewFrame);
        }
        Store.Flush();
    }

    TTempDir Folder;
    TFrameStore Store{Folder.Path()};
    TFrameEditor Editor{Store};
};

struct EditCase {
    const char* Name;
    std::function<void(TFrameEditor&)> Edit;
    // Checks what shows after the edit against what showed before.
    std::function<void(const TShownFrames& Before, const TShownFrames& After)> Check;
};

std::uint32_t ColorAt(const TBitmap& Picture, int X, int Y)
{
    const std::uint8_t* Pixel = Picture.Scanline(Y) + 4 * X;
    return Pixel[0] | Pixel[1] << 8 | Pixel[2] << 16;
}

const EditCase kEditCases[] = {
    {"DeleteARange", [](TFrameEditor& Editor) { Editor.Delete({3, 4, 5}); },
     [](const TShownFrames& Before, const TShownFrames& After) {
         ASSERT_EQ(After.Pictures.size(), 5u);
         EXPECT_TRUE(SameBitmap(*Before.Pictures[5], After.Pictures[2].get()));
     }},
    {"SetTheDelayOfSome", [](TFrameEditor& Editor) { Editor.SetDelay({1, 8}, 150); },
     [](const TShownFrames&, const TShownFrames& After) { EXPECT_THAT(After.Delays, testing::ElementsAre(150, 10, 30, 10, 10, 10, 10, 150)); }},
    {"DoubleEveryDelay", [](TFrameEditor& Editor) { Editor.ScaleDelays(Editor.Frames(), 2); },
     [](const TShownFrames&, const TShownFrames& After) { EXPECT_THAT(After.Delays, testing::ElementsAre(20, 20, 60, 20, 20, 20, 20, 20)); }},
    {"HalveKeepsTheShortestDelay", [](TFrameEditor& Editor) { Editor.ScaleDelays({3}, 0.01); },
     [](const TShownFrames&, const TShownFrames& After) { EXPECT_EQ(After.Delays[2], TFrameEditor::ShortestDelay); }},
    {"Crop", [](TFrameEditor& Editor) { Editor.Crop({10, 15, 50, 45}); },
     [](const TShownFrames& Before, const TShownFrames& After) {
         for (std::size_t Frame = 0; Frame < After.Pictures.size(); ++Frame) {
             const TBitmap& Picture = *After.Pictures[Frame];
             ASSERT_EQ(Picture.Width(), 40);
             ASSERT_EQ(Picture.Height(), 30);
             EXPECT_EQ(ColorAt(Picture, 0, 0), ColorAt(*Before.Pictures[Frame], 10, 15));
             EXPECT_EQ(ColorAt(Picture, 39, 29), ColorAt(*Before.Pictures[Frame], 49, 44));
         }
     }},
    {"CropToAnAreaPartlyOutside", [](TFrameEditor& Editor) { Editor.Crop({60, 50, 200, 200}); },
     [](const TShownFrames&, const TShownFrames& After) { EXPECT_EQ(After.Pictures[0]->Width(), 20); }},
    {"ScaleToHalf", [](TFrameEditor& Editor) { Editor.ScaleToWidth(40); },
     [](const TShownFrames&, const TShownFrames& After) {
         for (const auto& Picture : After.Pictures) {
             EXPECT_EQ(Picture->Width(), 40);
             EXPECT_EQ(Picture->Height(), 30);
         }
     }},
    {"BlurOfSomeFrames", [](TFrameEditor& Editor) { Editor.Blur({2, 3}, {0, 10, 80, 40}); },
     [](const TShownFrames& Before, const TShownFrames& After) {
         // One color where the area was, the frames left out as they were.
         for (const std::size_t Frame : {1u, 2u}) {
             const TBitmap& Picture = *After.Pictures[Frame];
             for (int Y = 10; Y < 40; ++Y)
                 for (int X = 0; X < 80; ++X)
                     ASSERT_EQ(ColorAt(Picture, X, Y), ColorAt(Picture, 0, 10)) << X << "," << Y;
             EXPECT_EQ(ColorAt(Picture, 5, 50), ColorAt(*Before.Pictures[Frame], 5, 50));
         }
         EXPECT_TRUE(SameBitmap(*Before.Pictures[0], After.Pictures[0].get()));
         EXPECT_TRUE(SameBitmap(*Before.Pictures[3], After.Pictures[3].get()));
     }},
    {"Pixelate", [](TFrameEditor& Editor) { Editor.Pixelate({1}, {0, 0, 80, 60}, 10); },
     [](const TShownFrames&, const TShownFrames& After) {
         const TBitmap& Picture = *After.Pictures[0];
         for (int Y = 0; Y < 60; ++Y)
             for (int X = 0; X < 80; ++X)
                 ASSERT_EQ(ColorAt(Picture, X, Y), ColorAt(Picture, X / 10 * 10, Y / 10 * 10)) << X << "," << Y;
     }},
    {"DrawAPicture", [](TFrameEditor& Editor) { Editor.Draw({4, 5}, std::vector<std::uint32_t>(6 * 4, 0xFF0000FFu), 6, 4, 70, 50); },
     [](const TShownFrames& Before, const TShownFrames& After) {
         EXPECT_EQ(ColorAt(*After.Pictures[3], 70, 50), 0x0000FFu);
         EXPECT_EQ(ColorAt(*After.Pictures[4], 75, 53), 0x0000FFu);
         EXPECT_EQ(ColorAt(*After.Pictures[4], 69, 50), ColorAt(*Before.Pictures[4], 69, 50));
         EXPECT_TRUE(SameBitmap(*Before.Pictures[5], After.Pictures[5].get()));
     }},
};

class EditStepTest : public FrameEditorTest, public testing::WithParamInterface<EditCase> {};

TEST_P(EditStepTest, TheEditShowsAndUndoGivesBackExactlyWhatWasThere)
{
    const EditCase& Case = GetParam();
    const TShownFrames Before = Shown(Store);
    EXPECT_FALSE(Editor.CanUndo());
    Case.Edit(Editor);
    const TShownFrames After = Shown(Store);
    Case.Check(Before, After);
    ASSERT_TRUE(Editor.CanUndo());
    Editor.Undo();
    EXPECT_TRUE(Shown(Store) == Before);
    ASSERT_TRUE(Editor.CanRedo());
    Editor.Redo();
    EXPECT_TRUE(Shown(Store) == After);
    // And so after a crash: the file says the same.
    Editor.Undo();
    Store.Flush();
    const auto Copy = Folder / "left-behind.mvkrec";
    std::filesystem::copy_file(Store.RecordingPath(), Copy);
    TFrameStore Restored(Folder.Path());
    ASSERT_TRUE(Restored.Restore(Copy));
    EXPECT_TRUE(Shown(Restored) == Before);
}

INSTANTIATE_TEST_SUITE_P(Edits, EditStepTest, testing::ValuesIn(kEditCases), [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FrameEditorTest, EditsThatCannotBeMadeChangeNothing)
{
    const TShownFrames Before = Shown(Store);
    EXPECT_THROW(Editor.Crop({100, 100, 120, 120}), EEditRefused);
    EXPECT_THROW(Editor.ScaleToWidth(81), EEditRefused);
    EXPECT_THROW(Editor.ScaleToWidth(0), EEditRefused);
    EXPECT_THROW(Editor.ScaleDelays({1}, 0), EEditRefused);
    EXPECT_THROW(Editor.Draw({1}, {1, 2, 3}, 2, 2, 0, 0), EEditRefused);
    EXPECT_TRUE(Shown(Store) == Before);
    EXPECT_FALSE(Editor.CanUndo());
}

// Still frames at both ends go; with their time kept, the recording lasts as long as before.
TEST_F(FrameEditorTest, TrimmingStillEndsKeepsTheirTimeIfAsked)
{
    const auto Still = [this] { return std::shared_ptr<const TBitmap>(Store.Frame(Store.FrameCount)); };
    std::shared_ptr<const TBitmap> Last = Still();
    for (int More = 0; More < 3; ++More) {
        auto Almost = std::make_unique<TBitmap>();
        Almost->Assign(*Last);
        Almost->SetPixel(More, 0, RGB(1, 2, 3));  // a pixel or so: a blinking cursor
        Store.Add(*Almost, 10);
    }
    const TShownFrames Before = Shown(Store);
    const int Total = std::accumulate(Before.Delays.begin(), Before.Delays.end(), 0);
    for (const bool KeepTime : {false, true}) {
        EXPECT_EQ(Editor.TrimStillEnds(0.001, KeepTime), 3) << KeepTime;
        const TShownFrames After = Shown(Store);
        ASSERT_EQ(After.Pictures.size(), 8u);
        EXPECT_TRUE(SameBitmap(*Before.Pictures[7], After.Pictures[7].get()));
        EXPECT_EQ(std::accumulate(After.Delays.begin(), After.Delays.end(), 0), KeepTime ? Total : Total - 30);
        Editor.Undo();
        EXPECT_TRUE(Shown(Store) == Before);
    }
    // Nothing still: nothing goes, and no step is made.
    EXPECT_EQ(Editor.TrimStillEnds(0, false), 0);
    EXPECT_FALSE(Editor.CanUndo());
}

TEST_F(FrameEditorTest, StepsReachBackAHundredEditsAndBelongToOneRecording)
{
    for (int Edit = 1; Edit <= 120; ++Edit)
        Editor.SetDelay({1}, 10 + Edit);
    int Undone = 0;
    while (Editor.CanUndo()) {
        Editor.Undo();
        ++Undone;
    }
    EXPECT_EQ(Undone, static_cast<int>(TFrameEditor::StepsKept));
    EXPECT_EQ(Store.FrameDelays[1], 30);
    // A new edit after undoing drops what could be redone.
    Editor.Redo();
    Editor.SetDelay({2}, 50);
    EXPECT_FALSE(Editor.CanRedo());
    // Another recording: nothing of this one can be undone in it.
    Store.Clear();
    Store.Add(*ScreenLikeBitmap(20, 20, 1));
    EXPECT_FALSE(Editor.CanUndo());
}

// An edit of every frame reads and writes one frame at a time: the store never holds more than a
// few of the pictures made, however long the recording.
TEST_F(FrameEditorTest, AnEditOfEveryFrameHoldsOnlyAFewInMemory)
{
    std::unique_ptr<TBitmap> Screen = PhotoLikeBitmap(160, 120, 4);
    for (int Frame = 0; Frame < 150; ++Frame) {
        Screen->SetPixel(Frame, Frame % 120, RGB(9, 9, static_cast<std::uint8_t>(Frame)));
        Store.Add(*Screen);
    }
    Store.Flush();
    int MostInMemory = 0, Calls = 0;
    Editor.Progress = [&](int, int) {
        MostInMemory = std::max(MostInMemory, Store.FramesInMemory());
        ++Calls;
        return true;
    };
    Editor.Blur(Editor.Frames(), {10, 10, 60, 60});
    EXPECT_EQ(Calls, 158);
    EXPECT_LE(MostInMemory, 5);
}

// An edit stopped half way gives back the frames it changed, and leaves no step.
TEST_F(FrameEditorTest, AnEditStoppedHalfWayChangesNothing)
{
    const TShownFrames Before = Shown(Store);
    Editor.Progress = [](int Done, int) { return Done < 5; };
    EXPECT_THROW(Editor.Crop({0, 0, 40, 30}), EEditCancelled);
    EXPECT_TRUE(Shown(Store) == Before);
    EXPECT_FALSE(Editor.CanUndo());
}

} // namespace
