#include "app/EditForm.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/FramePreview.h"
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

    int Slot() const { return FSlot; }

protected:
    void mousePressEvent(QMouseEvent* Event) override
    {
        if (Event->button() == Qt::LeftButton)
            FEditor->ClickFrame(FSlot, Event->modifiers());
        TImage::mousePressEvent(Event);
    }
    void paintEvent(QPaintEvent* Event) override
    {
        TImage::paintEvent(Event);
        const std::vector<int>& Chosen = FEditor->Selected();
        if (!std::binary_search(Chosen.begin(), Chosen.end(), FSlot))
            return;
        QPainter Painter(this);
        Painter.setPen(QPen(palette().highlight(), 3));
        Painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }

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

namespace {

constexpr int StripHeight = 190;
constexpr QSize UsualSize(800, 600);
// A pixel of a frame changes by more than its share of noise: so much of the frame may change and
// it is still still.
constexpr double StillShare = 0.001;
constexpr int PixelBlock = 12;
constexpr int LineWidth = 3;

// The hundredths of a second a frame plays for: as browsers do, a delay under 2 is 10.
int PlayedFor(std::int32_t Delay)
{
    return Delay < 2 ? 10 : Delay;
}

// A drawing as the editor lays it over frames: premultiplied ARGB.
std::vector<std::uint32_t> ArgbOf(const QImage& Drawing)
{
    const QImage Premultiplied = Drawing.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<std::uint32_t> Argb(static_cast<std::size_t>(Premultiplied.width()) * static_cast<std::size_t>(Premultiplied.height()));
    for (int Row = 0; Row < Premultiplied.height(); ++Row)
        std::copy_n(reinterpret_cast<const std::uint32_t*>(Premultiplied.constScanLine(Row)), Premultiplied.width(),
                    Argb.data() + static_cast<std::size_t>(Row) * static_cast<std::size_t>(Premultiplied.width()));
    return Argb;
}

} // namespace

TEditForm::TEditForm(TRecordingSession& Session) : FSession(Session), FEditor(Session.Store())
{
    // New frames or none: what the strip shows is gone.
    connect(&FSession, &TRecordingSession::FramesReplaced, this, [this] {
        if (isVisible() || FSession.Store().FrameCount == 0)
            RebuildFrameStrip();
    });
    SetCaption(tr("编辑"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    resize(Settings().value(QStringLiteral("EditorSize"), UsualSize).toSize().expandedTo(QSize(320, StripHeight + 160)));

    FZoom = std::clamp(Settings().value(QStringLiteral("EditorZoom"), 100).toInt(), ZoomSmallest, 100);
    FDrawingColor = Settings().value(QStringLiteral("DrawingColor"), QColor(Qt::red)).value<QColor>();
    FTextSize = std::clamp(Settings().value(QStringLiteral("TextSize"), 24).toInt(), 6, 200);
    FPreview = new TFramePreview(this);
    FStatus = new QLabel(this);
    FLegend = new QLabel(tr("缩略图中的绿色：与前一帧相同的像素，保存时保持前一帧的画面。"), this);
    FScrollArea = new TFrameStripArea(this);
    FScrollArea->setWidgetResizable(false);
    FScrollArea->setFrameShape(QFrame::NoFrame);
    FScrollArea->setFixedHeight(StripHeight);
    FScrollArea->setFocusPolicy(Qt::NoFocus);
    // The bar is always there, so that the height the thumbnails fit does not change with it.
    FScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FStrip = new QWidget;  // owned by the scroll area
    FScrollArea->setWidget(FStrip);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(2);
    Layout->addWidget(FPreview, 1);
    Layout->addWidget(FStatus);
    Layout->addWidget(FLegend);
    Layout->addWidget(FScrollArea);
    FStatus->setContentsMargins(6, 0, 6, 0);
    FLegend->setContentsMargins(6, 0, 6, 0);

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
    MakeMenuBar();

    AskNumber = [this](const QString& Question, double Value, double Least, double Most, int Decimals) -> std::optional<double> {
        bool Answered = false;
        const double Number = QInputDialog::getDouble(this, Caption(), Question, Value, Least, Most, Decimals, &Answered);
        return Answered ? std::optional<double>(Number) : std::nullopt;
    };
    AskText = [this](const QString& Question) -> std::optional<QString> {
        bool Answered = false;
        const QString Text = QInputDialog::getText(this, Caption(), Question, QLineEdit::Normal, QString(), &Answered);
        return Answered ? std::optional<QString>(Text) : std::nullopt;
    };
    FPlayer.setSingleShot(true);
    FPlayer.setTimerType(Qt::PreciseTimer);
    connect(&FPlayer, &QTimer::timeout, this, [this] { PlayNext(); });
    FPreview->OnMarked = [this] { UpdateState(); };

    OnShow = [this](TObject* Sender) { FormShow(Sender); };
}

void TEditForm::MakeMenuBar()
{
    FMenuBar = new QMenuBar(this);
    static_cast<QVBoxLayout*>(layout())->setMenuBar(FMenuBar);
    // An item of Menu; its handler is set after it.
    const auto Add = [this](QMenu* Menu, const char* Name, const QString& Caption, const QKeySequence& Keys = QKeySequence()) {
        auto* Made = new TMenuItem(this, Caption);
        Made->SetName(QString::fromLatin1(Name));
        Made->setShortcut(Keys);
        Made->setShortcutContext(Qt::WindowShortcut);
        Menu->addAction(Made);
        return Made;
    };
    QMenu* Edit = FMenuBar->addMenu(tr("编辑(&E)"));
    UndoItem = Add(Edit, "UndoItem", tr("撤销"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    UndoItem->OnClick = [this](TObject*) {
        StopPlaying();
        FEditor.Undo();
        AfterEdit();
    };
    RedoItem = Add(Edit, "RedoItem", tr("重做"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    RedoItem->OnClick = [this](TObject*) {
        StopPlaying();
        FEditor.Redo();
        AfterEdit();
    };
    Edit->addSeparator();
    SelectAllItem = Add(Edit, "SelectAllItem", tr("选择全部帧"), QKeySequence(Qt::CTRL | Qt::Key_A));
    SelectAllItem->OnClick = [this](TObject*) {
        FSelected = FEditor.Frames();
        UpdateState();
    };
    DeleteSelectedItem = Add(Edit, "DeleteSelectedItem", tr("删除所选帧"), QKeySequence(Qt::Key_Delete));
    DeleteSelectedItem->OnClick = [this](TObject*) {
        StopPlaying();
        FEditor.Delete(Chosen());
        AfterEdit();
    };
    TrimStillEndsItem = Add(Edit, "TrimStillEndsItem", tr("删去首尾静止的帧..."));
    TrimStillEndsItem->OnClick = [this](TObject*) {
        const int Answer = ShowMessageBox(QMessageBox::Question, tr("删去开头和结尾画面不动的帧。\n把它们的时间留给余下的首尾两帧吗？"),
                                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (Answer == QMessageBox::Cancel)
            return;
        StopPlaying();
        if (FEditor.TrimStillEnds(StillShare, Answer == QMessageBox::Yes) == 0)
            ShowMessage(tr("首尾没有静止的帧。"));
        AfterEdit();
    };

    QMenu* Play = FMenuBar->addMenu(tr("播放(&P)"));
    PlayItem = Add(Play, "PlayItem", tr("播放"), QKeySequence(Qt::Key_Space));
    PlayItem->OnClick = [this](TObject*) {
        if (Playing()) {
            StopPlaying();
        } else if (FCurrent != 0) {
            ShowNextAfterCurrent();
            UpdateState();
        }
    };
    PreviousFrameItem = Add(Play, "PreviousFrameItem", tr("上一帧"), QKeySequence(Qt::Key_Left));
    PreviousFrameItem->OnClick = [this](TObject*) { ClickFrame(Neighbour(-1, false)); };
    NextFrameItem = Add(Play, "NextFrameItem", tr("下一帧"), QKeySequence(Qt::Key_Right));
    NextFrameItem->OnClick = [this](TObject*) { ClickFrame(Neighbour(1, false)); };
    FirstFrameItem = Add(Play, "FirstFrameItem", tr("第一帧"), QKeySequence(Qt::Key_Home));
    FirstFrameItem->OnClick = [this](TObject*) {
        const std::vector<int> Frames = FEditor.Frames();
        if (!Frames.empty())
            ClickFrame(Frames.front());
    };
    LastFrameItem = Add(Play, "LastFrameItem", tr("最后一帧"), QKeySequence(Qt::Key_End));
    LastFrameItem->OnClick = [this](TObject*) {
        const std::vector<int> Frames = FEditor.Frames();
        if (!Frames.empty())
            ClickFrame(Frames.back());
    };

    QMenu* Time = FMenuBar->addMenu(tr("时间(&T)"));
    SetDelayItem = Add(Time, "SetDelayItem", tr("设置所选帧的延迟..."));
    SetDelayItem->OnClick = [this](TObject*) {
        if (FCurrent == 0)
            return;
        const double Now = FSession.Store().FrameDelays[static_cast<std::size_t>(FCurrent)] / 100.0;
        if (const std::optional<double> Seconds = AskNumber(tr("所选帧的延迟（秒）："), Now, 0, 655.35, 2)) {
            FEditor.SetDelay(Chosen(), static_cast<std::int32_t>(std::lround(*Seconds * 100)));
            AfterEdit();
        }
    };
    HalveDelaysItem = Add(Time, "HalveDelaysItem", tr("所选帧加快一倍（延迟 ×0.5）"));
    HalveDelaysItem->OnClick = [this](TObject*) {
        FEditor.ScaleDelays(Chosen(), 0.5);
        AfterEdit();
    };
    DoubleDelaysItem = Add(Time, "DoubleDelaysItem", tr("所选帧放慢一倍（延迟 ×2）"));
    DoubleDelaysItem->OnClick = [this](TObject*) {
        FEditor.ScaleDelays(Chosen(), 2);
        AfterEdit();
    };
    ScaleDelaysItem = Add(Time, "ScaleDelaysItem", tr("按百分比缩放所选帧的延迟..."));
    ScaleDelaysItem->OnClick = [this](TObject*) {
        if (const std::optional<double> Percent = AskNumber(tr("延迟缩放到（%）："), 100, 1, 1000, 0)) {
            FEditor.ScaleDelays(Chosen(), *Percent / 100);
            AfterEdit();
        }
    };

    QMenu* Picture = FMenuBar->addMenu(tr("画面(&I)"));
    CropItem = Add(Picture, "CropItem", tr("裁剪到框选的区域"));
    CropItem->OnClick = [this](TObject*) {
        if (const std::optional<TRect> Area = MarkedArea()) {
            RepaintFrames([&] { FEditor.Crop(*Area); });
        }
    };
    HalfSizeItem = Add(Picture, "HalfSizeItem", tr("缩小到 50%"));
    HalfSizeItem->OnClick = [this](TObject*) {
        const int Width = FEditor.WidestFrame();
        if (Width < 2)
            return;
        RepaintFrames([&] { FEditor.ScaleToWidth(Width / 2); });
    };
    ScaleToWidthItem = Add(Picture, "ScaleToWidthItem", tr("缩小到指定宽度..."));
    ScaleToWidthItem->OnClick = [this](TObject*) {
        const int Width = FEditor.WidestFrame();
        if (Width < 1)
            return;
        if (const std::optional<double> Wanted = AskNumber(tr("每帧的宽度（像素，高度按比例）："), Width, 1, Width, 0)) {
            RepaintFrames([&] { FEditor.ScaleToWidth(static_cast<int>(*Wanted)); });
        }
    };
    Picture->addSeparator();
    BlurItem = Add(Picture, "BlurItem", tr("模糊所选帧的框选区域"));
    BlurItem->OnClick = [this](TObject*) {
        if (const std::optional<TRect> Area = MarkedArea()) {
            RepaintFrames([&] { FEditor.Blur(Chosen(), *Area); });
        }
    };
    PixelateItem = Add(Picture, "PixelateItem", tr("像素化所选帧的框选区域"));
    PixelateItem->OnClick = [this](TObject*) {
        if (const std::optional<TRect> Area = MarkedArea()) {
            RepaintFrames([&] { FEditor.Pixelate(Chosen(), *Area, PixelBlock); });
        }
    };
    Picture->addSeparator();
    DrawRectangleItem = Add(Picture, "DrawRectangleItem", tr("在所选帧上画框选的矩形"));
    DrawRectangleItem->OnClick = [this](TObject*) {
        const std::optional<TRect> Area = MarkedArea();
        if (!Area)
            return;
        QImage Drawing(FPreview->FrameSize(), QImage::Format_ARGB32_Premultiplied);
        Drawing.fill(Qt::transparent);
        QPainter Painter(&Drawing);
        Painter.setPen(QPen(FDrawingColor, LineWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        const double Half = LineWidth / 2.0;
        Painter.drawRect(QRectF(Area->Left + Half, Area->Top + Half, std::max(0.0, Area->Width() - 2 * Half), std::max(0.0, Area->Height() - 2 * Half)));
        Painter.end();
        DrawOnChosen(Drawing);
    };
    DrawArrowItem = Add(Picture, "DrawArrowItem", tr("在所选帧上画箭头（从拖动的起点指向终点）"));
    DrawArrowItem->OnClick = [this](TObject*) {
        if (!MarkedArea())
            return;
        const QPointF From = FPreview->MarkStart(), To = FPreview->MarkEnd();
        const double Length = std::hypot(To.x() - From.x(), To.y() - From.y());
        if (Length < 1)
            return;
        QImage Drawing(FPreview->FrameSize(), QImage::Format_ARGB32_Premultiplied);
        Drawing.fill(Qt::transparent);
        QPainter Painter(&Drawing);
        Painter.setRenderHint(QPainter::Antialiasing);
        Painter.setPen(QPen(FDrawingColor, LineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF Along = (To - From) / Length, Across(-Along.y(), Along.x());
        const double Head = std::min(Length, 6.0 * LineWidth);
        Painter.drawLine(From, To - Along * Head * 0.5);
        QPainterPath Tip;
        Tip.moveTo(To);
        Tip.lineTo(To - Along * Head + Across * Head * 0.5);
        Tip.lineTo(To - Along * Head - Across * Head * 0.5);
        Tip.closeSubpath();
        Painter.fillPath(Tip, FDrawingColor);
        Painter.end();
        DrawOnChosen(Drawing);
    };
    AddTextItem = Add(Picture, "AddTextItem", tr("在所选帧的框选处写字..."));
    AddTextItem->OnClick = [this](TObject*) {
        const std::optional<TRect> Area = MarkedArea();
        if (!Area)
            return;
        const std::optional<QString> Text = AskText(tr("要写的文字："));
        if (!Text || Text->trimmed().isEmpty())
            return;
        QImage Drawing(FPreview->FrameSize(), QImage::Format_ARGB32_Premultiplied);
        Drawing.fill(Qt::transparent);
        QPainter Painter(&Drawing);
        Painter.setRenderHint(QPainter::TextAntialiasing);
        QFont Font = font();
        Font.setPixelSize(FTextSize);
        Painter.setFont(Font);
        Painter.setPen(FDrawingColor);
        Painter.drawText(QRect(Area->Left, Area->Top, std::max(Area->Width(), 1), std::max(Area->Height(), FTextSize * 2)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *Text);
        Painter.end();
        DrawOnChosen(Drawing);
    };
    DrawingColorItem = Add(Picture, "DrawingColorItem", tr("绘图颜色..."));
    DrawingColorItem->OnClick = [this](TObject*) {
        const QColor Chosen = QColorDialog::getColor(FDrawingColor, this, tr("绘图颜色"));
        if (Chosen.isValid())
            SetDrawingColor(Chosen);
    };
    TextSizeItem = Add(Picture, "TextSizeItem", tr("文字大小..."));
    TextSizeItem->OnClick = [this](TObject*) {
        if (const std::optional<double> Size = AskNumber(tr("文字的高度（像素）："), FTextSize, 6, 200, 0)) {
            FTextSize = static_cast<int>(*Size);
            Settings().setValue(QStringLiteral("TextSize"), FTextSize);
        }
    };

    QMenu* View = FMenuBar->addMenu(tr("查看(&V)"));
    View->addAction(ShowGreenScreenOption);
}

void TEditForm::SetDrawingColor(const QColor& Color)
{
    FDrawingColor = Color;
    Settings().setValue(QStringLiteral("DrawingColor"), Color);
}

std::vector<int> TEditForm::Chosen() const
{
    if (!FSelected.empty())
        return FSelected;
    if (FCurrent != 0)
        return {FCurrent};
    return {};
}

std::optional<TRect> TEditForm::MarkedArea()
{
    std::optional<TRect> Area = FPreview->Marked();
    if (!Area || Area->IsEmpty()) {
        ShowMessage(tr("请先在上方的画面上拖动鼠标，框选一个区域。"));
        return std::nullopt;
    }
    return Area;
}

void TEditForm::DrawOnChosen(const QImage& Drawing)
{
    RepaintFrames([&] { FEditor.Draw(Chosen(), ArgbOf(Drawing), Drawing.width(), Drawing.height(), 0, 0); });
}

void TEditForm::RepaintFrames(const std::function<void()>& Edit)
{
    StopPlaying();
    // A long recording takes a while: the progress shows after half a second, and 取消 gives
    // the frames changed so far back.
    QProgressDialog Progress(tr("正在修改帧..."), tr("取消"), 0, 1, this);
    Progress.setWindowModality(Qt::ApplicationModal);
    Progress.setMinimumDuration(500);
    Progress.setAutoClose(false);
    Progress.setAutoReset(false);
    FEditor.Progress = [&Progress](int Done, int Total) {
        Progress.setMaximum(std::max(1, Total));
        Progress.setValue(Done);
        return !Progress.wasCanceled();
    };
    try {
        Edit();
    } catch (const EEditCancelled&) {
        // Asked for: nothing changed, nothing to say.
    } catch (...) {
        FEditor.Progress = nullptr;
        AfterEdit();
        throw;
    }
    FEditor.Progress = nullptr;
    AfterEdit();
}

void TEditForm::ClickFrame(int Slot, Qt::KeyboardModifiers Modifiers)
{
    if (!FSession.Store().Holds(Slot))
        return;
    if ((Modifiers & Qt::ShiftModifier) != 0 && FSession.Store().Holds(FAnchor)) {
        FSelected.clear();
        for (const int Held : FEditor.Frames())
            if (Held >= std::min(FAnchor, Slot) && Held <= std::max(FAnchor, Slot))
                FSelected.push_back(Held);
    } else if ((Modifiers & Qt::ControlModifier) != 0) {
        const auto Found = std::lower_bound(FSelected.begin(), FSelected.end(), Slot);
        if (Found != FSelected.end() && *Found == Slot)
            FSelected.erase(Found);
        else
            FSelected.insert(Found, Slot);
        FAnchor = Slot;
    } else {
        FSelected = {Slot};
        FAnchor = Slot;
    }
    ShowCurrent(Slot);
}

int TEditForm::Neighbour(int Step, bool Loop) const
{
    const std::vector<int> Frames = FEditor.Frames();
    if (Frames.empty())
        return 0;
    const auto At = std::find(Frames.begin(), Frames.end(), FCurrent);
    if (At == Frames.end())
        return Frames.front();
    const std::ptrdiff_t Index = (At - Frames.begin()) + Step;
    const auto Count = static_cast<std::ptrdiff_t>(Frames.size());
    if (Index < 0)
        return Loop ? Frames.back() : Frames.front();
    if (Index >= Count)
        return Loop ? Frames.front() : Frames.back();
    return Frames[static_cast<std::size_t>(Index)];
}

void TEditForm::ShowCurrent(int Slot)
{
    FCurrent = FSession.Store().Holds(Slot) ? Slot : 0;
    const std::shared_ptr<const TBitmap> Frame = FCurrent != 0 ? FSession.Store().Frame(FCurrent) : nullptr;
    FPreview->SetFrame(Frame.get());
    for (const TColumn& Column : FColumns) {
        Column.Thumbnail->update();
        if (Column.Thumbnail->Slot() == FCurrent)
            FScrollArea->ensureWidgetVisible(Column.Thumbnail, 0, 0);
    }
    UpdateState();
}

void TEditForm::PlayNext()
{
    ShowCurrent(Neighbour(1, true));
    if (FCurrent != 0)
        ShowNextAfterCurrent();
}

void TEditForm::ShowNextAfterCurrent()
{
    FPlayer.start(10 * PlayedFor(FSession.Store().FrameDelays[static_cast<std::size_t>(FCurrent)]));
}

void TEditForm::StopPlaying()
{
    FPlayer.stop();
    UpdateState();
}

void TEditForm::UpdateState()
{
    const TFrameStore& Store = FSession.Store();
    const std::vector<int> Frames = FEditor.Frames();
    std::int64_t Total = 0;
    for (const int Slot : Frames)
        Total += Store.FrameDelays[static_cast<std::size_t>(Slot)];
    SetCaption(Frames.empty() ? tr("编辑") : tr("编辑 - %1 帧，共 %2 秒").arg(Frames.size()).arg(DelayText(static_cast<std::int32_t>(std::min<std::int64_t>(Total, INT32_MAX)))));
    const auto Position = std::find(Frames.begin(), Frames.end(), FCurrent);
    FStatus->setText(FCurrent == 0 ? QString()
                                   : tr("帧 %1 / %2，延迟 %3 秒，已选 %4 帧")
                                         .arg((Position - Frames.begin()) + 1)
                                         .arg(Frames.size())
                                         .arg(DelayText(Store.FrameDelays[static_cast<std::size_t>(FCurrent)]))
                                         .arg(FSelected.size()));
    FLegend->setVisible(ShowGreenScreen && !Frames.empty());
    UndoItem->setEnabled(FEditor.CanUndo());
    RedoItem->setEnabled(FEditor.CanRedo());
    PlayItem->setText(Playing() ? tr("暂停") : tr("播放"));
    const bool Any = !Frames.empty();
    for (TMenuItem* Needs : {SelectAllItem, DeleteSelectedItem, TrimStillEndsItem, PlayItem, PreviousFrameItem, NextFrameItem, FirstFrameItem,
                             LastFrameItem, SetDelayItem, HalveDelaysItem, DoubleDelaysItem, ScaleDelaysItem, CropItem, HalfSizeItem,
                             ScaleToWidthItem, BlurItem, PixelateItem, DrawRectangleItem, DrawArrowItem, AddTextItem})
        Needs->setEnabled(Any);
}

void TEditForm::AfterEdit()
{
    const std::vector<int> Frames = FEditor.Frames();
    std::erase_if(FSelected, [this](int Slot) { return !FSession.Store().Holds(Slot); });
    int Current = FCurrent;
    if (!FSession.Store().Holds(Current)) {
        // The next frame still there, else the one before.
        const auto After = std::upper_bound(Frames.begin(), Frames.end(), Current);
        Current = After != Frames.end() ? *After : Frames.empty() ? 0 : Frames.back();
    }
    RebuildFrameStrip();
    ShowCurrent(Current);
}

void TEditForm::closeEvent(QCloseEvent* Event)
{
    StopPlaying();
    TForm::closeEvent(Event);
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
    LayOutStrip();
    for (const TColumn& Column : FColumns)
        for (QWidget* Made : {static_cast<QWidget*>(Column.Thumbnail), static_cast<QWidget*>(Column.FrameLabel), static_cast<QWidget*>(Column.DelayLabel)})
            Made->show();
    // The frame shown stays while it is there; otherwise the first.
    std::erase_if(FSelected, [&Store](int Slot) { return !Store.Holds(Slot); });
    if (!Store.Holds(FCurrent)) {
        StopPlaying();
        FCurrent = FColumns.empty() ? 0 : FColumns.front().Thumbnail->Slot();
        FSelected.clear();
        if (FCurrent != 0)
            FSelected.push_back(FCurrent);
        FAnchor = FCurrent;
    }
    ShowCurrent(FCurrent);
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
    // Never larger than the screen it opens on.
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        resize(size().boundedTo(Screen->availableGeometry().size()));
    SetPosition(poBesideMainForm);
    if (isVisible())
        RebuildFrameStrip();
    Show();
}

void TEditForm::resizeEvent(QResizeEvent* Event)
{
    TForm::resizeEvent(Event);
    LayOutStrip();
    if (isVisible())
        Settings().setValue(QStringLiteral("EditorSize"), size());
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
    FEditor.Delete({Slot});
    AfterEdit();
}

void TEditForm::DeleteFromThisFrameToStartClick(TObject*)
{
    const int Last = PopupSlot();
    std::vector<int> Going = FEditor.Frames();
    std::erase_if(Going, [Last](int Slot) { return Slot > Last; });
    FEditor.Delete(Going);
    AfterEdit();
}

void TEditForm::DeleteFromThisFrameToEndClick(TObject*)
{
    const int First = std::max(0, PopupSlot());
    std::vector<int> Going = FEditor.Frames();
    std::erase_if(Going, [First](int Slot) { return Slot < First; });
    FEditor.Delete(Going);
    AfterEdit();
}

void TEditForm::DeleteHalfTheFrameAlternatelyClick(TObject*)
{
    std::vector<int> Going;
    const std::vector<int> Frames = FEditor.Frames();
    for (std::size_t Position = 1; Position < Frames.size(); Position += 2)
        Going.push_back(Frames[Position]);
    FEditor.Delete(Going);
    AfterEdit();
}

void TEditForm::ChangeDelay(int Slot, int Change)
{
    if (Slot < 0)
        return;
    const std::int32_t Delay = FSession.Store().FrameDelays[static_cast<std::size_t>(Slot)] + Change;
    FEditor.SetDelay({Slot}, Delay);
    if (auto* Label = dynamic_cast<TLabel*>(FindComponent(QStringLiteral("DelayLabel") + QString::number(Slot))))
        Label->SetCaption(tr("延迟:%1").arg(DelayText(Delay)));
    UpdateState();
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
    UpdateState();
}
