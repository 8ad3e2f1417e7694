#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <QObject>

#include "session/RecordingSession.h"

// Times the recording's ticks from outside: a grab begins when the session asks its source for
// pixels and ends when the session says the grab was kept. Installed around the session's own
// source, given back as it was when this goes.
class TTimedScreenSource final : public TScreenSource {
public:
    explicit TTimedScreenSource(TRecordingSession& Session) : FSession(Session)
    {
        FInner = FSession.SetScreenSource(nullptr);
        FConnection = QObject::connect(&FSession, &TRecordingSession::FrameGrabbed, [this] { Ended(); });
    }
    ~TTimedScreenSource() override { QObject::disconnect(FConnection); }
    // Puts this around the session's source; the session owns it until Restore.
    static TTimedScreenSource& Install(TRecordingSession& Session)
    {
        auto Timed = std::make_unique<TTimedScreenSource>(Session);
        TTimedScreenSource& Result = *Timed;
        Session.SetScreenSource(std::move(Timed));
        return Result;
    }
    // Gives the session its own source back; this goes with it.
    void Restore() { FSession.SetScreenSource(std::move(FInner)); }

    TScreenSourceCapabilities Capabilities() const override { return FInner->Capabilities(); }
    std::unique_ptr<TBitmap> Grab(const TRect& Area) override { return FInner->Grab(Area); }
    void GrabInto(const TRect& Area, TBitmap& Target) override
    {
        const auto Now = std::chrono::steady_clock::now();
        if (FStarted != std::chrono::steady_clock::time_point{})
            Gaps.push_back(std::chrono::duration<double, std::milli>(Now - FStarted).count());
        FStarted = Now;
        FInner->GrabInto(Area, Target);
    }
    void Open() override { FInner->Open(); }
    std::optional<TPointerPicture> Pointer() override { return FInner->Pointer(); }
    void SetIncludePointer(bool Include) override
    {
        if (FInner)
            FInner->SetIncludePointer(Include);
    }
    void SetDialogParent(std::uint64_t Window) override { FInner->SetDialogParent(Window); }

    // Milliseconds each grab took until it was kept, and from the start of one to the next.
    std::vector<double> Ticks, Gaps;

private:
    void Ended() { Ticks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FStarted).count()); }

    TRecordingSession& FSession;
    std::unique_ptr<TScreenSource> FInner;
    std::chrono::steady_clock::time_point FStarted{};
    QMetaObject::Connection FConnection;
};
