/*
 * Each connection with recent refusals has a window in a map, and refusals inside it are counted
 * instead of journaled. refused opens or feeds the window, due closes one whose time is up, and
 * end closes it early when the connection goes. All three return the rows for the caller to
 * journal, so nothing is written while the lock is held.
 */
#include "RefusalThrottle.hpp"

#include <utility>

namespace vxdemo {

RefusalThrottle::RefusalThrottle(Clock::duration window, std::function<Clock::time_point()> now)
    : fWindow(window), fNow(std::move(now)) {}

AuditEntry RefusalThrottle::summary(AuditEntry first, std::size_t count) {
    // A count of 1 keeps its plain text; three refusals become "refused ×3: " and the first one's
    // reason.
    if (count > 1) first.detail = "refused \u00d7" + std::to_string(count) + ": " + first.detail;
    return first;
}

bool RefusalThrottle::closeEnded(std::map<std::uint64_t, Window>::iterator it, Clock::time_point now,
                                 std::vector<AuditEntry>& out) {
    Window& w = it->second;
    if (now < w.end) return true;
    if (w.count == 0) {
        // A second without refusals: the next one is journaled at once.
        fWindows.erase(it);
        return false;
    }
    out.push_back(summary(std::move(w.first), w.count));
    w.count = 0;
    w.first = AuditEntry{};
    // The new window runs from now, not from the old end, so a late check does not produce several
    // short windows in a row.
    w.end = now + fWindow;
    return true;
}

std::vector<AuditEntry> RefusalThrottle::refused(std::uint64_t connection, AuditEntry entry) {
    std::vector<AuditEntry> out;
    const Clock::time_point now = fNow();
    // Its own time: a counted refusal's row is written later.
    if (entry.timeMs == 0) entry.timeMs = AuditJournal::nowMs();
    MutexLock lock(fMutex);
    auto it = fWindows.find(connection);
    if (it == fWindows.end() || !closeEnded(it, now, out)) {
        // The count starts at 0 because this refusal goes out by itself; counting it too would
        // journal it twice.
        fWindows[connection] = Window{now + fWindow, 0, AuditEntry{}};
        out.push_back(std::move(entry));
        return out;
    }
    Window& w = it->second;
    // Only the first entry is kept, so a flood costs a number and one entry per connection. A row
    // of the window that just ended may still be in out.
    if (w.count++ == 0) w.first = std::move(entry);
    return out;
}

std::vector<AuditEntry> RefusalThrottle::due(std::uint64_t connection) {
    std::vector<AuditEntry> out;
    const Clock::time_point now = fNow();
    MutexLock lock(fMutex);
    auto it = fWindows.find(connection);
    if (it != fWindows.end()) closeEnded(it, now, out);
    return out;
}

std::vector<AuditEntry> RefusalThrottle::end(std::uint64_t connection) {
    std::vector<AuditEntry> out;
    MutexLock lock(fMutex);
    auto it = fWindows.find(connection);
    if (it == fWindows.end()) return out;
    if (it->second.count > 0) out.push_back(summary(std::move(it->second.first), it->second.count));
    fWindows.erase(it);
    return out;
}

std::string journalExcerpt(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    const std::string mark = "...";
    std::size_t cut = maxBytes > mark.size() ? maxBytes - mark.size() : 0;
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + mark;
}

}  // namespace vxdemo
