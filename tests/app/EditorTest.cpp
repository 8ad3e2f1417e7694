#include <gmock/gmock.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QInputDialog>
#include <map>
#include <numeric>

#include "RecorderFixture.h"
#include "app/CaptureForm.h"
#include "app/FramePreview.h"
#include "core/BitmapCompare.h"
#include "app/EditForm.h"
#include "core/Exceptions.h"

namespace {

// Puts frames of Width × Height into slots 1 to Count, each a flat gray with one bright
// column at its own place, so that neighbours share most pixels.
void FillStore(int Count, int Width = 40, int Height = 30)
{
    for (int Slot = 1; Slot <= Count; ++Slot) {
        auto Frame = std::make_unique<TBitmap>(Width, Height, pfDevice);
        Frame->Fill(RGB(90, 90, 90));
        for (int Y = 0; Y < Height; ++Y)
            Frame->SetPixel(Slot % Width, Y, RGB(250, 200, 10));
        Store().Put(Slot, *Frame);
        Store().FrameDelays[Slot] = 0;
    }
    Store().FrameCount = Count;
}

class EditorTest : public RecorderTest {
protected:
    void Open()
    {
        EditForm->hide();
        MorvakForm->EditButton->click();
        Settle(20);
    }
    template <typename T>
    T* Find(const QString& Name)
    {
        return dynamic_cast<T*>(EditForm->FindComponent(Name));
    }
    std::vector<QString> Captions(const QString& Prefix)
    {
        std::vector<std::pair<int, QString>> Found;
        for (TComponent* Component : EditForm->Components())
            if (auto* Label = dynamic_cast<TLabel*>(Component); Label != nullptr && Label->Name().startsWith(Prefix))
                Found.emplace_back(Label->Left(), Label->Caption());
        std::sort(Found.begin(), Found.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
        std::vector<QString> Result;
        for (const auto& Item : Found)
            Result.push_back(Item.second);
        return Result;
    }
    std::vector<QString> Thumbnails()
    {
        std::vector<std::pair<int, QString>> Found;
        for (TComponent* Component : EditForm->Components())
            if (auto* Image = dynamic_cast<TImage*>(Component))
                Found.emplace_back(Image->Left(), Image->Name());
        std::sort(Found.begin(), Found.end());
        std::vector<QString> Result;
        for (const auto& Item : Found)
            Result.push_back(Item.second);
        return Result;
    }
    // What the thumbnail shows on the screen, read back from the X display.
    QImage OnScreen(QWidget* Thumbnail)
    {
        EditForm->raise();
        Settle(50);
        const QPoint Origin = Thumbnail->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()->grabWindow(0, Origin.x(), Origin.y(), Thumbnail->width(), Thumbnail->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // Opens the frame menu on a thumbnail, as a right-click does, and picks Item.
    void Command(const QString& Thumbnail, TMenuItem* Item)
    {
        auto* Image = Find<TImage>(Thumbnail);
        ASSERT_NE(Image, nullptr) << Thumbnail.toStdString();
        QContextMenuEvent Event(QContextMenuEvent::Mouse, QPoint(2, 2), Image->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(Image, &Event);
        Item->trigger();
        EditForm->FramesPopupMenu->hide();
        Settle();
    }
};

TEST_F(EditorTest, AnEmptyStoreGivesAnEmptyWindowWithNothingToDo)
{
    Open();
    EXPECT_TRUE(EditForm->isVisible());
    EXPECT_EQ(EditForm->Caption(), "编辑");
    EXPECT_TRUE(Thumbnails().empty());
    EXPECT_EQ(EditForm->Current(), 0);
    EXPECT_FALSE(EditForm->PlayItem->isEnabled());
    EXPECT_FALSE(EditForm->CropItem->isEnabled());
}

TEST_F(EditorTest, ThumbnailsAndLabelsAreNamedBySlotAndCountedByPosition)
{
    FillStore(3);
    Store().FrameDelays[2] = 150;
    Open();
    EXPECT_THAT(Thumbnails(), testing::ElementsAre("Frame1", "Frame2", "Frame3"));
    EXPECT_THAT(Captions("FrameLabel"), testing::ElementsAre("帧:1", "帧:2", "帧:3"));
    EXPECT_THAT(Captions("DelayLabel"), testing::ElementsAre("延迟:0", "延迟:1.5", "延迟:0"));
    // Small frames are shown as they are, each under its labels, a column after the other.
    auto* First = Find<TImage>("Frame1");
    auto* Second = Find<TImage>("Frame2");
    const int FirstColumn = std::max({First->Width(), Find<TLabel>("FrameLabel1")->Width(), Find<TLabel>("DelayLabel1")->Width()});
    EXPECT_EQ(First->Left(), 0);
    EXPECT_EQ(Second->Left(), FirstColumn + TEditForm::ColumnGap);
    EXPECT_EQ(Second->Top(), TEditForm::ThumbnailTop);
    EXPECT_EQ(Second->Width(), 40);
    EXPECT_EQ(Second->Height(), 30);
    EXPECT_EQ(Find<TLabel>("FrameLabel2")->Left(), Second->Left());
    EXPECT_EQ(Find<TLabel>("FrameLabel2")->Top(), TEditForm::FrameLabelTop);
    EXPECT_EQ(Find<TLabel>("DelayLabel2")->Left(), Second->Left());
    EXPECT_EQ(Find<TLabel>("DelayLabel2")->Top(), TEditForm::DelayLabelTop);
}

// Frames larger than the strip become thumbnails of its height, labels and all in sight; a
// wheel notch scrolls one frame, and Ctrl with the wheel zooms, remembered for the next start.
TEST_F(EditorTest, LargeFramesFitTheStripAndTheWheelMovesOneFrameANotch)
{
    FillStore(40, 1280, 720);
    Open();
    auto* Area = EditForm->findChild<QScrollArea*>();
    ASSERT_NE(Area, nullptr);
    const int StripHeight = Area->viewport()->height();
    auto* Thumbnail = Find<TImage>("Frame2");
    EXPECT_EQ(Thumbnail->Height(), StripHeight - TEditForm::ThumbnailTop - 2);
    EXPECT_NEAR(Thumbnail->Width(), Thumbnail->Height() * 1280 / 720, 1);
    EXPECT_EQ(Area->verticalScrollBar()->maximum(), 0) << "the strip scrolls up and down";
    const auto Turn = [Area](int Angle, Qt::KeyboardModifiers Modifiers) {
        QWheelEvent Wheel(QPointF(50, 30), Area->mapToGlobal(QPointF(50, 30)), QPoint(), QPoint(0, Angle), Qt::NoButton, Modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(Area->viewport(), &Wheel);
    };
    Turn(-120, Qt::NoModifier);
    EXPECT_EQ(Area->horizontalScrollBar()->value(), EditForm->FramePitch());
    EXPECT_EQ(EditForm->FramePitch(), Thumbnail->Width() + TEditForm::ColumnGap);
    // The second frame is at the strip's left edge now, scaled whole into its thumbnail.
    const QImage Shown = OnScreen(Thumbnail);
    EXPECT_EQ(Shown.pixel(Thumbnail->Width() / 4, Thumbnail->Height() / 2), qRgb(0, 255, 0)) << "the thumbnail shows the marked frame";
    EXPECT_EQ(Thumbnail->Picture().size(), Thumbnail->size());
    Turn(-60, Qt::NoModifier);  // half a notch waits for the other half
    EXPECT_EQ(Area->horizontalScrollBar()->value(), EditForm->FramePitch());
    Turn(-60, Qt::NoModifier);
    EXPECT_EQ(Area->horizontalScrollBar()->value(), 2 * EditForm->FramePitch());

    const int Fitted = Thumbnail->Height();
    Turn(-240, Qt::ControlModifier);
    EXPECT_EQ(EditForm->Zoom(), 80);
    EXPECT_EQ(Thumbnail->Height(), (StripHeight - TEditForm::ThumbnailTop - 2) * 80 / 100);
    EXPECT_LT(Thumbnail->Height(), Fitted);
    EXPECT_EQ(Settings().value(QStringLiteral("EditorZoom")).toInt(), 80);
    TEditForm Next(MorvakForm->Session());  // as at the next start
    EXPECT_EQ(Next.Zoom(), 80);
    Turn(1200, Qt::ControlModifier);
    EXPECT_EQ(EditForm->Zoom(), 100);
    EXPECT_EQ(Thumbnail->Height(), Fitted);
}

TEST_F(EditorTest, DeletingAFrameRenumbersAndMarksAgainstTheFrameBefore)
{
    FillStore(3);
    Open();
    Command("Frame2", EditForm->DeleteThisFrame);
    EXPECT_FALSE(Store().Holds(2));
    EXPECT_EQ(Store().FrameCount, 3);
    EXPECT_THAT(Thumbnails(), testing::ElementsAre("Frame1", "Frame3"));
    EXPECT_THAT(Captions("FrameLabel"), testing::ElementsAre("帧:1", "帧:2"));
    // The second thumbnail shows slot 3 with what equals slot 1 in lime.
    const QImage Shown = OnScreen(Find<TImage>("Frame3"));
    const auto Marked = MarkUnchangedPixels(*Store().Frame(1), *Store().Frame(3));
    EXPECT_EQ(Shown, TImage::ImageOf(*Marked));
    EXPECT_EQ(Shown.pixel(20, 5), qRgb(0, 255, 0));
    EXPECT_EQ(Shown.pixel(3, 5), qRgb(250, 200, 10));
}

TEST_F(EditorTest, DeletingTowardsTheStartOrTheEnd)
{
    FillStore(4);
    Open();
    Command("Frame1", EditForm->DeleteFromThisFrameToStart);
    EXPECT_THAT(Thumbnails(), testing::ElementsAre("Frame2", "Frame3", "Frame4"));
    Command("Frame4", EditForm->DeleteFromThisFrameToEnd);
    EXPECT_THAT(Thumbnails(), testing::ElementsAre("Frame2", "Frame3"));
    Command("Frame3", EditForm->DeleteFromThisFrameToStart);
    EXPECT_TRUE(Thumbnails().empty());
}

TEST_F(EditorTest, AlternateDeleteKeepsTheFirstThirdAndFifth)
{
    FillStore(5);
    Open();
    EXPECT_THAT(Captions("FrameLabel"), testing::ElementsAre("帧:1", "帧:2", "帧:3", "帧:4", "帧:5"));
    Command("Frame4", EditForm->DeleteHalfTheFrameAlternately);
    // The frames labelled even are gone, as the item's name says.
    EXPECT_THAT(Thumbnails(), testing::ElementsAre("Frame1", "Frame3", "Frame5"));
    MorvakForm->NewRecording();
    FillStore(1);
    Open();
    Command("Frame1", EditForm->DeleteHalfTheFrameAlternately);
    EXPECT_THAT(Thumbnails(), testing::ElementsAre("Frame1"));
}

TEST_F(EditorTest, DelaysChangeByATenthWithoutARebuild)
{
    FillStore(2);
    Store().FrameDelays[2] = 5;
    Open();
    auto* Label = Find<TLabel>("DelayLabel1");
    Command("Frame1", EditForm->Add100MSToThisFrame);
    EXPECT_EQ(Find<TLabel>("DelayLabel1"), Label);
    EXPECT_EQ(Label->Caption(), "延迟:0.1");
    EXPECT_EQ(Store().FrameDelays[1], 10);
    Command("Frame2", EditForm->Remove100MSFromThisFrame);
    EXPECT_EQ(Store().FrameDelays[2], 5);
    Command("Frame1", EditForm->Remove100MSFromThisFrame);
    EXPECT_EQ(Store().FrameDelays[1], 0);
    EXPECT_EQ(Label->Caption(), "延迟:0");
}

TEST_F(EditorTest, TheGreenScreenOptionSwitchesTheMarking)
{
    FillStore(2);
    Open();
    EXPECT_TRUE(EditForm->ShowGreenScreenOption->Checked());
    Command("Frame1", EditForm->ShowGreenScreenOption);
    EXPECT_FALSE(ShowGreenScreen);
    EXPECT_FALSE(EditForm->ShowGreenScreenOption->Checked());
    const QImage Plain = OnScreen(Find<TImage>("Frame2"));
    EXPECT_EQ(Plain.pixel(20, 5), qRgb(90, 90, 90));
    Command("Frame1", EditForm->ShowGreenScreenOption);
    const QImage Marked = OnScreen(Find<TImage>("Frame2"));
    EXPECT_EQ(Marked.pixel(20, 5), qRgb(0, 255, 0));
    // The first frame is never marked.
    EXPECT_EQ(OnScreen(Find<TImage>("Frame1")).pixel(20, 5), qRgb(90, 90, 90));
}

TEST_F(EditorTest, FramesOfDifferentSizesSitSideBySideAtTheirOwnSize)
{
    FillStore(3, 40, 30);
    auto Wide = std::make_unique<TBitmap>(60, 30, pfDevice);
    Wide->Fill(RGB(90, 90, 90));
    Store().Put(3, *Wide);
    Open();
    const int SecondColumn = std::max({Find<TImage>("Frame2")->Width(), Find<TLabel>("FrameLabel2")->Width(), Find<TLabel>("DelayLabel2")->Width()});
    EXPECT_EQ(Find<TImage>("Frame3")->Left(), Find<TImage>("Frame2")->Left() + SecondColumn + TEditForm::ColumnGap);
    EXPECT_EQ(Find<TImage>("Frame3")->Width(), 60);
    // The marked view of frames of two sizes compares only what both cover.
    const QImage Shown = OnScreen(Find<TImage>("Frame3"));
    EXPECT_EQ(Shown.pixel(50, 5), qRgb(90, 90, 90));
    EXPECT_EQ(Shown.pixel(20, 5), qRgb(0, 255, 0));
}

TEST_F(EditorTest, EditAgainBringsTheOpenEditorUpToDate)
{
    Open();
    EXPECT_TRUE(Thumbnails().empty());
    FillStore(3);  // recorded while the editor stayed open
    MorvakForm->EditButton->click();
    Settle(20);
    EXPECT_EQ(Thumbnails().size(), 3u);
    EXPECT_TRUE(EditForm->isVisible());
}

TEST_F(EditorTest, TheWheelScrollsTheStripAndSeparatorsAreLines)
{
    FillStore(60, 120, 60);
    Open();
    auto* Area = EditForm->findChild<QScrollArea*>();
    ASSERT_NE(Area, nullptr);
    ASSERT_GT(Area->horizontalScrollBar()->maximum(), 0);
    QWheelEvent Wheel(QPointF(50, 30), Area->mapToGlobal(QPointF(50, 30)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(Area->viewport(), &Wheel);
    EXPECT_EQ(Area->horizontalScrollBar()->value(), EditForm->FramePitch());
    for (TMenuItem* Separator : {EditForm->N1, EditForm->N2, MorvakForm->N1, MorvakForm->N2}) {
        EXPECT_TRUE(Separator->isSeparator());
        EXPECT_TRUE(Separator->text().isEmpty());  // a text would be drawn instead of the line
        EXPECT_EQ(Separator->Caption(), "-");
    }
}

TEST_F(EditorTest, APictureThatFailsIsReportedOnceAndNotThrownOutOfPainting)
{
    class TFailingImage : public TImage {
    public:
        using TImage::TImage;
        int Tries = 0;

    protected:
        void MakePicture() override
        {
            ++Tries;
            throw Exception("Out of memory");
        }
    };
    Open();
    auto* Image = new TFailingImage(EditForm, EditForm);  // owned by the window as Qt parent
    Image->SetPictureSize(50, 50);
    Image->show();
    QString Said;
    OnNextMessageBox([&Said](QMessageBox& Box) { Said = Box.text(); });
    Image->repaint();
    Settle(500);
    Image->repaint();
    Settle(50);
    EXPECT_EQ(Said, "内存不足");  // the library's message, in the windows' language
    EXPECT_EQ(Image->Tries, 1);
    Image->Free();
}

TEST_F(EditorTest, NewEmptiesAnOpenEditor)
{
    FillStore(2);
    Open();
    OnNextMessageBox([](QMessageBox&) {}, QMessageBox::Discard);  // the frames were never saved
    MorvakForm->NewGif->trigger();
    Settle();
    EXPECT_TRUE(Thumbnails().empty());
    EXPECT_EQ(EditForm->Current(), 0);
}

TEST_F(EditorTest, OnlyThumbnailsInSightMakeTheirPictures)
{
    FillStore(200, 320, 180);
    Open();
    int Made = 0;
    for (TComponent* Component : EditForm->Components())
        if (auto* Image = dynamic_cast<TImage*>(Component); Image != nullptr && Image->HasPicture())
            ++Made;
    EXPECT_GT(Made, 0);
    EXPECT_LE(Made, static_cast<int>(TEditForm::PicturesKept));
}

// ---- the editor's own edits, seen in the saved GIF --------------------------------------------

// Frames of 80×60: the left half stripes of colors that move from frame to frame (what a blur
// hides), the right half a flat color of the frame's own.
void FillStripes(const std::vector<std::int32_t>& Delays)
{
    const QRgb Own[] = {qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200), qRgb(200, 200, 40), qRgb(40, 200, 200)};
    for (int Slot = 1; Slot <= static_cast<int>(Delays.size()); ++Slot) {
        auto Frame = std::make_unique<TBitmap>(80, 60, pfDevice);
        Frame->Fill(RGB(qRed(Own[(Slot - 1) % 5]), qGreen(Own[(Slot - 1) % 5]), qBlue(Own[(Slot - 1) % 5])));
        for (int Y = 0; Y < 60; ++Y)
            for (int X = 0; X < 40; ++X)
                Frame->SetPixel(X, Y, ((X + Slot) / 4) % 2 == 0 ? RGB(250, 250, 250) : RGB(10, 10, 60));
        Store().Put(Slot, *Frame);
        Store().FrameDelays[static_cast<std::size_t>(Slot)] = Delays[static_cast<std::size_t>(Slot - 1)];
    }
    Store().FrameCount = static_cast<int>(Delays.size());
}

class EditingTest : public EditorTest {
protected:
    std::filesystem::path Save(const std::string& Name)
    {
        const auto Path = Folder / (Name + ".gif");
        AnswerSaveDialog(QString::fromStdString(Path.string()));
        MorvakForm->SaveButton->click();
        Settle();
        return Path;
    }
public:
    // The saved GIF as a viewer composes it: each frame's RGB, and its size.
    struct TComposed {
        std::vector<std::vector<std::uint8_t>> Frames;
        int Width = 0, Height = 0;
        QRgb At(std::size_t Frame, int X, int Y) const
        {
            const std::uint8_t* Pixel = Frames[Frame].data() + 3 * (static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + X);
            return qRgb(Pixel[0], Pixel[1], Pixel[2]);
        }
    };
protected:
    TComposed Composed(const std::filesystem::path& Gif)
    {
        TComposed Result;
        Result.Frames = ComposeWithImageMagick(Gif, Result.Width, Result.Height);
        return Result;
    }
    TTempDir Folder;
};

struct GuiEditCase {
    const char* Name;
    std::function<void()> Edit;
    std::function<void(const TDecodedGIF& Before, const TDecodedGIF& After, const EditingTest::TComposed& Shown)> Check;
};

bool Near(QRgb A, QRgb B, int By)
{
    return std::abs(qRed(A) - qRed(B)) <= By && std::abs(qGreen(A) - qGreen(B)) <= By && std::abs(qBlue(A) - qBlue(B)) <= By;
}

const GuiEditCase kGuiEditCases[] = {
    {"DeleteARangeChosenWithShift",
     [] {
         EditForm->ClickFrame(2);
         EditForm->ClickFrame(3, Qt::ShiftModifier);
         EditForm->DeleteSelectedItem->trigger();
     },
     [](const TDecodedGIF&, const TDecodedGIF& After, const EditingTest::TComposed& Shown) {
         EXPECT_THAT(DecodedDelays(After), testing::ElementsAre(30, 50));
         EXPECT_EQ(Shown.At(1, 60, 30), qRgb(200, 200, 40));
     }},
    {"SetTheDelayOfEveryFrame",
     [] {
         EditForm->AskNumber = [](const QString&, double, double, double, int) { return std::optional<double>(0.25); };
         EditForm->SelectAllItem->trigger();
         EditForm->SetDelayItem->trigger();
     },
     [](const TDecodedGIF&, const TDecodedGIF& After, const EditingTest::TComposed&) {
         EXPECT_THAT(DecodedDelays(After), testing::ElementsAre(25, 25, 25, 25));
     }},
    {"DoubleTheDelayOfOne",
     [] {
         EditForm->ClickFrame(1);
         EditForm->DoubleDelaysItem->trigger();
     },
     [](const TDecodedGIF&, const TDecodedGIF& After, const EditingTest::TComposed&) {
         EXPECT_THAT(DecodedDelays(After), testing::ElementsAre(60, 10, 20, 50));
     }},
    {"ScaleEveryDelayByAPercentage",
     [] {
         EditForm->SelectAllItem->trigger();
         EditForm->AskNumber = [](const QString&, double, double, double, int) { return std::optional<double>(30); };
         EditForm->ScaleDelaysItem->trigger();
     },
     [](const TDecodedGIF&, const TDecodedGIF& After, const EditingTest::TComposed&) {
         EXPECT_THAT(DecodedDelays(After), testing::ElementsAre(9, 3, 6, 15));
     }},
    {"CropToTheMarkedArea",
     [] {
         EditForm->Preview()->Mark(QPoint(50, 40), QPoint(10, 10));  // dragged up and left
         EditForm->CropItem->trigger();
     },
     [](const TDecodedGIF&, const TDecodedGIF& After, const EditingTest::TComposed& Shown) {
         EXPECT_EQ(After.ScreenWidth, 40);
         EXPECT_EQ(After.ScreenHeight, 30);
         EXPECT_EQ(Shown.At(0, 39, 0), qRgb(200, 40, 40));  // x 49 of the frame: its own color
     }},
    {"HalfSize",
     [] { EditForm->HalfSizeItem->trigger(); },
     [](const TDecodedGIF&, const TDecodedGIF& After, const EditingTest::TComposed&) {
         EXPECT_EQ(After.ScreenWidth, 40);
         EXPECT_EQ(After.ScreenHeight, 30);
     }},
    {"BlurLeavesOneColorWhereTheStripesWere",
     [] {
         EditForm->SelectAllItem->trigger();
         EditForm->Preview()->Mark(QPoint(0, 0), QPoint(40, 60));
         EditForm->BlurItem->trigger();
     },
     [](const TDecodedGIF&, const TDecodedGIF&, const EditingTest::TComposed& Shown) {
         ASSERT_EQ(Shown.Frames.size(), 4u);
         for (std::size_t Frame = 0; Frame < 4; ++Frame) {
             const QRgb Mean = Shown.At(Frame, 0, 0);
             EXPECT_NE(Mean, qRgb(250, 250, 250)) << Frame;
             EXPECT_NE(Mean, qRgb(10, 10, 60)) << Frame;
             for (int Y = 0; Y < 60; ++Y)
                 for (int X = 0; X < 40; ++X)
                     ASSERT_EQ(Shown.At(Frame, X, Y), Mean) << Frame << ": " << X << "," << Y;
         }
     }},
    {"TextInTheDrawingColor",
     [] {
         EditForm->SetDrawingColor(QColor(0, 0, 255));
         EditForm->AskText = [](const QString&) { return std::optional<QString>(QStringLiteral("Hi!")); };
         EditForm->ClickFrame(2);
         EditForm->Preview()->Mark(QPoint(42, 5), QPoint(80, 55));
         EditForm->AddTextItem->trigger();
     },
     [](const TDecodedGIF&, const TDecodedGIF&, const EditingTest::TComposed& Shown) {
         const auto Blue = [&](std::size_t Frame) {
             int Count = 0;
             for (int Y = 5; Y < 55; ++Y)
                 for (int X = 42; X < 80; ++X)
                     Count += Near(Shown.At(Frame, X, Y), qRgb(0, 0, 255), 40) ? 1 : 0;
             return Count;
         };
         EXPECT_GT(Blue(1), 10) << "the text's pixels";
         EXPECT_EQ(Blue(0), 0) << "a frame not chosen";
         EXPECT_EQ(Shown.At(1, 79, 59), qRgb(40, 200, 40));
     }},
    {"ArrowFromWhereTheDragStarted",
     [] {
         EditForm->SetDrawingColor(QColor(255, 0, 255));
         EditForm->SelectAllItem->trigger();
         EditForm->Preview()->Mark(QPoint(45, 5), QPoint(75, 50));
         EditForm->DrawArrowItem->trigger();
     },
     [](const TDecodedGIF&, const TDecodedGIF&, const EditingTest::TComposed& Shown) {
         for (std::size_t Frame = 0; Frame < 4; ++Frame) {
             EXPECT_TRUE(Near(Shown.At(Frame, 72, 45), qRgb(255, 0, 255), 60)) << Frame << ": the head, near where the drag ended";
             EXPECT_TRUE(Near(Shown.At(Frame, 55, 20), qRgb(255, 0, 255), 80)) << Frame << ": the shaft";
             EXPECT_FALSE(Near(Shown.At(Frame, 75, 10), qRgb(255, 0, 255), 60)) << Frame;
         }
     }},
};

class GuiEditTest : public EditingTest, public testing::WithParamInterface<GuiEditCase> {};

// Each edit changes the saved GIF as it should, as giflib and ImageMagick read it, and Ctrl+Z
// gives back the GIF saved before it byte for byte.
TEST_P(GuiEditTest, TheSavedGifShowsTheEditAndUndoGivesBackTheOneBefore)
{
    const GuiEditCase& Case = GetParam();
    FillStripes({30, 10, 20, 50});
    Open();
    const auto Before = ReadFileBytes(Save("before"));
    Case.Edit();
    Settle();
    ASSERT_TRUE(EditForm->UndoItem->isEnabled());
    const auto Edited = Save("edited");
    const TDecodedGIF Old = DecodeWithGiflib(Before), New = DecodeWithGiflib(ReadFileBytes(Edited));
    ASSERT_TRUE(New.Ok) << New.Error;
    Case.Check(Old, New, Composed(Edited));
    EditForm->UndoItem->trigger();
    Settle();
    EXPECT_EQ(ReadFileBytes(Save("undone")), Before);
    EditForm->RedoItem->trigger();
    Settle();
    EXPECT_EQ(ReadFileBytes(Save("redone")), ReadFileBytes(Edited));
}

INSTANTIATE_TEST_SUITE_P(Edits, GuiEditTest, testing::ValuesIn(kGuiEditCases), [](const auto& Info) { return std::string(Info.param.Name); });

// Play shows each frame for its delay, in order, looping; Space plays and stops it.
TEST_F(EditingTest, PlayShowsTheFramesAtTheirDelays)
{
    FillStripes({40, 10, 80});
    Open();
    EditForm->activateWindow();
    QApplication::setActiveWindow(EditForm);
    Settle(50);
    const QPoint Middle(EditForm->Preview()->width() / 2 + 15, EditForm->Preview()->height() / 2);  // the right half: the frame's own color
    const auto Shown = [&] { return EditForm->Preview()->grab().toImage().pixel(Middle); };
    const QRgb Colors[] = {qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200)};
    EXPECT_EQ(Shown(), Colors[0]);
    QTest::keyClick(EditForm, Qt::Key_Space);
    ASSERT_TRUE(EditForm->Playing()) << "Space plays";
    // Runs of each color as sampled, with how long each lasted.
    std::vector<std::pair<QRgb, qint64>> Runs;
    QElapsedTimer Clock;
    Clock.start();
    while (Clock.elapsed() < 3000) {
        const QRgb Now = Shown();
        if (Runs.empty() || Runs.back().first != Now)
            Runs.emplace_back(Now, Clock.elapsed());
        QTest::qWait(5);
    }
    QTest::keyClick(EditForm, Qt::Key_Space);
    EXPECT_FALSE(EditForm->Playing()) << "Space stops";
    ASSERT_GE(Runs.size(), 6u);
    std::map<QRgb, std::vector<qint64>> Lasted;
    for (std::size_t Run = 0; Run + 1 < Runs.size(); ++Run) {
        const QRgb Expected = Colors[(std::find(std::begin(Colors), std::end(Colors), Runs[Run].first) - std::begin(Colors) + 1) % 3];
        EXPECT_EQ(Runs[Run + 1].first, Expected) << "the frames in order, the first after the last";
        if (Run > 0)
            Lasted[Runs[Run].first].push_back(Runs[Run + 1].second - Runs[Run].second);
    }
    const auto Mean = [&](QRgb Color) {
        const std::vector<qint64>& Times = Lasted[Color];
        return Times.empty() ? 0.0 : std::accumulate(Times.begin(), Times.end(), 0.0) / static_cast<double>(Times.size());
    };
    EXPECT_GT(Mean(Colors[2]), Mean(Colors[0])) << "0.8 s against 0.4 s";
    EXPECT_GT(Mean(Colors[0]), Mean(Colors[1])) << "0.4 s against 0.1 s";
    EXPECT_NEAR(Mean(Colors[2]), 800, 250);
}

// Clicks choose frames as in a file manager; Delete deletes them, Ctrl+Z brings them back, and the
// steps outlive the window: closed and opened again, Ctrl+Z still works.
TEST_F(EditingTest, ChoosingWithClicksAndTheKeyboard)
{
    FillStripes({10, 10, 10, 10, 10});
    Open();
    EXPECT_EQ(EditForm->Current(), 1);
    QTest::mouseClick(Find<TImage>("Frame2"), Qt::LeftButton);
    QTest::mouseClick(Find<TImage>("Frame4"), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_THAT(EditForm->Selected(), testing::ElementsAre(2, 3, 4));
    QTest::mouseClick(Find<TImage>("Frame3"), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_THAT(EditForm->Selected(), testing::ElementsAre(2, 4));
    EditForm->activateWindow();
    QApplication::setActiveWindow(EditForm);
    Settle(50);
    QTest::keyClick(EditForm, Qt::Key_Delete);
    EXPECT_THAT(Thumbnails(), testing::ElementsAre("Frame1", "Frame3", "Frame5"));
    QTest::keyClick(EditForm, Qt::Key_End);
    EXPECT_EQ(EditForm->Current(), 5);
    QTest::keyClick(EditForm, Qt::Key_Left);
    EXPECT_EQ(EditForm->Current(), 3);
    QTest::keyClick(EditForm, Qt::Key_Home);
    EXPECT_EQ(EditForm->Current(), 1);
    EXPECT_EQ(EditForm->Caption(), "编辑 - 3 帧，共 0.3 秒");
    EditForm->close();
    Settle();
    Open();
    EditForm->activateWindow();
    QApplication::setActiveWindow(EditForm);
    Settle(50);
    QTest::keyClick(EditForm, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_THAT(Thumbnails(), testing::ElementsAre("Frame1", "Frame2", "Frame3", "Frame4", "Frame5"));
    QTest::keyClick(EditForm, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_THAT(Thumbnails(), testing::ElementsAre("Frame1", "Frame3", "Frame5"));
}

// An edit counts as a change: New asks before it throws the edited frames away.
TEST_F(EditingTest, AnEditIsAnUnsavedChange)
{
    FillStripes({10, 10});
    Open();
    Save("saved");
    EditForm->SelectAllItem->trigger();
    EditForm->DoubleDelaysItem->trigger();
    bool Asked = false;
    OnNextMessageBox([&Asked](QMessageBox&) { Asked = true; }, QMessageBox::Cancel);
    MorvakForm->NewGif->trigger();
    Settle();
    EXPECT_TRUE(Asked);
    EXPECT_EQ(Store().FrameDelays[1], 20);
}

// The window keeps the size it was given, within the screen.
TEST_F(EditingTest, TheWindowKeepsItsSizeAndFitsTheScreen)
{
    Open();
    EditForm->resize(700, 500);
    Settle(50);
    EXPECT_EQ(Settings().value(QStringLiteral("EditorSize")).toSize(), QSize(700, 500));
    TEditForm Next(MorvakForm->Session());  // as at the next start
    EXPECT_EQ(Next.size(), QSize(700, 500));
    Settings().setValue(QStringLiteral("EditorSize"), QSize(5000, 4000));
    TEditForm Huge(MorvakForm->Session());
    Huge.ShowFrames();
    Settle(50);
    EXPECT_LE(Huge.width(), QGuiApplication::primaryScreen()->availableGeometry().width());
    EXPECT_LE(Huge.height(), QGuiApplication::primaryScreen()->availableGeometry().height());
    Huge.close();
}

} // namespace
