// Small helpers of the history tests: a fixed Unix time to record from and
// the per-entry qualities that an answer's quality runs stand for.
#pragma once

#include "HistoryAnswer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vxdemo_test {

/// 2023-11-14T22:13:20.000Z: on a whole second, so 1 s buckets start at it.
constexpr std::int64_t kT0 = 1700000000000;

/// The quality of each of `count` entries, as `runs` give them; empty when
/// the runs are malformed (not starting at 0, not ascending, past the end,
/// or two neighbours of one quality), so that a test comparing against the
/// expected qualities fails.
inline std::vector<vxdemo::Quality> qualitiesOf(const vxdemo::QualityRuns& runs, std::size_t count) {
    std::vector<vxdemo::Quality> out;
    if (runs.empty()) return out;
    if (runs.front().first != 0) return {};
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t end = r + 1 < runs.size() ? runs[r + 1].first : count;
        if (end <= runs[r].first || end > count) return {};
        if (r > 0 && runs[r - 1].second == runs[r].second) return {};
        out.insert(out.end(), end - runs[r].first, runs[r].second);
    }
    return out;
}

/// "good,stale,..." for a failure message.
inline std::string qualityList(const std::vector<vxdemo::Quality>& qualities) {
    std::string out;
    for (vxdemo::Quality q : qualities) out += (out.empty() ? "" : ",") + std::string(vxdemo::qualityName(q));
    return out;
}

}  // namespace vxdemo_test
