#include "recording/GrabTiming.h"

#include <algorithm>

bool IsGrabRate(int Rate)
{
    return std::find(GrabRates.begin(), GrabRates.end(), Rate) != GrabRates.end();
}

std::int64_t HundredthsAtGrab(std::int64_t Grab, int Rate)
{
    return (Grab * 100 + Rate - 1) / Rate;
}

std::int32_t GrabDelay(std::int64_t Grab, int Rate)
{
    return static_cast<std::int32_t>(HundredthsAtGrab(Grab + 1, Rate) - HundredthsAtGrab(Grab, Rate));
}

TGrabClock::TGrabClock(int Rate, TTime Start) : FRate(std::max(1, Rate)), FStart(Start) {}

std::chrono::nanoseconds TGrabClock::Running(TTime Now) const
{
    const TTime Until = FPausedAt ? std::min(*FPausedAt, Now) : Now;
    return std::max(std::chrono::nanoseconds{0}, std::chrono::duration_cast<std::chrono::nanoseconds>(Until - FStart) - FPausedFor);
}

TGrabClock::TDue TGrabClock::Take(TTime Now)
{
    // The nearest grab, so that a timer a little early or late still takes the one it was set for.
    const std::int64_t Nearest = (Running(Now).count() * FRate + 500'000'000) / 1'000'000'000;
    TDue Due{std::max(Nearest, FNext), std::max<std::int64_t>(0, Nearest - FNext)};
    FNext = Due.Grab + 1;
    return Due;
}

void TGrabClock::Pause(TTime Now)
{
    if (!FPausedAt)
        FPausedAt = Now;
}

void TGrabClock::Resume(TTime Now)
{
    if (!FPausedAt)
        return;
    FPausedFor += std::chrono::duration_cast<std::chrono::nanoseconds>(Now - *FPausedAt);
    FPausedAt.reset();
}

std::optional<std::chrono::nanoseconds> TGrabClock::UntilNext(TTime Now) const
{
    if (FPausedAt)
        return std::nullopt;
    const std::chrono::nanoseconds Due{FNext * 1'000'000'000 / FRate};
    return std::max(std::chrono::nanoseconds{0}, Due - Running(Now));
}
