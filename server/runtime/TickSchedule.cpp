#include "TickSchedule.hpp"

namespace vxdemo {

void TickSchedule::start(Clock::time_point now, std::chrono::nanoseconds period) { fDue = now + period; }

void TickSchedule::stepped(Clock::time_point now, std::chrono::nanoseconds period) {
    fDue += period;
    if (period.count() <= 0 || now - fDue <= kMaxBehind * period) return;
    // Too far behind: the step due now runs at once, those before it never.
    fDropped += static_cast<std::uint64_t>((now - fDue) / period);
    fDue = now;
}

}  // namespace vxdemo
