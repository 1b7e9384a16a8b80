/*
 * Builds one parameterised SELECT piece by piece and runs it a page at a time. The constructor
 * starts the statement, between(), equal() and before() each add a condition together with its
 * bound values, and newest() adds the order and the limit and asks the database. The cursor that
 * newest() makes from the last row it keeps is the text that before() takes apart again. The free
 * functions check the texts of a question and turn them into numbers.
 */
#include "JournalSelect.hpp"

#include <Poco/DateTime.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Timestamp.h>

#include <stdexcept>

namespace vxdemo {

namespace {

/// "TIME.ID", both whole numbers; false for anything else.
bool parseCursor(const std::string& cursor, std::int64_t& time, std::int64_t& id) {
    const std::size_t dot = cursor.find('.');
    // A dot at either end would leave an empty half, and digits() below reads s[0], so both halves
    // must hold at least one character.
    if (dot == std::string::npos || dot == 0 || dot + 1 >= cursor.size() || cursor.size() > 40) return false;
    const std::string t = cursor.substr(0, dot), i = cursor.substr(dot + 1);
    auto digits = [](const std::string& s) {
        const std::size_t from = s[0] == '-' ? 1 : 0;
        return s.size() > from && s.size() < 20 && s.find_first_not_of("0123456789", from) == std::string::npos;
    };
    if (!digits(t) || !digits(i)) return false;
    time = std::stoll(t);
    id = std::stoll(i);
    return true;
}

}  // namespace

void checkJournalCursor(const std::string& cursor) {
    std::int64_t t = 0, i = 0;
    if (!cursor.empty() && !parseCursor(cursor, t, i)) {
        throw std::invalid_argument("before: expected the \"next\" of an earlier answer");
    }
}

bool parseJournalTime(const std::string& text, std::int64_t& ms) {
    if (text.empty()) return false;
    // Seventeen digits at most always fit 64 bits, so stoll cannot overflow. Digits alone are
    // milliseconds, never a year: "2024" gives 2024 ms after the epoch.
    if (text.find_first_not_of("0123456789") == std::string::npos && text.size() < 18) {
        ms = std::stoll(text);
        return true;
    }
    Poco::DateTime dt;
    int tz = 0;
    if (!Poco::DateTimeParser::tryParse(text, dt, tz)) return false;
    // tz is the offset in seconds found in the text; taking it off gives UTC, so 12:00+02:00
    // becomes 10:00.
    dt.makeUTC(tz);
    ms = dt.timestamp().epochMicroseconds() / 1000;
    return true;
}

int parseJournalLimit(const std::string& text) {
    // The order matters: stoi runs only on one to four digits, so it neither throws nor overflows.
    // "1001" passes the length test and fails the range test.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(text) < 1 || std::stoi(text) > 1000) {
        throw std::invalid_argument("limit: expected a whole number from 1 to 1000");
    }
    return std::stoi(text);
}

// "WHERE 1=1" lets each later condition start with AND, whether or not another came before it. The
// id goes last because newest() reads it from there and removes it.
JournalSelect::JournalSelect(const std::string& columns, const std::string& table)
    : fSql("SELECT " + columns + ", id FROM " + table + " WHERE 1=1") {}

JournalSelect& JournalSelect::between(std::int64_t fromMs, std::int64_t toMs) {
    if (fromMs > 0) {
        fSql += " AND time >= ?";
        fParams.emplace_back(fromMs);
    }
    if (toMs > 0) {
        fSql += " AND time <= ?";
        fParams.emplace_back(toMs);
    }
    return *this;
}

JournalSelect& JournalSelect::equal(const char* column, const std::string& value) {
    if (!value.empty()) {
        // Only the value is bound; the column name becomes part of the SQL text itself.
        fSql += std::string(" AND ") + column + " = ?";
        fParams.emplace_back(value);
    }
    return *this;
}

JournalSelect& JournalSelect::before(const std::string& cursor) {
    if (cursor.empty()) return *this;
    std::int64_t time = 0, id = 0;
    if (!parseCursor(cursor, time, id)) throw std::invalid_argument("before: expected the \"next\" of an earlier answer");
    // The row the cursor names, not a count: rows added meanwhile (newer)
    // never move an older page.
    fSql += " AND (time < ? OR (time = ? AND id < ?))";
    // One value for each question mark, in their order, hence the time twice. Cursor "500.7" gives
    // the rows before time 500, and those at 500 with an id below 7.
    fParams.emplace_back(time);
    fParams.emplace_back(time);
    fParams.emplace_back(id);
    return *this;
}

JournalPage JournalSelect::newest(JournalDatabase& db, int limit) {
    std::string sql = fSql + " ORDER BY time DESC, id DESC LIMIT ?";
    // Works on copies, so the limit does not stay in this object's statement and parameters.
    std::vector<JournalValue> params = fParams;
    // One more than asked: whether an older page follows.
    params.emplace_back(static_cast<std::int64_t>(limit) + 1);
    JournalPage page;
    page.rows = db.query(sql, params);
    // With limit 50 the query asks for 51 rows: if 51 come, the last is dropped and row 50 becomes
    // the cursor; with 50 or fewer `next` stays empty.
    if (page.rows.size() > static_cast<std::size_t>(limit)) {
        page.rows.resize(static_cast<std::size_t>(limit));
        const auto& last = page.rows.back();
        // time is the first column, the id the last.
        page.next = journalText(last.front()) + "." + journalText(last.back());
    }
    // Only now may the id go, since the cursor above was made from it.
    for (auto& row : page.rows) row.pop_back();
    return page;
}

}  // namespace vxdemo
