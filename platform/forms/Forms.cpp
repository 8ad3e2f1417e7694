#include "platform/forms/Forms.h"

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
        Message = QString::fromStdString(Error.what());
    } catch (...) {
        Message = QStringLiteral("Unknown error");
    }
    QMessageBox Box(QMessageBox::Critical, Application != nullptr ? Application->Title() : QString(), Message, QMessageBox::Ok,
                    QApplication::activeWindow());
    Box.exec();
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
    resize(width(), std::max(1, Value - Frame));
}

void TForm::PlaceForShowing()
{
    QRect Area;
    if (FPosition == poScreenCenter) {
        Area = (screen() != nullptr ? screen() : QGuiApplication::primaryScreen())->geometry();
    } else if (FPosition == poMainFormCenter && Application != nullptr && Application->MainForm() != nullptr &&
               Application->MainForm() != this) {
        Area = Application->MainForm()->frameGeometry();
    } else {
        return;
    }
    const QRect Outer = frameGeometry();
    move(Area.center() - QPoint(Outer.width() / 2, Outer.height() / 2));
}

void TForm::Show()
{
    if (!isVisible())
        PlaceForShowing();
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
    PlaceForShowing();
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
    return QWidget::event(Event);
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

void TShape::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    Painter.fillRect(rect(), QColor(GetRValue(FBrushColor), GetGValue(FBrushColor), GetBValue(FBrushColor)));
    Painter.setPen(Qt::black);
    Painter.drawRect(rect().adjusted(0, 0, -1, -1));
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
    if (Caption == QStringLiteral("-"))
        setSeparator(true);
    QObject::connect(this, &QAction::triggered, this, [this] {
        SetChecked(FChecked);  // undo Qt's own toggle
        Dispatch(OnClick, this);
    });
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
    QFileDialog Dialog(Owner(), QString(), QString(), QString(Filter).replace(QLatin1Char('|'), QStringLiteral(";;")));
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // "GIF 图像 (*.gif)|*.gif": each pair is a caption and its patterns.
    const QStringList Parts = Filter.split(QLatin1Char('|'));
    QStringList Filters;
    for (int Index = 0; Index + 1 < Parts.size(); Index += 2)
        Filters << Parts[Index];
    Dialog.setNameFilters(Filters);
    if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
        return false;
    FileName = Dialog.selectedFiles().first();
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
        // Blue, green, red, unused in memory: Qt's RGB32 on a little-endian machine.
        QImage Wrapped(Bitmap.Bits().data(), Bitmap.Width(), Bitmap.Height(), Bitmap.RowBytes(), QImage::Format_RGB32);
        return Wrapped.copy();
    }
    QImage Result(Bitmap.Width(), Bitmap.Height(), QImage::Format_RGB32);
    for (int Y = 0; Y < Bitmap.Height(); ++Y)
        for (int X = 0; X < Bitmap.Width(); ++X) {
            const TColor Color = Bitmap.Pixel(X, Y);
            Result.setPixel(X, Y, qRgb(GetRValue(Color), GetGValue(Color), GetBValue(Color)));
        }
    return Result;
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
    if (FPicture.isNull())
        MakePicture();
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
