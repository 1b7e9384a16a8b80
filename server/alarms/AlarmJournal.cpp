/*
 * Converts alarm events to journal rows, rows to pages, and pages to JSON. An event passes through
 * journalEntryOf(), which joins it with its definition, and record(), which appends it to the
 * table. Reading runs the other way: parseAlarmJournalQuery() checks the request's parameters,
 * find() selects one page and alarmJournalJson() writes it out. The column names are repeated in
 * the constructor, record() and find(), so a change to the table has to be made in all three.
 */
#include "AlarmJournal.hpp"

#include "JsonText.hpp"

#include <Poco/JSON/Array.h>

#include <stdexcept>

#include <algorithm>

namespace vxdemo {

namespace {

constexpr const char* kTable = "alarm_journal";

}  // namespace

// An absent parameter keeps the default of AlarmJournalQuery. One given twice takes its last
// value, and an unknown name is refused rather than ignored.
AlarmJournalQuery parseAlarmJournalQuery(const std::vector<std::pair<std::string, std::string>>& parameters) {
    AlarmJournalQuery q;
    for (const auto& kv : parameters) {
        if (kv.first == "from" || kv.first == "to") {
            if (!parseJournalTime(kv.second, kv.first == "from" ? q.fromMs : q.toMs)) {
                throw std::invalid_argument(kv.first + ": expected Unix milliseconds or an ISO 8601 time");
            }
        } else if (kv.first == "limit") {
            q.limit = parseJournalLimit(kv.second);
        } else if (kv.first == "before") {
            checkJournalCursor(kv.second);
            q.before = kv.second;
        } else {
            throw std::invalid_argument("unknown query parameter '" + kv.first.substr(0, 64) +
                                        "' (from, to, limit, before)");
        }
    }
    // Zero stands for an open bound, so the order matters only when both are set: from 5000 to
    // 5000 passes, from 5000 to 4000 throws.
    if (q.fromMs > 0 && q.toMs > 0 && q.toMs < q.fromMs) throw std::invalid_argument("to: before from");
    return q;
}

AlarmJournal::AlarmJournal(JournalDatabase& database) : fDb(database) {
    // The columns other than id are NOT NULL and filled by record(); what is absent, such as the
    // user of a transition the values caused, is stored as empty text.
    fDb.declareTable(kTable,
                     "id INTEGER PRIMARY KEY, time INTEGER NOT NULL, alarm TEXT NOT NULL, event TEXT NOT NULL, "
                     "from_state TEXT NOT NULL, to_state TEXT NOT NULL, level TEXT NOT NULL, value TEXT NOT NULL, "
                     "priority INTEGER NOT NULL, user TEXT NOT NULL, message TEXT NOT NULL, detail TEXT NOT NULL",
                     {"time", "alarm, time"});
}

// The index is used unchecked, so the event must come from this engine and not from one it
// replaced. Name, priority and message are copied in, which leaves the row readable without the
// engine.
AlarmJournalEntry journalEntryOf(const AlarmEngine& engine, const AlarmEvent& e) {
    const AlarmDefinition& d = engine.definitions()[e.index];
    AlarmJournalEntry j;
    j.timeMs = e.timeMs;
    j.alarm = d.name;
    j.event = e.event;
    j.fromState = alarmStateName(e.from);
    j.toState = alarmStateName(e.to);
    j.level = alarmLevelName(e.level);
    j.value = valueText(e.value, engine.unitOf(e.index));
    j.priority = d.priority;
    j.user = e.user;
    j.message = d.message;
    j.detail = e.detail;
    return j;
}

bool AlarmJournal::record(const AlarmJournalEntry& j) {
    return fDb.append(kTable, {{"time", j.timeMs},
                        {"alarm", j.alarm},
                        {"event", j.event},
                        {"from_state", j.fromState},
                        {"to_state", j.toState},
                        {"level", j.level},
                        {"value", j.value},
                        {"priority", static_cast<std::int64_t>(j.priority)},
                        {"user", j.user},
                        {"message", j.message},
                        {"detail", j.detail}});
}

AlarmJournalPage AlarmJournal::find(const AlarmJournalQuery& q) {
    // The order of this list fixes the positions row[0] to row[10] read below; a column inserted
    // in the middle shifts those after it.
    JournalSelect select("time, alarm, event, from_state, to_state, level, value, priority, user, message, detail",
                         kTable);
    select.between(q.fromMs, q.toMs).before(q.before);
    JournalPage page = select.newest(fDb, q.limit);
    AlarmJournalPage out;
    out.next = page.next;
    for (const auto& row : page.rows) {
        AlarmJournalEntry e;
        e.timeMs = std::get<std::int64_t>(row[0]);
        e.alarm = journalText(row[1]);
        e.event = journalText(row[2]);
        e.fromState = journalText(row[3]);
        e.toState = journalText(row[4]);
        e.level = journalText(row[5]);
        e.value = journalText(row[6]);
        e.priority = static_cast<int>(std::get<std::int64_t>(row[7]));
        e.user = journalText(row[8]);
        e.message = journalText(row[9]);
        e.detail = journalText(row[10]);
        out.entries.push_back(std::move(e));
    }
    return out;
}

namespace {

// Used for single rows and for the entries of a page, so both have the same form. Without the key
// order option Poco would write the keys sorted by name.
Poco::JSON::Object::Ptr entryObject(const AlarmJournalEntry& e) {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("time", e.timeMs);
    o->set("alarm", e.alarm);
    o->set("event", e.event);
    o->set("from", e.fromState);
    o->set("to", e.toState);
    o->set("level", e.level);
    o->set("value", e.value);
    o->set("priority", e.priority);
    o->set("user", e.user);
    o->set("message", e.message);
    o->set("detail", e.detail);
    return o;
}

}  // namespace

std::string alarmEntryJson(const AlarmJournalEntry& entry) { return toJson(Poco::Dynamic::Var(entryObject(entry))); }

std::string alarmJournalJson(const AlarmJournalPage& page, const JournalStatus& status) {
    Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
    for (const AlarmJournalEntry& e : page.entries) list->add(entryObject(e));
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("entries", list);
    // An empty Var is written as null, which tells the reader there is no older page.
    o->set("next", page.next.empty() ? Poco::Dynamic::Var() : Poco::Dynamic::Var(page.next));
    o->set("journal", journalStatusObject(status));
    return toJson(Poco::Dynamic::Var(o));
}

}  // namespace vxdemo
