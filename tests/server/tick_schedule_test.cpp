// The block thread's step schedule: a late step is followed at once by the
// next, the phase is kept, and a long stall is not caught up in a burst.
#include "TickSchedule.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vxdemo {
namespace {

using namespace std::chrono_literals;
using Clock = TickSchedule::Clock;

TEST(TickSchedule, TheFirstStepIsDueOnePeriodAfterTheStart) {
    TickSchedule s;
    const Clock::time_point t0{};
    s.start(t0, 10ms);
    EXPECT_FALSE(s.isDue(t0 + 9ms));
    EXPECT_TRUE(s.isDue(t0 + 10ms));
}

TEST(TickSchedule, LateStepsAreCaughtUpOnTheOriginalPhase) {
    struct Case {
        const char* what;
        std::chrono::milliseconds endOfStep;  // after the start; the step was due at 10 ms
        std::chrono::milliseconds nextDue;    // after the start
        std::uint64_t dropped;
    };
    const std::vector<Case> cases = {
        {"on time", 11ms, 20ms, 0},
        {"late by less than a period: the next is still ahead", 18ms, 20ms, 0},
        {"late by more than a period: the next is due at once", 25ms, 20ms, 0},
        {"two periods behind: still caught up", 40ms, 20ms, 0},
        {"further behind: the rest is dropped, the next runs now", 55ms, 55ms, 3},
        {"a long stall drops its steps, no burst", 1010ms, 1010ms, 99},
    };
    for (const Case& c : cases) {
        TickSchedule s;
        const Clock::time_point t0{};
        s.start(t0, 10ms);
        s.stepped(t0 + c.endOfStep, 10ms);
        EXPECT_EQ(s.due(), t0 + c.nextDue) << c.what;
        EXPECT_EQ(s.dropped(), c.dropped) << c.what;
    }
}

TEST(TickSchedule, AfterADelayTheStepsComeBackToBackUntilTheyAreOnTimeAgain) {
    // One step took 25 ms of a 10 ms period; the following ones are quick.
    TickSchedule s;
    const Clock::time_point t0{};
    s.start(t0, 10ms);
    Clock::time_point now = t0 + 10ms + 25ms;
    s.stepped(now, 10ms);
    int backToBack = 0;
    while (s.isDue(now)) {
        ++backToBack;
        now += 1ms;
        s.stepped(now, 10ms);
    }
    EXPECT_EQ(backToBack, 2);  // the steps due at 20 and 30 ms
    EXPECT_EQ(s.due(), t0 + 40ms);
    EXPECT_EQ(s.dropped(), 0u);
}

TEST(TickSchedule, ANewPeriodTakesEffectFromTheNextStep) {
    TickSchedule s;
    const Clock::time_point t0{};
    s.start(t0, 10ms);
    s.stepped(t0 + 11ms, 20ms);
    EXPECT_EQ(s.due(), t0 + 30ms);
}

}  // namespace
}  // namespace vxdemo
