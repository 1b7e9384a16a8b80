// Slows down and then locks out guessing at passwords, per user name and
// per client address, both counted at once:
//   - the first 3 failures in a row for a name (10 from an address, which
//     people may share) cost nothing;
//   - after that each further attempt must wait 2^(n-free-1) seconds after
//     the last failure (1 s, 2 s, 4 s, ... at most 60 s); an attempt made
//     sooner is refused unchecked;
//   - 10 failures in a row for a name, or 30 from an address, lock that
//     name or address out for 15 minutes.
// A success clears the user's and the address's count. Any thread.
#pragma once

#include "ThreadAnnotations.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace vxdemo {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    struct Policy {
        int freeFailures = 3;
        int addressFreeFailures = 10;
        int userLockAfter = 10;
        int addressLockAfter = 30;
        std::chrono::seconds lockFor{15 * 60};
        std::chrono::seconds maxDelay{60};
    };

    explicit LoginThrottle(Policy policy, std::function<Clock::time_point()> now = Clock::now);

    /// Zero when an attempt for `user` from `address` may be checked now,
    /// else how long to wait.
    std::chrono::seconds waitBeforeAttempt(const std::string& user, const std::string& address);
    void recordFailure(const std::string& user, const std::string& address);
    void recordSuccess(const std::string& user, const std::string& address);
    const Policy& policy() const { return fPolicy; }

private:
    struct Count {
        int failures = 0;
        Clock::time_point lastFailure{};
    };
    std::chrono::seconds waitFor(const Count& c, int free, int lockAfter, Clock::time_point now) const;

    const Policy fPolicy;
    const std::function<Clock::time_point()> fNow;
    Mutex fMutex;
    std::map<std::string, Count> fUsers GUARDED_BY(fMutex), fAddresses GUARDED_BY(fMutex);
};

}  // namespace vxdemo
