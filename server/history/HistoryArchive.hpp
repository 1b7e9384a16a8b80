// Where the history goes beyond the memory of this process: a database the
// samples are handed to as they are recorded, and that answers for the part
// of a range older than the in-memory cache. The history library knows it
// only through this interface (the historian implements it).
//
// Threading: beginSeries(), append() and endTurn() on the block thread only,
// and they must never block on the database (an implementation queues);
// the reads and status() from any thread.
#pragma once

#include "HistoryStore.hpp"
#include "ValueQuality.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vxdemo {

/// One entry of an archived range: a raw sample (min = max = last) or a
/// tier's bucket, starting at timeMs.
struct ArchiveEntry {
    std::int64_t timeMs;
    double min, max, last;
    bool anyGood;  ///< whether min, max and last hold a reading
    Quality worst;
    std::int64_t good;  ///< good samples with a finite value (a raw sample: 0 or 1)
    double sum;         ///< the sum of those values (0 when none): the mean is sum / good
    std::int64_t endMs;  ///< the end of the time it holds (exclusive): its bucket's end, or timeMs + 1
};

/// What the archive says of itself for /api/health.
struct ArchiveStatus {
    bool writing = true;          ///< false: samples are not reaching the database now
    std::string state;            ///< "writing", "retrying", ...
    std::string problem;          ///< why not, when not writing
    std::uint64_t committed = 0;  ///< samples committed since start
    std::uint64_t dropped = 0;    ///< samples lost because the queue was full
    std::uint64_t pending = 0;    ///< samples waiting for the next commit
};

class HistoryArchive {
public:
    virtual ~HistoryArchive() = default;

    /// A model was installed: the series of `names`, by their index in it
    /// (block thread). A name the database knows keeps its past.
    virtual void beginSeries(const std::vector<HistoryName>& names) = 0;
    /// One sample of series `index` (block thread; queued, never blocks).
    virtual void append(std::size_t index, std::int64_t timeMs, double value, Quality quality) = 0;
    /// The turn's samples are complete (block thread): hand them on.
    virtual void endTurn() = 0;

    /// The oldest archived time of `name`; unset when none or unreadable.
    virtual std::optional<std::int64_t> oldestMs(const std::string& name) const = 0;
    /// Visits the entries of `name` that start in [from, to], in ascending
    /// time, from the finest tier whose buckets are at most `widthMs` wide
    /// (coarser ones where it does not reach back, never holding a sample
    /// a finer entry holds too). False when the database could not be read
    /// (the caller falls back on memory).
    virtual bool read(const std::string& name, std::int64_t from, std::int64_t to, std::int64_t widthMs,
                      const std::function<void(const ArchiveEntry&)>& visit) const = 0;
    virtual ArchiveStatus status() const = 0;
};

}  // namespace vxdemo
