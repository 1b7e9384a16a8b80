// The history query's parameters (GET /api/history?names=a,b&from=&to=&points=),
// read and checked. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vxdemo {

/// A query that cannot be answered; the text names the member and the
/// problem ("from: not a number"). Answered with 400.
class HistoryQueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HistoryQuery {
    static constexpr std::size_t kMaxNames = 32;
    static constexpr int kMinPoints = 2;
    static constexpr int kMaxPoints = 10000;

    std::vector<std::string> names;        ///< 1..kMaxNames, distinct
    std::optional<std::int64_t> from, to;  ///< Unix ms; unset: what is kept
    int points = 1000;                     ///< most points per series
};

/// The members of a request target's query ("/api/history?names=a&points=9"):
/// split at '&' and '=', percent-decoded, in order. Throws HistoryQueryError
/// when the target or its percent-encoding is malformed.
std::vector<std::pair<std::string, std::string>> historyQueryMembers(const std::string& requestTarget);

/// Reads the (percent-decoded) query members. Throws HistoryQueryError.
/// Whether the names exist is for the answer to check. `from` and `to` are
/// any finite numbers of Unix milliseconds: taken to whole milliseconds
/// outward (`from` down, `to` up) and to within +-HistorySample::kMaxTimeMs.
HistoryQuery parseHistoryQuery(const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace vxdemo
