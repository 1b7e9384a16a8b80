// The history of one signal, parameter or variable: every sample of the
// recent window in a ring, and every sample folded into the long tier.
//
// Threading: record() on the block thread, read() from any thread; one
// mutex per series, held for one sample or for one short read (a query
// copies a chunk at a time, see HistoryAnswer), so the step never waits
// long behind a query.
//
// Bound per series: 16 * recentCapacity + 32 * longCapacity bytes of
// storage (see HistorySettings), allocated as the samples come.
#pragma once

#include "HistoryBuckets.hpp"
#include "HistoryRing.hpp"

#include <cstddef>
#include <mutex>
#include <string>

namespace vxdemo {

struct HistorySample {
    double time;
    double value;
};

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

    /// Adds a sample. A time before the newest one is taken as the newest
    /// (the answer's times stay ascending).
    void record(double time, double value);

    /// Calls f(recent ring, long tier) under the series' lock.
    template <class F>
    void read(F&& f) const {
        std::lock_guard<std::mutex> lock(fMutex);
        f(fRecent, fLong);
    }

    /// Bytes of storage held now.
    std::size_t storageBytes() const;

private:
    const std::string fName;
    const std::string fKind;
    const std::string fUnit;
    const double fRecentSeconds;
    mutable std::mutex fMutex;
    HistoryRing<HistorySample> fRecent;
    HistoryBuckets fLong;
};

}  // namespace vxdemo
