/*
 * Each sample goes into both tiers under one lock, so a reader never sees it in only one of them.
 */
#include "HistorySeries.hpp"

#include <algorithm>

namespace vxdemo {

HistorySeries::HistorySeries(std::string name, std::string kind, std::string unit, std::size_t recentCapacity,
                             double recentSeconds, double longSeconds, double bucketSeconds)
    : fName(std::move(name)),
      fKind(std::move(kind)),
      fUnit(std::move(unit)),
      fRecentMs(historyMillisecondsOf(recentSeconds)),
      fRecent(recentCapacity),
      fLong(longSeconds, bucketSeconds) {}

std::int64_t HistorySeries::record(std::int64_t timeMs, double value, Quality quality) {
    timeMs = std::clamp<std::int64_t>(timeMs, 0, HistorySample::kMaxTimeMs);
    MutexLock lock(fMutex);
    // If the clock steps back, with the newest sample at 1000 and a new one at 990, the new one is
    // kept at 1000.
    if (!fRecent.empty() && timeMs < fRecent.back().timeMs()) timeMs = fRecent.back().timeMs();
    // A full ring overwrites its oldest entry here; the loop after it drops those older than the
    // window but leaves at least the newest.
    fRecent.push(HistorySample(timeMs, value, quality));
    while (fRecent.size() > 1 && fRecent.front().timeMs() < timeMs - fRecentMs) fRecent.popFront();
    fLong.add(timeMs, value, quality);
    return timeMs;
}

std::size_t HistorySeries::storageBytes() const {
    MutexLock lock(fMutex);
    return fRecent.storageBytes() + fLong.storageBytes();
}

}  // namespace vxdemo
