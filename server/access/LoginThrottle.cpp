/*
 * Failed logins are counted in two maps, by user name and by address, and each count is turned
 * into a waiting time. A caller asks waitBeforeAttempt first, checks the password only when it
 * returns zero, and then reports the outcome with recordFailure or recordSuccess. The clock is
 * passed in, so the waits can be driven without real time passing.
 */
#include "LoginThrottle.hpp"

#include <algorithm>

namespace vxdemo {

LoginThrottle::LoginThrottle(Policy policy, std::function<Clock::time_point()> now)
    : fPolicy(policy), fNow(std::move(now)) {}

std::chrono::seconds LoginThrottle::waitFor(const Count& c, int free, int lockAfter, Clock::time_point now) const {
    using std::chrono::seconds;
    if (c.failures <= free) return seconds(0);
    seconds delay;
    if (c.failures >= lockAfter) {
        delay = fPolicy.lockFor;
    } else {
        // With 3 free failures the 4th gives extra 0 and 1 s, the 5th 2 s, the 9th 32 s. The limit
        // of 20 keeps the shift in range whatever the policy's lock threshold.
        const int extra = std::min(c.failures - free - 1, 20);
        delay = std::min(seconds(1LL << extra), fPolicy.maxDelay);
    }
    const auto ready = c.lastFailure + delay;
    if (now >= ready) return seconds(0);
    // The cast drops the fraction, so a second is added: with 0.4 s left the answer is 1, never a
    // zero that would let the attempt through early.
    return std::chrono::duration_cast<seconds>(ready - now) + seconds(1);
}

std::chrono::seconds LoginThrottle::waitBeforeAttempt(const std::string& user, const std::string& address) {
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    std::chrono::seconds wait(0);
    if (auto it = fUsers.find(user); it != fUsers.end()) wait = waitFor(it->second, fPolicy.freeFailures, fPolicy.userLockAfter, now);
    if (auto it = fAddresses.find(address); it != fAddresses.end()) {
        wait = std::max(wait, waitFor(it->second, fPolicy.addressFreeFailures, fPolicy.addressLockAfter, now));
    }
    return wait;
}

void LoginThrottle::recordFailure(const std::string& user, const std::string& address) {
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    // A lock that has run out starts the count again.
    auto bump = [&](std::map<std::string, Count>& m, const std::string& key, int lockAfter) {
        Count& c = m[key];
        // Only a count that reached the lock is reset by time; without this the first failure
        // after a lock would lock again at once. Smaller counts stay until a success or the
        // pruning below.
        if (c.failures >= lockAfter && now - c.lastFailure >= fPolicy.lockFor) c.failures = 0;
        ++c.failures;
        c.lastFailure = now;
    };
    bump(fUsers, user, fPolicy.userLockAfter);
    bump(fAddresses, address, fPolicy.addressLockAfter);
    // Bounded memory under a flood of made-up names: forget old counts.
    auto prune = [&](std::map<std::string, Count>& m) {
        // The walk over the whole map is put off until it is large. Entries whose last failure is
        // within lockFor stay, so no running lock is lost.
        if (m.size() < 10000) return;
        for (auto it = m.begin(); it != m.end();) {
            it = now - it->second.lastFailure > fPolicy.lockFor ? m.erase(it) : std::next(it);
        }
    };
    prune(fUsers);
    prune(fAddresses);
}

void LoginThrottle::recordSuccess(const std::string& user, const std::string& address) {
    MutexLock lock(fMutex);
    fUsers.erase(user);
    fAddresses.erase(address);
}

}  // namespace vxdemo
