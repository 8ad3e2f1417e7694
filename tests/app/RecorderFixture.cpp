#include "RecorderFixture.h"

#include <memory>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <qguiapplication_platform.h>

#include "app/AboutForm.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/ProgressForm.h"
#include "app/SavedForm.h"
#include "platform/desktop/X11Window.h"

namespace {
std::unique_ptr<TBackdrop> TheBackdrop;
}

TFrameStore& Store()
{
    return MorvakForm->Session().Store();
}

TBackdrop::TBackdrop() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {}

void TBackdrop::SetPicture(const QImage& Picture)
{
    FPicture = Picture;
    resize(Picture.size());
    repaint();
}

void TBackdrop::paintEvent(QPaintEvent*)
{
    QPainter Painter(this);
    Painter.drawImage(0, 0, FPicture);
}

void TBackdrop::mousePressEvent(QMouseEvent* Event)
{
    Presses.push_back(Event->position().toPoint());
}

TBackdrop& RecorderTest::Backdrop()
{
    if (!TheBackdrop) {
        TheBackdrop = std::make_unique<TBackdrop>();
        TheBackdrop->move(0, 0);
    }
    return *TheBackdrop;
}

void RecorderTest::ReleaseBackdrop()
{
    TheBackdrop.reset();
}

void RecorderTest::Settle(int Milliseconds)
{
    QCoreApplication::processEvents();
    if (auto* Native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        SyncWithServer(Native->display());
    if (Milliseconds > 0)
        QTest::qWait(Milliseconds);
    QCoreApplication::processEvents();
    if (auto* Native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        SyncWithServer(Native->display());
}

void RecorderTest::ShowPicture(const QImage& Picture)
{
    Backdrop().SetPicture(Picture);
    Backdrop().show();
    Settle(30);
}

std::unique_ptr<TBitmap> RecorderTest::ExpectedGrab(const QImage& Picture)
{
    const TRect Area = MorvakForm->SeeThroughRect();
    auto Result = std::make_unique<TBitmap>(Area.Width(), Area.Height(), pfDevice);
    const QImage Part = Picture.copy(Area.Left, Area.Top, Area.Width(), Area.Height()).convertToFormat(QImage::Format_RGB32);
    for (int Y = 0; Y < Area.Height(); ++Y) {
        std::uint8_t* Row = Result->Scanline(Y);
        std::memcpy(Row, Part.constScanLine(Y), static_cast<std::size_t>(Area.Width()) * 4);
        for (int X = 0; X < Area.Width(); ++X)
            Row[4 * X + 3] = 0;
    }
    return Result;
}

void RecorderTest::AnswerSaveDialog(const QString& Path)
{
    // The dialog runs its own loop; a timer finds it there.
    auto* Poll = new QTimer(qApp);  // deleted by itself below
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Path] {
        auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (Dialog == nullptr)
            return;
        Poll->stop();
        Poll->deleteLater();
        if (Path.isEmpty()) {
            Dialog->reject();
            return;
        }
        // Typed into the name field, as a user does; a whole path where the folder is missing.
        const QFileInfo Target(Path);
        const bool FolderExists = QFileInfo(Target.absolutePath()).isDir();
        if (FolderExists)
            Dialog->setDirectory(Target.absolutePath());
        if (auto* Name = Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            Name->setText(FolderExists ? Target.fileName() : Target.absoluteFilePath());
        static_cast<QDialog*>(Dialog)->done(QDialog::Accepted);
    });
    Poll->start(20);
}

void RecorderTest::OnNextMessageBox(const std::function<void(QMessageBox&)>& Check, int Button)
{
    auto* Poll = new QTimer(qApp);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, Check, Button] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (Box == nullptr || !Box->isVisible())
            return;
        Poll->stop();
        Poll->deleteLater();
        Settle(300);  // a window manager stacks and places it
        Check(*Box);
        if (QAbstractButton* Pressed = Box->button(static_cast<QMessageBox::StandardButton>(Button)))
            Pressed->click();
        else
            Box->reject();
    });
    QTimer::singleShot(10000, Poll, &QObject::deleteLater);
    Poll->start(20);
}

QImage RecorderTest::Blocks(const std::vector<QRgb>& Colors, int Seed)
{
    QImage Picture(1024, 768, QImage::Format_RGB32);
    for (int Y = 0; Y < Picture.height(); ++Y)
        for (int X = 0; X < Picture.width(); ++X) {
            const std::size_t Block = static_cast<std::size_t>((X / 23) * 7 + (Y / 17) * 3 + Seed);
            Picture.setPixel(X, Y, Colors[Block % Colors.size()]);
        }
    return Picture;
}

void RecorderTest::SetUp()
{
    if (MorvakForm->Session().Recording())
        MorvakForm->RecButton->Click();
    MorvakForm->NewRecording();
    for (int Index = 0; Index < MorvakForm->SaveOptionsPopupMenu->Count(); ++Index)
        MorvakForm->SaveOptionsPopupMenu->Items(Index)->SetChecked(false);
    // As at a first start: quantized, no countdown, no size limit, nothing drawn over the grabs,
    // ten grabs a second.
    MorvakForm->Quantize->SetChecked(true);
    MorvakForm->CountdownOff->SetChecked(true);
    MorvakForm->SetSizeLimit(0);
    MorvakForm->Session().SetOptions({});
    Settings().remove(QStringLiteral("SaveFormat"));  // GIF
    MorvakForm->GrabRateClick(MorvakForm->GrabRateItems[1]);
    EditForm->hide();
    AboutForm->hide();
    SavedForm->hide();
    ShowGreenScreen = true;
    EditForm->ShowGreenScreenOption->SetChecked(true);
    MorvakForm->resize(366, 237);
    MorvakForm->move(CaptureX, CaptureY);
    MorvakForm->Show();
    Settle(30);
    // A window manager may still be placing the window its own way: ask until it is where
    // Qt believes it is.
    Display* Connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    for (int Attempt = 0; Attempt < 20; ++Attempt) {
        const TRect Actual = ScreenRectOf(Connection, MorvakForm->winId(), {0, 0, 1, 1});
        const QPoint Believed = MorvakForm->geometry().topLeft() * MorvakForm->devicePixelRatioF();
        if (Actual.Left == Believed.x() && Actual.Top == Believed.y() && MorvakForm->frameGeometry().topLeft() == QPoint(CaptureX, CaptureY))
            break;
        MorvakForm->move(CaptureX, CaptureY);
        Settle(100);
    }
}

void RecorderTest::TearDown()
{
    if (MorvakForm->Session().Recording())
        MorvakForm->RecButton->Click();
}

TCacheFolder::TCacheFolder(const std::filesystem::path& Folder) : FBefore(std::getenv("XDG_CACHE_HOME"))
{
    Store().Clear();  // the next frame makes its file anew, in Folder
    ::setenv("XDG_CACHE_HOME", Folder.c_str(), 1);
}

TCacheFolder::~TCacheFolder()
{
    Store().Clear();
    ::setenv("XDG_CACHE_HOME", FBefore.c_str(), 1);
}
