#include "AuditJournal.hpp"

#include "JsonText.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdio>

namespace vxdemo {

namespace {

constexpr const char* kTable = "audit";
constexpr std::int64_t kHourMs = 3600 * 1000;

}  // namespace

std::int64_t AuditJournal::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

AuditJournal::AuditJournal(const std::string& path, std::chrono::hours retention)
    : fDb(std::make_unique<JournalDatabase>(path)), fRetention(retention) {
    fDb->declareTable(kTable,
                      "id INTEGER PRIMARY KEY, time INTEGER NOT NULL, user TEXT NOT NULL, role TEXT NOT NULL, "
                      "address TEXT NOT NULL, action TEXT NOT NULL, block TEXT NOT NULL, old_value TEXT NOT NULL, "
                      "new_value TEXT NOT NULL, outcome TEXT NOT NULL, detail TEXT NOT NULL",
                      {"time", "user, time", "block, time"});
    prune();
}

void AuditJournal::prune() {
    const std::int64_t now = nowMs();
    fNextPruneMs = now + kHourMs;
    const std::int64_t cutoff = now - std::chrono::duration_cast<std::chrono::milliseconds>(fRetention).count();
    // On the writer: the caller may be the block thread.
    fDb->schedule("DELETE FROM audit WHERE time < ?", {cutoff});
}

void AuditJournal::record(AuditEntry e) {
    if (e.timeMs == 0) e.timeMs = nowMs();
    if (e.timeMs >= fNextPruneMs.load()) prune();
    // Bounded cells: a huge configuration document is kept, but not without end.
    auto cap = [](std::string& s) {
        if (s.size() > 65536) s.resize(65536);
    };
    cap(e.oldValue);
    cap(e.newValue);
    cap(e.detail);
    fDb->append(kTable, {{"time", e.timeMs},
                         {"user", e.user},
                         {"role", e.role},
                         {"address", e.address},
                         {"action", e.action},
                         {"block", e.block},
                         {"old_value", e.oldValue},
                         {"new_value", e.newValue},
                         {"outcome", e.outcome},
                         {"detail", e.detail}});
}

std::vector<AuditEntry> AuditJournal::find(const AuditQuery& q) {
    JournalSelect select("SELECT time, user, role, address, action, block, old_value, new_value, outcome, detail FROM audit");
    select.between(q.fromMs, q.toMs).equal("user", q.user).equal("block", q.block);
    std::vector<AuditEntry> out;
    for (const auto& row : select.newest(*fDb, q.limit)) {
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
        out.push_back(std::move(e));
    }
    return out;
}

std::string auditEntriesJson(const std::vector<AuditEntry>& entries) {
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
    return toJson(Poco::Dynamic::Var(list));
}

}  // namespace vxdemo
