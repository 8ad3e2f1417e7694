#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QObject>

#include "core/Bitmap.h"
#include "core/Graphic.h"
#include "platform/capture/ScreenSource.h"
#include "platform/input/InputWatch.h"
#include "recording/FrameStore.h"
#include "recording/GrabTiming.h"
#include "session/Overlays.h"

class QTimer;

// One recording as the user makes it: where grabs come from, the frames they make, the grab
// timer, the countdown before it starts, pause, and what is drawn over each grab (the pointer,
// clicks, keys). The capture window and the editor are views of it: they ask it to act and
// follow its signals.
class TRecordingSession final : public QObject {
    Q_OBJECT

public:
    enum class TState { Idle, CountingDown, Recording, Paused };
    // What is drawn over the grabs. Typed characters show only with AllKeys (passwords too).
    struct TOptions {
        bool Pointer = false;
        bool Clicks = false;
        bool Keys = false;
        bool AllKeys = false;
    };

    // Folder empty: the recording folder as the environment names it.
    explicit TRecordingSession(std::filesystem::path Folder = {});
    ~TRecordingSession() override;

    TFrameStore& Store() { return FStore; }
    const TFrameStore& Store() const { return FStore; }

    // Where grabs come from; returns the one before.
    std::unique_ptr<TScreenSource> SetScreenSource(std::unique_ptr<TScreenSource> Source);
    TScreenSource* ScreenSource() const { return FSource.get(); }
    // What the session sees of the mouse and keyboard; without a watch, clicks and keys cannot
    // be shown.
    void SetInputWatch(std::unique_ptr<TInputWatch> Watch);
    bool SeesInput() const { return FInput != nullptr; }
    // Key caps never shown, such as the recorder's own shortcuts.
    void SetHiddenCaps(std::set<std::string> Caps) { FHiddenCaps = std::move(Caps); }

    // The screen area each grab is of, in root-window coordinates: asked anew at every grab, as
    // the capture window may move. Empty: no grab.
    std::function<TRect()> AreaToGrab;
    // Told what went wrong with a grab the timer made, once recording has stopped.
    std::function<void(std::exception_ptr)> OnFailure;

    const TOptions& Options() const { return FOptions; }
    void SetOptions(const TOptions& Options);
    // Grabs a second (one of GrabRates) from the next recording on.
    int GrabRate() const { return FRate; }
    void SetGrabRate(int Rate);

    TState State() const;
    // True while recording, paused included.
    bool Recording() const { return FClock.has_value(); }
    bool Paused() const { return FClock && FClock->Paused(); }
    // True from Start with a countdown until the first grab is taken.
    bool CountingDown() const { return FSecondsLeft > 0 || FStartingAfterCountdown; }
    // The seconds still shown before recording starts; 0 while no countdown runs.
    int SecondsLeft() const { return FSecondsLeft; }

    // Makes sure the frames can be kept and the source can grab (either raises an Exception with
    // a message for the user), then counts Seconds down or starts recording at once.
    void Start(int CountdownSeconds);
    // Ends recording, or calls the countdown off.
    void Stop();
    void Pause();
    void Resume();
    // One grab now, outside the timer (a single frame), shown for a grab at the chosen rate.
    void GrabOnce();
    // The screen rectangle of the latest grab.
    const TRect& LastArea() const { return FLastArea; }
    // The grabs the timer was too late for in this recording: their time went to the frame
    // before.
    std::int64_t MissedGrabs() const { return FMissed; }
    // Starts over: recording stops and the frames go.
    void Clear();
    // Says that the frames were replaced as a whole (a restore): the views show them anew.
    void FramesRestored() { emit FramesReplaced(); }

signals:
    // Recording started, stopped, paused or resumed, or the countdown went on.
    void StateChanged();
    // A grab was kept: a new frame, or the last one longer.
    void FrameGrabbed();
    // The frames were cleared or restored.
    void FramesReplaced();

private:
    // Counts the grabs Due says were missed before Due.Grab and lengthens the last frame over
    // their time; returns that time (hundredths) when there is no last frame to lengthen.
    std::int32_t ShowLastFrameUntil(const TGrabClock::TDue& Due);
    using TTime = std::chrono::steady_clock::time_point;
    void StartRecording();
    void CountdownTick();
    void GrabTick();
    void ScheduleNextGrab(TTime Now);
    // Grabs, draws the overlays and keeps the result, shown for Delay. False when the store is
    // full and recording must end.
    bool GrabInto(std::int32_t Delay, TTime Now);

    TFrameStore FStore;
    std::unique_ptr<TScreenSource> FSource;
    std::unique_ptr<TInputWatch> FInput;
    std::set<std::string> FHiddenCaps;
    TOptions FOptions;
    int FRate = DefaultGrabRate;
    std::optional<TGrabClock> FClock;  // while recording
    QTimer* FGrabTimer;
    QTimer* FCountdownTimer;
    int FSecondsLeft = 0;
    bool FStartingAfterCountdown = false;  // the countdown is over, the first grab just ahead
    std::int64_t FMissed = 0;
    TOverlays FOverlays;
    TBitmap FGrab;  // each grab lands here, in the same pixels while the size stays
    TRect FLastArea;
};
