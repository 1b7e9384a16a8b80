// The sessions kept across a restart: one small SQLite file of their own
// (mode 0600, like the journals), never the journals' database. A row holds
// a hash of the session's id (never the id), its user, role, address, the
// digest of the credential it was opened with, its creation and last use
// (wall-clock milliseconds) and, for a session that has ended, why and when:
// a page that comes back after a restart hears why its session ended.
//
// Threading: any thread. put() only queues (the latest record of a key
// wins); a writer thread of its own commits what waits in one transaction
// at most every 250 ms, so that no request waits for the disk. load() is
// for the start, before the first put(). A write the database refuses is
// logged once and tried again with the next batch; the sessions in memory
// stay what counts.
#pragma once

#include "Authorizer.hpp"
#include "ThreadAnnotations.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace vxdemo {

/// A session file that cannot be opened or read; the text names the file.
class SessionFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One session as the file keeps it.
struct SessionRecord {
    std::string key;  ///< hex of the hash of the id
    std::string user;
    Role role = Role::None;
    std::string address;
    std::string credential;
    std::int64_t createdMs = 0, lastUsedMs = 0;  ///< wall clock
    std::string ended;                           ///< empty: open; else SessionEnd's name
    std::int64_t endedMs = 0;
    bool forget = false;  ///< the row goes (put() only)
};

class SessionFile {
public:
    /// Opens or creates `path` (0600 when new). Throws SessionFileError.
    explicit SessionFile(std::string path);
    /// Writes what waits, then ends the writer.
    ~SessionFile();
    SessionFile(const SessionFile&) = delete;
    SessionFile& operator=(const SessionFile&) = delete;

    const std::string& path() const { return fPath; }
    /// Every row. Throws SessionFileError.
    std::vector<SessionRecord> load();
    /// Queues the record for writing.
    void put(SessionRecord record);
    /// Waits until everything queued before is written (or has failed).
    void flush();
    /// Batches committed so far.
    std::uint64_t commits() const;

private:
    void run();
    /// Writer thread, without the queue's lock.
    bool write(const std::vector<SessionRecord>& batch);

    const std::string fPath;
    sqlite3* fDb = nullptr;  // the writer's after the start (load() comes before)
    mutable Mutex fMutex;
    std::condition_variable_any fWake, fIdle;
    std::map<std::string, SessionRecord> fQueue GUARDED_BY(fMutex);
    bool fBusy GUARDED_BY(fMutex) = false;
    bool fStopping GUARDED_BY(fMutex) = false;
    bool fFailing GUARDED_BY(fMutex) = false;
    std::uint64_t fCommits GUARDED_BY(fMutex) = 0;
    std::thread fThread;
};

}  // namespace vxdemo
