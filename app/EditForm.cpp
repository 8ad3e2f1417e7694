#include "app/EditForm.h"

#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>
#include <QCoreApplication>

#include <algorithm>

#include "app/Settings.h"
#include "app/SizeText.h"
#include "core/BitmapCompare.h"

TEditForm* EditForm = nullptr;
bool ShowGreenScreen = true;

// A frame of the strip. Its picture (the frame, or its copy with the unchanged pixels marked,
// scaled to the thumbnail's size) is made when it is first painted, and only a few stay made, so
// that a long recording is not held twice.
class TFrameThumbnail : public TImage {
public:
    TFrameThumbnail(TEditForm* Owner, QWidget* Parent, int Slot, int PreviousSlot, QSize FrameSize)
        : TImage(Owner, Parent), FEditor(Owner), FSlot(Slot), FPreviousSlot(PreviousSlot), FFrameSize(FrameSize)
    {
    }

    // The thumbnail Height pixels high at most (never more than the frame), its width in proportion.
    void Fit(int Height)
    {
        const int Shown = std::clamp(Height, 1, std::max(1, FFrameSize.height()));
        const QSize Size(std::max(1, static_cast<int>(static_cast<std::int64_t>(FFrameSize.width()) * Shown / std::max(1, FFrameSize.height()))), Shown);
        if (Size == size())
            return;
        DropPicture();  // made again at the new size when next painted
        SetPictureSize(Size.width(), Size.height());
    }

protected:
    void MakePicture() override
    {
        const std::shared_ptr<const TBitmap> Frame = FEditor->Store().Frame(FSlot);
        if (Frame == nullptr)
            return;
        const std::shared_ptr<const TBitmap> Previous = FPreviousSlot >= 0 && ShowGreenScreen ? FEditor->Store().Frame(FPreviousSlot) : nullptr;
        QImage Picture = Previous != nullptr ? ImageOf(*MarkUnchangedPixels(*Previous, *Frame)) : ImageOf(*Frame);
        if (Picture.size() != size())
            Picture = Picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        SetPicture(Picture);
        FEditor->PictureMade(this);
    }

private:
    TEditForm* FEditor;
    int FSlot;
    int FPreviousSlot;
    QSize FFrameSize;
};

namespace {

// The strip scrolls sideways only: a wheel notch moves it by one frame, and with Ctrl held it
// zooms the thumbnails.
class TFrameStripArea : public QScrollArea {
public:
    TFrameStripArea(TEditForm* Editor) : QScrollArea(Editor), FEditor(Editor) {}

protected:
    void wheelEvent(QWheelEvent* Event) override
    {
        const QPoint Angle = Event->angleDelta();
        const int Delta = Angle.y() != 0 ? Angle.y() : Angle.x();
        FTurned += Delta;
        const int Notches = FTurned / 120;  // a touchpad sends parts of a notch
        FTurned -= Notches * 120;
        if ((Event->modifiers() & Qt::ControlModifier) != 0)
            FEditor->ZoomBy(Notches);
        else
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() - Notches * FEditor->FramePitch());
        Event->accept();
    }

private:
    TEditForm* FEditor;
    int FTurned = 0;
};

} // namespace

TEditForm::TEditForm(TRecordingSession& Session) : FSession(Session)
{
    // New frames or none: what the strip shows is gone.
    connect(&FSession, &TRecordingSession::FramesReplaced, this, [this] {
        if (isVisible() || FSession.Store().FrameCount == 0)
            RebuildFrameStrip();
    });
    SetCaption(tr("编辑"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(533, 206);

    FZoom = std::clamp(Settings().value(QStringLiteral("EditorZoom"), 100).toInt(), ZoomSmallest, 100);
    FScrollArea = new TFrameStripArea(this);
    FScrollArea->setWidgetResizable(false);
    FScrollArea->setFrameShape(QFrame::NoFrame);
    // The bar is always there, so that the height the thumbnails fit does not change with it.
    FScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FStrip = new QWidget;  // owned by the scroll area
    FScrollArea->setWidget(FStrip);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(FScrollArea);

    FramesPopupMenu = new TPopupMenu(this, this);
    FramesPopupMenu->SetName(QStringLiteral("FramesPopupMenu"));
    auto Item = [this](const char* Name, const QString& Caption, void (TEditForm::*Handler)(TObject*)) {
        TMenuItem* Made = FramesPopupMenu->Add(QString::fromLatin1(Name), Caption);
        if (Handler != nullptr)
            Made->OnClick = [this, Handler](TObject* Sender) { (this->*Handler)(Sender); };
        return Made;
    };
    DeleteThisFrame = Item("DeleteThisFrame", tr("删除该帧"), &TEditForm::DeleteThisFrameClick);
    DeleteFromThisFrameToStart = Item("DeleteFromThisFrameToStart", tr("从该帧删除到开始"), &TEditForm::DeleteFromThisFrameToStartClick);
    DeleteFromThisFrameToEnd = Item("DeleteFromThisFrameToEnd", tr("从该帧删除到结束"), &TEditForm::DeleteFromThisFrameToEndClick);
    DeleteHalfTheFrameAlternately = Item("DeleteHalfTheFrameAlternately", tr("删除偶数帧"), &TEditForm::DeleteHalfTheFrameAlternatelyClick);
    N1 = Item("N1", QStringLiteral("-"), nullptr);
    Add100MSToThisFrame = Item("Add100MSToThisFrame", tr("该帧添加 0.1 秒延迟"), &TEditForm::Add100MSToThisFrameClick);
    Remove100MSFromThisFrame = Item("Remove100MSFromThisFrame", tr("从该帧中删除 0.1 秒延迟"), &TEditForm::Remove100MSFromThisFrameClick);
    N2 = Item("N2", QStringLiteral("-"), nullptr);
    ShowGreenScreenOption = Item("ShowGreenScreenOption", tr("显示绿色屏幕"), &TEditForm::ShowGreenScreenOptionClick);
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

    FColumns.clear();
    const TFrameStore& Store = FSession.Store();
    int Position = 0, PreviousSlot = -1;
    for (int Slot = 0; Slot <= Store.FrameCount; ++Slot) {
        if (!Store.Holds(Slot))
            continue;
        const QString Number = QString::number(Slot);
        auto* Thumbnail = new TFrameThumbnail(this, FStrip, Slot, Position > 0 ? PreviousSlot : -1,
                                              QSize(Store.FrameWidth(Slot), Store.FrameHeight(Slot)));
        Thumbnail->SetName(QStringLiteral("Frame") + Number);
        Thumbnail->PopupMenu = FramesPopupMenu;

        auto* FrameLabel = new TLabel(this, FStrip);
        FrameLabel->SetName(QStringLiteral("FrameLabel") + Number);
        // Counted from 1 as the title counts frames, so that 删除偶数帧 takes those labelled even.
        FrameLabel->SetCaption(tr("帧:%1").arg(Position + 1));

        auto* DelayLabel = new TLabel(this, FStrip);
        DelayLabel->SetName(QStringLiteral("DelayLabel") + Number);
        DelayLabel->SetCaption(tr("延迟:%1").arg(DelayText(Store.FrameDelays[static_cast<std::size_t>(Slot)])));

        FColumns.push_back({Thumbnail, FrameLabel, DelayLabel});
        PreviousSlot = Slot;
        ++Position;
    }
    // Tall enough for the frames at full size, up to a point; the height stays while frames are
    // deleted, until the recording starts over.
    if (Store.FrameCount == 0)
        FFrameHeight = 0;
    else if (!FColumns.empty())
        FFrameHeight = Store.FrameHeight(PreviousSlot);
    SetHeight(FFrameHeight == 0 ? 206 : std::min(FFrameHeight + 150, 420));
    LayOutStrip();
    for (const TColumn& Column : FColumns)
        for (QWidget* Made : {static_cast<QWidget*>(Column.Thumbnail), static_cast<QWidget*>(Column.FrameLabel), static_cast<QWidget*>(Column.DelayLabel)})
            Made->show();
}

void TEditForm::LayOutStrip()
{
    if (FScrollArea == nullptr)
        return;
    const int Fitting = std::max(1, (FScrollArea->viewport()->height() - ThumbnailTop - 2) * FZoom / 100);
    int Right = 0, Bottom = 0;
    for (const TColumn& Column : FColumns) {
        Column.Thumbnail->Fit(Fitting);
        Column.Thumbnail->move(Right, ThumbnailTop);
        Column.FrameLabel->move(Right, FrameLabelTop);
        Column.DelayLabel->move(Right, DelayLabelTop);
        Bottom = std::max(Bottom, ThumbnailTop + Column.Thumbnail->Height());
        Right += std::max({Column.Thumbnail->Width(), Column.FrameLabel->Width(), Column.DelayLabel->Width()}) + ColumnGap;
    }
    FStrip->resize(Right, Bottom);
}

int TEditForm::FramePitch() const
{
    return FColumns.empty() ? 1 : std::max(1, FStrip->width() / static_cast<int>(FColumns.size()));
}

void TEditForm::ZoomBy(int Steps)
{
    const int Zoomed = std::clamp(FZoom + 10 * Steps, ZoomSmallest, 100);
    if (Zoomed == FZoom)
        return;
    // The frame at the strip's left edge stays there.
    const double Along = FStrip->width() > 0 ? static_cast<double>(FScrollArea->horizontalScrollBar()->value()) / FStrip->width() : 0;
    FZoom = Zoomed;
    Settings().setValue(QStringLiteral("EditorZoom"), FZoom);
    LayOutStrip();
    FScrollArea->horizontalScrollBar()->setValue(static_cast<int>(Along * FStrip->width()));
}

void TEditForm::ShowFrames()
{
    SetPosition(poBesideMainForm);
    if (isVisible())
        RebuildFrameStrip();
    Show();
}

void TEditForm::resizeEvent(QResizeEvent* Event)
{
    TForm::resizeEvent(Event);
    LayOutStrip();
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
    FSession.Store().Delete(Slot);
    RebuildFrameStrip();
}

void TEditForm::DeleteFromThisFrameToStartClick(TObject*)
{
    for (int Slot = PopupSlot(); Slot >= 1; --Slot)
        FSession.Store().Delete(Slot);
    RebuildFrameStrip();
}

void TEditForm::DeleteFromThisFrameToEndClick(TObject*)
{
    for (int Slot = std::max(0, PopupSlot()); Slot <= FSession.Store().FrameCount; ++Slot)
        FSession.Store().Delete(Slot);
    RebuildFrameStrip();
}

void TEditForm::DeleteHalfTheFrameAlternatelyClick(TObject*)
{
    int Position = 0;
    for (int Slot = 0; Slot <= FSession.Store().FrameCount; ++Slot) {
        if (!FSession.Store().Holds(Slot))
            continue;
        if (Position % 2 == 1)
            FSession.Store().Delete(Slot);
        ++Position;
    }
    RebuildFrameStrip();
}

void TEditForm::ChangeDelay(int Slot, int Change)
{
    if (Slot < 0)
        return;
    const std::int32_t Delay = FSession.Store().FrameDelays[static_cast<std::size_t>(Slot)] + Change;
    FSession.Store().SetDelay(Slot, Delay);
    if (auto* Label = dynamic_cast<TLabel*>(FindComponent(QStringLiteral("DelayLabel") + QString::number(Slot))))
        Label->SetCaption(tr("延迟:%1").arg(DelayText(Delay)));
}

void TEditForm::Add100MSToThisFrameClick(TObject*)
{
    ChangeDelay(PopupSlot(), 10);
}

void TEditForm::Remove100MSFromThisFrameClick(TObject*)
{
    const int Slot = PopupSlot();
    if (Slot >= 0 && FSession.Store().FrameDelays[static_cast<std::size_t>(Slot)] >= 10)
        ChangeDelay(Slot, -10);
}

void TEditForm::ShowGreenScreenOptionClick(TObject*)
{
    ShowGreenScreen = !ShowGreenScreen;
    ShowGreenScreenOption->SetChecked(ShowGreenScreen);
    RebuildFrameStrip();
}
