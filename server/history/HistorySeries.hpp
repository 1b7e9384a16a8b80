// The history of one signal, parameter or variable: every sample of the
// recent window in a ring, and every sample folded into the long tier.
// Times are wall-clock Unix milliseconds; each sample keeps its quality.
//
// Threading: record() on the block thread, read() from any thread; one
// mutex per series, held for one sample or for one short read (a query
// copies a chunk at a time, see HistoryAnswer), so the step never waits
// long behind a query.
//
// Bound per series: 16 * recentCapacity + 40 * longCapacity bytes of
// storage (see HistorySettings), allocated as the samples come.
#pragma once

#include "HistoryBuckets.hpp"
#include "HistoryRing.hpp"
#include "ThreadAnnotations.hpp"
#include "ValueQuality.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxdemo {

/// One raw sample in 16 bytes: the quality rides in the two low bits of
/// the time word (time * 4 + quality), so keeping it costs no memory.
class HistorySample {
public:
    /// The latest time a sample can hold (the largest integer a double,
    /// and so a browser, reads exactly).
    static constexpr std::int64_t kMaxTimeMs = (std::int64_t{1} << 53) - 1;

    HistorySample() = default;
    /// `timeMs` within [0, kMaxTimeMs] (the series clamps it).
    HistorySample(std::int64_t timeMs, double value, Quality quality)
        : fWord(timeMs * 4 + (static_cast<std::int64_t>(quality) & 3)), fValue(value) {}

    std::int64_t timeMs() const { return fWord / 4; }
    Quality quality() const { return static_cast<Quality>(fWord % 4); }
    bool good() const { return quality() == Quality::Good; }
    /// The value as read, whatever its quality (the answer shows only good
    /// ones).
    double value() const { return fValue; }

private:
    std::int64_t fWord = 0;
    double fValue = 0;
};
static_assert(sizeof(HistorySample) == 16, "the documented bound counts 16 bytes a sample");
static_assert(static_cast<int>(Quality::Bad) < 4, "every quality fits in two bits");

class HistorySeries {
public:
    /// `recentCapacity` samples at most in the ring, covering `recentSeconds`.
    /// `unit` is the unit text of its values (empty: none).
    HistorySeries(std::string name, std::string kind, std::string unit, std::size_t recentCapacity,
                  double recentSeconds, double longSeconds, double bucketSeconds);

    const std::string& name() const { return fName; }
    /// "signal", "parameter" or "variable".
    const std::string& kind() const { return fKind; }
    /// Fixed for the series' life, like its name: read without the lock.
    const std::string& unit() const { return fUnit; }

    /// Adds a sample at `timeMs` (Unix ms, clamped to [0, kMaxTimeMs]). A
    /// time before the newest one is taken as the newest (the answer's
    /// times stay ascending). Returns the time it was kept at.
    std::int64_t record(std::int64_t timeMs, double value, Quality quality) EXCLUDES(fMutex);

    /// Calls f(recent ring, long tier) under the series' lock.
    template <class F>
    void read(F&& f) const EXCLUDES(fMutex) {
        MutexLock lock(fMutex);
        f(fRecent, fLong);
    }

    /// Bytes of storage held now.
    std::size_t storageBytes() const EXCLUDES(fMutex);

private:
    // Fixed for the series' life: read without the lock.
    const std::string fName;
    const std::string fKind;
    const std::string fUnit;
    const std::int64_t fRecentMs;
    mutable Mutex fMutex;
    HistoryRing<HistorySample> fRecent GUARDED_BY(fMutex);
    HistoryBuckets fLong GUARDED_BY(fMutex);
};

}  // namespace vxdemo
