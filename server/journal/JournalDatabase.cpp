/*
 * Keeps a journal in SQLite behind a queue, so that recording a row does not wait for the disk.
 * append() and schedule() put work in fQueue, or in fTail while rows are spilling; the writer
 * thread commits it in batches, and the spiller thread moves the tail to a spill file that the
 * writer reads back after the queue. The order is thus queue, file, tail. fMutex guards the queues
 * and counters, fDbMutex the writing connection, fSpillMutex the spill file; both loops let go of
 * fMutex during disk work. query() reads over a connection of its own.
 */
#include "JournalDatabase.hpp"

#include "OwnerOnlyDatabase.hpp"

#include "SharedMemoryGuard.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxdemo {

namespace {

// Most rows in one transaction and in one read of the spill file; a queue this long also ends the
// writer's gathering early.
constexpr std::size_t kMaxBatch = 2000;
// The writer's own wait for a lock: short, so that the state says "behind"
// soon and the retry pauses take over.
constexpr int kWriterBusyMs = 250;

struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

// Declare it before the Statements that use it: they are then destroyed first, and sqlite3_close()
// refuses a connection with statements left open.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close(db); }
};

/// Errors that belong to one row (it will never be taken), not to the database.
bool isRowError(int rc) {
    // The low byte is the primary code, higher bits say more: SQLITE_CONSTRAINT_UNIQUE is 2067 = 8
    // * 256 + 19, and 19 is SQLITE_CONSTRAINT.
    const int primary = rc & 0xff;
    return primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG ||
           primary == SQLITE_RANGE;
}

bool isBusy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

/// What a user reads of the database's refusal.
std::string reasonOf(int rc, const std::string& message) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "the database is locked by another program";
        case SQLITE_FULL: return "the disk is full (" + message + ")";
        case SQLITE_READONLY: return "the database cannot be written to (" + message + ")";
        case SQLITE_CANTOPEN: return "the database or its write-ahead log cannot be opened (" + message + ")";
        case SQLITE_IOERR: return "the disk reports an error (" + message + ")";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return "the database is damaged (" + message + ")";
        default: return message;
    }
}

std::size_t sizeOf(const JournalValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return s->size();
    return 8;
}

// An estimate, used for the bounds: 64 for the row, 16 for a cell, plus names and values. One cell
// user = "bob" gives 64 + 4 + 3 + 16 = 87.
std::size_t sizeOf(const JournalRow& row) {
    std::size_t n = 64;
    for (const auto& cell : row) n += cell.first.size() + sizeOf(cell.second) + 16;
    return n;
}

std::string mebibytes(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

}  // namespace

JournalDatabase::JournalDatabase(const std::string& path, Limits limits)
    : fPath(path), fLimits(limits), fSpill(path + ".spill", limits.maxSpillBytes, limits.spillKeepFree) {
    installSharedMemoryGuard();
    {
        MutexLock lock(fDbMutex);
        fShmFaultsSeen = sharedMemoryFaults();
    }
    try {
        // Damage alone leads to the recovery below; a locked or unwritable file throws past it and
        // stays where it is.
        open();
    } catch (const JournalDamaged& e) {
        if (!fLimits.recoverDamaged) throw;
        // Asked to: the damaged file is kept for whoever looks into it, and
        // the journal starts anew.
        const std::string aside = moveAside();
        const std::string said = "the journal was damaged (" + std::string(e.what()) + "); moved aside to " + aside +
                                 " and a new one started";
        say(said);
        fRecovered = said;
        open();
    }
    // The destructor does not run for a constructor that throws, so the connection is closed here.
    try {
        replayAtStart();
    } catch (...) {
        MutexLock lock(fDbMutex);
        closeConnection();
        fDb = nullptr;
        throw;
    }
    fWriter = std::thread([this] { writerLoop(); });
    fSpiller = std::thread([this] { spillerLoop(); });
}

// Leaves fDb either open and checked or null, which lets the constructor move a damaged file aside
// and call it again.
void JournalDatabase::open() {
    // Who logged in from where, and what they changed, is the owner's alone:
    // a new file is made 0600 whatever the umask, before SQLite opens it (its
    // -wal and -shm files then take the same mode). A file that exists keeps
    // the mode its owner gave it.
    createOwnerOnlyFile(fPath);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(fPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    {
        // Stored before rc is looked at: SQLite can hand out a handle together with an error, and
        // that one must be closed too.
        MutexLock lock(fDbMutex);
        fDb = db;
    }
    if (rc != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        MutexLock lock(fDbMutex);
        closeConnection();
        fDb = nullptr;
        throw JournalError(fPath + ": cannot open the journal: " + why);
    }
    try {
        checkAtOpen();
    } catch (...) {
        MutexLock lock(fDbMutex);
        closeConnection();
        fDb = nullptr;
        throw;
    }
}

std::string JournalDatabase::moveAside() {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    std::string aside = fPath + ".corrupt-" + stamp;
    // rename() would replace an earlier file kept in the same second, so a free name is sought:
    // STAMP, then STAMP-2, STAMP-3.
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n) aside = fPath + ".corrupt-" + stamp + "-" + std::to_string(n);
    if (::rename(fPath.c_str(), aside.c_str()) != 0) {
        throw JournalError(fPath + ": the journal is damaged and cannot be moved aside: " + std::strerror(errno));
    }
    // Its log and shared-memory file belong to it, not to the new journal.
    for (const char* part : {"-wal", "-shm"}) {
        // SQLite finds these files by the journal's name. They move along under the new name, so
        // the damaged copy keeps its log; one that cannot be moved is deleted, or the new journal
        // would meet it.
        const std::string from = fPath + part;
        if (::access(from.c_str(), F_OK) == 0 && ::rename(from.c_str(), (aside + part).c_str()) != 0) ::unlink(from.c_str());
    }
    return aside;
}

// Goes through write permission, SQLite's own check of the file and then a trial transaction.
// Damage throws JournalDamaged, other trouble JournalError, and the constructor acts on the
// difference.
void JournalDatabase::checkAtOpen() {
    // A journal that cannot be used is refused now, by name, rather than
    // found out row by row once the host runs.
    {
        MutexLock lock(fDbMutex);
        // SQLite falls back to read-only for a file it may not write, without an error from the
        // open.
        if (sqlite3_db_readonly(fDb, "main") == 1) {
            throw JournalError(fPath + ": the journal file cannot be written to (read-only); fix its permissions");
        }
        sqlite3_busy_timeout(fDb, 5000);
    }
    {
        // The block ends the statement and frees fDbMutex before execute(), which takes that mutex
        // itself.
        MutexLock lock(fDbMutex);
        Statement s;
        int rc = sqlite3_prepare_v2(fDb, "PRAGMA quick_check(5)", -1, &s.st, nullptr);
        std::string text;
        while (rc == SQLITE_OK && (rc = sqlite3_step(s.st)) == SQLITE_ROW) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.st, 0));
            if (!text.empty()) text += "; ";
            text += t ? t : "";
            // Back to SQLITE_OK so that the loop condition steps again; after the loop rc holds
            // the code that ended it, SQLITE_DONE when the check ran through.
            rc = SQLITE_OK;
        }
        const int primary = rc & 0xff;
        // A lock or a disk error says nothing about the content, so it must not count as damage.
        if (rc != SQLITE_DONE && primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) {
            throw JournalError(fPath + ": the journal cannot be used: " + reasonOf(rc, sqlite3_errmsg(fDb)));
        }
        if (rc != SQLITE_DONE || text != "ok") {
            throw JournalDamaged(fPath + ": the journal is damaged or not a journal (" +
                               (rc != SQLITE_DONE ? std::string(sqlite3_errmsg(fDb)) : text) +
                               "); move the file aside (or restore a copy) and start again");
        }
    }
    try {
        // WAL: a crash loses at most the batch being written, never what
        // was committed; readers do not block the writer.
        execute("PRAGMA journal_mode=WAL", {});
        // Belongs to the connection, while WAL mode is kept in the file;
        // reopenAfterSharedMemoryFault() therefore repeats this one alone.
        execute("PRAGMA synchronous=NORMAL", {});
        // One real write: a full disk, an unwritable log or a directory that
        // refuses new files shows now.
        std::int64_t version = 0;
        {
            MutexLock lock(fDbMutex);
            Statement s;
            check(sqlite3_prepare_v2(fDb, "PRAGMA user_version", -1, &s.st, nullptr), "check");
            if (sqlite3_step(s.st) == SQLITE_ROW) version = sqlite3_column_int64(s.st, 0);
        }
        execute("BEGIN IMMEDIATE", {});
        try {
            execute("PRAGMA user_version=" + std::to_string(version), {});
            execute("COMMIT", {});
        } catch (...) {
            MutexLock lock(fDbMutex);
            // Sent directly, with its result ignored: a failing rollback must not replace the
            // error that is rethrown.
            sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (const JournalError& e) {
        throw JournalError(std::string(e.what()) + " - the journal cannot be written to");
    }
    MutexLock lock(fDbMutex);
    sqlite3_busy_timeout(fDb, kWriterBusyMs);
}

// Runs before the threads start. Sets the counters as if the rows in the spill file had just been
// queued and spilled, so the writer finds them like those of this run.
void JournalDatabase::replayAtStart() {
    JournalSpill::Found found;
    std::uint64_t size = 0;
    {
        MutexLock spill(fSpillMutex);
        found = fSpill.openExisting();
        size = fSpill.bytes();
    }
    if (!found.error.empty()) {
        throw JournalError(found.error + "; it holds rows of an earlier run: move it aside and start again");
    }
    if (found.lost > 0) {
        say(std::to_string(found.lost) + " bytes at the end of " + fPath + ".spill" +
            " were cut off while written (the host ended then) and are not written");
    }
    if (found.records == 0) return;
    say(std::to_string(found.records) + " rows left in " + fPath + ".spill by an earlier run are written first");
    MutexLock lock(fMutex);
    fSpillRows = found.records;
    fSpillBytes = size;
    // New rows go behind the old ones, to the tail, until file and tail are empty.
    fSpilling = true;
    fSpillUsed = true;
    // Counted as queued because the writer adds them to fFinished: with 300 old rows and 1 new
    // one, flush() waits for 301.
    fQueued += found.records;
}

JournalDatabase::~JournalDatabase() {
    {
        MutexLock lock(fMutex);
        // Set under the mutex, so that a thread between its test and its wait cannot miss the
        // wake-up.
        fStop = true;
    }
    fWake.notify_all();
    fSpillWake.notify_all();
    if (fSpiller.joinable()) fSpiller.join();
    // Can take about finalWait, the time in which the writer still tries to write before it keeps
    // the rest; the connection has to outlive it.
    if (fWriter.joinable()) fWriter.join();
    MutexLock lock(fDbMutex);
    closeConnection();
}

void JournalDatabase::say(const std::string& text) const { std::fprintf(stderr, "journal: %s: %s\n", fPath.c_str(), text.c_str()); }

// Needs fDbMutex from before the failed call: sqlite3_errmsg() tells of the latest call on fDb.
void JournalDatabase::check(int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        const std::string text = fPath + ": " + what + ": " + sqlite3_errmsg(fDb);
        if (isBusy(rc)) throw JournalBusy(text);
        throw JournalError(text);
    }
}

// SQLite numbers parameters from 1. Text is passed with its length and copied (SQLITE_TRANSIENT),
// so the values need not outlive the call; what is neither number nor text becomes NULL.
void JournalDatabase::bind(sqlite3_stmt* st, const std::vector<JournalValue>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        const JournalValue& v = params[i];
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
            check(sqlite3_bind_int64(st, at, *n), "bind");
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            check(sqlite3_bind_text(st, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT), "bind");
        } else {
            check(sqlite3_bind_null(st, at), "bind");
        }
    }
}

// Names and column lists go into the SQL as they stand, since placeholders cannot stand for them:
// pass identifiers from the program, not a user's text. A table that exists is left as it is, with
// no column added.
void JournalDatabase::declareTable(const std::string& table, const std::string& columns,
                                   const std::vector<std::string>& indexes) {
    execute("CREATE TABLE IF NOT EXISTS " + table + " (" + columns + ")", {});
    for (const std::string& cols : indexes) {
        // Table logins with the index "user, at" gives logins_byuser__at: the comma and the blank
        // each become an underscore.
        std::string name = table + "_by";
        for (char c : cols) name += (c == ',' || c == ' ') ? '_' : c;
        execute("CREATE INDEX IF NOT EXISTS " + name + " ON " + table + " (" + cols + ")", {});
    }
    {
        MutexLock lock(fMutex);
        fReady = true;
    }
    fWake.notify_one();
}

// Call with fMutex held. An unchanged state and reason return at once, so a retry that fails the
// same way adds no line to the log.
void JournalDatabase::setState(JournalState state, const std::string& reason) {
    if (state == fStatus.state && reason == fStatus.reason) return;
    const JournalState was = fStatus.state;
    fStatus.state = state;
    fStatus.reason = reason;
    if (state == JournalState::Ok) {
        if (was != JournalState::Ok) say("writing again");
    } else {
        say(std::string(journalStateName(state)) + ": " + reason + " (" + std::to_string(fQueue.size() + fTail.size() + fSpillRows + fInFlight) +
            " rows waiting)");
    }
}

// Puts the row in the queue or the tail, or refuses it with false; it does not wait for the disk.
// Example with a spill file and a memory bound of 8 MiB: rows go to fQueue up to 4 MiB, then to
// fTail, and are refused when memory would pass 8 MiB.
bool JournalDatabase::append(const std::string& table, JournalRow row, JournalRowKind kind) {
    const std::size_t bytes = sizeOf(row);
    bool wakeWriter = false, wakeSpiller = false;
    {
        MutexLock lock(fMutex);
        const bool spill = fLimits.maxSpillBytes > 0;
        // With a spill file, memory takes up to half its bound and the rest
        // waits, as the tail, for the writer to append it to the file.
        const bool toTail = spill && (fSpilling || fQueuedBytes + bytes > fLimits.maxQueuedBytes / 2);
        // Noise gives way first: with a spill bound of 100 MiB it is refused once file and tail
        // would pass 50, and the other half is left to Kept rows.
        const bool noiseOut = kind == JournalRowKind::Noise &&
                              (spill ? toTail && fSpillBytes + fTailBytes + bytes > fLimits.maxSpillBytes / 2
                                     : fQueuedBytes + bytes > fLimits.maxQueuedBytes / 2);
        if (fStop || noiseOut || fQueuedBytes + bytes > fLimits.maxQueuedBytes) {
            ++fStatus.notWritten;
            if (kind == JournalRowKind::Kept && !fStop) {
                fFull = true;
                std::string why = fSpillReason.empty() ? fDbReason : fSpillReason;
                setState(JournalState::Failing, std::string(fSpillFull ? "the queue and the spill file are full (" : "the queue is full (") +
                                                    mebibytes(fQueuedBytes) + " waiting" +
                                                    (why.empty() ? std::string(")") : "; " + why + ")"));
            }
            return false;
        }
        if (toTail) {
            // From here on later rows also take the tail, even if the queue has room again;
            // otherwise they would overtake this one.
            fSpilling = true;
            fTail.push_back(Pending{table, std::move(row), std::string(), {}, bytes});
            fTailBytes += bytes;
        } else {
            fQueue.push_back(Pending{table, std::move(row), std::string(), {}, bytes});
        }
        // Covers queue, tail and rows on their way to the database or the file, until those have
        // taken them.
        fQueuedBytes += bytes;
        ++fQueued;
        // The writer gathers rows for a while: it is woken to start, to end
        // a full batch early and for the tail, not for every row between.
        wakeWriter = toTail || fQueue.size() == 1 || fQueue.size() >= kMaxBatch;
        wakeSpiller = toTail;
    }
    if (wakeWriter) fWake.notify_one();
    if (wakeSpiller) fSpillWake.notify_one();
    return true;
}

// Queues a statement in the order of the rows. An empty table name marks it for commit(). The
// bounds do not apply here, and after the stop it is dropped without a count.
void JournalDatabase::schedule(std::string sql, std::vector<JournalValue> params) {
    {
        MutexLock lock(fMutex);
        if (fStop) return;
        const std::size_t bytes = sql.size() + 64;
        // In order with the rows: behind those in the spill file.
        (fSpilling ? fTail : fQueue).push_back(Pending{std::string(), {}, std::move(sql), std::move(params), bytes});
        if (fSpilling) fTailBytes += bytes;
        fQueuedBytes += bytes;
        ++fQueued;
    }
    fWake.notify_one();
}

// fQueued and fFinished are running totals, so the target covers what was queued before the call
// and later rows do not prolong the wait. Refused rows count as finished: the return does not mean
// that they were written.
void JournalDatabase::flush() {
    UniqueLock lock(fMutex);
    const std::uint64_t target = fQueued;
    fFlushWanted = true;
    fWake.notify_one();
    while (fFinished < target && !fStop) fDone.wait(lock);
}

bool JournalDatabase::flushFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    UniqueLock lock(fMutex);
    const std::uint64_t target = fQueued;
    fFlushWanted = true;
    fWake.notify_one();
    while (fFinished < target && !fStop) {
        if (fDone.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
    return fFinished >= target;
}

JournalStatus JournalDatabase::status() const {
    MutexLock lock(fMutex);
    JournalStatus s = fStatus;
    // No row counts twice: fInFlight is set for batches from the queue, while a batch read from
    // the file stays in fSpillRows until it is committed.
    s.waiting = fQueue.size() + fTail.size() + fSpillRows + fInFlight;
    s.waitingBytes = fQueuedBytes;
    s.spilled = fSpillRows;
    s.recovered = fRecovered;
    s.spillBytes = fSpillBytes;
    return s;
}

// Empty text means no refusal. Nearly full is above nine tenths of a bound: 100 MiB less a tenth
// gives 90.
std::string JournalDatabase::refusal() const {
    JournalStatus s;
    {
        MutexLock lock(fMutex);
        // Behind (locked) still takes rows while there is room: they are
        // written once the lock ends. Failing, or nearly full, does not.
        const bool nearlyFull =
            fLimits.maxSpillBytes > 0
                ? fSpillBytes + fTailBytes > fLimits.maxSpillBytes - fLimits.maxSpillBytes / 10 ||
                      fQueuedBytes > fLimits.maxQueuedBytes - fLimits.maxQueuedBytes / 10
                : fQueuedBytes > fLimits.maxQueuedBytes - fLimits.maxQueuedBytes / 10;
        if (fStatus.state != JournalState::Failing && !nearlyFull) return {};
        s = fStatus;
        if (s.state != JournalState::Failing) {
            s.reason = "the queue is nearly full (" + mebibytes(fQueuedBytes) + " waiting" +
                       (fSpillBytes > 0 ? ", " + mebibytes(fSpillBytes) + " in the spill file" : std::string()) + "; " +
                       fStatus.reason + ")";
        }
    }
    return journalRefusal(s);
}

// Reads over its own read-only connection, so a question does not wait for fDbMutex. The time
// limit is split: up to half for the flush, the rest for waiting on a lock. Throws JournalBusy or
// JournalError.
std::vector<std::vector<JournalValue>> JournalDatabase::query(const std::string& sql,
                                                              const std::vector<JournalValue>& params) {
    // A bounded number of questions at once, each bounded in time: a locked
    // journal never ties up the server's threads.
    struct Slot {
        std::atomic<int>& n;
        const bool ok;
        // Counts itself in even when it is one too many, and the destructor counts it out again:
        // with a bound of 4, the fifth sees 5, throws and leaves 4.
        Slot(std::atomic<int>& count, int most) : n(count), ok(++count <= most) {}
        ~Slot() { --n; }
    } slot(fQuestions, fLimits.maxConcurrentQueries);
    if (!slot.ok) throw JournalBusy("the journal is busy (too many questions at once); try again");
    const auto deadline = std::chrono::steady_clock::now() + fLimits.queryTimeout;
    // What was recorded before the question is in the answer, unless the
    // writer cannot get it there in time: then the answer has what is on disk.
    if (status().state == JournalState::Ok) flushFor(fLimits.queryTimeout / 2);
    Connection c;
    int rc = sqlite3_open_v2(fPath.c_str(), &c.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        throw JournalError(fPath + ": cannot read the journal: " + (c.db ? sqlite3_errmsg(c.db) : sqlite3_errstr(rc)));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Of a 2000 ms limit, a flush that used 1000 leaves about 1000 for locks; an exhausted limit
    // still grants 50.
    sqlite3_busy_timeout(c.db, static_cast<int>(std::max<std::int64_t>(50, left.count())));
    // Does not return: both branches throw. The message is copied first, as the connection closes
    // on the way out.
    auto fail = [&](int code) {
        const std::string why = sqlite3_errmsg(c.db);
        if (isBusy(code)) throw JournalBusy("the journal is busy (" + reasonOf(code, why) + "); try again");
        throw JournalError("the journal cannot be read: " + reasonOf(code, why));
    };
    Statement s;
    rc = sqlite3_prepare_v2(c.db, sql.c_str(), -1, &s.st, nullptr);
    if (rc != SQLITE_OK) fail(rc);
    // Like bind(), but errors go to fail(), because check() would read the message of fDb, another
    // connection.
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int at = static_cast<int>(i + 1);
        const JournalValue& v = params[i];
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
            rc = sqlite3_bind_int64(s.st, at, *n);
        } else if (const auto* t = std::get_if<std::string>(&v)) {
            rc = sqlite3_bind_text(s.st, at, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(s.st, at);
        }
        if (rc != SQLITE_OK) fail(rc);
    }
    std::vector<std::vector<JournalValue>> rows;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        std::vector<JournalValue> row;
        const int n = sqlite3_column_count(s.st);
        for (int col = 0; col < n; ++col) {
            switch (sqlite3_column_type(s.st, col)) {
                case SQLITE_NULL: row.emplace_back(std::monostate{}); break;
                case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(s.st, col))); break;
                default: {
                    // Text, and also reals and blobs, which SQLite converts here. The length is
                    // asked for after the conversion, so it fits the text and keeps NUL bytes.
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.st, col));
                    row.emplace_back(std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(s.st, col))));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) fail(rc);
    return rows;
}

// Takes fDbMutex itself, so call it without. Result rows are stepped over. The count returned is
// of use after INSERT, UPDATE or DELETE; other statements leave SQLite's previous number in place.
int JournalDatabase::execute(const std::string& sql, const std::vector<JournalValue>& params) {
    MutexLock lock(fDbMutex);
    Statement s;
    check(sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s.st, nullptr), "prepare");
    bind(s.st, params);
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
    }
    check(rc, "execute");
    return sqlite3_changes(fDb);
}

// Called under fDbMutex and before BEGIN, since a reopened connection would lose an open
// transaction.
void JournalDatabase::reopenAfterSharedMemoryFault() {
    const std::uint64_t faults = sharedMemoryFaults();
    if (faults == fShmFaultsSeen) return;
    fShmFaultsSeen = faults;
    // The log's index was cut short under us and its pages are private now:
    // the connection is opened again so that it maps the file anew.
    closeConnection();
    fDb = nullptr;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(fPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    fDb = db;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(fDb, kWriterBusyMs);
        sqlite3_exec(fDb, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    }
    say(fPath + "-shm was cut short under the journal (by another program, or a full disk); "
        "its index is read again from the file" + (rc == SQLITE_OK ? std::string() : std::string(": ") + sqlite3_errstr(rc)));
}

void JournalDatabase::closeConnection() {
    // A connection with statements left open would not close.
    for (auto& kept : fInserts) sqlite3_finalize(kept.second);
    fInserts.clear();
    sqlite3_close(fDb);
}

// Returns a statement owned by fInserts, keyed by its SQL text, to be used before the next call,
// which may finalize it. Returns null with the code in rc when preparing fails.
sqlite3_stmt* JournalDatabase::insertStatement(const std::string& sql, int& rc) {
    auto it = fInserts.find(sql);
    if (it != fInserts.end()) {
        rc = SQLITE_OK;
        return it->second;
    }
    // Few tables and column sets are written; a bound keeps odd callers from growing this.
    constexpr std::size_t kMostKept = 64;
    if (fInserts.size() >= kMostKept) {
        for (auto& kept : fInserts) sqlite3_finalize(kept.second);
        fInserts.clear();
    }
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(fDb, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    fInserts.emplace(sql, st);
    return st;
}

// Writes the batch in one transaction. A row the database will not take is counted in refused and
// skipped while the others are committed; trouble with the database rolls back everything and
// returns its code. The batch itself is not changed, so the caller can hand it in again.
JournalDatabase::Outcome JournalDatabase::commit(std::deque<Pending>& batch) {
    MutexLock lock(fDbMutex);
    reopenAfterSharedMemoryFault();
    Outcome out;
    sqlite3* const db = fDb;  // the lambda below runs under this lock
    auto abandon = [&out, db](int rc) {
        // Code 0 means success to writerLoop(), so an abandoned batch must not carry it.
        out.code = rc == SQLITE_OK ? SQLITE_ERROR : rc;
        out.message = sqlite3_errmsg(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        // The rows refused on the way are tried again with the batch.
        out.refused = 0;
        return out;
    };
    std::string firstRefusal;
    // IMMEDIATE: a lock held elsewhere shows at the start, not half way.
    int rc = sqlite3_exec(fDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return abandon(rc);
    std::string sql;
    std::string marks;
    std::vector<JournalValue> values;
    for (const Pending& p : batch) {
        // A row's insert is kept for the next rows of its table; other
        // statements are prepared for their one use.
        Statement once;
        sqlite3_stmt* st = nullptr;
        const std::vector<JournalValue>* params = &p.params;
        if (!p.table.empty()) {
            // Cells user and at of table logins give INSERT INTO logins (user,at) VALUES (?,?).
            // Rows with the same columns in the same order share one text, and so one kept
            // statement.
            sql = "INSERT INTO " + p.table + " (";
            marks.clear();
            values.clear();
            for (const auto& cell : p.row) {
                if (!values.empty()) {
                    sql += ",";
                    marks += ",";
                }
                sql += cell.first;
                marks += "?";
                values.push_back(cell.second);
            }
            sql += ") VALUES (" + marks + ")";
            params = &values;
            st = insertStatement(sql, rc);
        } else {
            rc = sqlite3_prepare_v2(fDb, p.sql.c_str(), -1, &once.st, nullptr);
            st = once.st;
        }
        if (rc == SQLITE_ERROR) {
            // The statement itself is wrong (no such table or column): no
            // retry will take it.
            if (firstRefusal.empty()) firstRefusal = "'" + p.table + "': " + sqlite3_errmsg(fDb);
            ++out.refused;
            continue;
        }
        // Anything else, such as a lock, may pass with time, so the batch is given back whole.
        if (rc != SQLITE_OK) return abandon(rc);
        // A kept statement starts clean whatever its last use did.
        struct Rewind {
            sqlite3_stmt* st;
            // Runs before `once` finalizes a one-use statement, as that was declared earlier.
            // SQLite refuses to bind to a statement that was stepped and not reset.
            ~Rewind() {
                if (!st) return;
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        } rewind{st};
        try {
            bind(st, *params);
        } catch (const JournalError& e) {
            if (firstRefusal.empty()) firstRefusal = e.what();
            ++out.refused;
            continue;
        }
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE) continue;
        // A failed constraint undoes this one insert; the transaction and the rows before it stay.
        if (isRowError(rc)) {
            if (firstRefusal.empty()) firstRefusal = "'" + p.table + "': " + sqlite3_errmsg(fDb);
            ++out.refused;
            continue;
        }
        return abandon(rc);
    }
    rc = sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return abandon(rc);
    // Rows no retry will take: one line for the batch, not one per row.
    if (out.refused > 0) say(std::to_string(out.refused) + " rows refused by the database and not written (" + firstRefusal + ")");
    return out;
}

// Moves the tail to the spill file, or back to the queue when file and memory allow it. fMutex is
// held except while the file is written.
void JournalDatabase::spillerLoop() {
    UniqueLock lock(fMutex);
    while (!fStop) {
        if (fTail.empty()) {
            // Tail and file are empty, so nothing is left to overtake: append() may use the queue
            // again.
            if (fSpilling && fSpillRows == 0) fSpilling = false;
            fSpillWake.wait(lock);
            continue;
        }
        if (fSpillRows == 0 && fQueuedBytes <= fLimits.maxQueuedBytes / 2) {
            // The file is empty and memory has room again: the tail joins the queue.
            for (Pending& p : fTail) fQueue.push_back(std::move(p));
            fTail.clear();
            fTailBytes = 0;
            fSpilling = false;
            fWake.notify_one();
            continue;
        }
        std::vector<Pending> moving;
        moving.reserve(std::min<std::size_t>(fTail.size(), 20000));
        std::size_t bytes = 0;
        while (!fTail.empty() && moving.size() < 20000) {
            bytes += fTail.front().bytes;
            moving.push_back(std::move(fTail.front()));
            fTail.pop_front();
        }
        fTailBytes -= bytes;
        // append() goes on meanwhile. The rows in `moving` still count in fQueuedBytes, as they
        // are still in memory.
        lock.unlock();
        JournalSpill::Append result;
        std::uint64_t size = 0;
        std::string error;
        {
            MutexLock spill(fSpillMutex);
            result = fSpill.append(moving);
            size = fSpill.bytes();
            error = fSpill.error();
        }
        lock.lock();
        if (result == JournalSpill::Append::Done) {
            fQueuedBytes -= bytes;
            fSpillRows += moving.size();
            fSpillBytes = size;
            fWake.notify_one();
            if (!fSpillUsed) say("the queue is past half its bound: rows go to " + fPath + ".spill until the database takes them");
            fSpillUsed = true;
            fSpillFull = false;
            fSpillReason.clear();
            continue;
        }
        // Not taken: back to the tail's head, before what came meanwhile.
        for (auto it = moving.rbegin(); it != moving.rend(); ++it) fTail.push_front(std::move(*it));
        fTailBytes += bytes;
        const std::string reason =
            result == JournalSpill::Append::Full
                ? "the spill file is full (" + mebibytes(fSpillBytes) + "; its bound " + mebibytes(fLimits.maxSpillBytes) +
                      ", " + mebibytes(fLimits.spillKeepFree) + " kept free on its disk)"
                : "the spill file cannot be written (" + error + ")";
        fSpillFull = result == JournalSpill::Append::Full;
        if (reason != fSpillReason) {
            fSpillReason = reason;
            say(reason + ": rows wait in memory while there is room");
        }
        // The file takes nothing now: try again soon, not in a spin.
        if (!fStop) fSpillWake.wait_for(lock, std::chrono::milliseconds(100));
    }
}

// Called by the writer at its end, with fMutex held. Saves what is left so that the next start
// finds it in order.
void JournalDatabase::keepAtEnd() {
    MutexLock spill(fSpillMutex);
    // Kept in order: what is in memory before the file, the file, the tail.
    const std::string kept = fPath + ".spill";
    std::vector<Pending> head(std::make_move_iterator(fQueue.begin()), std::make_move_iterator(fQueue.end()));
    std::vector<Pending> tail(std::make_move_iterator(fTail.begin()), std::make_move_iterator(fTail.end()));
    std::uint64_t rows = 0;
    for (const Pending& p : head) rows += p.table.empty() ? 0 : 1;
    for (const Pending& p : tail) rows += p.table.empty() ? 0 : 1;
    bool ok = true;
    // Appending keeps the order if the file has no rows (queue, tail) or the queue is empty (file,
    // tail).
    if (fSpillRows == 0 || head.empty()) {
        fSpill.rewind();
        ok = fSpill.append(head) == JournalSpill::Append::Done && fSpill.append(tail) == JournalSpill::Append::Done;
    } else {
        // Queue rows are older than those in the file and cannot be put in front of it, so a new
        // file is built and takes its place.
        const std::string fresh = kept + ".new";
        {
            // No bound and no space kept free: this is the last chance to keep the rows.
            JournalSpill next(fresh, std::numeric_limits<std::uint64_t>::max(), 0);
            ok = next.append(head) == JournalSpill::Append::Done;
            fSpill.rewind();
            for (std::vector<Pending> part; ok && !(part = fSpill.read(kMaxBatch)).empty();) {
                ok = next.append(part) == JournalSpill::Append::Done;
            }
            ok = ok && next.append(tail) == JournalSpill::Append::Done;
        }
        // rename() swaps the files in one step, after `next` is destroyed. If a step failed, the
        // new file is deleted and the old one keeps its name.
        ok = ok && ::rename(fresh.c_str(), kept.c_str()) == 0;
        if (!ok) ::unlink(fresh.c_str());
    }
    if (ok) {
        say(std::to_string(rows + fSpillRows) + " rows not written before the end are kept in " + kept +
            " and written at the next start");
    } else {
        fStatus.notWritten += rows;
        say(std::to_string(rows) + " rows could not be written before the end, nor kept in " + kept + ": " + fDbReason);
    }
    // The vectors took the contents, yet the deques still have their sizes; whoever waits in
    // flush() sees the target reached.
    fFinished += fQueue.size() + fTail.size();
    fQueue.clear();
    fTail.clear();
    fQueuedBytes = 0;
    fTailBytes = 0;
}

// Each round waits for work, gathers, takes a batch from the queue or else from the spill file,
// commits it without fMutex, and then books it or puts it back. After the stop it goes on until
// nothing is left or finalWait is over.
void JournalDatabase::writerLoop() {
    UniqueLock lock(fMutex);
    std::chrono::milliseconds pause = fLimits.firstRetry;
    std::chrono::steady_clock::time_point giveUpAt{};
    auto spillWaits = [this]() REQUIRES(fMutex) { return fSpillRows > 0 && fReady; };
    for (;;) {
        while (!fStop && fQueue.empty() && fTail.empty() && !spillWaits()) fWake.wait(lock);
        if (fQueue.empty() && fTail.empty() && !spillWaits()) break;
        if (fStop && giveUpAt == std::chrono::steady_clock::time_point{}) {
            giveUpAt = std::chrono::steady_clock::now() + fLimits.finalWait;
        }
        // The end does not wait for a long spill file to be written: what is
        // left then stays in it for the next start.
        if (fStop && std::chrono::steady_clock::now() >= giveUpAt) break;
        // Gather for a moment: one transaction for many rows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // Ends at 2000 rows, after 200 ms, on flush() or at the stop. While rows are spilling
        // there is no pause, as a backlog is waiting.
        while (!fStop && !fFlushWanted && fQueue.size() < kMaxBatch && !fSpilling) {
            if (fWake.wait_until(lock, deadline) == std::cv_status::timeout) break;
        }
        fFlushWanted = false;
        std::deque<Pending> batch;
        std::size_t bytes = 0;
        bool fromSpill = false;
        if (!fQueue.empty()) {
            while (!fQueue.empty() && batch.size() < kMaxBatch) {
                bytes += fQueue.front().bytes;
                batch.push_back(std::move(fQueue.front()));
                fQueue.pop_front();
            }
            // Keeps the rows in status() while they are in neither container that it counts.
            fInFlight = batch.size();
        } else if (spillWaits()) {
            // The queue is written: next come the rows in the spill file.
            fromSpill = true;
            lock.unlock();
            std::vector<Pending> read;
            std::string error;
            {
                MutexLock spill(fSpillMutex);
                read = fSpill.read(kMaxBatch);
                error = fSpill.error();
                if (read.empty()) fSpill.committed();
            }
            lock.lock();
            if (read.empty()) {
                // Checked when written, unreadable now: counted, never looped on.
                fStatus.notWritten += fSpillRows;
                // Counted as finished too, or flush() would wait for rows that cannot come.
                fFinished += fSpillRows;
                say(std::to_string(fSpillRows) + " rows of the spill file cannot be read back (" + error +
                    ") and are not written");
                fSpillRows = 0;
                fSpillBytes = 0;
                fDone.notify_all();
                fSpillWake.notify_one();
                continue;
            }
            for (Pending& p : read) batch.push_back(std::move(p));
        } else if (fStop && fSpillRows == 0) {
            // The spiller has ended: what is left of the tail goes straight in.
            for (Pending& p : fTail) fQueue.push_back(std::move(p));
            fTail.clear();
            fTailBytes = 0;
            continue;
        } else if (fStop) {
            // Rows in the file, but no table declared in this run: they stay for the next start.
            break;
        } else {
            // Nothing to write yet (the spill file takes no row, or waits
            // for its table): a pause, not a spin.
            fWake.wait_for(lock, std::chrono::milliseconds(100));
            continue;
        }
        lock.unlock();
        const Outcome out = commit(batch);
        lock.lock();
        fInFlight = 0;
        if (out.code == 0) {
            if (fromSpill) {
                lock.unlock();
                std::uint64_t size = 0;
                {
                    MutexLock spill(fSpillMutex);
                    fSpill.committed();
                    size = fSpill.bytes();
                }
                lock.lock();
                fSpillRows -= batch.size();
                fSpillBytes = size;
                // The file may be empty now: the tail can join the queue.
                fSpillWake.notify_one();
            } else {
                fQueuedBytes -= bytes;
            }
            fFinished += batch.size();
            fStatus.written += batch.size() - out.refused;
            fStatus.notWritten += out.refused;
            fDbReason.clear();
            fFull = false;
            if (fSpillRows > 0 || !fTail.empty()) {
                setState(JournalState::Behind, "catching up: rows kept in the spill file are being written");
            } else {
                if (fSpillUsed) {
                    say("every row of the spill file is written; the file is removed");
                    fSpillUsed = false;
                }
                setState(JournalState::Ok, {});
            }
            pause = fLimits.firstRetry;
            fDone.notify_all();
            continue;
        }
        // Refused: tried again, in order (from memory, or read again from the file).
        if (fromSpill) {
            lock.unlock();
            {
                MutexLock spill(fSpillMutex);
                fSpill.rewind();
            }
            lock.lock();
        } else {
            // Put back from the last to the first: c, b, a pushed to the front give a, b, c, ahead
            // of rows that came meanwhile.
            for (auto it = batch.rbegin(); it != batch.rend(); ++it) fQueue.push_front(std::move(*it));
        }
        fDbReason = reasonOf(out.code, out.message);
        if (fFull) {
            setState(JournalState::Failing, "the queue is full (" + mebibytes(fQueuedBytes) + " waiting; " + fDbReason + ")");
        } else {
            // A lock is expected to pass, so it counts as Behind, which refusal() lets through
            // while there is room.
            setState(isBusy(out.code) ? JournalState::Behind : JournalState::Failing, fDbReason);
        }
        if (fStop) {
            if (std::chrono::steady_clock::now() >= giveUpAt) break;
            pause = std::chrono::milliseconds(100);
        }
        const auto retryAt = std::chrono::steady_clock::now() + pause;
        // append() also signals fWake; without the loop new rows would cut the pause short.
        while (std::chrono::steady_clock::now() < retryAt) {
            fWake.wait_until(lock, retryAt);
            // A stop ends a long pause; one of 100 ms is sat out, which keeps the last attempts
            // from spinning.
            if (fStop && pause > std::chrono::milliseconds(100)) break;
        }
        // With a first pause of 250 ms and a limit of 1500: 250, 500, 1000, 1500, and 1500 from
        // then on.
        pause = std::min(pause * 2, fLimits.maxRetry);
    }
    if (!fQueue.empty() || !fTail.empty() || fSpillRows > 0) {
        // Rows already in the file have to be kept even if spilling is turned off now.
        if (fLimits.maxSpillBytes > 0 || fSpillRows > 0) {
            keepAtEnd();
        } else {
            std::uint64_t rows = 0;
            for (const Pending& p : fQueue) rows += p.table.empty() ? 0 : 1;
            fStatus.notWritten += rows;
            say(std::to_string(rows) + " rows could not be written before the end: " + fDbReason);
            fFinished += fQueue.size();
            fQueue.clear();
            fQueuedBytes = 0;
        }
    }
    fDone.notify_all();
}

// NULL gives the same empty text as an empty string.
std::string journalText(const JournalValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    return {};
}

}  // namespace vxdemo
