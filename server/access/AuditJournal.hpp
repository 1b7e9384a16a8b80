// The audit trail: who did what to which block, when and from where, and
// what was refused. Kept in the journal database's "audit" table; rows are
// committed off the caller's thread. Rows older than the retention (90 days
// unless told otherwise) are deleted at start and then hourly.
#pragma once

#include "JournalDatabase.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vxdemo {

struct AuditEntry {
    std::int64_t timeMs = 0;  ///< Unix time in milliseconds; 0: now
    std::string user, role, address;
    std::string action;  ///< "tuning", "switch", "edit", "save", "script", "login", "logout", ...
    std::string block;   ///< the block's name, or empty
    std::string oldValue, newValue;
    std::string outcome = "done";  ///< "done", "refused" or "failed"
    std::string detail;
};

struct AuditQuery {
    std::int64_t fromMs = 0, toMs = 0;  ///< 0: open
    std::string user, block;            ///< empty: any
    int limit = 200;
};

class AuditJournal {
public:
    /// Opens the journal at `path`. Throws JournalError.
    AuditJournal(const std::string& path, std::chrono::hours retention);
    void record(AuditEntry entry);
    /// Newest first; includes everything recorded before the call.
    std::vector<AuditEntry> find(const AuditQuery& query);
    /// Waits until what was recorded is on disk.
    void flush() { fDb->flush(); }
    JournalDatabase& database() { return *fDb; }
    static std::int64_t nowMs();

private:
    void prune();

    std::unique_ptr<JournalDatabase> fDb;
    const std::chrono::hours fRetention;
    std::atomic<std::int64_t> fNextPruneMs{0};
};

/// The entries as a JSON array text.
std::string auditEntriesJson(const std::vector<AuditEntry>& entries);

}  // namespace vxdemo
