#include "HistoryBuckets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vxdemo {

namespace {

void take(HistoryBucket& b, double value, Quality quality) {
    if (b.count < std::numeric_limits<std::uint32_t>::max()) ++b.count;
    if (quality > b.worst) b.worst = quality;
    if (quality != Quality::Good) return;
    b.anyGood = true;
    b.last = value;
    if (!std::isfinite(value)) return;
    if (!(b.min <= value)) b.min = value;  // NaN min: the first finite value
    if (!(b.max >= value)) b.max = value;
}

}  // namespace

std::int64_t historyMillisecondsOf(double seconds) {
    return std::max<std::int64_t>(1, std::llround(seconds * 1000));
}

std::size_t HistoryBuckets::capacityFor(double longSeconds, double bucketSeconds) {
    // One more than fits the window: the newest bucket is still filling.
    const std::int64_t longMs = historyMillisecondsOf(longSeconds);
    const std::int64_t widthMs = historyMillisecondsOf(bucketSeconds);
    return static_cast<std::size_t>((longMs + widthMs - 1) / widthMs) + 1;
}

HistoryBuckets::HistoryBuckets(double longSeconds, double bucketSeconds)
    : fWidthMs(historyMillisecondsOf(bucketSeconds)),
      fLongMs(historyMillisecondsOf(longSeconds)),
      fRing(capacityFor(longSeconds, bucketSeconds)) {}

void HistoryBuckets::add(std::int64_t timeMs, double value, Quality quality) {
    const std::int64_t slot = timeMs / fWidthMs;  // times are never negative
    if (fRing.empty() || slot != fLastSlot) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        fRing.push(HistoryBucket{timeMs, nan, nan, nan, 0, Quality::Good, false});
        fLastSlot = slot;
    }
    take(fRing.back(), value, quality);
    // Buckets that began before the long window leave (the ring's bound
    // alone would keep them longer after a pause in the samples).
    while (fRing.size() > 1 && fRing.front().timeMs < timeMs - fLongMs) fRing.popFront();
}

}  // namespace vxdemo
