/*
 * Stores audit entries as rows of one journal table and answers queries over them as JSON pages.
 * An entry enters through record(), which fills in its time, cuts its long texts and appends it;
 * find() reads rows back by column position, so its column list and the row indexes must change
 * together. answerAuditQuestion() joins the reading half: parameters are parsed, the page is
 * found, then rendered with the journal's status. Pruning has no timer: it runs at construction
 * and from record() once the shared deadline fNextPruneMs has passed.
 */
#include "AuditJournal.hpp"

#include "JsonText.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdio>
#include <stdexcept>

namespace vxdemo {

namespace {

constexpr const char* kTable = "audit";
constexpr std::int64_t kHourMs = 3600 * 1000;
// A refusal keeps a glimpse of what was sent, not all of it: a caller who
// is refused again and again must not fill the disk with their messages.
constexpr std::size_t kRefusedCell = 256;
constexpr std::size_t kCell = 65536;

/// `s` cut to at most `most` bytes at a character's start, with "…" when cut.
void cutText(std::string& s, std::size_t most) {
    // Zero means no limit, which is what an AuditQuery without a cell asks for. The size test also
    // keeps s[at] below in range.
    if (most == 0 || s.size() <= most) return;
    // s[at] is the first byte to go. While it is a UTF-8 continuation byte the cut moves back, so
    // no character is split: "aé" (61 C3 A9) with most = 2 starts at A9, steps to C3 and leaves
    // "a".
    std::size_t at = most;
    while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
    s.resize(at);
    // Added after the cut, so the result may exceed `most` by the three UTF-8 bytes of the
    // ellipsis.
    s += "\u2026";
}

}  // namespace

std::int64_t AuditJournal::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

AuditQuery parseAuditQuery(const std::vector<std::pair<std::string, std::string>>& parameters) {
    AuditQuery q;
    // A repeated parameter overwrites the earlier one, except that an empty "from" or "to" leaves
    // the earlier bound standing.
    for (const auto& kv : parameters) {
        if (kv.first == "from" || kv.first == "to") {
            // An empty bound is left open (the page's filter sends what is filled in).
            if (!kv.second.empty() && !parseJournalTime(kv.second, kv.first == "from" ? q.fromMs : q.toMs)) {
                throw std::invalid_argument(kv.first + ": expected Unix milliseconds or an ISO 8601 time");
            }
        } else if (kv.first == "user") {
            q.user = kv.second;
        } else if (kv.first == "block") {
            q.block = kv.second;
        } else if (kv.first == "limit") {
            q.limit = parseJournalLimit(kv.second);
        } else if (kv.first == "before") {
            checkJournalCursor(kv.second);
            q.before = kv.second;
        } else if (kv.first == "cell") {
            // The length and digit tests come first so that std::stoi can neither throw nor
            // overflow: "99999" converts and then fails the range, "100000" never gets there. "0"
            // is refused too; whole texts are asked for by leaving the parameter out.
            if (kv.second.empty() || kv.second.size() > 5 || kv.second.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(kv.second) < 16 || std::stoi(kv.second) > 65536) {
                throw std::invalid_argument("cell: expected a whole number from 16 to 65536");
            }
            q.cell = static_cast<std::size_t>(std::stoi(kv.second));
        } else {
            // The name comes from the request, so only its first 64 bytes are echoed.
            throw std::invalid_argument("unknown query parameter '" + kv.first.substr(0, 64) + "'");
        }
    }
    return q;
}

AuditJournal::AuditJournal(const std::string& path, std::chrono::hours retention, JournalDatabase::Limits limits)
    : fDb(std::make_unique<JournalDatabase>(path, limits)), fRetention(retention) {
    // The table must be declared before prune() schedules a delete on it. The three column lists
    // mirror the filters of find(): time alone, user with time, block with time.
    fDb->declareTable(kTable,
                      "id INTEGER PRIMARY KEY, time INTEGER NOT NULL, user TEXT NOT NULL, role TEXT NOT NULL, "
                      "address TEXT NOT NULL, action TEXT NOT NULL, block TEXT NOT NULL, old_value TEXT NOT NULL, "
                      "new_value TEXT NOT NULL, outcome TEXT NOT NULL, detail TEXT NOT NULL",
                      {"time", "user, time", "block, time"});
    prune();
}

void AuditJournal::prune() {
    const std::int64_t now = nowMs();
    // Moved on before the delete is scheduled, so later record() calls see the new deadline. Two
    // threads passing the check together merely schedule the delete twice.
    fNextPruneMs = now + kHourMs;
    // A retention of 90 days is 2160 hours, or 7,776,000,000 ms before now; a row exactly at the
    // cutoff stays.
    const std::int64_t cutoff = now - std::chrono::duration_cast<std::chrono::milliseconds>(fRetention).count();
    // On the writer: the caller may be the block thread.
    fDb->schedule("DELETE FROM audit WHERE time < ?", {cutoff});
}

bool AuditJournal::record(AuditEntry e) {
    // Must precede the deadline test: a time still 0 would never reach it.
    if (e.timeMs == 0) e.timeMs = nowMs();
    if (e.timeMs >= fNextPruneMs.load()) prune();
    // Only the exact outcome "refused" gets the short cells and the Noise kind; "failed" is kept
    // like a done action.
    const bool refused = e.outcome == "refused";
    // Bounded cells: a huge configuration document is kept, but not without end.
    const std::size_t most = refused ? kRefusedCell : kCell;
    // The entry was passed by value, so cutting changes this copy and not the caller's. User,
    // role, address and action are stored uncut.
    auto cap = [most](std::string& s) { cutText(s, most); };
    cap(e.oldValue);
    cap(e.newValue);
    cap(e.detail);
    cap(e.block);
    return fDb->append(kTable, {{"time", e.timeMs},
                         {"user", e.user},
                         {"role", e.role},
                         {"address", e.address},
                         {"action", e.action},
                         {"block", e.block},
                         {"old_value", e.oldValue},
                         {"new_value", e.newValue},
                         {"outcome", e.outcome},
                         {"detail", e.detail}},
                       refused ? JournalRowKind::Noise : JournalRowKind::Kept);
}

AuditPage AuditJournal::find(const AuditQuery& q) {
    // The order here fixes row[0] to row[9] below.
    JournalSelect select("time, user, role, address, action, block, old_value, new_value, outcome, detail", kTable);
    select.between(q.fromMs, q.toMs).equal("user", q.user).equal("block", q.block).before(q.before);
    JournalPage page = select.newest(*fDb, q.limit);
    AuditPage out;
    out.next = page.next;
    for (const auto& row : page.rows) {
        AuditEntry e;
        e.timeMs = std::get<std::int64_t>(row[0]);
        e.user = journalText(row[1]);
        e.role = journalText(row[2]);
        e.address = journalText(row[3]);
        e.action = journalText(row[4]);
        e.block = journalText(row[5]);
        e.oldValue = journalText(row[6]);
        e.newValue = journalText(row[7]);
        e.outcome = journalText(row[8]);
        e.detail = journalText(row[9]);
        // Cuts the answer only, not the stored row. A refused value stored as 256 bytes plus the
        // ellipsis comes out unchanged with cell = 256, as the cut falls just before the ellipsis.
        for (std::string* text : {&e.oldValue, &e.newValue, &e.detail}) cutText(*text, q.cell);
        out.entries.push_back(std::move(e));
    }
    return out;
}

namespace {

Poco::JSON::Array::Ptr entriesArray(const std::vector<AuditEntry>& entries) {
    Poco::JSON::Array::Ptr list = new Poco::JSON::Array;
    for (const AuditEntry& e : entries) {
        Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
        o->set("time", e.timeMs);
        o->set("user", e.user);
        o->set("role", e.role);
        o->set("address", e.address);
        o->set("action", e.action);
        o->set("block", e.block);
        o->set("oldValue", e.oldValue);
        o->set("newValue", e.newValue);
        o->set("outcome", e.outcome);
        o->set("detail", e.detail);
        list->add(o);
    }
    return list;
}

}  // namespace

std::string auditEntriesJson(const std::vector<AuditEntry>& entries) {
    return toJson(Poco::Dynamic::Var(entriesArray(entries)));
}

std::string auditPageJson(const AuditPage& page, const JournalStatus& status) {
    // Keeps the keys in the order they are set; Poco would otherwise sort them by name, as it does
    // within each entry.
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("ok", true);
    o->set("entries", entriesArray(page.entries));
    // An empty Var is written as null, which tells the reader there is no older page.
    o->set("next", page.next.empty() ? Poco::Dynamic::Var() : Poco::Dynamic::Var(page.next));
    o->set("journal", journalStatusObject(status));
    return toJson(Poco::Dynamic::Var(o));
}

JournalAnswer answerAuditQuestion(AuditJournal* journal,
                                  const std::vector<std::pair<std::string, std::string>>& parameters) {
    // Tested first because both functions below dereference the journal.
    if (!journal) return journalErrorAnswer(404, "this host keeps no journal (start it with --audit-db FILE)");
    // Parsing happens inside the function passed on, so a bad parameter throws within
    // answerJournalQuestion() rather than here. The order of find() and status() as arguments is
    // not fixed, so the status may predate the search.
    return answerJournalQuestion([&] { return auditPageJson(journal->find(parseAuditQuery(parameters)), journal->status()); },
                                 [&] { return journal->status(); });
}

}  // namespace vxdemo
