/*
 * Session records pass through a queue in memory to an SQLite table, so callers of put never wait
 * for the disk. The constructor opens the database and starts the writer thread, which takes the
 * whole queue as a batch, writes it in one transaction and puts it back if that fails. The queue
 * and the flags fBusy, fFailing and fStopping are shared under fMutex, while the database handle
 * is used without it. That is why load has to come before the first put.
 */
#include "SessionFile.hpp"

#include "OwnerOnlyDatabase.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>

namespace vxdemo {

namespace {

// Finalizes the statement on every way out, including the throw in load. Finalizing a null
// statement does nothing, so a failed prepare needs no special case.
struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

std::string textAt(sqlite3_stmt* st, int column) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    // SQLite gives a null pointer for a NULL column, which must not reach the string constructor.
    return t ? std::string(t) : std::string();
}

void bindText(sqlite3_stmt* st, int at, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the text may be a temporary, such as the
    // role's name in write.
    sqlite3_bind_text(st, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

/// Bytes that may hold zeros (a digest): as a blob, read back whole, since
/// text stops at the first zero byte.
std::string bytesAt(sqlite3_stmt* st, int column) {
    const void* b = sqlite3_column_blob(st, column);
    const int n = sqlite3_column_bytes(st, column);
    // An empty blob comes back as a null pointer, hence both tests.
    return b && n > 0 ? std::string(static_cast<const char*>(b), static_cast<std::size_t>(n)) : std::string();
}

void bindBytes(sqlite3_stmt* st, int at, const std::string& bytes) {
    sqlite3_bind_blob(st, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

}  // namespace

SessionFile::SessionFile(std::string path) : fPath(std::move(path)) {
    // Who is logged in from where is the owner's alone (0600).
    std::string why;
    fDb = openOwnerOnlyStateFile(fPath,
                                 "CREATE TABLE IF NOT EXISTS sessions (key TEXT PRIMARY KEY, user TEXT NOT NULL,"
                                 " role TEXT NOT NULL, address TEXT NOT NULL, credential TEXT NOT NULL,"
                                 " created INTEGER NOT NULL, last_used INTEGER NOT NULL, ended TEXT NOT NULL DEFAULT '',"
                                 " ended_at INTEGER NOT NULL DEFAULT 0)",
                                 why);
    if (!fDb) throw SessionFileError(fPath + ": cannot keep the sessions: " + why);
    // The thread starts last: if opening fails, the constructor throws with no thread running, and
    // the writer never sees a null database.
    fThread = std::thread([this] { run(); });
}

SessionFile::~SessionFile() {
    {
        MutexLock lock(fMutex);
        // Set under the lock so that the writer cannot test the flag, miss the change and then
        // sleep through the notification.
        fStopping = true;
    }
    fWake.notify_all();
    // The writer uses fDb until it ends, so the join has to come before the close.
    if (fThread.joinable()) fThread.join();
    sqlite3_close(fDb);
}

std::vector<SessionRecord> SessionFile::load() {
    std::vector<SessionRecord> out;
    Statement s;
    int rc = sqlite3_prepare_v2(fDb,
                                "SELECT key, user, role, address, credential, created, last_used, ended, ended_at"
                                " FROM sessions",
                                -1, &s.st, nullptr);
    // rc carries the state: a row is set back to SQLITE_OK to go on, and the end leaves
    // SQLITE_DONE. A failed prepare skips the loop and, like a failed step, reaches the throw
    // below, so a partly read list is never returned.
    while (rc == SQLITE_OK && (rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        SessionRecord r;
        r.key = textAt(s.st, 0);
        r.user = textAt(s.st, 1);
        r.role = roleFromName(textAt(s.st, 2));
        r.address = textAt(s.st, 3);
        r.credential = bytesAt(s.st, 4);
        r.createdMs = sqlite3_column_int64(s.st, 5);
        r.lastUsedMs = sqlite3_column_int64(s.st, 6);
        r.ended = textAt(s.st, 7);
        r.endedMs = sqlite3_column_int64(s.st, 8);
        out.push_back(std::move(r));
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE) throw SessionFileError(fPath + ": cannot read the sessions: " + sqlite3_errmsg(fDb));
    return out;
}

void SessionFile::put(SessionRecord record) {
    {
        MutexLock lock(fMutex);
        // The key is copied first because the record that holds it is moved away in the next
        // statement. A record already waiting under that key is replaced, so ten changes to one
        // session between two batches cost one row.
        std::string key = record.key;
        fQueue[key] = std::move(record);
    }
    fWake.notify_one();
}

void SessionFile::flush() {
    UniqueLock lock(fMutex);
    // An empty queue is not enough: while fBusy is set, the writer holds a batch that is not
    // committed yet.
    while (!fQueue.empty() || fBusy) {
        // Without this return a disk that keeps refusing would hold the caller here for good,
        // since a failed batch goes back into the queue.
        if (fFailing && !fBusy) return;  // what the disk refuses waits for the next batch
        fIdle.wait(lock);
    }
}

std::uint64_t SessionFile::commits() const {
    MutexLock lock(fMutex);
    return fCommits;
}

void SessionFile::run() {
    UniqueLock lock(fMutex);
    for (;;) {
        while (fQueue.empty() && !fStopping) fWake.wait(lock);
        if (fQueue.empty() && fStopping) break;
        std::vector<SessionRecord> batch;
        for (auto& kv : fQueue) batch.push_back(std::move(kv.second));
        fQueue.clear();
        fBusy = true;
        // The lock is released for the disk work so that put can go on queueing. Records that
        // arrive meanwhile are newer than the batch, which matters when a failed batch is put
        // back.
        lock.unlock();
        const bool ok = write(batch);
        lock.lock();
        fBusy = false;
        if (ok) {
            ++fCommits;
        } else {
            // Newer records of a key win over the refused ones.
            for (SessionRecord& r : batch) fQueue.emplace(r.key, std::move(r));
        }
        // Comparing with the previous result prints one line when writing starts to fail and one
        // when it works again, not one for each retry.
        const bool wasFailing = fFailing;
        fFailing = !ok;
        if (!ok && !wasFailing) std::fprintf(stderr, "vx_hmi_server: %s: sessions not written; retrying\n", fPath.c_str());
        if (ok && wasFailing) std::fprintf(stderr, "vx_hmi_server: %s: sessions written again\n", fPath.c_str());
        fIdle.notify_all();
        if (fStopping && !ok) break;  // the end does not wait on a refusing disk
        // One transaction for what comes in the next moment.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ok ? 250 : 1000);
        // The deadline is fixed, so a put that wakes the thread does not cut the pause short:
        // records queued 10 ms and 200 ms after a commit share the next transaction. Only stopping
        // ends it early, so that the destructor does not sit out the pause.
        while (!fStopping) {
            if (fWake.wait_until(lock, deadline) == std::cv_status::timeout) break;
        }
    }
    fIdle.notify_all();
}

bool SessionFile::write(const std::vector<SessionRecord>& batch) {
    // IMMEDIATE takes the write lock at the start, so a database locked by another writer is
    // refused here, before any row is touched.
    if (sqlite3_exec(fDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    Statement upsert, remove;
    bool ok = sqlite3_prepare_v2(fDb,
                                 "INSERT OR REPLACE INTO sessions (key, user, role, address, credential, created,"
                                 " last_used, ended, ended_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                                 -1, &upsert.st, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(fDb, "DELETE FROM sessions WHERE key = ?1", -1, &remove.st, nullptr) == SQLITE_OK;
    for (const SessionRecord& r : batch) {
        if (!ok) break;
        sqlite3_stmt* st = r.forget ? remove.st : upsert.st;
        // SQLite refuses to bind to a statement that has been stepped and not reset, so each turn
        // starts with a reset; on a fresh statement it does nothing.
        sqlite3_reset(st);
        bindText(st, 1, r.key);
        if (!r.forget) {
            bindText(st, 2, r.user);
            bindText(st, 3, roleName(r.role));
            bindText(st, 4, r.address);
            bindBytes(st, 5, r.credential);
            sqlite3_bind_int64(st, 6, r.createdMs);
            sqlite3_bind_int64(st, 7, r.lastUsedMs);
            bindText(st, 8, r.ended);
            sqlite3_bind_int64(st, 9, r.endedMs);
        }
        ok = sqlite3_step(st) == SQLITE_DONE;
    }
    if (ok && sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    // A failed COMMIT comes here too. The transaction must be closed either way, or the next
    // batch's BEGIN would fail inside it.
    sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

}  // namespace vxdemo
