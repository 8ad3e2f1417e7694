#include "platform/capture/ScreenCastPortal.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

namespace {

const QString PortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString ScreenCastInterface = QStringLiteral("org.freedesktop.portal.ScreenCast");

constexpr uint SourceMonitor = 1;
constexpr uint CursorHidden = 1;
constexpr uint CursorEmbedded = 2;
// The portal keeps the user's pick until it is revoked.
constexpr uint PersistUntilRevoked = 2;
constexpr uint ResponseCancelled = 1;

// Waits for one org.freedesktop.portal.Request's answer.
class TResponse : public QObject {
    Q_OBJECT
public:
    bool Answered = false;
    uint Code = 0;
    QVariantMap Results;
    QEventLoop Loop;

public slots:
    void Response(uint Code_, const QVariantMap& Results_)
    {
        Answered = true;
        Code = Code_;
        Results = Results_;
        Loop.quit();
    }
};

// Notes that the portal closed a session.
class TClosedWatch : public QObject {
    Q_OBJECT
public:
    bool Closed = false;

public slots:
    void SessionClosed(const QVariantMap&) { Closed = true; }
};

// The portal's name for the window its dialog belongs to: "x11:" and the id in hexadecimal,
// or nothing.
QString ParentWindowHandle(std::uint64_t Window)
{
    return Window == 0 ? QString() : QStringLiteral("x11:%1").arg(Window, 0, 16);
}

QString NewToken()
{
    return QStringLiteral("morvak%1").arg(QRandomGenerator::global()->generate());
}

// The object path the portal gives a request of ours with Token, known before the call so that
// the answer cannot come before we listen for it.
QString RequestPath(const QString& Token)
{
    QString Sender = QDBusConnection::sessionBus().baseService().mid(1);
    Sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(Sender, Token);
}

std::string Text(const QString& Value)
{
    return Value.toStdString();
}

} // namespace

struct TScreenCastSession::TState {
    QDBusInterface Portal{PortalService, PortalPath, ScreenCastInterface, QDBusConnection::sessionBus()};
    QString Session;
    TClosedWatch ClosedWatch;

    // Calls Method and waits for its answer; the portal's dialog may be up meanwhile.
    QVariantMap Request(const QString& Method, QList<QVariant> Arguments, QVariantMap Options)
    {
        const QString Token = NewToken();
        Options.insert(QStringLiteral("handle_token"), Token);
        TResponse Answer;
        QDBusConnection Bus = QDBusConnection::sessionBus();
        Bus.connect(PortalService, RequestPath(Token), QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), &Answer, SLOT(Response(uint, QVariantMap)));
        // A portal that goes away while the user answers would leave us waiting for ever.
        QDBusServiceWatcher Watcher(PortalService, Bus, QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(&Watcher, &QDBusServiceWatcher::serviceUnregistered, &Answer.Loop, &QEventLoop::quit);
        Arguments.append(Options);
        const QDBusMessage Reply = Portal.callWithArgumentList(QDBus::Block, Method, Arguments);
        if (Reply.type() == QDBusMessage::ErrorMessage)
            throw EScreenCastFailed(Text(Method + QStringLiteral(": ") + Reply.errorMessage()));
        if (!Answer.Answered)
            Answer.Loop.exec();
        Bus.disconnect(PortalService, RequestPath(Token), QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), &Answer, SLOT(Response(uint, QVariantMap)));
        if (!Answer.Answered)
            throw EScreenCastFailed(Text(Method + QStringLiteral(": the desktop portal went away")));
        if (Answer.Code == ResponseCancelled)
            throw EScreenCastRefused(Text(Method + QStringLiteral(": cancelled")));
        if (Answer.Code != 0)
            throw EScreenCastFailed(Text(Method + QStringLiteral(": the desktop portal refused the request")));
        return Answer.Results;
    }
};

bool ScreenCastPortalAvailable()
{
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected())
        return false;
    // The portal starts on demand: ask it for its version rather than whether it runs.
    QDBusMessage Call = QDBusMessage::createMethodCall(PortalService, PortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    Call << ScreenCastInterface << QStringLiteral("AvailableSourceTypes");
    const QDBusMessage Reply = Bus.call(Call, QDBus::Block, 10000);
    return Reply.type() == QDBusMessage::ReplyMessage;
}

TScreenCastSession::TScreenCastSession(const std::string& RestoreToken, bool ShowPointer, std::uint64_t ParentWindow)
    : FState(std::make_unique<TState>())
{
    TState& State = *FState;
    if (!State.Portal.isValid())
        throw EScreenCastFailed("the desktop portal is not running");
    const QString SessionToken = NewToken();
    const QVariantMap Created =
        State.Request(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), SessionToken}});
    State.Session = Created.value(QStringLiteral("session_handle")).toString();
    QDBusConnection::sessionBus().connect(PortalService, State.Session, QStringLiteral("org.freedesktop.portal.Session"),
                                          QStringLiteral("Closed"), &State.ClosedWatch, SLOT(SessionClosed(QVariantMap)));

    const uint CursorModes = State.Portal.property("AvailableCursorModes").toUInt();
    const uint Cursor = ShowPointer && (CursorModes & CursorEmbedded) != 0 ? CursorEmbedded : CursorHidden;
    QVariantMap Selection{{QStringLiteral("types"), SourceMonitor},
                          {QStringLiteral("multiple"), true},
                          {QStringLiteral("persist_mode"), PersistUntilRevoked}};
    if ((CursorModes & Cursor) != 0)
        Selection.insert(QStringLiteral("cursor_mode"), Cursor);
    if (!RestoreToken.empty())
        Selection.insert(QStringLiteral("restore_token"), QString::fromStdString(RestoreToken));
    const QDBusObjectPath SessionPath(State.Session);
    State.Request(QStringLiteral("SelectSources"), {QVariant::fromValue(SessionPath)}, Selection);

    const QVariantMap Started =
        State.Request(QStringLiteral("Start"), {QVariant::fromValue(SessionPath), ParentWindowHandle(ParentWindow)}, {});
    FRestoreToken = Text(Started.value(QStringLiteral("restore_token")).toString());
    const QDBusArgument Streams = Started.value(QStringLiteral("streams")).value<QDBusArgument>();
    Streams.beginArray();
    while (!Streams.atEnd()) {
        TSharedMonitor Monitor;
        QVariantMap Properties;
        Streams.beginStructure();
        Streams >> Monitor.Node >> Properties;
        Streams.endStructure();
        int X = 0;
        int Y = 0;
        int Width = 0;
        int Height = 0;
        if (Properties.contains(QStringLiteral("position"))) {
            const QDBusArgument Position = Properties.value(QStringLiteral("position")).value<QDBusArgument>();
            Position.beginStructure();
            Position >> X >> Y;
            Position.endStructure();
        }
        if (Properties.contains(QStringLiteral("size"))) {
            const QDBusArgument Size = Properties.value(QStringLiteral("size")).value<QDBusArgument>();
            Size.beginStructure();
            Size >> Width >> Height;
            Size.endStructure();
        }
        if (Width > 0 && Height > 0)
            Monitor.Layout = TRect{X, Y, X + Width, Y + Height};
        FMonitors.push_back(Monitor);
    }
    Streams.endArray();
    if (FMonitors.empty())
        throw EScreenCastFailed("the desktop portal shared no monitor");
}

TScreenCastSession::~TScreenCastSession()
{
    if (!FState->Session.isEmpty() && !FState->ClosedWatch.Closed)
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(PortalService, FState->Session, QStringLiteral("org.freedesktop.portal.Session"),
                                           QStringLiteral("Close")),
            QDBus::NoBlock);
}

int TScreenCastSession::OpenPipeWireRemote()
{
    const QDBusReply<QDBusUnixFileDescriptor> Remote = FState->Portal.call(
        QStringLiteral("OpenPipeWireRemote"), QVariant::fromValue(QDBusObjectPath(FState->Session)), QVariantMap{});
    if (!Remote.isValid() || !Remote.value().isValid())
        throw EScreenCastFailed("OpenPipeWireRemote: " + Text(Remote.error().message()));
    // The descriptor belongs to the reply; the stream takes over a copy of its own.
    const int Fd = fcntl(Remote.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
    if (Fd < 0)
        throw EScreenCastFailed("OpenPipeWireRemote: cannot keep the connection");
    return Fd;
}

bool TScreenCastSession::Closed() const
{
    return FState->ClosedWatch.Closed;
}

#include "ScreenCastPortal.moc"
