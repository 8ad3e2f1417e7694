#include "platform/capture/PortalScreenSource.h"

#include <QCoreApplication>

#include <cstring>

#include <QString>

#include "platform/capture/PipeWireStream.h"
#include "platform/capture/ScreenCastPortal.h"
#include "core/Exceptions.h"

namespace {

// Ten grabs a second need no more frames than that.
constexpr int FramesPerSecond = 10;
// The first frame comes within a few frames' time of the stream starting.
constexpr auto FirstFrameTimeout = std::chrono::seconds(5);

// A message in the user's language.
std::string Said(const char* Message)
{
    return QCoreApplication::translate("PortalMessages", Message).toStdString();
}

std::string FailedMessage(const std::string& Reason)
{
    return QCoreApplication::translate("PortalMessages", PortalMessages::Failed).arg(QString::fromStdString(Reason)).toStdString();
}

} // namespace

TPortalScreenSource::TPortalScreenSource(std::function<std::string()> LoadToken,
                                         std::function<void(const std::string&)> SaveToken)
    : FLoadToken(std::move(LoadToken)), FSaveToken(std::move(SaveToken))
{
}

TPortalScreenSource::~TPortalScreenSource() = default;

void TPortalScreenSource::Close()
{
    FShared.clear();
    FSession.reset();
}

void TPortalScreenSource::Open()
{
    if (FSession != nullptr && !FSession->Closed())
        return;
    if (FOpening)
        throw Exception(Said(PortalMessages::AnswerDialogFirst));
    Close();
    FOpening = true;
    struct TOpeningGuard {
        bool& Opening;
        ~TOpeningGuard() { Opening = false; }
    } Guard{FOpening};
    if (!ScreenCastPortalAvailable())
        throw EScreenCastFailed(Said(PortalMessages::PortalMissing));
    try {
        auto Session = std::make_unique<TScreenCastSession>(FLoadToken(), FIncludePointer, FDialogParent);
        FSaveToken(Session->RestoreToken());
        std::vector<TShared> Shared;
        for (const TSharedMonitor& Monitor : Session->Monitors()) {
            auto Stream = std::make_unique<TPipeWireStream>(Session->OpenPipeWireRemote(), Monitor.Node, FramesPerSecond);
            if (!Stream->WaitForFirstFrame(FirstFrameTimeout)) {
                std::string Reason = "no picture came from the shared screen";
                Stream->Ended(&Reason);
                throw EScreenCastFailed(Reason);
            }
            Shared.push_back(TShared{std::move(Stream), Monitor.Layout});
        }
        FSession = std::move(Session);
        FShared = std::move(Shared);
    } catch (const EScreenCastRefused&) {
        throw EScreenCastRefused(Said(PortalMessages::Refused));
    } catch (const Exception& Error) {
        throw EScreenCastFailed(FailedMessage(Error.Message()));
    }
}

void TPortalScreenSource::SetIncludePointer(bool Include)
{
    if (Include != FIncludePointer && !FOpening)
        Close();
    FIncludePointer = Include;
}

std::unique_ptr<TBitmap> TPortalScreenSource::Grab(const TRect& Area)
{
    auto Result = std::make_unique<TBitmap>();
    GrabInto(Area, *Result);
    return Result;
}

void TPortalScreenSource::GrabInto(const TRect& Area, TBitmap& Target)
{
    if (FSession != nullptr && FSession->Closed()) {
        Close();
        throw EScreenCastFailed(Said(PortalMessages::SharingEnded));
    }
    Open();
    for (const TShared& Shared : FShared)
        if (Shared.Stream->Ended()) {
            Close();
            throw EScreenCastFailed(Said(PortalMessages::SharingEnded));
        }
    FitGrabTarget(Area, Target);
    if (Target.Empty())
        return;
    // What no monitor shows stays black.
    std::memset(Target.Scanline(0), 0, Target.Bits().size());
    for (const TShared& Shared : FShared) {
        TRect Layout = Shared.Layout;
        if (Layout.IsEmpty()) {
            // A portal that does not say where the monitor lies shares the only one, at the origin.
            const TStreamSize Size = Shared.Stream->FrameSize();
            Layout = TRect{0, 0, Size.Width, Size.Height};
        }
        Shared.Stream->DrawInto(Area, Layout, Target);
    }
}
