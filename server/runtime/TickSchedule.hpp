// When the block thread's next simulation step is due. The schedule keeps
// its phase: a step that ran late (a long task, a slow step) is followed at
// once by the next one that is due, so the model catches up with the wall
// clock instead of losing a period after every late step. Catching up is
// bounded: when the thread is more than kMaxBehind periods behind, the steps
// beyond that are dropped and the schedule starts again from now, so a long
// stall ends in at most kMaxBehind + 1 steps back to back, not a burst.
// Owned and used by one thread (the block thread).
#pragma once

#include <chrono>
#include <cstdint>

namespace vxdemo {

class TickSchedule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxBehind = 2;

    /// The first step is due one period after `now`.
    void start(Clock::time_point now, std::chrono::nanoseconds period);
    Clock::time_point due() const { return fDue; }
    bool isDue(Clock::time_point now) const { return now >= fDue; }
    /// A step has run and ended at `now`; `period` is the current one (it
    /// may have changed during the step). Moves due() one period on, or to
    /// `now` when that would leave the thread more than kMaxBehind periods
    /// behind.
    void stepped(Clock::time_point now, std::chrono::nanoseconds period);
    /// Steps dropped so far because the thread was too far behind.
    std::uint64_t dropped() const { return fDropped; }

private:
    Clock::time_point fDue{};
    std::uint64_t fDropped = 0;
};

}  // namespace vxdemo
