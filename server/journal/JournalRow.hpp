// A journal's cells and rows: plain values, copied by whoever holds them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vxdemo {

/// A cell: null, a whole number or a text.
using JournalValue = std::variant<std::monostate, std::int64_t, std::string>;
/// Column name and value.
using JournalRow = std::vector<std::pair<std::string, JournalValue>>;

/// Kept: a row that records an action (kept while the queue has room).
/// Noise: a row that may be counted instead (a refusal): past half the
/// queue's bound it is counted as not written, leaving the room to actions.
enum class JournalRowKind { Kept, Noise };

/// What waits for the database: a row for `table`, or (table empty) a
/// statement `sql` with `params`.
struct JournalEntry {
    std::string table;
    JournalRow row;
    std::string sql;
    std::vector<JournalValue> params;
    std::size_t bytes = 0;  ///< its size as the queue counts it
};

}  // namespace vxdemo
