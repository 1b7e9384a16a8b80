// The audit trail: who did what to which block, when and from where, and
// what was refused. Kept in the journal database's "audit" table; rows are
// committed off the caller's thread; one the database refuses waits and is
// tried again (JournalDatabase). Refusals are noise next to actions: their
// cells are cut short and, while the queue is past half full, they are
// counted instead of kept. Rows older than the retention (90 days unless
// told otherwise) are deleted at start and then hourly.
#pragma once

#include "JournalAnswer.hpp"
#include "JournalDatabase.hpp"
#include "JournalSelect.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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
    std::string before;  ///< the "next" of the page before; empty: the newest
    std::size_t cell = 0;  ///< longest value text answered (cut at a character, "…" added); 0: whole
};

/// One page, newest first; `next` is the cursor of the older page (empty: none).
struct AuditPage {
    std::vector<AuditEntry> entries;
    std::string next;
};

/// The query of GET /api/audit?from=&to=&user=&block=&limit=&before=&cell=, as
/// name and value pairs. Throws std::invalid_argument naming the parameter.
AuditQuery parseAuditQuery(const std::vector<std::pair<std::string, std::string>>& parameters);

class AuditJournal {
public:
    /// Opens the journal at `path`. Throws JournalError.
    AuditJournal(const std::string& path, std::chrono::hours retention, JournalDatabase::Limits limits = {});
    /// Queues the entry; false when it was not kept (counted as not written).
    bool record(AuditEntry entry);
    /// One page, newest first; includes everything recorded before the call
    /// when the writer gets it to disk in time. Throws JournalBusy or JournalError.
    AuditPage find(const AuditQuery& query);
    JournalStatus status() const { return fDb->status(); }
    /// Empty while actions may be journaled; else why not.
    std::string refusal() const { return fDb->refusal(); }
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

/// A page as the answer of GET /api/audit:
/// {"ok":true,"entries":[...],"next":CURSOR or null,"journal":STATUS}.
std::string auditPageJson(const AuditPage& page, const JournalStatus& status);

/// The answer of GET /api/audit with these query parameters: 200 with a
/// page, 400 for a bad query, 503 with the reason when the journal cannot
/// answer (busy past its timeout, or failing), 404 without a journal.
JournalAnswer answerAuditQuestion(AuditJournal* journal,
                                  const std::vector<std::pair<std::string, std::string>>& parameters);

}  // namespace vxdemo
