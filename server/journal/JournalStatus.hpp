// What a journal can say of itself: whether rows reach the disk, why not,
// how many wait and how many were given up. Plain values, copied out of
// the journal under its lock; the JSON form is what /api/health,
// /api/alarms and the journal queries carry.
#pragma once

#include <Poco/JSON/Object.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxdemo {

enum class JournalState {
    Ok,       ///< rows are committed as they come
    Behind,   ///< the database is busy (locked by another program): rows wait and are retried
    Failing,  ///< the database refuses rows (full, read-only, I/O error) or the queue is full
};

struct JournalStatus {
    JournalState state = JournalState::Ok;
    std::string reason;            ///< empty when ok
    std::uint64_t waiting = 0;     ///< rows queued, not committed yet
    std::size_t waitingBytes = 0;  ///< their size as the queue counts it
    std::uint64_t notWritten = 0;  ///< rows given up since start (queue full, noise past half)
    std::uint64_t written = 0;     ///< rows committed since start
    std::uint64_t spilled = 0;     ///< of the waiting rows, those in the spill file
    std::uint64_t spillBytes = 0;  ///< the spill file's size
    std::string recovered;         ///< what was done at start to a damaged file (empty: nothing)
};

const char* journalStateName(JournalState state);

/// {"state":"ok","reason":"","waiting":0,"waitingBytes":0,"notWritten":0,"written":0,"spilled":0,"spillBytes":0}
/// and "recovered":TEXT when a damaged file was moved aside at start.
Poco::JSON::Object::Ptr journalStatusObject(const JournalStatus& status);
std::string journalStatusJson(const JournalStatus& status);

/// The sentence an action gets when it is refused because its row could
/// not be kept: "the journal cannot record this: REASON".
std::string journalRefusal(const JournalStatus& status);

}  // namespace vxdemo
