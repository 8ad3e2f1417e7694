#include "app/EditForm.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>
#include <QCoreApplication>

#include "app/CaptureForm.h"
#include "core/BitmapCompare.h"

TEditForm* EditForm = nullptr;
bool ShowGreenScreen = true;

namespace {

// A frame of the strip. Its picture (the frame, or its copy with the unchanged pixels marked)
// is made when it is first painted, and only a few stay made, so that a long recording is not
// held twice.
class TFrameThumbnail : public TImage {
public:
    TFrameThumbnail(TEditForm* Owner, QWidget* Parent, int Slot, int PreviousSlot)
        : TImage(Owner, Parent), FEditor(Owner), FSlot(Slot), FPreviousSlot(PreviousSlot)
    {
    }

protected:
    void MakePicture() override
    {
        const std::shared_ptr<const TBitmap> Frame = FrameStore.Frame(FSlot);
        if (Frame == nullptr)
            return;
        const std::shared_ptr<const TBitmap> Previous = FPreviousSlot >= 0 && ShowGreenScreen ? FrameStore.Frame(FPreviousSlot) : nullptr;
        if (Previous != nullptr && ShowGreenScreen)
            SetPicture(ImageOf(*MarkUnchangedPixels(*Previous, *Frame)));
        else
            SetPicture(ImageOf(*Frame));
        FEditor->PictureMade(this);
    }

private:
    TEditForm* FEditor;
    int FSlot;
    int FPreviousSlot;
};

// The strip scrolls sideways only: the mouse wheel moves it too.
class TFrameStripArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* Event) override
    {
        if (verticalScrollBar()->maximum() == 0)
            QCoreApplication::sendEvent(horizontalScrollBar(), Event);
        else
            QScrollArea::wheelEvent(Event);
    }
};

} // namespace

QString DelayText(std::int32_t Delay)
{
    return FloatToStr(Delay / 100.0);
}

TEditForm::TEditForm()
{
    SetCaption(QString::fromUtf8("编辑"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(533, 206);

    FScrollArea = new TFrameStripArea(this);
    FScrollArea->setWidgetResizable(false);
    FScrollArea->setFrameShape(QFrame::NoFrame);
    FStrip = new QWidget;  // owned by the scroll area
    FScrollArea->setWidget(FStrip);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(FScrollArea);

    FramesPopupMenu = new TPopupMenu(this, this);
    FramesPopupMenu->SetName(QStringLiteral("FramesPopupMenu"));
    auto Item = [this](const char* Name, const char* Caption, void (TEditForm::*Handler)(TObject*)) {
        TMenuItem* Made = FramesPopupMenu->Add(QString::fromLatin1(Name), QString::fromUtf8(Caption));
        if (Handler != nullptr)
            Made->OnClick = [this, Handler](TObject* Sender) { (this->*Handler)(Sender); };
        return Made;
    };
    DeleteThisFrame = Item("DeleteThisFrame", "删除该帧", &TEditForm::DeleteThisFrameClick);
    DeleteFromThisFrameToStart = Item("DeleteFromThisFrameToStart", "从该帧删除到开始", &TEditForm::DeleteFromThisFrameToStartClick);
    DeleteFromThisFrameToEnd = Item("DeleteFromThisFrameToEnd", "从该帧删除到结束", &TEditForm::DeleteFromThisFrameToEndClick);
    DeleteHalfTheFrameAlternately = Item("DeleteHalfTheFrameAlternately", "删除偶数帧", &TEditForm::DeleteHalfTheFrameAlternatelyClick);
    N1 = Item("N1", "-", nullptr);
    Add100MSToThisFrame = Item("Add100MSToThisFrame", "该帧添加 0.1 秒延迟", &TEditForm::Add100MSToThisFrameClick);
    Remove100MSFromThisFrame = Item("Remove100MSFromThisFrame", "从该帧中删除 0.1 秒延迟", &TEditForm::Remove100MSFromThisFrameClick);
    N2 = Item("N2", "-", nullptr);
    ShowGreenScreenOption = Item("ShowGreenScreenOption", "显示绿色屏幕", &TEditForm::ShowGreenScreenOptionClick);
    ShowGreenScreenOption->SetChecked(true);

    OnShow = [this](TObject* Sender) { FormShow(Sender); };
}

void TEditForm::PictureMade(TImage* Thumbnail)
{
    // The most recently painted thumbnails keep their pictures; older ones drop theirs.
    FMadePictures.push_back(Thumbnail);
    while (FMadePictures.size() > PicturesKept) {
        if (TImage* Oldest = FMadePictures.front().data())
            Oldest->DropPicture();
        FMadePictures.pop_front();
    }
}

void TEditForm::FormShow(TObject*)
{
    RebuildFrameStrip();
}

void TEditForm::RebuildFrameStrip()
{
    // Scanning the owned components from the last to the first, as they are freed.
    const std::vector<TComponent*> Owned = Components();
    for (auto Component = Owned.rbegin(); Component != Owned.rend(); ++Component) {
        if (auto* Image = dynamic_cast<TImage*>(*Component))
            Image->Free();
        else if (auto* Label = dynamic_cast<TLabel*>(*Component))
            Label->Free();
    }

    const TFrameStore& Store = FrameStore;
    int Position = 0, Right = 0, Bottom = 0, PreviousSlot = -1;
    for (int Slot = 0; Slot <= Store.FrameCount; ++Slot) {
        if (!Store.Holds(Slot))
            continue;
        const QString Number = QString::number(Slot);
        auto* Thumbnail = new TFrameThumbnail(this, FStrip, Slot, Position > 0 ? PreviousSlot : -1);
        Thumbnail->SetName(QStringLiteral("Frame") + Number);
        Thumbnail->PopupMenu = FramesPopupMenu;
        Thumbnail->SetPictureSize(Store.FrameWidth(Slot), Store.FrameHeight(Slot));
        Thumbnail->move(Store.FrameWidth(Slot) * Position, 60);

        auto* FrameLabel = new TLabel(this, FStrip);
        FrameLabel->SetName(QStringLiteral("FrameLabel") + Number);
        // Counted from 1 as the title counts frames, so that 删除偶数帧 takes those labelled even.
        FrameLabel->SetCaption(QString::fromUtf8("帧:") + QString::number(Position + 1));
        FrameLabel->move(Thumbnail->Left(), 30);

        auto* DelayLabel = new TLabel(this, FStrip);
        DelayLabel->SetName(QStringLiteral("DelayLabel") + Number);
        DelayLabel->SetCaption(QString::fromUtf8("延迟:") + DelayText(Store.FrameDelays[static_cast<std::size_t>(Slot)]));
        DelayLabel->move(Thumbnail->Left() + 50, 30);

        for (QWidget* Made : {static_cast<QWidget*>(Thumbnail), static_cast<QWidget*>(FrameLabel), static_cast<QWidget*>(DelayLabel)})
            Made->show();
        Right = std::max(Right, Thumbnail->Left() + Thumbnail->Width());
        Bottom = std::max(Bottom, 60 + Thumbnail->Height());
        PreviousSlot = Slot;
        ++Position;
    }
    FStrip->resize(Right, Bottom);
    SetHeight(Store.FrameCount == 0 ? 206 : MorvakForm->CaptureRect.Height() + 150);
}

int TEditForm::PopupSlot() const
{
    TComponent* Component = FramesPopupMenu->PopupComponent();
    if (Component == nullptr)
        return -1;
    QString Name = Component->Name();
    Name.replace(QStringLiteral("Frame"), QString(), Qt::CaseInsensitive);
    return Name.toInt();
}

void TEditForm::DeleteThisFrameClick(TObject*)
{
    const int Slot = PopupSlot();
    if (Slot < 0)
        return;
    FrameStore.Delete(Slot);
    RebuildFrameStrip();
}

void TEditForm::DeleteFromThisFrameToStartClick(TObject*)
{
    for (int Slot = PopupSlot(); Slot >= 1; --Slot)
        FrameStore.Delete(Slot);
    RebuildFrameStrip();
}

void TEditForm::DeleteFromThisFrameToEndClick(TObject*)
{
    for (int Slot = std::max(0, PopupSlot()); Slot <= FrameStore.FrameCount; ++Slot)
        FrameStore.Delete(Slot);
    RebuildFrameStrip();
}

void TEditForm::DeleteHalfTheFrameAlternatelyClick(TObject*)
{
    int Position = 0;
    for (int Slot = 0; Slot <= FrameStore.FrameCount; ++Slot) {
        if (!FrameStore.Holds(Slot))
            continue;
        if (Position % 2 == 1)
            FrameStore.Delete(Slot);
        ++Position;
    }
    RebuildFrameStrip();
}

void TEditForm::ChangeDelay(int Slot, int Change)
{
    if (Slot < 0)
        return;
    const std::int32_t Delay = FrameStore.FrameDelays[static_cast<std::size_t>(Slot)] + Change;
    FrameStore.SetDelay(Slot, Delay);
    if (auto* Label = dynamic_cast<TLabel*>(FindComponent(QStringLiteral("DelayLabel") + QString::number(Slot))))
        Label->SetCaption(QString::fromUtf8("延迟:") + DelayText(Delay));
}

void TEditForm::Add100MSToThisFrameClick(TObject*)
{
    ChangeDelay(PopupSlot(), 10);
}

void TEditForm::Remove100MSFromThisFrameClick(TObject*)
{
    const int Slot = PopupSlot();
    if (Slot >= 0 && FrameStore.FrameDelays[static_cast<std::size_t>(Slot)] >= 10)
        ChangeDelay(Slot, -10);
}

void TEditForm::ShowGreenScreenOptionClick(TObject*)
{
    ShowGreenScreen = !ShowGreenScreen;
    ShowGreenScreenOption->SetChecked(ShowGreenScreen);
    RebuildFrameStrip();
}
