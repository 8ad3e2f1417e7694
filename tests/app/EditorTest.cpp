#include <gmock/gmock.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QGuiApplication>

#include "RecorderFixture.h"
#include "app/CaptureForm.h"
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

TEST_F(EditorTest, AnEmptyStoreGivesAnEmptyLowWindow)
{
    Open();
    EXPECT_TRUE(EditForm->isVisible());
    EXPECT_EQ(EditForm->Caption(), "编辑");
    EXPECT_TRUE(Thumbnails().empty());
    EXPECT_EQ(EditForm->Height(), 206);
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
    EXPECT_EQ(EditForm->Height(), 30 + 150);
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
    EXPECT_EQ(EditForm->Height(), 30 + 150);  // the taller height stays until New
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
    EXPECT_EQ(EditForm->Height(), 206);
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

} // namespace
