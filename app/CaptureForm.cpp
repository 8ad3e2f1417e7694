#include "app/CaptureForm.h"

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QLabel>
#include <QSettings>
#include <QSizeGrip>
#include <QStandardPaths>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <qguiapplication_platform.h>

#include "app/AboutForm.h"
#include "app/ProgressForm.h"
#include "app/SavedForm.h"
#include "platform/forms/LibraryMessages.h"
#include "app/SizeText.h"
#include "core/SaveTarget.h"
#include "export/gif/ColorModes.h"
#include "platform/capture/ScreenSourceLoader.h"
#include "platform/desktop/FrameShapeWatch.h"
#include "platform/desktop/WindowPicker.h"
#include "platform/desktop/X11Window.h"
#include "platform/input/X11InputWatch.h"
#include "platform/forms/OwnDecorations.h"
#include "core/Exceptions.h"

TMorvakForm* MorvakForm = nullptr;

namespace {

constexpr int PanelWidth = 70;
// The see-through area keeps at least one pixel inside its outline, and the panel all of its
// buttons (and, drawn by the window itself, the title strip and the grip).
constexpr int MinimumHeight = 180;
// The desktop portal's token for the screen the user picked, so that it asks once.
const QString RestoreTokenKey = QStringLiteral("ScreenCast/RestoreToken");
// The save dialog's file types, in the format table's order.
const char* const SaveFileTypes[] = {QT_TRANSLATE_NOOP("TMorvakForm", "GIF 图像 (*.gif)"), QT_TRANSLATE_NOOP("TMorvakForm", "WebP 动画 (*.webp)"),
                                     QT_TRANSLATE_NOOP("TMorvakForm", "PNG 动画 (*.png *.apng)"), QT_TRANSLATE_NOOP("TMorvakForm", "MP4 视频 (*.mp4)"),
                                     QT_TRANSLATE_NOOP("TMorvakForm", "WebM 视频 (*.webm)")};


// Runs Work on the frame store; a recording that cannot be kept on disk is said in the user's words.
template <typename TWork>
auto Worded(TWork Work)
{
    try {
        return Work();
    } catch (const ERecordingStopped& Stopped) {
        throw Exception(TMorvakForm::tr(CannotKeepRecording)
                            .arg(QString::fromStdString(Stopped.Folder.string()), WordedForTheUser(QString::fromStdString(Stopped.Reason)))
                            .toStdString());
    }
}

Display* X11Display()
{
    auto* Native = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return Native != nullptr ? Native->display() : nullptr;
}

} // namespace

TMorvakForm::TMorvakForm(TRecordingSession& Session) : FSession(Session)
{
    CreateLayout();
    FSession.AreaToGrab = [this] { return SeeThroughRect(); };
    // A grab the timer made that failed: said in the user's words, where handlers' errors are.
    FSession.OnFailure = [this](std::exception_ptr Failure) {
        Dispatch([Failure](TObject*) { Worded([Failure] { std::rethrow_exception(Failure); }); }, this);
    };
    connect(&FSession, &TRecordingSession::StateChanged, this, [this] { ShowState(); });
    connect(&FSession, &TRecordingSession::FrameGrabbed, this, [this] { ShowFrameCaption(); });
    connect(&FSession, &TRecordingSession::FramesReplaced, this, [this] {
        if (FSession.Store().FrameCount == 0)
            SetCaption(QStringLiteral("Morvak"));
        else
            ShowFrameCaption();
    });
    // The recorder's own shortcuts are no keys the user shows.
    FSession.SetHiddenCaps({"Ctrl+Alt+R", "Ctrl+Alt+F", "Ctrl+Alt+P"});
    if (Display* Connection = X11Display()) {
        const TScreenSourceKind Kind = ChosenScreenSourceKind();
        FSession.SetScreenSource(LoadScreenSource(Kind, {Connection, [] { return Settings().value(RestoreTokenKey).toString().toStdString(); },
                                                         [](const std::string& Token) { Settings().setValue(RestoreTokenKey, QString::fromStdString(Token)); }}));
        RecordPointer->setEnabled(FSession.ScreenSource() != nullptr && FSession.ScreenSource()->Capabilities().Pointer);
        // Clicks and keys are seen where the pixels come from X11 itself: through the portal the
        // desktop keeps its input to itself.
        if (Kind == TScreenSourceKind::X11)
            FSession.SetInputWatch(TX11InputWatch::Open(Connection));
        // With a compositing manager the lime area is drawn transparent and only the input
        // shape is cut; without one the window's own shape makes the hole.
        FComposited = CompositingManagerRunning(Connection);
        setAttribute(Qt::WA_TranslucentBackground, FComposited);
        GreenScreen->SetSeeThrough(FComposited);
    }
    RestoreWindowState();
    OfferOverlayOptions();
    RegisterGlobalShortcuts();
}

TMorvakForm::~TMorvakForm() = default;

void TMorvakForm::CreateLayout()
{
    SetCaption(QStringLiteral("Morvak"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    SetClientSize(366, 237);
    setMinimumSize(PanelWidth + 3, MinimumHeight);
    SetPosition(poScreenCenter);

    GreenScreen = new TShape(this, this);
    GreenScreen->SetName(QStringLiteral("GreenScreen"));
    GreenScreen->SetBounds(0, 0, 296, 237);
    GreenScreen->SetBrushColor(clLime);

    ButtonsPanel = new TPanel(this, this);
    ButtonsPanel->SetName(QStringLiteral("ButtonsPanel"));
    ButtonsPanel->SetBounds(296, 0, PanelWidth, 237);

    auto MakeButton = [this](const char* Name, const QString& Caption, int Top) {
        auto* Button = new TButton(this, ButtonsPanel);
        Button->SetName(QString::fromLatin1(Name));
        Button->SetBounds(5, Top, 60, 41);
        Button->SetCaption(Caption);
        return Button;
    };
    OwnDecorations = new TOwnDecorations(*this, *ButtonsPanel);
    RecButton = MakeButton("RecButton", tr("录制"), 8);
    RecFrameButton = MakeButton("RecFrameButton", tr("帧"), 49);
    EditButton = MakeButton("EditButton", tr("编辑"), 91);
    SaveButton = MakeButton("SaveButton", tr("保存"), 133);
    RecButton->OnClick = [this](TObject* Sender) { RecButtonClick(Sender); };
    RecFrameButton->OnClick = [this](TObject* Sender) { RecFrameButtonClick(Sender); };
    EditButton->OnClick = [this](TObject* Sender) { EditButtonClick(Sender); };
    SaveButton->OnClick = [this](TObject* Sender) { SaveButtonClick(Sender); };

    SaveOptionsPopupMenu = new TPopupMenu(this, this);
    SaveOptionsPopupMenu->SetName(QStringLiteral("SaveOptionsPopupMenu"));
    // The color modes come first, in the table's order.
    for (const TColorMode& Mode : ColorModes()) {
        TMenuItem* Item = SaveOptionsPopupMenu->Add(QString::fromLatin1(Mode.MenuName), QCoreApplication::translate("TColorMode", Mode.Caption));
        Item->OnClick = [this](TObject* Sender) { SaveOptionsPopupMenuClick(Sender); };
    }
    Quantize = ColorModeItem(*ColorModeOf(rmQuantize));
    N256colors = ColorModeItem(*ColorModeOf(rmWindows256));
    N20colors = ColorModeItem(*ColorModeOf(rmWindows20));
    GrayScale = ColorModeItem(*ColorModeOf(rmGrayScale));
    Monochrome = ColorModeItem(*ColorModeOf(rmMonochrome));
    NSizes = SaveOptionsPopupMenu->Add(QStringLiteral("NSizes"), QStringLiteral("-"));
    SizeUnlimited = SaveOptionsPopupMenu->Add(QStringLiteral("SizeUnlimited"), tr("不限大小"));
    Size2MB = SaveOptionsPopupMenu->Add(QStringLiteral("Size2MB"), tr("不超过 %1 MB").arg(2));
    Size5MB = SaveOptionsPopupMenu->Add(QStringLiteral("Size5MB"), tr("不超过 %1 MB").arg(5));
    Size10MB = SaveOptionsPopupMenu->Add(QStringLiteral("Size10MB"), tr("不超过 %1 MB").arg(10));
    SizeCustom = SaveOptionsPopupMenu->Add(QStringLiteral("SizeCustom"), tr("其他大小上限..."));
    for (TMenuItem* Item : {SizeUnlimited, Size2MB, Size5MB, Size10MB, SizeCustom})
        Item->OnClick = [this](TObject* Sender) { SizeLimitClick(Sender); };
    SizeUnlimited->SetChecked(true);
    SizeEstimate = SaveOptionsPopupMenu->Add(QStringLiteral("SizeEstimate"), QString());
    SizeEstimate->setEnabled(false);
    QObject::connect(SaveOptionsPopupMenu, &QMenu::aboutToShow, this, [this] { ShowSizeEstimate(); });
    N1 = SaveOptionsPopupMenu->Add(QStringLiteral("N1"), QStringLiteral("-"));
    NewGif = SaveOptionsPopupMenu->Add(QStringLiteral("NewGif"), tr("新建"));
    NewGif->OnClick = [this](TObject* Sender) { NewGifClick(Sender); };
    // Closing the window ends the program: frames never saved are asked about first.
    OnCloseQuery = [this](TObject*, bool& CanClose) { CanClose = UnsavedFramesMayGo(); };
    N2 = SaveOptionsPopupMenu->Add(QStringLiteral("N2"), QStringLiteral("-"));
    About = SaveOptionsPopupMenu->Add(QStringLiteral("About"), tr("关于"));
    About->OnClick = [this](TObject* Sender) { AboutClick(Sender); };
    N3 = SaveOptionsPopupMenu->Add(QStringLiteral("N3"), QStringLiteral("-"));
    RecordPointer = SaveOptionsPopupMenu->Add(QStringLiteral("RecordPointer"), tr("录制鼠标指针"));
    RecordPointer->OnClick = [this](TObject* Sender) { RecordPointerClick(Sender); };
    N4 = SaveOptionsPopupMenu->Add(QStringLiteral("N4"), QStringLiteral("-"));
    CountdownOff = SaveOptionsPopupMenu->Add(QStringLiteral("CountdownOff"), tr("不倒计时"));
    Countdown3 = SaveOptionsPopupMenu->Add(QStringLiteral("Countdown3"), tr("倒计时 3 秒"));
    Countdown5 = SaveOptionsPopupMenu->Add(QStringLiteral("Countdown5"), tr("倒计时 5 秒"));
    for (TMenuItem* Item : {CountdownOff, Countdown3, Countdown5})
        Item->OnClick = [this](TObject* Sender) { CountdownClick(Sender); };
    CountdownOff->SetChecked(true);
    N5 = SaveOptionsPopupMenu->Add(QStringLiteral("N5"), QStringLiteral("-"));
    ShowClicks = SaveOptionsPopupMenu->Add(QStringLiteral("ShowClicks"), tr("显示鼠标点击"));
    ShowKeys = SaveOptionsPopupMenu->Add(QStringLiteral("ShowKeys"), tr("显示按键"));
    ShowAllKeys = SaveOptionsPopupMenu->Add(QStringLiteral("ShowAllKeys"), tr("显示所有按键"));
    for (TMenuItem* Item : {ShowClicks, ShowKeys, ShowAllKeys})
        Item->OnClick = [this](TObject* Sender) { OverlayOptionClick(Sender); };
    NRates = SaveOptionsPopupMenu->Add(QStringLiteral("NRates"), QStringLiteral("-"));
    for (const int Rate : GrabRates) {
        TMenuItem* Item = SaveOptionsPopupMenu->Add(QStringLiteral("GrabRate%1").arg(Rate), tr("每秒 %1 帧").arg(Rate));
        Item->OnClick = [this](TObject* Sender) { GrabRateClick(Sender); };
        Item->SetChecked(Rate == DefaultGrabRate);
        GrabRateItems.push_back(Item);
    }
    N6 = SaveOptionsPopupMenu->Add(QStringLiteral("N6"), QStringLiteral("-"));
    PickWindow = SaveOptionsPopupMenu->Add(QStringLiteral("PickWindow"), tr("选择窗口"));
    PickWindow->OnClick = [this](TObject* Sender) { PickWindowClick(Sender); };
    SaveOptionsPopupMenu->setToolTipsVisible(true);
    ColorModeItem(ColorModes().front())->SetChecked(true);
    SaveButton->SetDropDownMenu(SaveOptionsPopupMenu);

    FSettleTimer = new QTimer(this);
    FSettleTimer->setSingleShot(true);
    FSettleTimer->setInterval(300);
    connect(FSettleTimer, &QTimer::timeout, this, [this] {
        UpdateSeeThroughShape();
        UpdateDecorations();
    });
    FSaveStateTimer = new TTimer(this);
    FSaveStateTimer->SetEnabled(false);
    FSaveStateTimer->SetInterval(500);
    FSaveStateTimer->OnTimer = [this](TObject*) {
        FSaveStateTimer->SetEnabled(false);
        SaveWindowState();
    };

    SaveDialog = std::make_unique<TSaveDialog>(this);
    SaveDialog->SetName(QStringLiteral("SaveDialog"));
    QStringList Types;
    for (std::size_t Index = 0; Index < OutputFormats().size(); ++Index) {
        QString Patterns;
        for (const char* Extension : OutputFormats()[Index].Extensions)
            Patterns += (Patterns.isEmpty() ? QStringLiteral("*") : QStringLiteral(" *")) + QString::fromLatin1(Extension);
        Types << tr(SaveFileTypes[Index]) << Patterns;
    }
    SaveDialog->Filter = Types.join(QLatin1Char('|'));
}

void TMorvakForm::resizeEvent(QResizeEvent* Event)
{
    TForm::resizeEvent(Event);
    const int Width = Event->size().width(), Height = Event->size().height();
    GreenScreen->SetBounds(0, 0, std::max(0, Width - PanelWidth), Height);
    ButtonsPanel->SetBounds(std::max(0, Width - PanelWidth), 0, PanelWidth, Height);
    LayOutPanel();
    UpdateSeeThroughShape();
    if (isVisible())
        FSaveStateTimer->SetEnabled(true);
}

void TMorvakForm::moveEvent(QMoveEvent* Event)
{
    TForm::moveEvent(Event);
    if (isVisible())
        FSaveStateTimer->SetEnabled(true);
}

bool TMorvakForm::nativeEvent(const QByteArray& EventType, void* Message, qintptr* Result)
{
    // A window manager that frames the window after it was shaped, or reshapes its frame, must
    // find the hole in the frame too.
    // Some (metacity) reset the frame's input region once a move has ended, after the last
    // placement event: the hole is made again at once and once more when the moves settle.
    // Whether the manager framed the window is known once it has placed it, or says so.
    if (EventType == "xcb_generic_event_t" && IsPlacementEvent(Message)) {
        if (FComposited)
            QTimer::singleShot(0, this, [this] { UpdateSeeThroughShape(); });
        FSettleTimer->start();
    } else if (EventType == "xcb_generic_event_t" && X11Display() != nullptr && IsFrameExtentsEvent(X11Display(), Message)) {
        FSettleTimer->start();
    }
    return TForm::nativeEvent(EventType, Message, Result);
}

void TMorvakForm::showEvent(QShowEvent* Event)
{
    TForm::showEvent(Event);
    UpdateSeeThroughShape();
    FSettleTimer->start();
}

void TMorvakForm::UpdateDecorations()
{
    Display* Connection = X11Display();
    if (Connection == nullptr || !isVisible())
        return;
    const bool Bare = !FramedByWindowManager(Connection, winId());
    if (Bare == OwnDecorations->Shown())
        return;
    OwnDecorations->SetShown(Bare);
    setMinimumHeight(MinimumHeight + (Bare ? TOwnDecorations::StripHeight + TOwnDecorations::GripSize : 0));
    LayOutPanel();
}

void TMorvakForm::LayOutPanel()
{
    // The buttons keep their places below the strip, the title and the grip take the bottom.
    const int Below = OwnDecorations->Shown() ? TOwnDecorations::StripHeight : 0;
    for (const auto& [Button, Top] : {std::pair{RecButton, 8}, {RecFrameButton, 49}, {EditButton, 91}, {SaveButton, 133}})
        Button->SetBounds(5, Top + Below, 60, 41);
    const int Height = ButtonsPanel->height(), Grip = TOwnDecorations::GripSize;
    OwnDecorations->Strip->setGeometry(0, 0, PanelWidth, TOwnDecorations::StripHeight);
    const int LabelTop = SaveButton->geometry().bottom() + 3;
    OwnDecorations->TitleLabel->setGeometry(3, LabelTop, PanelWidth - 6, std::max(0, Height - Grip - LabelTop));
    OwnDecorations->Grip->setGeometry(PanelWidth - Grip, Height - Grip, Grip, Grip);
}

TRect TMorvakForm::HoleInWindow() const
{
    // Qt lays out in logical pixels, X shapes and grabs in device pixels: inside the outline,
    // rounded inwards, so that at any scale no outline pixel is taken for the screen.
    const QRect Area = GreenScreen->geometry();
    const qreal Ratio = devicePixelRatioF();
    const TRect Hole{static_cast<int>(std::ceil((Area.left() + 1) * Ratio)), static_cast<int>(std::ceil((Area.top() + 1) * Ratio)),
                     static_cast<int>(std::floor((Area.left() + Area.width() - 1) * Ratio)),
                     static_cast<int>(std::floor((Area.top() + Area.height() - 1) * Ratio))};
    return Hole.IsEmpty() ? TRect{} : Hole;
}

void TMorvakForm::UpdateSeeThroughShape()
{
    Display* Connection = X11Display();
    if (Connection == nullptr || !testAttribute(Qt::WA_WState_Created))
        return;
    ShapeWindowAround(Connection, winId(), HoleInWindow(), FComposited);
    // The frame gets the hole too, and again whenever the manager resets it.
    if (FComposited && !FFrameShapeWatch)
        FFrameShapeWatch = std::make_unique<TFrameShapeWatch>(Connection, winId(), [this] { return HoleInWindow(); },
                                                              [this] { QTimer::singleShot(0, this, [this] { UpdateSeeThroughShape(); }); });
    if (FFrameShapeWatch)
        FFrameShapeWatch->FollowFrame();
}

TRect TMorvakForm::SeeThroughRect() const
{
    const TRect Hole = HoleInWindow();
    if (Hole.IsEmpty())
        return {};
    if (Display* Connection = X11Display())
        return ScreenRectOf(Connection, const_cast<TMorvakForm*>(this)->winId(), Hole);
    const QPoint Origin = mapToGlobal(QPoint(0, 0)) * devicePixelRatioF();
    return {Origin.x() + Hole.Left, Origin.y() + Hole.Top, Origin.x() + Hole.Right, Origin.y() + Hole.Bottom};
}

void TMorvakForm::RecButtonClick(TObject*)
{
    if (FSession.State() != TRecordingSession::TState::Idle) {  // 停止, or a click during the countdown calls it off
        FSession.Stop();
        return;
    }
    if (FSession.ScreenSource() != nullptr)
        FSession.ScreenSource()->SetDialogParent(winId());  // a question which screen to share opens over this window
    SavedForm->hide();  // about the last save: this recording is another one
    Worded([this] { FSession.Start(CountdownSeconds()); });
}

int TMorvakForm::CountdownSeconds() const
{
    return Countdown5->Checked() ? 5 : Countdown3->Checked() ? 3 : 0;
}

QWidget* TMorvakForm::CountdownWindow() const
{
    return FCountdownWindow.get();
}

void TMorvakForm::ShowSecondsLeft()
{
    if (!FCountdownWindow) {
        // Its own window, so that the see-through area keeps its shape: it takes no clicks, no
        // focus and no place in the task list.
        FCountdownWindow = std::make_unique<QLabel>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                                 Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint);
        FCountdownWindow->setAttribute(Qt::WA_ShowWithoutActivating);
        FCountdownWindow->setAlignment(Qt::AlignCenter);
        FCountdownWindow->setStyleSheet(QStringLiteral("background: #303030; color: white; font-size: 72px; font-weight: bold;"));
        FCountdownWindow->resize(140, 140);
    }
    FCountdownWindow->setText(QString::number(SecondsLeft()));
    const QRect Area(GreenScreen->mapToGlobal(QPoint(0, 0)), GreenScreen->size());
    FCountdownWindow->move(Area.center() - QPoint(FCountdownWindow->width() / 2, FCountdownWindow->height() / 2));
    FCountdownWindow->show();
    FCountdownWindow->raise();
}

void TMorvakForm::ShowState()
{
    using TState = TRecordingSession::TState;
    const TState State = FSession.State();
    if (State == TState::CountingDown && SecondsLeft() > 0)
        ShowSecondsLeft();
    else if (FCountdownWindow)
        FCountdownWindow->hide();
    RecButton->SetCaption(State == TState::Idle ? tr("录制") : tr("停止"));
    RecFrameButton->SetCaption(State == TState::Paused ? tr("继续") : State == TState::Recording ? tr("暂停") : tr("帧"));
    // Options that take effect when recording starts wait for it to end.
    for (TMenuItem* Item : GrabRateItems)
        Item->setEnabled(State == TState::Idle);
    PickWindow->setEnabled(State == TState::Idle);
    if (FSession.Store().FrameCount > 0)
        ShowFrameCaption();
}

void TMorvakForm::CountdownClick(TObject* Sender)
{
    for (TMenuItem* Item : {CountdownOff, Countdown3, Countdown5})
        Item->SetChecked(Item == Sender);
    Settings().setValue(QStringLiteral("Countdown"), CountdownSeconds());
}

void TMorvakForm::SizeLimitClick(TObject* Sender)
{
    if (Sender == SizeCustom) {
        bool Given = false;
        const double Chosen = QInputDialog::getDouble(this, tr("大小上限"), tr("GIF 文件最大（MB）："),
                                                      FSizeLimit > 0 ? static_cast<double>(FSizeLimit) / Megabyte : 8.0, 0.01, 100000, 2,
                                                      &Given);
        if (Given)
            SetSizeLimit(std::llround(Chosen * Megabyte));
        return;
    }
    SetSizeLimit(Sender == Size2MB ? 2 * Megabyte : Sender == Size5MB ? 5 * Megabyte : Sender == Size10MB ? 10 * Megabyte : 0);
}

void TMorvakForm::SetSizeLimit(std::int64_t Bytes)
{
    FSizeLimit = std::max<std::int64_t>(0, Bytes);
    const std::pair<TMenuItem*, std::int64_t> Presets[] = {{SizeUnlimited, 0}, {Size2MB, 2 * Megabyte}, {Size5MB, 5 * Megabyte}, {Size10MB, 10 * Megabyte}};
    bool Preset = false;
    for (const auto& [Item, Limit] : Presets) {
        Item->SetChecked(Limit == FSizeLimit);
        Preset = Preset || Limit == FSizeLimit;
    }
    SizeCustom->SetChecked(!Preset);
    SizeCustom->setText(Preset ? tr("其他大小上限...") : tr("不超过 %1 MB...").arg(MegabytesNumber(FSizeLimit)));
    Settings().setValue(QStringLiteral("SizeLimit"), static_cast<qlonglong>(FSizeLimit));
}

void TMorvakForm::StopRecording()
{
    FSession.Stop();
}

void TMorvakForm::RecFrameButtonClick(TObject*)
{
    if (FSession.Recording()) {
        PauseClick(nullptr);
        return;
    }
    CaptureFrame();
}

void TMorvakForm::PauseClick(TObject*)
{
    if (FSession.Paused())
        FSession.Resume();
    else
        FSession.Pause();
}

void TMorvakForm::CaptureFrame()
{
    Worded([this] { FSession.GrabOnce(); });
}

void TMorvakForm::ShowFrameCaption()
{
    const TFrameStore& Store = FSession.Store();
    const QString Frames = tr(" 帧 %1 延迟 %2").arg(Store.FrameCount).arg(DelayText(Store.FrameDelays[static_cast<std::size_t>(Store.FrameCount)]));
    SetCaption(FSession.Paused() ? tr("已暂停") + Frames : Frames);
}

void TMorvakForm::OfferRestore()
{
    // What a save a killed Morvak left there goes too, a day later.
    RemoveAbandonedAttempts(TRecordingFile::PrivateFolder(RecordingFolder(), false));
    // A file that cannot be read at all goes aside, is named once and never offered again.
    const auto MoveAside = [](const std::filesystem::path& Path, const std::string& Why) {
        const std::filesystem::path Aside = Path.string() + ".damaged";
        std::error_code Error;
        std::filesystem::rename(Path, Aside, Error);
        ShowMessage(tr(RestoreImpossible).arg(QString::fromStdString(Aside.string()), WordedForTheUser(QString::fromStdString(Why))));
    };
    for (const std::filesystem::path& Path : TRecordingFile::LeftBehind(RecordingFolder())) {
        std::optional<TFrameStore::TRestored> Restored;
        try {
            Restored = FSession.Store().Restore(Path);
        } catch (const Exception& Error) {
            MoveAside(Path, Error.Message());
            continue;
        }
        if (!Restored)
            continue;  // another Morvak took it meanwhile
        if (Restored->Frames == 0) {
            if (Restored->Damaged)
                MoveAside(Path, tr("没有一帧是完整的").toStdString());
            FSession.Store().Clear();  // a recording that never kept a frame, or the file moved aside
            continue;
        }
        const char* Offer = Restored->Damaged ? RestoreOfferDamaged : RestoreOffer;
        if (ShowMessageBox(QMessageBox::Question, tr(Offer, nullptr, Restored->Frames), QMessageBox::Yes | QMessageBox::No) ==
            QMessageBox::Yes) {
            FSession.Store().KeepRestored();
            FSession.FramesRestored();
            return;
        }
        FSession.Store().Clear();  // declined: the recording goes
    }
}

namespace {

bool HasFrames(const TFrameStore& Store)
{
    for (int Slot = 1; Slot <= Store.FrameCount; ++Slot)
        if (Store.Holds(Slot))
            return true;
    return false;
}

} // namespace

void TMorvakForm::ShowSizeEstimate()
{
    const TFrameStore& Store = FSession.Store();
    if (FSession.Recording() || !HasFrames(Store)) {
        SizeEstimate->setVisible(false);
        return;
    }
    // The size in the format the save will offer first.
    const TColorMode& Mode = ChosenColorMode();
    const TOutputFormat& Format = SaveFormat();
    if (!FShownEstimate || FShownEstimate->Changes != Store.Changes() || FShownEstimate->Mode != &Mode || FShownEstimate->Format != &Format) {
        FShownEstimate = TShownEstimate{Store.Changes(), &Mode, &Format, std::nullopt};
        // A fraction of a second: the menu opens once the guess is made.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            THeldFrames Frames(FSession.Store());
            TFormatSettings Settings;
            Settings.GifMode = &Mode;
            Settings.ScratchFolder = Store.RecordingPath().parent_path();
            FShownEstimate->Estimate = EstimateSize(
                Frames, [&](const TSaveDestination& Destination) { return Format.Make(Destination, Settings); }, Settings.ScratchFolder);
        } catch (const std::exception&) {
            // No guess (a full disk, say): the save itself will say what is wrong.
        }
        QGuiApplication::restoreOverrideCursor();
    }
    const std::optional<TSizeEstimate>& Estimate = FShownEstimate->Estimate;
    SizeEstimate->setVisible(Estimate.has_value());
    if (!Estimate)
        return;
    QString Size = Estimate->Exact ? SizeText(Estimate->Bytes) : tr("约 %1").arg(SizeText(Estimate->Bytes));
    if (std::string_view(Format.Name) != "gif")
        Size = QStringLiteral("%1 %2").arg(QString::fromLatin1(Format.Name).toUpper(), Size);
    SizeEstimate->setText(FSizeLimit > 0 && Estimate->Bytes > FSizeLimit ? tr("预计大小：%1，将压缩到 %2 以内").arg(Size, SizeText(FSizeLimit))
                                                                       : tr("预计大小：%1").arg(Size));
}

TMenuItem* TMorvakForm::ColorModeItem(const TColorMode& Mode) const
{
    return SaveOptionsPopupMenu->Items(static_cast<int>(&Mode - ColorModes().data()));
}

const TColorMode& TMorvakForm::ChosenColorMode() const
{
    for (const TColorMode& Mode : ColorModes())
        if (ColorModeItem(Mode)->Checked())
            return Mode;
    return ColorModes().front();
}

const TOutputFormat& TMorvakForm::SaveFormat() const
{
    const QString Extension = QFileInfo(SaveDialog->FileName).suffix();
    if (!Extension.isEmpty())
        if (const TOutputFormat* Named = OutputFormatOfName(SaveDialog->FileName.toStdString()))
            return *Named;
    const auto Index = static_cast<std::size_t>(std::clamp<int>(SaveDialog->FilterIndex, 1, static_cast<int>(OutputFormats().size())) - 1);
    return OutputFormats()[Index];
}

QString TMorvakForm::SaveFileName() const
{
    const QString& Name = SaveDialog->FileName;
    const TOutputFormat& Format = SaveFormat();
    for (const char* Extension : Format.Extensions)
        if (Name.endsWith(QString::fromLatin1(Extension), Qt::CaseInsensitive))
            return Name;
    return Name + QString::fromLatin1(Format.Extensions.front());
}

namespace {

// A folder the save dialog may open in: one that is there, and no file system of the kernel's,
// whose files (/proc/kmsg) can block whoever reads them, as a file dialog does to show them.
bool DialogMayOpenIn(const QString& Folder)
{
    if (Folder.isEmpty() || !QFileInfo(Folder).isDir())
        return false;
    const QString Real = QFileInfo(Folder).canonicalFilePath();
    for (const char* Pseudo : {"/proc", "/sys", "/dev"}) {
        const QString Root = QString::fromLatin1(Pseudo);
        if (Real == Root || Real.startsWith(Root + QLatin1Char('/')))
            return false;
    }
    return true;
}

} // namespace

QString TMorvakForm::DialogFolder() const
{
    // Where the last save went, else the pictures folder, else home.
    for (const QString& Folder : {Settings().value(QStringLiteral("SaveFolder")).toString(),
                                  QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)})
        if (DialogMayOpenIn(Folder))
            return Folder;
    return QDir::homePath();
}

void TMorvakForm::SaveStep()
{
    TFrameStore& Store = FSession.Store();
    if (!HasFrames(Store)) {
        ShowMessage(tr(NothingToSave));
        return;
    }
    SavedForm->hide();  // about the last save, not this one
    SaveDialog->InitialDir = DialogFolder();
    SaveDialog->TypedName.clear();
    // The file type of the last save.
    const TOutputFormat* Last = OutputFormatNamed(Settings().value(QStringLiteral("SaveFormat")).toString().toStdString());
    SaveDialog->FilterIndex = Last != nullptr ? static_cast<int>(Last - OutputFormats().data()) + 1 : 1;
    for (;;) {
        if (!SaveDialog->Execute())
            return;
        // What cannot be saved to (a read-only file, a link loop, a folder) is said now, before
        // the question whether to replace it.
        ResolveSaveTarget(SaveFileName().toStdString());
        const QFileInfo Target(SaveFileName());
        if (!Target.exists() ||
            ShowMessageBox(QMessageBox::Question, tr("“%1”已存在。\n要替换它吗？").arg(Target.fileName()),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            break;
        // Not that one: the dialog again, in its folder, with the name as it was typed.
        SaveDialog->InitialDir = Target.absolutePath();
        SaveDialog->TypedName = QFileInfo(SaveDialog->FileName).fileName();
    }
    const TOutputFormat& Format = SaveFormat();
    ProgressForm->SetExport(Store, Format, ChosenColorMode(), SaveFileName(), FSizeLimit);
    ProgressForm->SetPosition(poMainFormCenter);
    const std::uint64_t Saving = Store.Changes();
    ProgressForm->ShowModal();
    if (ProgressForm->Written()) {
        FSavedChanges = Saving;
        // Only a folder a save went to is kept for the next one.
        Settings().setValue(QStringLiteral("SaveFolder"), QFileInfo(SaveFileName()).absolutePath());
        Settings().setValue(QStringLiteral("SaveFormat"), QString::fromLatin1(Format.Name));
        SavedForm->ShowFor(SaveFileName());
    }
}

void TMorvakForm::SaveButtonClick(TObject*)
{
    StopRecording();
    SaveStep();
}

void TMorvakForm::SaveOptionsPopupMenuClick(TObject* Sender)
{
    // The modes are one choice; the options after them keep their own checks.
    for (const TColorMode& Mode : ColorModes())
        ColorModeItem(Mode)->SetChecked(false);
    if (auto* Item = dynamic_cast<TMenuItem*>(Sender))
        Item->SetChecked(true);
    SaveWindowState();
    StopRecording();
    SaveStep();
}

void TMorvakForm::EditButtonClick(TObject*)
{
    StopRecording();
    if (OnShowEditor)
        OnShowEditor();
}

bool TMorvakForm::HasUnsavedFrames() const
{
    return HasFrames(FSession.Store()) && FSession.Store().Changes() != FSavedChanges;
}

bool TMorvakForm::UnsavedFramesMayGo()
{
    if (!HasUnsavedFrames())
        return true;
    StopRecording();  // no grabs while the question is up
    const int Answer = ShowMessageBox(QMessageBox::Question, tr(SaveBeforeClosing),
                                      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                      {{QMessageBox::Save, tr("保存")},
                                       {QMessageBox::Discard, tr("不保存")},
                                       {QMessageBox::Cancel, tr("取消")}});
    if (Answer == QMessageBox::Discard)
        return true;
    if (Answer != QMessageBox::Save)
        return false;  // 取消, or the box closed: everything stays
    SaveStep();
    return !HasUnsavedFrames();  // a save the user cancelled keeps the frames
}

void TMorvakForm::NewGifClick(TObject*)
{
    if (UnsavedFramesMayGo())
        NewRecording();
}

void TMorvakForm::NewRecording()
{
    FSession.Clear();
}

void TMorvakForm::RecordPointerClick(TObject*)
{
    RecordPointer->SetChecked(!RecordPointer->Checked());
    ApplyOverlayOptions();
}

void TMorvakForm::OverlayOptionClick(TObject* Sender)
{
    auto* Item = static_cast<TMenuItem*>(Sender);
    Item->SetChecked(!Item->Checked());
    ApplyOverlayOptions();
}

void TMorvakForm::ApplyOverlayOptions()
{
    // "All keys" adds typed characters to the keys shown: it has no meaning without them.
    ShowAllKeys->setEnabled(ShowKeys->isEnabled() && ShowKeys->Checked());
    TRecordingSession::TOptions Options;
    Options.Pointer = RecordPointer->Checked();
    Options.Clicks = ShowClicks->isEnabled() && ShowClicks->Checked();
    Options.Keys = ShowKeys->isEnabled() && ShowKeys->Checked();
    Options.AllKeys = Options.Keys && ShowAllKeys->Checked();
    FSession.SetOptions(Options);
    QSettings Saved = Settings();
    Saved.setValue(QStringLiteral("ShowClicks"), ShowClicks->Checked());
    Saved.setValue(QStringLiteral("ShowKeys"), ShowKeys->Checked());
    Saved.setValue(QStringLiteral("ShowAllKeys"), ShowAllKeys->Checked());
}

void TMorvakForm::OfferOverlayOptions()
{
    const bool Sees = FSession.SeesInput();
    ShowClicks->setEnabled(Sees);
    ShowKeys->setEnabled(Sees);
    const QString Why = tr("在这个桌面上，Morvak 看不到鼠标和键盘的操作（屏幕画面来自桌面门户）");
    ShowClicks->setToolTip(Sees ? tr("在录制中标出鼠标按下的位置") : Why);
    ShowKeys->setToolTip(Sees ? tr("在录制区域底部显示组合键和特殊键（Enter、Esc、方向键等）") : Why);
    ShowAllKeys->setToolTip(Sees ? tr("也显示输入的每个字符。注意：录制时输入的密码也会显示出来！") : Why);
    ApplyOverlayOptions();
}

void TMorvakForm::GrabRateClick(TObject* Sender)
{
    for (std::size_t Index = 0; Index < GrabRateItems.size(); ++Index) {
        GrabRateItems[Index]->SetChecked(GrabRateItems[Index] == Sender);
        if (GrabRateItems[Index] == Sender)
            FSession.SetGrabRate(GrabRates[Index]);
    }
    Settings().setValue(QStringLiteral("GrabsPerSecond"), FSession.GrabRate());
}

void TMorvakForm::PickWindowClick(TObject*)
{
    Display* Connection = X11Display();
    if (Connection == nullptr || FWindowPicker)
        return;
    try {
        FWindowPicker = std::make_unique<TWindowPicker>(Connection, [this](std::optional<TRect> Picked) {
            // Out of the picker's own event handling before it goes.
            QTimer::singleShot(0, this, [this, Picked] {
                FWindowPicker.reset();
                if (Picked)
                    FitSeeThroughTo(*Picked);
            });
        });
    } catch (const Exception& Error) {
        throw Exception(tr("无法选择窗口：%1").arg(WordedForTheUser(QString::fromStdString(Error.Message()))).toStdString());
    }
}

void TMorvakForm::FitSeeThroughTo(const TRect& Target)
{
    // The window moves and grows by what the area lacks; the panel stays at its right.
    const TRect Now = SeeThroughRect();
    if (Now.IsEmpty() || Target.IsEmpty())
        return;
    const qreal Ratio = devicePixelRatioF();
    const auto Logical = [Ratio](int Device) { return static_cast<int>(std::lround(Device / Ratio)); };
    const QRect Window = geometry();
    setGeometry(Window.x() + Logical(Target.Left - Now.Left), Window.y() + Logical(Target.Top - Now.Top),
                Window.width() + Logical(Target.Width() - Now.Width()), Window.height() + Logical(Target.Height() - Now.Height()));
}

void TMorvakForm::AboutClick(TObject*)
{
    AboutForm->SetPosition(poMainFormCenter);
    AboutForm->Show();
}

void TMorvakForm::RestoreWindowState()
{
    QSettings Saved = Settings();
    // The mode's name; a settings file of an earlier version holds its place in the menu.
    const QString Kept = Saved.value(QStringLiteral("ColorMode")).toString();
    const TColorMode* Mode = ColorModeNamed(Kept.toStdString());
    bool IsIndex = false;
    const int Index = Kept.toInt(&IsIndex);
    if (Mode == nullptr && IsIndex && Index >= 0 && static_cast<std::size_t>(Index) < ColorModes().size())
        Mode = &ColorModes()[static_cast<std::size_t>(Index)];
    if (Mode != nullptr) {
        for (const TColorMode& Each : ColorModes())
            ColorModeItem(Each)->SetChecked(&Each == Mode);
    }
    // A limit that is no number, or none at all, is none.
    SetSizeLimit(Saved.value(QStringLiteral("SizeLimit"), 0).toLongLong());
    const int Countdown = Saved.value(QStringLiteral("Countdown"), 0).toInt();
    for (TMenuItem* Item : {CountdownOff, Countdown3, Countdown5})
        Item->SetChecked(Item == (Countdown == 5 ? Countdown5 : Countdown == 3 ? Countdown3 : CountdownOff));
    // Off unless chosen and kept; OfferOverlayOptions hands them to the session.
    ShowClicks->SetChecked(Saved.value(QStringLiteral("ShowClicks"), false).toBool());
    ShowKeys->SetChecked(Saved.value(QStringLiteral("ShowKeys"), false).toBool());
    ShowAllKeys->SetChecked(Saved.value(QStringLiteral("ShowAllKeys"), false).toBool());
    // A rate the recorder does not offer is the usual one.
    const int Rate = Saved.value(QStringLiteral("GrabsPerSecond"), DefaultGrabRate).toInt();
    FSession.SetGrabRate(IsGrabRate(Rate) ? Rate : DefaultGrabRate);
    for (std::size_t Item = 0; Item < GrabRateItems.size(); ++Item)
        GrabRateItems[Item]->SetChecked(GrabRates[Item] == FSession.GrabRate());
    const QSize Size = Saved.value(QStringLiteral("WindowSize")).toSize();
    if (Size.isValid())
        resize(Size.expandedTo(minimumSize()));
    if (!Saved.contains(QStringLiteral("WindowPosition")))
        return;
    const QPoint Position = Saved.value(QStringLiteral("WindowPosition")).toPoint();
    // Where a screen was unplugged, or the resolution dropped, the window would open out of reach.
    const QRect Window(Position, size());
    SetPosition(poScreenCenter);
    for (const QScreen* Screen : QGuiApplication::screens()) {
        if (Screen->availableGeometry().contains(Window.center())) {
            SetPosition(poDesigned);
            move(Position);
            return;
        }
    }
}

void TMorvakForm::SaveWindowState()
{
    QSettings Saved = Settings();
    Saved.setValue(QStringLiteral("ColorMode"), QString::fromLatin1(ChosenColorMode().Name));
    if (isVisible()) {
        Saved.setValue(QStringLiteral("WindowPosition"), pos());
        Saved.setValue(QStringLiteral("WindowSize"), size());
    }
}

void TMorvakForm::ReleaseGlobalShortcuts()
{
    FRecordShortcut.reset();
    FFrameShortcut.reset();
    FPauseShortcut.reset();
}

void TMorvakForm::RegisterGlobalShortcuts()
{
    ReleaseGlobalShortcuts();
    Display* Connection = X11Display();
    if (Connection == nullptr)
        return;
    // Through the buttons, so that a failure is reported as a click's would be.
    constexpr unsigned ControlAlt = TGlobalShortcut::Control | TGlobalShortcut::Alt;
    FRecordShortcut = std::make_unique<TGlobalShortcut>(Connection, 'r', ControlAlt, [this] { RecButton->Click(); });
    // Ctrl+Alt+F grabs a frame; while recording it does nothing (the button pauses then).
    FFrameShortcut = std::make_unique<TGlobalShortcut>(Connection, 'f', ControlAlt, [this] {
        if (!FSession.Recording())
            RecFrameButton->Click();
    });
    FPauseShortcut = std::make_unique<TGlobalShortcut>(Connection, 'p', ControlAlt, [this] {
        if (FSession.Recording())
            RecFrameButton->Click();
    });
    QStringList Taken;
    if (!FRecordShortcut->Held())
        Taken << QStringLiteral("Ctrl+Alt+R");
    if (!FFrameShortcut->Held())
        Taken << QStringLiteral("Ctrl+Alt+F");
    if (!FPauseShortcut->Held())
        Taken << QStringLiteral("Ctrl+Alt+P");
    if (!Taken.isEmpty()) {
        const QString Message = tr(ShortcutsTaken).arg(Taken.join(tr("、")));
        QTimer::singleShot(0, this, [Message] { ShowMessage(Message); });
    }
}
