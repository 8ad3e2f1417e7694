#include "session/RecordingSession.h"

#include <QTimer>

#include "core/Exceptions.h"

TRecordingSession::TRecordingSession(std::filesystem::path Folder)
    : FStore(std::move(Folder)), FGrabTimer(new QTimer(this)), FCountdownTimer(new QTimer(this))
{
    // Each grab is timed for the one after it, so that late ticks do not add up.
    FGrabTimer->setSingleShot(true);
    FGrabTimer->setTimerType(Qt::PreciseTimer);
    connect(FGrabTimer, &QTimer::timeout, this, [this] { GrabTick(); });
    FCountdownTimer->setInterval(1000);
    connect(FCountdownTimer, &QTimer::timeout, this, [this] { CountdownTick(); });
}

TRecordingSession::~TRecordingSession() = default;

std::unique_ptr<TScreenSource> TRecordingSession::SetScreenSource(std::unique_ptr<TScreenSource> Source)
{
    std::swap(FSource, Source);
    if (FSource)
        FSource->SetIncludePointer(FOptions.Pointer);
    return Source;
}

void TRecordingSession::SetInputWatch(std::unique_ptr<TInputWatch> Watch)
{
    FInput = std::move(Watch);
    if (!FInput)
        return;
    // Only what happens while grabs are taken shows; the time it shows from is when it came.
    FInput->OnClick = [this](int X, int Y, TMouseButton Button) {
        if (FOptions.Clicks && Recording() && !Paused())
            FOverlays.AddClick(X, Y, Button, std::chrono::steady_clock::now());
    };
    FInput->OnKey = [this](const TKeyPress& Key) {
        if (FOptions.Keys && (!Key.Typed || FOptions.AllKeys) && Recording() && !Paused() && FHiddenCaps.count(Key.Cap) == 0)
            FOverlays.AddKey(Key, std::chrono::steady_clock::now());
    };
}

void TRecordingSession::SetOptions(const TOptions& Options)
{
    FOptions = Options;
    if (FSource)
        FSource->SetIncludePointer(FOptions.Pointer);
}

void TRecordingSession::SetGrabRate(int Rate)
{
    if (IsGrabRate(Rate))
        FRate = Rate;
}

TRecordingSession::TState TRecordingSession::State() const
{
    if (CountingDown())
        return TState::CountingDown;
    if (!FClock)
        return TState::Idle;
    return FClock->Paused() ? TState::Paused : TState::Recording;
}

void TRecordingSession::Start(int CountdownSeconds)
{
    if (State() != TState::Idle)
        return;
    // Recording does not start where its frames could not be kept, or nothing can be grabbed.
    FStore.Prepare();
    if (FSource)
        FSource->Open();
    FSecondsLeft = std::max(0, CountdownSeconds);
    if (FSecondsLeft == 0) {
        StartRecording();
        return;
    }
    FCountdownTimer->start();
    emit StateChanged();
}

void TRecordingSession::CountdownTick()
{
    if (--FSecondsLeft > 0) {
        emit StateChanged();
        return;
    }
    FCountdownTimer->stop();
    // What lay under the countdown paints itself again before the first grab.
    FStartingAfterCountdown = true;
    emit StateChanged();
    QTimer::singleShot(200, this, [this] {
        if (!FStartingAfterCountdown)
            return;
        FStartingAfterCountdown = false;
        StartRecording();
    });
}

void TRecordingSession::StartRecording()
{
    // The first grab one interval after the start, as every grab after it.
    const std::chrono::nanoseconds Interval{1'000'000'000 / FRate};
    FClock.emplace(FRate, std::chrono::steady_clock::now() + Interval);
    FMissed = 0;
    FOverlays.Clear();
    FGrabTimer->start(std::chrono::duration_cast<std::chrono::milliseconds>(Interval));
    emit StateChanged();
}

std::int32_t TRecordingSession::ShowLastFrameUntil(const TGrabClock::TDue& Due)
{
    if (Due.Missed <= 0)
        return 0;
    FMissed += Due.Missed;
    const auto Missed = static_cast<std::int32_t>(HundredthsAtGrab(Due.Grab, FRate) - HundredthsAtGrab(Due.Grab - Due.Missed, FRate));
    if (!FStore.Holds(FStore.FrameCount))
        return Missed;
    const auto Last = static_cast<std::size_t>(FStore.FrameCount);
    FStore.SetDelay(FStore.FrameCount, FStore.FrameDelays[Last] + Missed);
    return 0;
}

void TRecordingSession::Stop()
{
    const bool WasActive = State() != TState::Idle;
    // A stop the timer was late for (a busy event loop): the last frame showed until now.
    if (FClock && !FClock->Paused() && State() == TState::Recording) {
        try {
            ShowLastFrameUntil(FClock->Take(std::chrono::steady_clock::now()));
        } catch (...) {
            // The delay is a record like any other: a store that cannot write it says so at the
            // next grab or save; stopping goes on.
        }
    }
    FSecondsLeft = 0;
    FStartingAfterCountdown = false;
    FCountdownTimer->stop();
    FGrabTimer->stop();
    FClock.reset();
    // Clicks and keys belong to the recording they came in: a single frame after it shows none.
    FOverlays.Clear();
    if (WasActive)
        emit StateChanged();
}

void TRecordingSession::Pause()
{
    if (State() != TState::Recording)
        return;
    FClock->Pause(std::chrono::steady_clock::now());
    FGrabTimer->stop();
    FOverlays.Clear();  // what was pressed before the pause is old news after it
    emit StateChanged();
}

void TRecordingSession::Resume()
{
    if (State() != TState::Paused)
        return;
    const TTime Now = std::chrono::steady_clock::now();
    FClock->Resume(Now);
    ScheduleNextGrab(Now);
    emit StateChanged();
}

void TRecordingSession::ScheduleNextGrab(TTime Now)
{
    const std::optional<std::chrono::nanoseconds> Until = FClock->UntilNext(Now);
    if (!Until)
        return;
    // Rounded up: a timer that fires a little before the grab's time would take the one before.
    FGrabTimer->start(std::chrono::ceil<std::chrono::milliseconds>(*Until));
}

void TRecordingSession::GrabTick()
{
    if (!FClock || FClock->Paused())
        return;
    const TTime Now = std::chrono::steady_clock::now();
    const TGrabClock::TDue Due = FClock->Take(Now);
    try {
        // Grabs the timer was too late for: the screen showed the last frame meanwhile; before the
        // first frame, their time is this one's, which stands for the screen since the start.
        const std::int32_t Unplaced = ShowLastFrameUntil(Due);
        if (!GrabInto(GrabDelay(Due.Grab, FRate) + Unplaced, Now)) {
            Stop();  // the store is full: the grab is dropped and recording ends
            return;
        }
    } catch (...) {
        // One message, not one per tick: recording stops before it shows.
        Stop();
        if (OnFailure)
            OnFailure(std::current_exception());
        return;
    }
    ScheduleNextGrab(std::chrono::steady_clock::now());
}

void TRecordingSession::GrabOnce()
{
    if (!GrabInto(GrabDelay(0, FRate), std::chrono::steady_clock::now()) && Recording())
        Stop();
}

bool TRecordingSession::GrabInto(std::int32_t Delay, TTime Now)
{
    const TRect Area = AreaToGrab ? AreaToGrab() : TRect{};
    if (Area.IsEmpty())
        return true;
    if (!FSource)
        throw Exception(tr("Morvak 通过 X11 录制屏幕，但没有打开的 X11 显示").toStdString());
    FLastArea = Area;
    FSource->GrabInto(Area, FGrab);
    std::optional<TPointerPicture> Pointer;
    if (FOptions.Pointer)
        Pointer = FSource->Pointer();
    FOverlays.Draw(FGrab, Area, Now, Pointer ? &*Pointer : nullptr);
    if (FStore.Add(FGrab, Delay) == TFrameStore::TAdded::StoreFull)
        return false;
    emit FrameGrabbed();
    return true;
}

void TRecordingSession::Clear()
{
    Stop();
    FStore.Clear();
    emit FramesReplaced();
}
