#include "recording/GrabTiming.h"

#include <numeric>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "recording/FrameStore.h"
#include "TestSupport.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::int32_t> Delays(int Rate, int Grabs)
{
    std::vector<std::int32_t> Result;
    for (int Grab = 0; Grab < Grabs; ++Grab)
        Result.push_back(GrabDelay(Grab, Rate));
    return Result;
}

} // namespace

TEST(GrabTimingTest, DelaysCarryTheRoundingAndAddUpToTheTime)
{
    const struct {
        int Rate;
        std::vector<std::int32_t> FirstDelays;
    } Cases[] = {
        {5, {20, 20, 20}},
        {10, {10, 10, 10}},
        {15, {7, 7, 6, 7, 7, 6}},
        {20, {5, 5, 5}},
        {25, {4, 4, 4, 4}},
        {30, {4, 3, 3, 4, 3, 3}},
    };
    for (const auto& Case : Cases) {
        EXPECT_THAT(Delays(Case.Rate, static_cast<int>(Case.FirstDelays.size())), testing::ElementsAreArray(Case.FirstDelays)) << Case.Rate;
        // An hour of grabs shows for an hour, to the hundredth.
        const std::vector<std::int32_t> Hour = Delays(Case.Rate, Case.Rate * 3600);
        EXPECT_EQ(std::accumulate(Hour.begin(), Hour.end(), std::int64_t{0}), 360'000) << Case.Rate;
    }
    EXPECT_TRUE(IsGrabRate(15));
    EXPECT_FALSE(IsGrabRate(12));
}

TEST(GrabTimingTest, TheClockTakesTheGrabDueAndLeavesPausesOut)
{
    const TGrabClock::TTime Start{};
    // Times are milliseconds after the start; P pauses, R resumes, a number takes a grab.
    struct TStep {
        char Kind;  // 'T' take, 'P' pause, 'R' resume
        int At;
        std::int64_t Grab = 0, Missed = 0;
    };
    const struct {
        const char* Name;
        int Rate;
        std::vector<TStep> Steps;
    } Cases[] = {
        {"on time", 10, {{'T', 0, 0, 0}, {'T', 100, 1, 0}, {'T', 200, 2, 0}}},
        {"a little early or late", 10, {{'T', 3, 0, 0}, {'T', 96, 1, 0}, {'T', 214, 2, 0}}},
        {"called again at once", 10, {{'T', 0, 0, 0}, {'T', 0, 1, 0}, {'T', 1, 2, 0}}},
        {"a late timer misses grabs", 30, {{'T', 0, 0, 0}, {'T', 100, 3, 2}, {'T', 133, 4, 0}}},
        {"a pause is left out", 10, {{'T', 0, 0, 0}, {'T', 100, 1, 0}, {'P', 140}, {'R', 3140}, {'T', 3200, 2, 0}, {'T', 3300, 3, 0}}},
        {"a pause then a late grab", 10, {{'T', 0, 0, 0}, {'P', 50}, {'R', 1050}, {'T', 1240, 2, 1}}},
    };
    for (const auto& Case : Cases) {
        TGrabClock Clock(Case.Rate, Start);
        for (const TStep& Step : Case.Steps) {
            const TGrabClock::TTime Now = Start + std::chrono::milliseconds(Step.At);
            if (Step.Kind == 'P') {
                Clock.Pause(Now);
                EXPECT_TRUE(Clock.Paused());
                EXPECT_FALSE(Clock.UntilNext(Now + 5s)) << Case.Name;
            } else if (Step.Kind == 'R') {
                Clock.Resume(Now);
            } else {
                const TGrabClock::TDue Due = Clock.Take(Now);
                EXPECT_EQ(Due.Grab, Step.Grab) << Case.Name << " at " << Step.At;
                EXPECT_EQ(Due.Missed, Step.Missed) << Case.Name << " at " << Step.At;
            }
        }
    }
    // The next grab is due one interval of running time after the one taken, pauses left out.
    TGrabClock Clock(20, Start);
    Clock.Take(Start);
    EXPECT_EQ(Clock.UntilNext(Start + 20ms), std::chrono::nanoseconds(30ms));
    Clock.Pause(Start + 20ms);
    Clock.Resume(Start + 1020ms);
    EXPECT_EQ(Clock.UntilNext(Start + 1030ms), std::chrono::nanoseconds(20ms));
    EXPECT_EQ(Clock.UntilNext(Start + 2000ms), std::chrono::nanoseconds(0));
    EXPECT_EQ(Clock.Running(Start + 1030ms), std::chrono::nanoseconds(30ms));
}

TEST(GrabTimingTest, DelaysOfAnyRateComeBackFromARecordingLeftBehind)
{
    TTempDir Folder;
    std::filesystem::path LeftBehind;
    std::vector<std::int32_t> Recorded;
    {
        TFrameStore Store(Folder.Path());
        for (int Grab = 0; Grab < 7; ++Grab) {
            // Grabs 2 and 3 are the same picture: one frame, shown for both.
            TBitmap Picture(4, 3);
            std::fill(Picture.Scanline(0), Picture.Scanline(0) + Picture.RowBytes(), static_cast<std::uint8_t>(Grab == 3 ? 2 : Grab));
            Store.Add(Picture, GrabDelay(Grab, 15));
        }
        Store.Flush();
        Recorded.assign(Store.FrameDelays.begin() + 1, Store.FrameDelays.begin() + 1 + Store.FrameCount);
        LeftBehind = Folder / "copy.mvkrec";
        std::filesystem::copy_file(Store.RecordingPath(), LeftBehind);
    }
    EXPECT_THAT(Recorded, testing::ElementsAre(7, 7, 13, 7, 6, 7));
    TFrameStore Restored(Folder.Path());
    ASSERT_TRUE(Restored.Restore(LeftBehind));
    EXPECT_THAT(std::vector<std::int32_t>(Restored.FrameDelays.begin() + 1, Restored.FrameDelays.begin() + 1 + Restored.FrameCount),
                testing::ElementsAreArray(Recorded));
}
