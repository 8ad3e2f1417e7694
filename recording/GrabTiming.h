#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

// Units: a rate is in grabs a second, a grab's number counts from 0 at the recording's first
// grab, delays and times on screen are in hundredths of a second (the GIF's unit).

// The rates the recorder offers; 10 unless the user chose another.
inline constexpr std::array<int, 6> GrabRates{5, 10, 15, 20, 25, 30};
inline constexpr int DefaultGrabRate = 10;
bool IsGrabRate(int Rate);

// When grab Grab is taken, counted from the first, rounded up to a hundredth. The delay of a grab
// is the difference to the next one: the rounding is carried, so that delays add up to the
// recording's time (at 15 a second: 7, 7, 6, 7, 7, 6...). Rate must be positive.
std::int64_t HundredthsAtGrab(std::int64_t Grab, int Rate);
std::int32_t GrabDelay(std::int64_t Grab, int Rate);

// Which grab is due, from the time the recording has been running: paused time does not count.
// Times come from the caller, so that a recording can be replayed on a clock of its own.
class TGrabClock {
public:
    using TTime = std::chrono::steady_clock::time_point;

    // The grab that is due now and the number of grabs the recording missed since the last one it
    // took (a timer that fired late, a grab that took too long): their time belongs to the frame
    // before.
    struct TDue {
        std::int64_t Grab = 0;
        std::int64_t Missed = 0;
    };

    TGrabClock(int Rate, TTime Start);
    int Rate() const { return FRate; }

    // The grab due at Now: the one nearest to the running time, and never one taken already. Each
    // call takes a grab.
    TDue Take(TTime Now);
    void Pause(TTime Now);
    void Resume(TTime Now);
    bool Paused() const { return FPausedAt.has_value(); }
    // How long after Now the next grab is due (0 when it is due already); none while paused.
    std::optional<std::chrono::nanoseconds> UntilNext(TTime Now) const;
    // The time the recording has run at Now, pauses left out.
    std::chrono::nanoseconds Running(TTime Now) const;

private:
    int FRate;
    TTime FStart;
    std::chrono::nanoseconds FPausedFor{0};
    std::optional<TTime> FPausedAt;
    std::int64_t FNext = 0;  // the first grab not taken yet
};
