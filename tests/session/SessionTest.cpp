#include "session/RecordingSession.h"

#include <chrono>
#include <numeric>
#include <thread>

#include <QTest>
#include <gtest/gtest.h>

#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

// A screen whose picture changes at every grab (each a gray one step lighter), so that each grab
// makes a frame of its own.
class TChangingScreen final : public TScreenSource {
public:
    std::unique_ptr<TBitmap> Grab(const TRect& Wanted) override
    {
        auto Picture = std::make_unique<TBitmap>();
        GrabInto(Wanted, *Picture);
        return Picture;
    }
    void GrabInto(const TRect& Wanted, TBitmap& Target) override
    {
        FitGrabTarget(Wanted, Target);
        for (int Row = 0; Row < Target.Height(); ++Row)
            std::fill_n(Target.Scanline(Row), Target.RowBytes(), static_cast<std::uint8_t>(FGrabs));
        ++FGrabs;
    }

private:
    int FGrabs = 0;
};

// The mouse and keyboard as the session hears of them, pressed by the test.
class TPressedInput final : public TInputWatch {};

} // namespace

class SessionTest : public testing::Test {
protected:
    SessionTest() : Session(Folder.Path())
    {
        Session.SetScreenSource(std::make_unique<TChangingScreen>());
        Session.AreaToGrab = [] { return TRect{100, 100, 180, 160}; };
        Session.OnFailure = [this](std::exception_ptr) { ++Failures; };
    }
    std::vector<std::int32_t> Delays() const
    {
        const TFrameStore& Store = Session.Store();
        return {Store.FrameDelays.begin() + 1, Store.FrameDelays.begin() + 1 + Store.FrameCount};
    }
    std::int64_t ShownFor() const
    {
        const std::vector<std::int32_t> All = Delays();
        return std::accumulate(All.begin(), All.end(), std::int64_t{0});
    }
    // Waits for Wanted (10 s at most), saying what did not happen.
    static void WaitFor(const std::function<bool()>& Wanted, const char* What)
    {
        for (int Waited = 0; Waited < 1000 && !Wanted(); ++Waited)
            QTest::qWait(10);
        ASSERT_TRUE(Wanted()) << What << " did not happen within 10 s";
    }

    TTempDir Folder;
    TRecordingSession Session;
    int Failures = 0;
};

TEST_F(SessionTest, GrabsComeAtTheChosenRateAndTheirDelaysAddUpToTheTime)
{
    for (const int Rate : {15, 30}) {
        Session.Clear();
        Session.SetGrabRate(Rate);
        const auto Started = std::chrono::steady_clock::now();
        Session.Start(0);
        EXPECT_EQ(Session.State(), TRecordingSession::TState::Recording);
        QTest::qWait(1000);
        Session.Stop();
        const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
        EXPECT_EQ(Session.State(), TRecordingSession::TState::Idle);
        // Every grab on time made a frame; those missed lengthened the one before.
        const std::int64_t Grabs = Session.Store().FrameCount + Session.MissedGrabs();
        EXPECT_EQ(ShownFor(), HundredthsAtGrab(Grabs, Rate)) << Rate;
        EXPECT_NEAR(static_cast<double>(ShownFor()), Seconds * 100, 100.0 / Rate + 5) << Rate;
        for (const std::int32_t Delay : Delays())
            EXPECT_GE(Delay, 100 / Rate) << Rate;
        EXPECT_EQ(Failures, 0);
    }
}

// A first grab or a stop that comes while the event loop was busy (no grab for a while): the
// first frame stands for the screen since the start, the last one showed until the stop, and the
// frames last as long as the recording.
TEST_F(SessionTest, BusySpellsAtTheStartAndTheStopKeepTheTimeItLasted)
{
    Session.SetGrabRate(10);
    const auto Started = std::chrono::steady_clock::now();
    Session.Start(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QTest::qWait(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // nothing runs: no grab is taken
    Session.Stop();
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
    EXPECT_NEAR(static_cast<double>(ShownFor()), Seconds * 100, 10 + 5);
    EXPECT_EQ(ShownFor(), HundredthsAtGrab(Session.Store().FrameCount + Session.MissedGrabs(), 10));
}

TEST_F(SessionTest, APauseGrabsNothingAndLeavesItsTimeOut)
{
    std::vector<TRecordingSession::TState> Seen;
    QObject::connect(&Session, &TRecordingSession::StateChanged, [&] { Seen.push_back(Session.State()); });
    Session.Start(0);
    QTest::qWait(600);
    Session.Pause();
    const int Before = Session.Store().FrameCount;
    QTest::qWait(1000);
    EXPECT_EQ(Session.Store().FrameCount, Before) << "grabs while paused";
    EXPECT_TRUE(Session.Recording());
    Session.Resume();
    QTest::qWait(600);
    Session.Stop();
    // 1.2 s recorded: the second's pause is in no delay.
    EXPECT_NEAR(static_cast<double>(ShownFor()), 120, 12);
    EXPECT_GT(Session.Store().FrameCount, Before);
    using TState = TRecordingSession::TState;
    EXPECT_EQ(Seen, (std::vector<TState>{TState::Recording, TState::Paused, TState::Recording, TState::Idle}));
}

TEST_F(SessionTest, ACountdownComesBeforeTheFirstGrabAndCanBeCalledOff)
{
    Session.Start(1);
    EXPECT_TRUE(Session.CountingDown());
    EXPECT_EQ(Session.SecondsLeft(), 1);
    QTest::qWait(500);
    EXPECT_EQ(Session.Store().FrameCount, 0);
    WaitFor([&] { return Session.State() == TRecordingSession::TState::Recording; }, "recording after the countdown");
    WaitFor([&] { return Session.Store().FrameCount > 0; }, "the first grab");
    Session.Stop();

    Session.Clear();
    Session.Start(1);
    Session.Stop();
    QTest::qWait(1400);
    EXPECT_EQ(Session.State(), TRecordingSession::TState::Idle);
    EXPECT_EQ(Session.Store().FrameCount, 0);
}

TEST_F(SessionTest, ClicksAndKeysShowOnlyWhileRecordingAndAsChosen)
{
    auto Owned = std::make_unique<TPressedInput>();
    TPressedInput& Input = *Owned;
    Session.SetInputWatch(std::move(Owned));
    Session.SetHiddenCaps({"Ctrl+Alt+P"});
    const auto GrabAfter = [&](const std::function<void()>& Press) {
        Session.Clear();
        Session.Start(0);
        Press();
        WaitFor([&] { return Session.Store().FrameCount >= 2; }, "two grabs");
        Session.Stop();
        // A grab of the changing screen is one flat gray; what lies over it is not.
        const std::shared_ptr<const TBitmap> Frame = Session.Store().Frame(1);
        const std::uint8_t First = Frame->Scanline(0)[0];
        for (int Row = 0; Row < Frame->Height(); ++Row)
            for (int Column = 0; Column < Frame->Width(); ++Column)
                if (Frame->Scanline(Row)[4 * Column] != First)
                    return true;
        return false;
    };
    const struct {
        const char* Name;
        TRecordingSession::TOptions Options;
        std::function<void()> Press;
        bool Shows;
    } Cases[] = {
        {"a click, clicks shown", {false, true, false, false}, [&] { Input.OnClick(140, 130, TMouseButton::Left); }, true},
        {"a click, clicks not shown", {false, false, true, true}, [&] { Input.OnClick(140, 130, TMouseButton::Left); }, false},
        {"a combination, keys shown", {false, false, true, false}, [&] { Input.OnKey({"Ctrl+Shift+T", false}); }, true},
        {"typing, keys shown", {false, false, true, false}, [&] { Input.OnKey({"a", true}); }, false},
        {"typing, all keys shown", {false, false, true, true}, [&] { Input.OnKey({"a", true}); }, true},
        {"the recorder's own shortcut", {false, false, true, true}, [&] { Input.OnKey({"Ctrl+Alt+P", false}); }, false},
    };
    for (const auto& Case : Cases) {
        Session.SetOptions(Case.Options);
        EXPECT_EQ(GrabAfter(Case.Press), Case.Shows) << Case.Name;
    }
    // What happens before recording starts shows in no grab; what happened in a recording shows
    // in no single frame grabbed after it.
    Session.SetOptions({false, true, true, true});
    Session.Clear();
    Input.OnClick(140, 130, TMouseButton::Left);
    Input.OnKey({"Ctrl+Shift+T", false});
    EXPECT_FALSE(GrabAfter([] {}));
    Session.Start(0);
    Input.OnKey({"Ctrl+Shift+T", false});
    Session.Stop();
    Session.Clear();
    Session.GrabOnce();
    ASSERT_EQ(Session.Store().FrameCount, 1);
    const std::shared_ptr<const TBitmap> Single = Session.Store().Frame(1);
    EXPECT_EQ(Single->Scanline(Single->Height() - 20)[4 * (Single->Width() / 2)], Single->Scanline(0)[0]) << "the cap shows in a later frame";
}

TEST_F(SessionTest, AFailedGrabStopsRecordingAndIsSaidOnce)
{
    Session.SetScreenSource(nullptr);
    Session.Start(0);
    WaitFor([&] { return Failures > 0; }, "the failure");
    QTest::qWait(300);
    EXPECT_EQ(Failures, 1);
    EXPECT_EQ(Session.State(), TRecordingSession::TState::Idle);
}
