// The long tier of one series: per bucket of fixed width, the extremes and
// the latest value of its good samples, its worst quality and how many
// samples it took, for the long window. Every sample of the series goes in
// here as well as into the recent ring, so the tier is complete however busy
// the series is. Not synchronised: the owner (HistorySeries) holds the lock.
//
// Bound: ceil(longMs / bucketMs) + 1 buckets of 40 bytes.
#pragma once

#include "HistoryRing.hpp"
#include "ValueQuality.hpp"

#include <cstddef>
#include <cstdint>

namespace vxdemo {

/// Whole milliseconds of a span given in seconds (at least 1).
std::int64_t historyMillisecondsOf(double seconds);

/// One bucket: the time of its first sample (Unix ms), the extremes of the
/// finite values of its good samples (NaN when it has none), the value of
/// its latest good sample (NaN when it has none), its worst quality and the
/// number of its samples of any quality. A value that is not good is no
/// reading: it never moves min, max or last.
struct HistoryBucket {
    std::int64_t timeMs;
    double min;
    double max;
    double last;
    std::uint32_t count;  ///< saturates at its maximum
    Quality worst;
    bool anyGood;  ///< whether last (and min/max, if finite) hold a reading
};
static_assert(sizeof(HistoryBucket) == 40, "the documented bound counts 40 bytes a bucket");

class HistoryBuckets {
public:
    HistoryBuckets(double longSeconds, double bucketSeconds);

    /// Buckets kept at most.
    static std::size_t capacityFor(double longSeconds, double bucketSeconds);

    /// Adds a sample; times must not go backwards (the series sees to it).
    void add(std::int64_t timeMs, double value, Quality quality);

    const HistoryRing<HistoryBucket>& buckets() const { return fRing; }
    /// Bucket width in milliseconds.
    std::int64_t widthMs() const { return fWidthMs; }
    /// The start of the bucket slot `timeMs` falls in.
    std::int64_t slotStart(std::int64_t timeMs) const { return timeMs / fWidthMs * fWidthMs; }
    std::size_t storageBytes() const { return fRing.storageBytes(); }

private:
    std::int64_t fWidthMs;
    std::int64_t fLongMs;
    HistoryRing<HistoryBucket> fRing;
    std::int64_t fLastSlot = 0;
};

}  // namespace vxdemo
