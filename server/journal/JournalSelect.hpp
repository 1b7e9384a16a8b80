// A read of one journal table a page at a time, newest first, with a
// cursor for the next (older) page. Any thread (the questions go to
// JournalDatabase::query()).
#pragma once

#include "JournalDatabase.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vxdemo {

/// One page of a journal table, newest first, and the cursor of the next
/// (older) page: empty when this page reaches the oldest row.
struct JournalPage {
    std::vector<std::vector<JournalValue>> rows;
    std::string next;
};

/// A read of one journal table, narrowed condition by condition and
/// answered newest first, a page at a time. Column names are the caller's
/// constants. The table needs an "id INTEGER PRIMARY KEY" and a "time".
class JournalSelect {
public:
    /// `columns`: "time, user, ..."; `table`: the table's name.
    JournalSelect(const std::string& columns, const std::string& table);
    /// Rows with fromMs <= time <= toMs; a bound of 0 or less is left open.
    JournalSelect& between(std::int64_t fromMs, std::int64_t toMs);
    /// Rows whose `column` is `value`, unless `value` is empty.
    JournalSelect& equal(const char* column, const std::string& value);
    /// Rows older than the page that gave `cursor` (a JournalPage::next);
    /// empty: from the newest. Throws std::invalid_argument for a cursor
    /// this journal never gave.
    JournalSelect& before(const std::string& cursor);
    /// At most `limit` rows (by time, then by insertion), including every
    /// row committed before the call. New rows never shift a later page:
    /// the cursor names the last row given, not a count.
    JournalPage newest(JournalDatabase& db, int limit);

private:
    std::string fSql;
    std::vector<JournalValue> fParams;
};

/// Checks a "before" cursor's form; throws std::invalid_argument.
void checkJournalCursor(const std::string& cursor);

/// A time of a journal question: Unix milliseconds or an ISO 8601 time;
/// false for anything else (the empty text included).
bool parseJournalTime(const std::string& text, std::int64_t& ms);

/// A journal question's "limit": a whole number from 1 to 1000; throws
/// std::invalid_argument naming it.
int parseJournalLimit(const std::string& text);

}  // namespace vxdemo
