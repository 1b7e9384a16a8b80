// How often one connection's refusals reach the audit journal: a refusal
// after a quiet second is journaled at once; the refusals that follow it
// are counted, and each second that counted some ends in one row,
// "refused ×N: REASON" (N and the first one's reason), until a second
// passes without any. A sender that floods the host with refused messages
// costs the journal one short row a second.
//
// Thread-safe: refusals come from the network loop (admit) and from the
// block thread (the host's refusals of writes); due() runs on the network
// loop's quiet check.
#pragma once

#include "AuditJournal.hpp"
#include "ThreadAnnotations.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vxdemo {

class RefusalThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit RefusalThrottle(Clock::duration window = std::chrono::seconds(1),
                             std::function<Clock::time_point()> now = Clock::now);

    /// A refusal of `connection`: the rows to journal now (the refusal
    /// itself after a quiet second, the row of a second that ended, or none
    /// while this second's refusals are being counted).
    std::vector<AuditEntry> refused(std::uint64_t connection, AuditEntry entry);
    /// The row of the connection's second if it has ended (call it often).
    std::vector<AuditEntry> due(std::uint64_t connection);
    /// The connection ended: the row of what it still counted.
    std::vector<AuditEntry> end(std::uint64_t connection);

    /// The row for `count` refusals of which `first` came first.
    static AuditEntry summary(AuditEntry first, std::size_t count);

private:
    struct Window {
        Clock::time_point end;
        std::size_t count = 0;  ///< refusals counted since the last row
        AuditEntry first;       ///< the first of them
    };
    /// Closes the window if it has ended: its row (if it counted any) goes
    /// to `out`, and a new window begins while refusals keep coming.
    /// True when the connection's window is still open.
    bool closeEnded(std::map<std::uint64_t, Window>::iterator it, Clock::time_point now, std::vector<AuditEntry>& out)
        REQUIRES(fMutex);

    const Clock::duration fWindow;
    const std::function<Clock::time_point()> fNow;
    Mutex fMutex;
    std::map<std::uint64_t, Window> fWindows GUARDED_BY(fMutex);
};

/// `text` cut to at most `maxBytes` bytes (a UTF-8 character is never cut),
/// with "..." at the cut: what the journal keeps of a refused message.
std::string journalExcerpt(const std::string& text, std::size_t maxBytes = 200);

}  // namespace vxdemo
