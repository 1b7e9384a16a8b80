// The long tier of one series: min, max and last value per bucket of fixed
// width, for the long window. Every sample of the series goes in here as
// well as into the recent ring, so the tier is complete however busy the
// series is. Not synchronised: the owner (HistorySeries) holds the lock.
//
// Bound: ceil(longSeconds / bucketSeconds) + 1 buckets of 32 bytes.
#pragma once

#include "HistoryRing.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vxdemo {

/// One bucket: the time of its first sample, the extremes of its finite
/// values (NaN when it has none) and its latest value (may be NaN).
struct HistoryBucket {
    double time;
    double min;
    double max;
    double last;
};

class HistoryBuckets {
public:
    HistoryBuckets(double longSeconds, double bucketSeconds);

    /// Buckets kept at most.
    static std::size_t capacityFor(double longSeconds, double bucketSeconds);

    /// Adds a sample; times must not go backwards (the series sees to it).
    void add(double time, double value);

    const HistoryRing<HistoryBucket>& buckets() const { return fRing; }
    double width() const { return fWidth; }
    std::size_t storageBytes() const { return fRing.storageBytes(); }

private:
    std::int64_t slotOf(double time) const { return static_cast<std::int64_t>(std::floor(time / fWidth)); }

    double fWidth;
    double fLong;
    HistoryRing<HistoryBucket> fRing;
    std::int64_t fLastSlot = 0;
};

}  // namespace vxdemo
