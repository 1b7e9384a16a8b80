#include "HistoryBuckets.hpp"

#include <cmath>
#include <limits>

namespace vxdemo {

namespace {

void widen(HistoryBucket& b, double value) {
    if (!std::isfinite(value)) return;
    if (!(b.min <= value)) b.min = value;  // NaN min: the first finite value
    if (!(b.max >= value)) b.max = value;
}

}  // namespace

std::size_t HistoryBuckets::capacityFor(double longSeconds, double bucketSeconds) {
    // One more than fits the window: the newest bucket is still filling.
    return static_cast<std::size_t>(std::ceil(longSeconds / bucketSeconds)) + 1;
}

HistoryBuckets::HistoryBuckets(double longSeconds, double bucketSeconds)
    : fWidth(bucketSeconds), fLong(longSeconds), fRing(capacityFor(longSeconds, bucketSeconds)) {}

void HistoryBuckets::add(double time, double value) {
    const std::int64_t slot = slotOf(time);
    if (!fRing.empty() && slot == fLastSlot) {
        HistoryBucket& b = fRing.back();
        widen(b, value);
        b.last = value;
    } else {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        HistoryBucket b{time, nan, nan, value};
        widen(b, value);
        fRing.push(b);
        fLastSlot = slot;
    }
    // Buckets that began before the long window leave (the ring's bound
    // alone would keep them longer after a pause in the samples).
    while (fRing.size() > 1 && fRing.front().time < time - fLong) fRing.popFront();
}

}  // namespace vxdemo
