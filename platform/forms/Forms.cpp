#include "platform/forms/Forms.h"
#include "platform/forms/LibraryMessages.h"

#include <algorithm>
#include <exception>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QAbstractButton>
#include <QScreen>

TApplication* Application = nullptr;

void Dispatch(const TNotifyEvent& Handler, TObject* Sender) noexcept
{
    if (!Handler)
        return;
    QString Message;
    try {
        Handler(Sender);
        return;
    } catch (const std::exception& Error) {
        Message = WordedForTheUser(QString::fromStdString(Error.what()));
    } catch (...) {
        Message = WordedForTheUser(QStringLiteral("Unknown error"));
    }
    ShowMessageBox(QMessageBox::Critical, Message);
}

namespace {

// The window a message belongs to: the modal one in front, the active one, or the main window,
// so that the message is stacked above it (the capture window stays on top of all others).
QWidget* MessageParent()
{
    if (QWidget* Modal = QApplication::activeModalWidget(); Modal != nullptr && Modal->isVisible())
        return Modal;
    if (QWidget* Active = QApplication::activeWindow(); Active != nullptr && Active->isVisible())
        return Active;
    return Application != nullptr ? Application->MainForm() : nullptr;
}

} // namespace

int ShowMessageBox(int Icon, const QString& Text, int Buttons)
{
    return ShowMessageBox(Icon, Text, Buttons, {});
}

int ShowMessageBox(int Icon, const QString& Text, int Buttons, const std::vector<std::pair<int, QString>>& Captions)
{
    QMessageBox Box(static_cast<QMessageBox::Icon>(Icon), Application != nullptr ? Application->Title() : QString(), Text,
                    static_cast<QMessageBox::StandardButtons>(Buttons), MessageParent());
    for (const auto& [Button, Caption] : Captions)
        if (QAbstractButton* Shown = Box.button(static_cast<QMessageBox::StandardButton>(Button)))
            Shown->setText(Caption);
    return Box.exec();
}

void ShowMessage(const QString& Text)
{
    ShowMessageBox(QMessageBox::Information, Text);
}

// ---- components -------------------------------------------------------------------------------

TComponent::TComponent(TForm* Owner) : FOwner(Owner)
{
    if (FOwner != nullptr)
        FOwner->FComponents.push_back(this);
}

TComponent::~TComponent()
{
    Detach();
}

void TComponent::Detach()
{
    if (FOwner == nullptr)
        return;
    auto& List = FOwner->FComponents;
    List.erase(std::remove(List.begin(), List.end(), this), List.end());
    FOwner = nullptr;
}

// ---- forms ------------------------------------------------------------------------------------

TForm::TForm() : QWidget(nullptr, Qt::Window), TComponent(nullptr)
{
    // Every window of the program is laid out in Tahoma at 11 pixels; where that font is
    // missing the desktop's matching one (with CJK fallback) stands in.
    QFont Tahoma(QStringLiteral("Tahoma"));
    Tahoma.setPixelSize(11);
    setFont(Tahoma);
}

TForm::~TForm()
{
    // The Qt children go after this body; they must not reach back into the list.
    for (TComponent* Component : FComponents)
        Component->FOwner = nullptr;
    FComponents.clear();
}

void TForm::SetHeight(int Value)
{
    const int Frame = frameGeometry().height() - height();
    // A shown window stays wholly on its screen: no taller than the screen leaves room for, and
    // moved up where it would reach past the bottom.
    if (isVisible() && screen() != nullptr) {
        const QRect Available = screen()->availableGeometry();
        Value = std::min(Value, Available.height());
        const int Bottom = frameGeometry().top() + Value;
        if (Bottom > Available.bottom() + 1)
            move(frameGeometry().left(), std::max(Available.top(), Available.bottom() + 1 - Value));
    }
    resize(width(), std::max(1, Value - Frame));
}

void TForm::PlaceForShowing()
{
    TForm* Main = Application != nullptr ? Application->MainForm() : nullptr;
    if (Main == this)
        Main = nullptr;
    QScreen* Screen = Main != nullptr ? Main->screen() : screen();
    if (Screen == nullptr)
        Screen = QGuiApplication::primaryScreen();
    const QRect Available = Screen->availableGeometry();
    // Before it is first shown a window knows nothing of the frame it will get: the main
    // window's frame stands in for it.
    QMargins Frame = frameGeometry().size() == size() && Main != nullptr
                         ? QMargins(Main->geometry().left() - Main->frameGeometry().left(), Main->geometry().top() - Main->frameGeometry().top(),
                                    Main->frameGeometry().right() - Main->geometry().right(),
                                    Main->frameGeometry().bottom() - Main->geometry().bottom())
                         : QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                                    frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    // A window larger than the screen leaves room for is shrunk to fit, title bar and all.
    const QSize Room = Available.size().shrunkBy(Frame);
    if (width() > Room.width() || height() > Room.height())
        resize(std::min(width(), Room.width()), std::min(height(), Room.height()));
    const QSize Outer = size().grownBy(Frame);

    QPoint TopLeft;
    if (FPosition == poScreenCenter || (FPosition != poDesigned && Main == nullptr)) {
        TopLeft = Available.center() - QPoint(Outer.width() / 2, Outer.height() / 2);
    } else if (FPosition == poMainFormCenter) {
        TopLeft = Main->frameGeometry().center() - QPoint(Outer.width() / 2, Outer.height() / 2);
    } else if (FPosition == poBesideMainForm) {
        // To the right of the main window, else to its left, else below it, else above it.
        const QRect Beside = Main->frameGeometry();
        const int Top = Beside.top();
        if (Beside.right() + 1 + Outer.width() <= Available.right() + 1)
            TopLeft = {Beside.right() + 1, Top};
        else if (Beside.left() - Outer.width() >= Available.left())
            TopLeft = {Beside.left() - Outer.width(), Top};
        else if (Beside.bottom() + 1 + Outer.height() <= Available.bottom() + 1)
            TopLeft = {Beside.left(), Beside.bottom() + 1};
        else
            TopLeft = {Beside.left(), Beside.top() - Outer.height()};
    } else {
        return;
    }
    // Wholly on the screen, as far as it fits.
    TopLeft.setX(std::max(Available.left(), std::min(TopLeft.x(), Available.right() + 1 - Outer.width())));
    TopLeft.setY(std::max(Available.top(), std::min(TopLeft.y(), Available.bottom() + 1 - Outer.height())));
    move(TopLeft);
}

void TForm::KeepAboveMainForm()
{
    // Window managers stack an always-on-top main window above every ordinary window, so the
    // program's other windows go into the same layer, where a window newly shown lies on top.
    // (As transients they would be kept above too, but some window managers then centre them
    // on the main window, whatever place they ask for.)
    TForm* Main = Application != nullptr ? Application->MainForm() : nullptr;
    if (Main == nullptr || Main == this || !Main->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ||
        windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

void TForm::Show()
{
    if (!isVisible()) {
        KeepAboveMainForm();
        PlaceForShowing();
        SettlePlace();
    }
    show();
    raise();
    activateWindow();
}

void TForm::ShowModal()
{
    if (FModalLoop != nullptr)
        return;
    QEventLoop Loop;
    FModalLoop = &Loop;
    setWindowModality(Qt::ApplicationModal);
    KeepAboveMainForm();
    PlaceForShowing();
    SettlePlace();
    show();
    raise();
    activateWindow();
    // The window system may activate the window late, or not at all without a window
    // manager; the first activation is announced in any case.
    QTimer::singleShot(0, this, [this] { Dispatch(OnActivate, this); });
    Loop.exec();
    FModalLoop = nullptr;
    setWindowModality(Qt::NonModal);
}

void TForm::Close()
{
    close();
}

void TForm::closeEvent(QCloseEvent* Event)
{
    if (OnCloseQuery) {
        bool CanClose = false;
        Dispatch([this, &CanClose](TObject* Sender) {
            bool Answer = true;
            OnCloseQuery(Sender, Answer);
            CanClose = Answer;
        }, this);
        if (!CanClose) {
            Event->ignore();
            return;
        }
    }
    QWidget::closeEvent(Event);
    if (FModalLoop != nullptr)
        FModalLoop->quit();
    // Closing the main window ends the program, whatever other windows are open.
    if (Application != nullptr && Application->MainForm() == this)
        QCoreApplication::quit();
}

bool TForm::event(QEvent* Event)
{
    if (Event->type() == QEvent::WindowActivate && FModalLoop != nullptr)
        Dispatch(OnActivate, this);
    const bool Handled = QWidget::event(Event);
    if (FSettlingPlace && (Event->type() == QEvent::Move || Event->type() == QEvent::Resize) && isVisible())
        KeepFrameOnScreen();
    return Handled;
}

void TForm::SettlePlace()
{
    // Qt hears of the frame without an event of its own: the place is looked at again on the
    // next moves and a few times while the manager frames the window, and after two seconds
    // the user's moves are the user's.
    FSettlingPlace = true;
    for (const int Milliseconds : {100, 400, 1000})
        QTimer::singleShot(Milliseconds, this, [this] {
            if (FSettlingPlace && isVisible())
                KeepFrameOnScreen();
        });
    QTimer::singleShot(2000, this, [this] { FSettlingPlace = false; });
}

void TForm::KeepFrameOnScreen()
{
    // Some managers put the frame above the place asked for (the title bar off the screen): once
    // the frame is known, the window goes where all of it shows.
    if (frameGeometry() == geometry() || screen() == nullptr)
        return;  // not framed yet, or never: the estimate stands
    FSettlingPlace = false;
    const QRect Available = screen()->availableGeometry();
    const QRect Frame = frameGeometry();
    const int Left = std::max(Available.left(), std::min(Frame.left(), Available.right() + 1 - Frame.width()));
    const int Top = std::max(Available.top(), std::min(Frame.top(), Available.bottom() + 1 - Frame.height()));
    if (Left != Frame.left() || Top != Frame.top())
        move(Left, Top);
}

void TForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    if (!Event->spontaneous())
        Dispatch(OnShow, this);
}

TComponent* TForm::FindComponent(const QString& Name) const
{
    for (TComponent* Component : FComponents)
        if (Component->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return Component;
    return nullptr;
}

// ---- controls ---------------------------------------------------------------------------------

void TShape::SetBrushColor(TColor Value)
{
    FBrushColor = Value;
    update();
}

void TShape::SetSeeThrough(bool Value)
{
    FSeeThrough = Value;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    if (FSeeThrough) {
        Painter.setCompositionMode(QPainter::CompositionMode_Source);
        Painter.fillRect(rect(), Qt::transparent);
        Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        Painter.fillRect(rect(), QColor(GetRValue(FBrushColor), GetGValue(FBrushColor), GetBValue(FBrushColor)));
    }
    // Black and white dashes: the outline shows on dark and on light content alike.
    const QRect Outline = rect().adjusted(0, 0, -1, -1);
    Painter.setPen(Qt::white);
    Painter.drawRect(Outline);
    QPen Dashes(Qt::black);
    Dashes.setDashPattern({4, 4});
    Painter.setPen(Dashes);
    Painter.drawRect(Outline);
}

TPanel::TPanel(TForm* Owner, QWidget* Parent) : TControl(Owner, Parent)
{
    setAutoFillBackground(true);
}

TButton::TButton(TForm* Owner, QWidget* Parent) : TControl(Owner, Parent)
{
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    QObject::connect(this, &QToolButton::clicked, this, [this] { Dispatch(OnClick, this); });
}

void TButton::SetDropDownMenu(TPopupMenu* Menu)
{
    setMenu(Menu);
    setPopupMode(QToolButton::MenuButtonPopup);
}

void TButton::Click()
{
    Dispatch(OnClick, this);
}

TMenuItem::TMenuItem(TForm* Owner, const QString& Caption) : QAction(Caption, Owner), TComponent(Owner)
{
    // A separator is drawn as a line; with a text some styles draw the text instead.
    if (Caption == QStringLiteral("-")) {
        setSeparator(true);
        setText(QString());
    }
    QObject::connect(this, &QAction::triggered, this, [this] {
        SetChecked(FChecked);  // undo Qt's own toggle
        Dispatch(OnClick, this);
    });
}

QString TMenuItem::Caption() const
{
    return isSeparator() ? QStringLiteral("-") : text();
}

void TMenuItem::SetChecked(bool Value)
{
    // Only a checked item is checkable, so unchecked items show no empty box.
    FChecked = Value;
    setCheckable(Value);
    setChecked(Value);
}

void TMenuItem::Click()
{
    Dispatch(OnClick, this);
}

TPopupMenu::TPopupMenu(TForm* Owner, QWidget* Parent) : QMenu(Parent), TComponent(Owner) {}

TMenuItem* TPopupMenu::Add(const QString& Name, const QString& Caption)
{
    auto* Item = new TMenuItem(Owner(), Caption);  // owned by the form as Qt parent
    Item->SetName(Name);
    addAction(Item);
    FItems.push_back(Item);
    return Item;
}

void TPopupMenu::PopupFor(TComponent* Component, const QPoint& ScreenPosition)
{
    FPopupComponent = Component;
    popup(ScreenPosition);
}

TTimer::TTimer(TForm* Owner) : QTimer(Owner), TComponent(Owner)
{
    QObject::connect(this, &QTimer::timeout, this, [this] { Dispatch(OnTimer, this); });
}

void TTimer::SetEnabled(bool Value)
{
    if (Value && !isActive())
        start();
    else if (!Value)
        stop();
}

void TTimer::SetInterval(int Value)
{
    setInterval(Value);
}

bool TSaveDialog::Execute()
{
    // A Qt dialog rather than the desktop's, so that it behaves the same everywhere.
    QFileDialog Dialog(Owner(), QString(), InitialDir, QString(Filter).replace(QLatin1Char('|'), QStringLiteral(";;")));
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // "GIF 图像 (*.gif)|*.gif": each pair is a caption and its patterns.
    const QStringList Parts = Filter.split(QLatin1Char('|'));
    QStringList Filters;
    for (int Index = 0; Index + 1 < Parts.size(); Index += 2)
        Filters << Parts[Index];
    Dialog.setNameFilters(Filters);
    if (FilterIndex >= 1 && FilterIndex <= Filters.size())
        Dialog.selectNameFilter(Filters[FilterIndex - 1]);
    if (!TypedName.isEmpty())
        Dialog.selectFile(TypedName);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return false;
    FileName = Dialog.selectedFiles().first();
    FilterIndex = static_cast<int>(Filters.indexOf(Dialog.selectedNameFilter())) + 1;
    return true;
}

TProgressBar::TProgressBar(TForm* Owner, QWidget* Parent) : TControl(Owner, Parent)
{
    setMinimum(0);
    setTextVisible(false);
}

QImage TImage::ImageOf(const TBitmap& Bitmap)
{
    if (Bitmap.Empty())
        return {};
    if (Bitmap.PixelFormat() == pfDevice || Bitmap.PixelFormat() == pf32bit) {
        // Blue, green, red, unused in memory: Qt's RGB32 on a little-endian machine, which wants
        // the unused byte 0xFF (some of its drawing copies it as alpha).
        QImage Copy = QImage(Bitmap.Bits().data(), Bitmap.Width(), Bitmap.Height(), Bitmap.RowBytes(), QImage::Format_RGB32).copy();
        for (int Row = 0; Row < Copy.height(); ++Row) {
            auto* Pixel = reinterpret_cast<QRgb*>(Copy.scanLine(Row));
            for (int Column = 0; Column < Copy.width(); ++Column)
                Pixel[Column] |= 0xFF000000u;
        }
        return Copy;
    }
    // Other formats are converted row by row into a 32-bit copy first.
    TBitmap Converted;
    Converted.Assign(Bitmap);
    Converted.SetPixelFormat(pf32bit);
    return ImageOf(Converted);
}

void TImage::SetPicture(const QImage& Picture)
{
    FPicture = Picture;
    SetPictureSize(Picture.width(), Picture.height());
    update();
}

void TImage::SetPictureSize(int Width, int Height)
{
    resize(Width, Height);
}

void TImage::paintEvent(QPaintEvent* Event)
{
    if (FPicture.isNull() && !FPictureFailed) {
        try {
            MakePicture();
        } catch (...) {
            // Not out of the paint event: the message shows once painting is over, through the
            // one place that shows messages, and the picture is not tried again until dropped.
            FPictureFailed = true;
            QTimer::singleShot(0, this, [this, Error = std::current_exception()] {
                Dispatch([Error](TObject*) { std::rethrow_exception(Error); }, this);
            });
        }
    }
    if (FPicture.isNull())
        return;
    QPainter Painter(this);
    Painter.drawImage(Event->rect(), FPicture, Event->rect());
}

void TImage::contextMenuEvent(QContextMenuEvent* Event)
{
    if (PopupMenu != nullptr)
        PopupMenu->PopupFor(this, Event->globalPos());
}

void TLabel::SetCaption(const QString& Value)
{
    setText(Value);
    adjustSize();
}

TLinkLabel::TLinkLabel(TForm* Owner, QWidget* Parent) : TControl(Owner, Parent)
{
    setTextFormat(Qt::RichText);
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::SetLink(const QString& Text)
{
    setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(Text.toHtmlEscaped()));
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event)
{
    QLabel::mouseReleaseEvent(Event);
    Dispatch(OnClick, this);
}

// ---- application ------------------------------------------------------------------------------

TApplication::TApplication(int& Argc, char** Argv) : FApplication(std::make_unique<QApplication>(Argc, Argv))
{
    Application = this;
}

TApplication::~TApplication()
{
    FForms.clear();
    Application = nullptr;
}

void TApplication::SetTitle(const QString& Value)
{
    QApplication::setApplicationName(Value);
}

QString TApplication::Title() const
{
    return QApplication::applicationName();
}

void TApplication::AddForm(std::unique_ptr<TForm> Form)
{
    TForm* Created = Form.get();
    FForms.push_back(std::move(Form));
    Dispatch(Created->OnCreate, Created);
}

int TApplication::Run()
{
    if (MainForm() == nullptr)
        return 0;
    MainForm()->Show();
    return QApplication::exec();
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QString FloatToStr(double Value)
{
    // The shortest form up to 15 significant digits, the user's decimal separator, no grouping.
    QLocale Locale = QLocale::system();
    Locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return Locale.toString(Value, 'g', 15);
}
