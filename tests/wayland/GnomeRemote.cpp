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
//     share                picks the dialog's first monitor, presses Share and waits until the
//                          dialog has gone (Escape and a failure, naming the step, when it stays)
//     cancel               presses the dialog's Cancel, and waits the same way
//     sleep MILLISECONDS
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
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

struct TFailure {
    QString Message;
};

[[noreturn]] void Fail(const QString& Message)
{
    throw TFailure{Message};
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

// The share dialog is a light gray card, wherever the compositor put it, with a blue Share button
// at the right end of its header bar. The first long run of the card's color is the top of its
// body, just below the header; sizes are read relative to the body's width, so that the dialog is
// found at any scale. Returns the run's row and ends; a null rectangle when no dialog shows.
QRect CardTop(const QImage& Image, int FromRow)
{
    for (int Y = FromRow; Y < Image.height(); Y += 2) {
        const auto* Row = reinterpret_cast<const QRgb*>(Image.constScanLine(Y));
        int Run = 0;
        for (int X = 0; X < Image.width(); ++X) {
            Run = (Row[X] & 0xffffff) == 0xfafafa ? Run + 1 : 0;
            if (Run < 200)
                continue;
            int Right = X;
            while (Right + 1 < Image.width() && (Row[Right + 1] & 0xffffff) == 0xfafafa)
                ++Right;
            int Top = Y;
            while (Top > 0 && (Image.pixel(X, Top - 1) & 0xffffff) == 0xfafafa)
                --Top;
            return QRect(QPoint(X - Run + 1, Top), QPoint(Right, Top));
        }
    }
    return {};
}

// Share is a suggested action: solid blue when it can be pressed, washed out while no monitor is
// picked. Returns the middle of its blue, if the header above Body shows it.
std::optional<QPoint> ShareButton(const QImage& Image, const QRect& Body, bool EnabledOnly)
{
    const int HeaderHeight = Body.width() / 6, SearchWidth = Body.width() / 3;
    long SumX = 0, SumY = 0, Count = 0;
    for (int Y = std::max(Body.top() - HeaderHeight, 0); Y < Body.top(); ++Y)
        for (int X = std::max(Body.right() - SearchWidth, 0); X <= Body.right(); ++X) {
            const QRgb Pixel = Image.pixel(X, Y);
            const int Blueness = qBlue(Pixel) - qRed(Pixel);
            if (qBlue(Pixel) > 200 && Blueness > (EnabledOnly ? 130 : 60)) {
                SumX += X;
                SumY += Y;
                ++Count;
            }
        }
    if (Count < 100)
        return std::nullopt;
    return QPoint(static_cast<int>(SumX / Count), static_cast<int>(SumY / Count));
}

// The dialog's body: a light card with a Share button above its right end (other windows may
// have light rows, but not that).
QRect DialogBody(const QImage& Image)
{
    for (QRect Top = CardTop(Image, 0); !Top.isNull(); Top = CardTop(Image, Top.top() + Top.width() / 6)) {
        if (ShareButton(Image, Top, false))
            return Top;
    }
    return {};
}

bool DialogShows(const QImage& Image)
{
    return !DialogBody(Image).isNull();
}

// The first monitor's row, not picked yet: the first white below the body's top, in its middle.
QPoint MonitorRow(const QImage& Image, const QRect& Body)
{
    const int X = Body.center().x();
    for (int Y = Body.top(); Y < std::min(Body.top() + Body.width(), Image.height()); ++Y) {
        if ((Image.pixel(X, Y) & 0xffffff) == 0xffffff)
            return QPoint(X, Y + Body.width() / 50);
    }
    Fail(QStringLiteral("no monitor to pick in the share dialog"));
}

} // namespace

int Run(int Argc, char** Argv);

int main(int Argc, char** Argv)
{
    try {
        return Run(Argc, Argv);
    } catch (const TFailure& Failure) {
        std::fprintf(stderr, "gnome-remote: %s\n", qPrintable(Failure.Message));
        return 1;
    }
}

int Run(int Argc, char** Argv)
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
    auto Press = [&](uint Keysym) {
        Call("NotifyKeyboardKeysym", {Keysym, true});
        Call("NotifyKeyboardKeysym", {Keysym, false});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    constexpr uint EscapeKey = 0xff1b;
    auto Click = [&](double X, double Y) {
        Call("NotifyPointerMotionAbsolute", {StreamPath.value().path(), X, Y});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        constexpr int LeftButton = 0x110;
        Call("NotifyPointerButton", {LeftButton, true});
        Call("NotifyPointerButton", {LeftButton, false});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    auto WaitUntil = [&](const std::function<bool(const QImage&)>& Shown, double Seconds) {
        const auto Until = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
        while (!Shown(Picture(Monitor))) {
            if (std::chrono::steady_clock::now() > Until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    };
    auto WaitFor = [&](bool Shows, double Seconds) {
        if (!WaitUntil([Shows](const QImage& Image) { return DialogShows(Image) == Shows; }, Seconds))
            Fail(Shows ? QStringLiteral("the share dialog did not show") : QStringLiteral("the share dialog stayed"));
    };
    auto ShareEnabled = [](const QImage& Image) {
        const QRect Body = DialogBody(Image);
        return !Body.isNull() && ShareButton(Image, Body, true).has_value();
    };
    // Each click is checked: the monitor row must enable Share, and Share must close the dialog.
    // A step that did not take is tried again; the dialog is never left open for whoever asked.
    auto Answer = [&](bool Share) {
        WaitFor(true, 20);
        QString Failed;
        for (int Attempt = 1; Attempt <= 3; ++Attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            QImage Shown = Picture(Monitor);
            const QRect Body = DialogBody(Shown);
            if (Body.isNull()) {
                Failed = QStringLiteral("the share dialog went before it was answered");
                break;
            }
            if (Share && !ShareEnabled(Shown)) {
                const QPoint Row = MonitorRow(Shown, Body);
                Click(Row.x(), Row.y());
                if (!WaitUntil(ShareEnabled, 3)) {
                    Failed = QStringLiteral("attempt %1: clicking the monitor row did not enable Share").arg(Attempt);
                    continue;
                }
                Shown = Picture(Monitor);
            }
            const std::optional<QPoint> Button = ShareButton(Shown, DialogBody(Shown), Share);
            if (!Button) {
                Failed = QStringLiteral("attempt %1: no Share button in the dialog's header").arg(Attempt);
                continue;
            }
            // Cancel mirrors Share at the other end of the header.
            const QPoint Target = Share ? *Button : QPoint(Body.left() + (Body.right() - Button->x()), Button->y());
            Click(Target.x(), Target.y());
            if (WaitUntil([](const QImage& Image) { return !DialogShows(Image); }, 5))
                return;
            Failed = QStringLiteral("attempt %1: the dialog stayed after %2 was clicked").arg(Attempt).arg(Share ? "Share" : "Cancel");
        }
        Press(EscapeKey);
        Fail((Share ? QStringLiteral("could not share the monitor: ") : QStringLiteral("could not cancel the dialog: ")) + Failed);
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
            Press(Next().toUInt(nullptr, 0));
        } else if (Step == QStringLiteral("click")) {
            const double X = Next().toDouble();
            Click(X, Next().toDouble());
        } else if (Step == QStringLiteral("wait-dialog")) {
            WaitFor(true, Next().toDouble());
        } else if (Step == QStringLiteral("wait-no-dialog")) {
            WaitFor(false, Next().toDouble());
        } else if (Step == QStringLiteral("share")) {
            Answer(true);
        } else if (Step == QStringLiteral("cancel")) {
            Answer(false);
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
