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
#include "app/EditForm.h"
#include "recording/FrameStore.h"
#include "app/ProgressForm.h"
#include "app/SavedForm.h"
#include "platform/forms/LibraryMessages.h"
#include "app/SizeText.h"
#include "core/SaveTarget.h"
#include "export/ColorModes.h"
#include "platform/capture/ScreenSourceLoader.h"
#include "platform/desktop/FrameShapeWatch.h"
#include "platform/desktop/X11Window.h"
#include "platform/forms/OwnDecorations.h"
#include "core/Exceptions.h"

TMorvakForm* MorvakForm = nullptr;
bool Recording = false;
TFrameStore FrameStore;

QSettings Settings()
{
    return QSettings(QStringLiteral("morvak"), QStringLiteral("morvak"));
}

namespace {

constexpr int PanelWidth = 70;
// The see-through area keeps at least one pixel inside its outline, and the panel all of its
// buttons (and, drawn by the window itself, the title strip and the grip).
constexpr int MinimumHeight = 180;
// The desktop portal's token for the screen the user picked, so that it asks once.
const QString RestoreTokenKey = QStringLiteral("ScreenCast/RestoreToken");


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

TMorvakForm::TMorvakForm()
{
    CreateLayout();
    if (Display* Connection = X11Display()) {
        FScreenSource = LoadScreenSource(ChosenScreenSourceKind(),
                                         {Connection, [] { return Settings().value(RestoreTokenKey).toString().toStdString(); },
                                          [](const std::string& Token) { Settings().setValue(RestoreTokenKey, QString::fromStdString(Token)); }});
        RecordPointer->setEnabled(FScreenSource != nullptr && FScreenSource->Capabilities().Pointer);
        // With a compositing manager the lime area is drawn transparent and only the input
        // shape is cut; without one the window's own shape makes the hole.
        FComposited = CompositingManagerRunning(Connection);
        setAttribute(Qt::WA_TranslucentBackground, FComposited);
        GreenScreen->SetSeeThrough(FComposited);
    }
    RestoreWindowState();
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

    RecTimer = new TTimer(this);
    RecTimer->SetName(QStringLiteral("RecTimer"));
    RecTimer->SetInterval(240);
    RecTimer->OnTimer = [this](TObject* Sender) { RecTimerTimer(Sender); };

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
    CountdownTimer = new TTimer(this);
    CountdownTimer->SetName(QStringLiteral("CountdownTimer"));
    CountdownTimer->SetInterval(1000);
    CountdownTimer->SetEnabled(false);
    CountdownTimer->OnTimer = [this](TObject* Sender) { CountdownTimerTimer(Sender); };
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
    SaveDialog->Filter = tr("GIF 图像 (*.gif)|*.gif");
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
    if (CountingDown()) {  // a click during the countdown calls it off
        StopCountdown();
        return;
    }
    if (Recording) {
        Recording = false;
        RecButton->SetCaption(tr("录制"));
        RecTimer->SetEnabled(false);
        return;
    }
    // Recording does not start where its frames could not be kept.
    Worded([] { FrameStore.Prepare(); });
    if (FScreenSource) {
        FScreenSource->SetDialogParent(winId());  // a question which screen to share opens over this window
        FScreenSource->Open();
    }
    SavedForm->hide();  // about the last save: this recording is another one
    RecButton->SetCaption(tr("停止"));
    FSecondsLeft = CountdownSeconds();
    if (FSecondsLeft == 0) {
        StartRecording();
        return;
    }
    ShowSecondsLeft();
    CountdownTimer->SetEnabled(true);
}

void TMorvakForm::StartRecording()
{
    Recording = true;
    RecTimer->SetInterval(100);
    RecTimer->SetEnabled(true);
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
    FCountdownWindow->setText(QString::number(FSecondsLeft));
    const QRect Area(GreenScreen->mapToGlobal(QPoint(0, 0)), GreenScreen->size());
    FCountdownWindow->move(Area.center() - QPoint(FCountdownWindow->width() / 2, FCountdownWindow->height() / 2));
    FCountdownWindow->show();
    FCountdownWindow->raise();
}

void TMorvakForm::CountdownTimerTimer(TObject*)
{
    if (--FSecondsLeft > 0) {
        ShowSecondsLeft();
        return;
    }
    StopCountdown();
    RecButton->SetCaption(tr("停止"));
    // What lay under the countdown paints itself again before the first grab.
    FStartingAfterCountdown = true;
    QTimer::singleShot(200, this, [this] {
        if (!FStartingAfterCountdown)
            return;
        FStartingAfterCountdown = false;
        StartRecording();
    });
}

void TMorvakForm::StopCountdown()
{
    FSecondsLeft = 0;
    FStartingAfterCountdown = false;
    CountdownTimer->SetEnabled(false);
    if (FCountdownWindow)
        FCountdownWindow->hide();
    RecButton->SetCaption(tr("录制"));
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
    if (CountingDown()) {
        StopCountdown();
        return;
    }
    Recording = true;
    RecButton->Click();
}

void TMorvakForm::RecTimerTimer(TObject*)
{
    try {
        CaptureFrame();
    } catch (...) {
        // One message, not one per tick: recording stops before the message shows.
        StopRecording();
        throw;
    }
}

void TMorvakForm::RecFrameButtonClick(TObject*)
{
    CaptureFrame();
}

void TMorvakForm::CaptureFrame()
{
    const TRect Area = SeeThroughRect();
    if (Area.IsEmpty())
        return;
    if (!FScreenSource)
        throw Exception(tr("Morvak 通过 X11 录制屏幕，但没有打开的 X11 显示").toStdString());
    CaptureRect = Area;
    FScreenSource->GrabInto(Area, FGrab);
    if (Worded([this] { return FrameStore.Add(FGrab); }) == TFrameStore::TAdded::StoreFull) {
        // The store is full: the grab is dropped and recording ends.
        if (Recording)
            StopRecording();
        return;
    }
    ShowFrameCaption();
}

void TMorvakForm::ShowFrameCaption()
{
    const TFrameStore& Store = FrameStore;
    SetCaption(tr(" 帧 %1 延迟 %2").arg(Store.FrameCount).arg(DelayText(Store.FrameDelays[static_cast<std::size_t>(Store.FrameCount)])));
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
            Restored = FrameStore.Restore(Path);
        } catch (const Exception& Error) {
            MoveAside(Path, Error.Message());
            continue;
        }
        if (!Restored)
            continue;  // another Morvak took it meanwhile
        if (Restored->Frames == 0) {
            if (Restored->Damaged)
                MoveAside(Path, tr("没有一帧是完整的").toStdString());
            FrameStore.Clear();  // a recording that never kept a frame, or the file moved aside
            continue;
        }
        const char* Offer = Restored->Damaged ? RestoreOfferDamaged : RestoreOffer;
        if (ShowMessageBox(QMessageBox::Question, tr(Offer, nullptr, Restored->Frames), QMessageBox::Yes | QMessageBox::No) ==
            QMessageBox::Yes) {
            FrameStore.KeepRestored();
            ShowFrameCaption();
            return;
        }
        FrameStore.Clear();  // declined: the recording goes
    }
}

namespace {

bool HasFrames()
{
    for (int Slot = 1; Slot <= FrameStore.FrameCount; ++Slot)
        if (FrameStore.Holds(Slot))
            return true;
    return false;
}

} // namespace

void TMorvakForm::ShowSizeEstimate()
{
    if (Recording || !HasFrames()) {
        SizeEstimate->setVisible(false);
        return;
    }
    const TColorMode& Mode = ChosenColorMode();
    if (!FShownEstimate || FShownEstimate->Changes != FrameStore.Changes() || FShownEstimate->Mode != &Mode) {
        FShownEstimate = TShownEstimate{FrameStore.Changes(), &Mode, std::nullopt};
        // A fraction of a second: the menu opens once the guess is made.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            THeldFrames Frames(FrameStore);
            FShownEstimate->Estimate = EstimateSize(Frames, Mode, FrameStore.RecordingPath().parent_path());
        } catch (const std::exception&) {
            // No guess (a full disk, say): the save itself will say what is wrong.
        }
        QGuiApplication::restoreOverrideCursor();
    }
    const std::optional<TSizeEstimate>& Estimate = FShownEstimate->Estimate;
    SizeEstimate->setVisible(Estimate.has_value());
    if (!Estimate)
        return;
    const QString Size = Estimate->Exact ? SizeText(Estimate->Bytes) : tr("约 %1").arg(SizeText(Estimate->Bytes));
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

QString TMorvakForm::GifFileName() const
{
    const QString& Name = SaveDialog->FileName;
    return Name.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive) ? Name : Name + QStringLiteral(".gif");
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
    if (!HasFrames()) {
        ShowMessage(tr(NothingToSave));
        return;
    }
    SavedForm->hide();  // about the last save, not this one
    SaveDialog->InitialDir = DialogFolder();
    SaveDialog->TypedName.clear();
    for (;;) {
        if (!SaveDialog->Execute())
            return;
        // What cannot be saved to (a read-only file, a link loop, a folder) is said now, before
        // the question whether to replace it.
        ResolveSaveTarget(GifFileName().toStdString());
        const QFileInfo Target(GifFileName());
        if (!Target.exists() ||
            ShowMessageBox(QMessageBox::Question, tr("“%1”已存在。\n要替换它吗？").arg(Target.fileName()),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            break;
        // Not that one: the dialog again, in its folder, with the name as it was typed.
        SaveDialog->InitialDir = Target.absolutePath();
        SaveDialog->TypedName = QFileInfo(SaveDialog->FileName).fileName();
    }
    ProgressForm->SetExport(FrameStore, ChosenColorMode(), GifFileName(), FSizeLimit);
    ProgressForm->SetPosition(poMainFormCenter);
    const std::uint64_t Saving = FrameStore.Changes();
    ProgressForm->ShowModal();
    if (ProgressForm->Written()) {
        FSavedChanges = Saving;
        // Only a folder a save went to is kept for the next one.
        Settings().setValue(QStringLiteral("SaveFolder"), QFileInfo(GifFileName()).absolutePath());
        SavedForm->ShowFor(GifFileName());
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
    // Beside the capture window, so that the editor hides nothing it records; an editor that
    // is open already comes to the front with the frames recorded since.
    EditForm->SetPosition(poBesideMainForm);
    if (EditForm->isVisible())
        EditForm->RebuildFrameStrip();
    EditForm->Show();
}

bool TMorvakForm::HasUnsavedFrames() const
{
    return HasFrames() && FrameStore.Changes() != FSavedChanges;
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
    StopRecording();
    FrameStore.Clear();
    SetCaption(QStringLiteral("Morvak"));
    EditForm->RebuildFrameStrip();
}

void TMorvakForm::RecordPointerClick(TObject*)
{
    RecordPointer->SetChecked(!RecordPointer->Checked());
    if (FScreenSource)
        FScreenSource->SetIncludePointer(RecordPointer->Checked());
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
    FFrameShortcut = std::make_unique<TGlobalShortcut>(Connection, 'f', ControlAlt, [this] { RecFrameButton->Click(); });
    QStringList Taken;
    if (!FRecordShortcut->Held())
        Taken << QStringLiteral("Ctrl+Alt+R");
    if (!FFrameShortcut->Held())
        Taken << QStringLiteral("Ctrl+Alt+F");
    if (!Taken.isEmpty()) {
        const QString Message = tr(ShortcutsTaken).arg(Taken.join(tr("、")));
        QTimer::singleShot(0, this, [Message] { ShowMessage(Message); });
    }
}
