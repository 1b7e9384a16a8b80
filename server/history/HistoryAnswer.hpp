// The history query's answer: the asked range clipped to what is kept, and
// per name either the raw samples (at most `points` of them in the range)
// or, per bucket of points/2 equal buckets, the min, max and last of its
// good samples and its worst quality, so that no peak and no gap in the
// quality is lost however far the range is reduced. Times are Unix
// milliseconds. Pure over the store; any thread.
#pragma once

#include "HistoryArchive.hpp"
#include "HistoryQuery.hpp"
#include "HistoryStore.hpp"
#include "ValueQuality.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vxdemo {

/// Runs of one quality: each (i, q) says the entries from index i up to the
/// next run's index have quality q. The first run starts at 0; consecutive
/// runs differ in quality.
using QualityRuns = std::vector<std::pair<std::size_t, Quality>>;

/// Appends entry `index` (the next one) of quality `q` to `runs`.
void appendQualityRun(QualityRuns& runs, std::size_t index, Quality q);

struct HistorySeriesAnswer {
    std::string name, kind, unit;
    bool reduced = false;
    std::vector<std::int64_t> times;     ///< sample times, or bucket start times when reduced
    std::vector<double> values;          ///< raw only; NaN (null): not good, or not finite
    std::vector<double> min, max, last;  ///< reduced only, over good samples (NaN: none)
    /// Reduced only: the mean of the good finite values and their count (a
    /// whole number), so that buckets combine into a count-weighted mean.
    /// NaN (null) in both where the memory's long tier, which keeps no sums,
    /// filled the bucket; the mean also NaN where the count is 0.
    std::vector<double> mean, good;
    QualityRuns quality;                 ///< per sample, or per bucket (its worst)
};

struct HistoryAnswer {
    std::optional<std::int64_t> from, to;          ///< the range answered; unset when nothing is kept
    std::optional<std::int64_t> keptFrom, keptTo;  ///< oldest and newest sample of the named series
    bool clipped = false;
    std::string note;  ///< set when clipped: which part is not kept
    std::vector<HistorySeriesAnswer> series;
};

/// Answers `query` from `catalog`, and from `archive` (may be null) for the
/// part of the range older than the memory's recent samples. Throws
/// HistoryQueryError for a name the catalogue does not have.
HistoryAnswer answerHistory(const HistoryStore::Catalog& catalog, const HistoryQuery& query,
                            const HistoryArchive* archive = nullptr);

/// The JSON text of the answer (non-finite numbers as null).
std::string historyAnswerJson(const HistoryAnswer& answer);

/// A time for people, as the notes show it: UTC in ISO 8601 with
/// milliseconds ("2023-11-14T22:13:20.000Z").
std::string historyTimeText(std::int64_t unixMs);

}  // namespace vxdemo
