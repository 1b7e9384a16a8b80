// The history of every signal, parameter and variable of the running model,
// kept in bounded memory for the history query (GET /api/history). Every
// sample keeps its quality; times are wall-clock Unix milliseconds.
//
// Two tiers per series (see HistorySeries):
//   recent: every sample of the last R seconds (--history-recent, default
//           60), at most C = ceil(1.125 * R * f) + 16 samples of 16 bytes
//           (time and quality in one word, the value), f the steps per
//           second (the eighth on top holds the writes that come between
//           steps);
//   long:   per bucket of W seconds (--history-bucket, default 5) for the
//           last L seconds (--history-long, default 3600) the min, max and
//           last of its good samples, its worst quality and its sample
//           count: at most B = ceil(L / W) + 1 buckets of 40 bytes.
// So one series holds at most 16 * C + 40 * B bytes of samples, and the
// store at most S * (16 * C + 40 * B) for S series (plus the names). With
// the defaults at 100 steps per second that is 108 256 + 28 840 bytes,
// 137 096 bytes per series (under a tenth of the 1.43 MB the memory once
// held alone: the database, see HistoryArchive, keeps the past). Storage
// grows as the samples come, up to that.
//
// Threading: reset() and the writers (HistoryRecorder) run on the block
// thread; catalog() and the queries on any thread. A reset swaps the whole
// catalogue, so a query that is under way finishes on the one it took.
#pragma once

#include "HistorySeries.hpp"
#include "ThreadAnnotations.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vxdemo {

/// The host's history options.
struct HistorySettings {
    double recentSeconds = 60;    ///< every sample this far back
    double longSeconds = 3600;    ///< min/max/last per bucket this far back
    double bucketSeconds = 5;     ///< the long tier's bucket width (taken to whole ms)
};

/// A series to keep: its name, kind ("signal", "parameter", "variable") and
/// unit text (empty: none).
struct HistoryName {
    std::string name;
    std::string kind;
    std::string unit;
};

class HistoryStore {
public:
    /// The series of one model, in the order they were named.
    class Catalog {
    public:
        const std::vector<std::unique_ptr<HistorySeries>>& series() const { return fSeries; }
        /// The series of that name; null when there is none. (Recording is
        /// safe from the block thread while others read, see HistorySeries.)
        HistorySeries* find(const std::string& name) const;
        std::size_t size() const { return fSeries.size(); }

    private:
        friend class HistoryStore;
        std::vector<std::unique_ptr<HistorySeries>> fSeries;
        std::map<std::string, std::size_t> fIndex;
    };

    explicit HistoryStore(HistorySettings settings = {});

    const HistorySettings& settings() const { return fSettings; }

    /// Samples the recent ring of one series holds at most at `rate` steps
    /// per second (C above).
    std::size_t recentCapacity(double rate) const;
    /// The most bytes of samples one series holds at `rate` (16 C + 40 B).
    std::size_t boundPerSeries(double rate) const;

    /// Forgets everything and starts empty series for `names` (block
    /// thread): a model was installed. Returns the new catalogue. A name
    /// given twice keeps its first kind and unit.
    std::shared_ptr<const Catalog> reset(const std::vector<HistoryName>& names, double rate) EXCLUDES(fMutex);
    /// The current catalogue (never null; empty before the first reset).
    std::shared_ptr<const Catalog> catalog() const EXCLUDES(fMutex);

    /// Bytes of sample storage held now, over all series.
    std::size_t storageBytes() const EXCLUDES(fMutex);

private:
    const HistorySettings fSettings;  // fixed: read without the lock
    mutable Mutex fMutex;
    // Replaced whole by reset(); a catalogue never changes once published
    // (its series lock their own samples), so a reader copies the pointer
    // under the lock and reads the catalogue without it.
    std::shared_ptr<const Catalog> fCatalog GUARDED_BY(fMutex);
};

}  // namespace vxdemo
