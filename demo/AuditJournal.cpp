#include "AuditJournal.hpp"

#include "JsonText.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cstdio>

namespace vxdemo {

namespace {

constexpr const char* kTable = "audit";
constexpr std::int64_t kHourMs = 3600 * 1000;

std::string textOf(const JournalValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    return {};
}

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
    // With a retention of 90 days the cutoff lies 7,776,000,000 ms before now. The next due time
    // is moved on before the delete is scheduled, so the entries that follow do not each schedule
    // another.
    const std::int64_t now = nowMs();
    fNextPruneMs = now + kHourMs;
    const std::int64_t cutoff = now - std::chrono::duration_cast<std::chrono::milliseconds>(fRetention).count();
    // On the writer: the caller may be the block thread.
    fDb->schedule("DELETE FROM audit WHERE time < ?", {cutoff});
}

void AuditJournal::record(AuditEntry e) {
    // The time is filled in first because the prune check compares the entry's own time. While no
    // entries arrive, nothing is pruned.
    if (e.timeMs == 0) e.timeMs = nowMs();
    if (e.timeMs >= fNextPruneMs.load()) prune();
    // Bounded cells: a huge configuration document is kept, but not without end.
    auto cap = [](std::string& s) {
        // The limit counts bytes: a value of 70000 bytes keeps its first 65536. It is applied to
        // the old value, the new value and the detail; the other fields are stored at full length.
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
    std::string sql =
        "SELECT time, user, role, address, action, block, old_value, new_value, outcome, detail FROM audit WHERE 1=1";
    std::vector<JournalValue> params;
    if (q.fromMs > 0) {
        sql += " AND time >= ?";
        params.emplace_back(q.fromMs);
    }
    if (q.toMs > 0) {
        sql += " AND time <= ?";
        params.emplace_back(q.toMs);
    }
    if (!q.user.empty()) {
        sql += " AND user = ?";
        params.emplace_back(q.user);
    }
    if (!q.block.empty()) {
        sql += " AND block = ?";
        params.emplace_back(q.block);
    }
    sql += " ORDER BY time DESC, id DESC LIMIT ?";
    params.emplace_back(static_cast<std::int64_t>(q.limit));
    std::vector<AuditEntry> out;
    fDb->flush();  // what was recorded before the question is in the answer
    for (const auto& row : fDb->query(sql, params)) {
        AuditEntry e;
        e.timeMs = std::get<std::int64_t>(row[0]);
        e.user = textOf(row[1]);
        e.role = textOf(row[2]);
        e.address = textOf(row[3]);
        e.action = textOf(row[4]);
        e.block = textOf(row[5]);
        e.oldValue = textOf(row[6]);
        e.newValue = textOf(row[7]);
        e.outcome = textOf(row[8]);
        e.detail = textOf(row[9]);
        out.push_back(std::move(e));
    }
    return out;
}

// Keeps the order of the entries it is given. The keys are oldValue and newValue, unlike the
// columns old_value and new_value.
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
