// The alarm journal: every transition of every alarm and every action on
// one (acknowledge, shelve, out of service) with who and when, kept in the
// "alarm_journal" table of a journal database (the audit trail's, or one of
// its own; see docs/alarms.md). Rows are committed off the caller's thread;
// one the database refuses waits and is tried again (JournalDatabase).
// Also the JSON form of journal rows and pages.
#pragma once

#include "AlarmEngine.hpp"
#include "JournalDatabase.hpp"
#include "JournalSelect.hpp"

#include <Poco/JSON/Object.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vxdemo {

struct AlarmJournalEntry {
    std::int64_t timeMs = 0;  ///< Unix time in milliseconds
    std::string alarm, event, fromState, toState, level;
    std::string value;  ///< the value at the time as people read it, with its unit (valueText)
    int priority = 0;
    std::string user;  ///< empty for what the values did
    std::string message, detail;
};

struct AlarmJournalQuery {
    std::int64_t fromMs = 0, toMs = 0;  ///< 0: open
    int limit = 200;                    ///< 1 to 1000
    std::string before;                 ///< the "next" of the page before; empty: the newest
};

/// One page, newest first; `next` is the cursor of the older page (empty: none).
struct AlarmJournalPage {
    std::vector<AlarmJournalEntry> entries;
    std::string next;
};

/// The query of GET /api/alarms/journal?from=&to=&limit=&before= (from and to in
/// Unix milliseconds or ISO 8601). Throws std::invalid_argument naming the
/// parameter.
AlarmJournalQuery parseAlarmJournalQuery(const std::vector<std::pair<std::string, std::string>>& parameters);

class AlarmJournal {
public:
    explicit AlarmJournal(JournalDatabase& database);
    /// Queues a row (block thread: never waits for the disk); false when
    /// the queue had no room (the row is counted as not written).
    bool record(const AlarmJournalEntry& entry);
    /// One page, newest first; includes everything recorded before the call
    /// when the writer gets it to disk in time. Throws JournalBusy (locked,
    /// past the timeout) or JournalError (the database fails).
    AlarmJournalPage find(const AlarmJournalQuery& query);
    void flush() { fDb.flush(); }
    JournalStatus status() const { return fDb.status(); }
    /// Empty while actions may be journaled; else why not (see JournalDatabase::refusal).
    std::string refusal() const { return fDb.refusal(); }
    const std::string& path() const { return fDb.path(); }

private:
    JournalDatabase& fDb;
};

/// The journal row of `event` of `engine`.
AlarmJournalEntry journalEntryOf(const AlarmEngine& engine, const AlarmEvent& event);

/// One row as a JSON object text (what goes to the broker).
std::string alarmEntryJson(const AlarmJournalEntry& entry);

/// A page as the answer of GET /api/alarms/journal:
/// {"entries":[...],"next":CURSOR or null,"journal":STATUS}.
std::string alarmJournalJson(const AlarmJournalPage& page, const JournalStatus& status);

}  // namespace vxdemo
