// The history query's answer: the asked range clipped to what is kept, and
// per name either the raw samples (at most `points` of them in the range)
// or min/max/last per bucket of points/2 equal buckets, so that no peak is
// lost however far the range is reduced. Pure over the store; any thread.
#pragma once

#include "HistoryQuery.hpp"
#include "HistoryStore.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vxdemo {

struct HistorySeriesAnswer {
    std::string name, kind, unit;
    bool reduced = false;
    std::vector<double> times;  ///< sample times, or bucket start times when reduced
    std::vector<double> values;  ///< raw only
    std::vector<double> min, max, last;  ///< reduced only (NaN: the bucket had no finite value)
};

struct HistoryAnswer {
    std::optional<double> from, to;          ///< the range answered; unset when nothing is kept
    std::optional<double> keptFrom, keptTo;  ///< oldest and newest sample of the named series
    bool clipped = false;
    std::string note;  ///< set when clipped: which part is not kept
    std::vector<HistorySeriesAnswer> series;
};

/// Answers `query` from `catalog`. Throws HistoryQueryError for a name the
/// catalogue does not have.
HistoryAnswer answerHistory(const HistoryStore::Catalog& catalog, const HistoryQuery& query);

/// The JSON text of the answer (non-finite numbers as null).
std::string historyAnswerJson(const HistoryAnswer& answer);

}  // namespace vxdemo
