// Drives a GNOME (mutter) session the way a user would, through mutter's own remote desktop and
// screen cast interfaces: sees the first monitor, presses keys, clicks. The Wayland tests use it
// to answer the desktop portal's share dialog and to click through the capture window.
//
//   gnome-remote STEP...
//     shot FILE.png        saves what the monitor shows
//     key KEYSYM           presses and releases a key (X keysym, e.g. 0xff0d for Return)
//     click X Y            clicks the left button at X, Y (monitor pixels)
//     wait-dialog SECONDS  waits until the share dialog shows (fails after SECONDS)
//     wait-no-dialog SECONDS
//     share                picks the dialog's first monitor and presses Share
//     sleep MILLISECONDS
#include <cstdio>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include "platform/capture/PipeWireStream.h"

namespace {

const QString ScreenCastName = QStringLiteral("org.gnome.Mutter.ScreenCast");
const QString RemoteDesktopName = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

class TStreamAdded : public QObject {
    Q_OBJECT
public:
    unsigned Node = 0;
    QEventLoop Loop;
public slots:
    void PipeWireStreamAdded(unsigned Added)
    {
        Node = Added;
        Loop.quit();
    }
};

[[noreturn]] void Fail(const QString& Message)
{
    std::fprintf(stderr, "gnome-remote: %s\n", qPrintable(Message));
    std::exit(1);
}

// The monitor's latest picture, blue first, four bytes a pixel.
QImage Picture(const TPipeWireStream& Stream)
{
    const TStreamSize Size = Stream.FrameSize();
    const TRect Whole{0, 0, Size.Width, Size.Height};
    TBitmap Shot(Size.Width, Size.Height, pfDevice);
    Stream.DrawInto(Whole, Whole, Shot);
    return QImage(Shot.Scanline(0), Size.Width, Size.Height, Shot.RowBytes(), QImage::Format_RGB32).copy();
}

// The share dialog is a light gray card in the middle of the monitor: a long run of its color
// across the middle row, which neither the desktop nor the tests' pictures have.
bool DialogShows(const QImage& Image)
{
    const int Y = Image.height() / 2 - 20;
    int Run = 0;
    for (int X = 0; X < Image.width(); ++X) {
        Run = Image.pixel(X, Y) == qRgb(250, 250, 250) ? Run + 1 : 0;
        if (Run >= 200)
            return true;
    }
    return false;
}

// Where to click in the share dialog: the first monitor's row (the first pure white below the
// middle of the card's top), and then the Share button, which turns blue once a monitor is
// picked (the bluest pixel in the card's top right corner).
QPoint MonitorRow(const QImage& Image)
{
    const int X = Image.width() / 2;
    for (int Y = Image.height() / 4; Y < Image.height() * 3 / 4; ++Y)
        if (Image.pixel(X, Y) == qRgb(255, 255, 255))
            return QPoint(X, Y + 10);
    Fail(QStringLiteral("no monitor to pick in the share dialog"));
}

QPoint ShareButton(const QImage& Image, QPoint Row)
{
    int Right = Row.x();
    while (Right + 1 < Image.width() && qBlue(Image.pixel(Right + 1, Row.y() - 30)) >= 240)
        ++Right;
    QPoint Best;
    int BestBlueness = 60;
    for (int Y = Row.y() - 200; Y < Row.y(); ++Y)
        for (int X = Right - 100; X < Right; ++X) {
            const QRgb Pixel = Image.pixel(X, Y);
            const int Blueness = qBlue(Pixel) - qRed(Pixel);
            if (Blueness > BestBlueness) {
                BestBlueness = Blueness;
                Best = QPoint(X, Y);
            }
        }
    if (Best.isNull())
        Fail(QStringLiteral("no Share button in the share dialog"));
    return Best;
}

} // namespace

int main(int Argc, char** Argv)
{
    QCoreApplication App(Argc, Argv);
    QDBusConnection Bus = QDBusConnection::sessionBus();
    QDBusInterface RemoteDesktop(RemoteDesktopName, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), RemoteDesktopName, Bus);
    const QDBusReply<QDBusObjectPath> Remote = RemoteDesktop.call(QStringLiteral("CreateSession"));
    if (!Remote.isValid())
        Fail(QStringLiteral("CreateSession: ") + Remote.error().message());
    QDBusInterface Input(RemoteDesktopName, Remote.value().path(), RemoteDesktopName + QStringLiteral(".Session"), Bus);
    const QString SessionId = Input.property("SessionId").toString();

    QDBusInterface ScreenCast(ScreenCastName, QStringLiteral("/org/gnome/Mutter/ScreenCast"), ScreenCastName, Bus);
    const QDBusReply<QDBusObjectPath> Cast =
        ScreenCast.call(QStringLiteral("CreateSession"), QVariantMap{{QStringLiteral("remote-desktop-session-id"), SessionId}});
    if (!Cast.isValid())
        Fail(QStringLiteral("ScreenCast.CreateSession: ") + Cast.error().message());
    QDBusInterface CastSession(ScreenCastName, Cast.value().path(), ScreenCastName + QStringLiteral(".Session"), Bus);
    const QDBusReply<QDBusObjectPath> StreamPath =
        CastSession.call(QStringLiteral("RecordMonitor"), QString(), QVariantMap{{QStringLiteral("cursor-mode"), 1u}});
    if (!StreamPath.isValid())
        Fail(QStringLiteral("RecordMonitor: ") + StreamPath.error().message());
    TStreamAdded Added;
    Bus.connect(ScreenCastName, StreamPath.value().path(), ScreenCastName + QStringLiteral(".Stream"),
                QStringLiteral("PipeWireStreamAdded"), &Added, SLOT(PipeWireStreamAdded(unsigned)));
    const QDBusMessage Started = Input.call(QStringLiteral("Start"));
    if (Started.type() == QDBusMessage::ErrorMessage)
        Fail(QStringLiteral("Start: ") + Started.errorMessage());
    QTimer::singleShot(5000, &Added.Loop, &QEventLoop::quit);
    Added.Loop.exec();
    if (Added.Node == 0)
        Fail(QStringLiteral("the monitor's stream did not come"));
    TPipeWireStream Monitor(-1, Added.Node, 30);
    if (!Monitor.WaitForFirstFrame(std::chrono::seconds(5)))
        Fail(QStringLiteral("no picture of the monitor came"));

    auto Call = [&](const char* Method, const QList<QVariant>& Arguments) {
        const QDBusMessage Reply = Input.callWithArgumentList(QDBus::Block, QString::fromLatin1(Method), Arguments);
        if (Reply.type() == QDBusMessage::ErrorMessage)
            Fail(QString::fromLatin1(Method) + QStringLiteral(": ") + Reply.errorMessage());
    };
    auto Click = [&](double X, double Y) {
        Call("NotifyPointerMotionAbsolute", {StreamPath.value().path(), X, Y});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        constexpr int LeftButton = 0x110;
        Call("NotifyPointerButton", {LeftButton, true});
        Call("NotifyPointerButton", {LeftButton, false});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    auto WaitFor = [&](bool Shows, double Seconds) {
        const auto Until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (DialogShows(Picture(Monitor)) != Shows) {
            if (std::chrono::steady_clock::now() > Until)
                Fail(Shows ? QStringLiteral("the share dialog did not show") : QStringLiteral("the share dialog stayed"));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    for (int Index = 1; Index < Argc; ++Index) {
        const QString Step = QString::fromLocal8Bit(Argv[Index]);
        auto Next = [&] {
            if (++Index >= Argc)
                Fail(Step + QStringLiteral(" needs an argument"));
            return QString::fromLocal8Bit(Argv[Index]);
        };
        if (Step == QStringLiteral("shot")) {
            if (!Picture(Monitor).save(Next()))
                Fail(QStringLiteral("cannot save the picture"));
        } else if (Step == QStringLiteral("key")) {
            const uint Keysym = Next().toUInt(nullptr, 0);
            Call("NotifyKeyboardKeysym", {Keysym, true});
            Call("NotifyKeyboardKeysym", {Keysym, false});
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        } else if (Step == QStringLiteral("click")) {
            const double X = Next().toDouble();
            Click(X, Next().toDouble());
        } else if (Step == QStringLiteral("wait-dialog")) {
            WaitFor(true, Next().toDouble());
        } else if (Step == QStringLiteral("wait-no-dialog")) {
            WaitFor(false, Next().toDouble());
        } else if (Step == QStringLiteral("share")) {
            WaitFor(true, 10);
            const QPoint Row = MonitorRow(Picture(Monitor));
            Click(Row.x(), Row.y());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const QPoint Share = ShareButton(Picture(Monitor), Row);
            Click(Share.x(), Share.y());
        } else if (Step == QStringLiteral("sleep")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(Next().toInt()));
        } else {
            Fail(QStringLiteral("unknown step ") + Step);
        }
    }
    Input.call(QStringLiteral("Stop"));
    return 0;
}

#include "GnomeRemote.moc"
