// The host's journal database: one SQLite file in write-ahead-log mode,
// owned by this class with its connection and a writer thread. Features
// keep their own tables in it (the audit trail's "audit", the alarm
// journal's "alarm_journal"): each declares its table once and then appends
// rows, which the writer commits in batches (one transaction per batch, at
// most every 200 ms), so that no caller (the block thread above all) waits
// for the disk to append.
//
// A row is never lost without a word. A batch the database refuses (locked
// by another program, disk full, read-only, an unwritable log, an I/O
// error) goes back to the head of the queue and is tried again with a
// growing pause; the state (status()) says so and the error is logged once
// per change of state, not once per row. The queue is bounded in bytes
// (Limits::maxQueuedBytes, 16 MiB unless told): past half of it new rows
// go, in order, to a spill file beside the database (JournalSpill: FILE.spill,
// bounded by Limits::maxSpillBytes and the disk's free room), which the
// writer empties into the database once it takes rows again and then
// removes; a spill file left by a crash is written first at the next start.
// Only past both bounds are rows counted as not written, and refusal()
// tells the callers whose actions must be journaled to refuse them instead
// of acting unrecorded.
//
// Threading: any thread. append(), schedule(), status() and refusal() only
// touch the queue. declareTable() and execute() use the writer's
// connection and wait for a commit under way; query() opens a read-only
// connection of its own for each question, with a busy timeout, so that it
// never waits long and never holds the writer up. flush() waits for every
// row queued before it.
#pragma once

#include "JournalRow.hpp"
#include "JournalSpill.hpp"
#include "JournalStatus.hpp"
#include "ThreadAnnotations.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vxdemo {

class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A question the journal could not answer in its time (the database is
/// locked, or too many questions at once): ask again later.
class JournalBusy : public JournalError {
public:
    using JournalError::JournalError;
};

/// The file is damaged or is no database (found at open).
class JournalDamaged : public JournalError {
public:
    using JournalError::JournalError;
};

class JournalDatabase {
public:
    struct Limits {
        std::size_t maxQueuedBytes = 16u << 20;             ///< the queue's bound
        std::chrono::milliseconds queryTimeout{2000};       ///< a question's longest wait
        int maxConcurrentQueries = 4;                       ///< more at once: JournalBusy at once
        std::chrono::milliseconds firstRetry{100};          ///< first pause after a refused batch
        std::chrono::milliseconds maxRetry{1000};           ///< the pause doubles up to this
        std::chrono::milliseconds finalWait{3000};          ///< how long the end tries to write what waits
        /// The spill file's bound (0: no spill file; rows past the queue are
        /// then counted at once), and the room it leaves on its disk.
        std::uint64_t maxSpillBytes = std::uint64_t(1) << 30;
        std::uint64_t spillKeepFree = std::uint64_t(64) << 20;
        /// A damaged file at open is moved aside (FILE.corrupt-YYYYmmddTHHMMSS,
        /// UTC) and a new journal started, instead of JournalDamaged.
        bool recoverDamaged = false;
    };

    /// Opens (or creates) `path` and checks it: a damaged file
    /// (PRAGMA quick_check) or a file that is not a database throws
    /// JournalDamaged (unless Limits::recoverDamaged), a read-only one or one
    /// that cannot be written to JournalError, naming the file.
    explicit JournalDatabase(const std::string& path) : JournalDatabase(path, Limits()) {}
    JournalDatabase(const std::string& path, Limits limits);
    /// Commits what is queued (trying for at most Limits::finalWait) and
    /// closes; rows still refused then are counted and logged.
    ~JournalDatabase();
    JournalDatabase(const JournalDatabase&) = delete;
    JournalDatabase& operator=(const JournalDatabase&) = delete;

    /// Creates `table` if missing: `columns` is the SQL column list, e.g.
    /// "time INTEGER NOT NULL, user TEXT". `indexes` are column lists to
    /// index. Table and column names are the caller's constants, never input.
    void declareTable(const std::string& table, const std::string& columns, const std::vector<std::string>& indexes = {});
    /// Queues a row for `table`; false when it was not taken (the queue is
    /// full, or past half for noise): it is then counted in notWritten.
    bool append(const std::string& table, JournalRow row, JournalRowKind kind = JournalRowKind::Kept);
    /// Queues a statement (e.g. a retention DELETE) for the writer, run in
    /// order with the rows; never blocks the caller on the disk.
    void schedule(std::string sql, std::vector<JournalValue> params);
    /// Waits until every row queued so far is committed (or the journal ends).
    void flush();
    /// The same, for at most `timeout`; false when rows still wait.
    bool flushFor(std::chrono::milliseconds timeout);
    /// Runs a read query with bound parameters on a connection of its own;
    /// returns rows of cells. Waits at most Limits::queryTimeout (for the
    /// rows queued before it, then for a lock): JournalBusy beyond it, or
    /// when Limits::maxConcurrentQueries are under way. JournalError for
    /// any other failure of the database.
    std::vector<std::vector<JournalValue>> query(const std::string& sql, const std::vector<JournalValue>& params);
    /// Runs a statement (e.g. a retention DELETE) on the writer's
    /// connection; returns the number of rows changed.
    int execute(const std::string& sql, const std::vector<JournalValue>& params);
    /// The state, the reason and the counters.
    JournalStatus status() const;
    /// Empty when a kept row would be taken and is expected to be written;
    /// else the sentence to refuse an action with ("the journal cannot
    /// record this: ..."): the database refuses rows, or the queue is
    /// nearly full.
    std::string refusal() const;
    const std::string& path() const { return fPath; }
    const Limits& limits() const { return fLimits; }

private:
    using Pending = JournalEntry;
    /// What the database said of a batch.
    struct Outcome {
        int code = 0;              ///< 0: committed
        std::string message;       ///< the database's words when not
        std::uint64_t refused = 0; ///< rows the database will never take (counted, logged)
    };
    void open();
    /// After a fault in the log's shared-memory file: a new connection.
    void reopenAfterSharedMemoryFault() REQUIRES(fDbMutex);
    /// Finalizes the kept statements and closes the writer's connection.
    void closeConnection() REQUIRES(fDbMutex);
    /// The insert of a row of these columns into `table`, prepared once per
    /// connection and kept (reset for each use). Null with `rc` on failure.
    sqlite3_stmt* insertStatement(const std::string& sql, int& rc) REQUIRES(fDbMutex);
    void checkAtOpen();
    /// Renames the damaged file (and its log) aside; returns the new name.
    std::string moveAside();
    void writerLoop();
    Outcome commit(std::deque<Pending>& batch) EXCLUDES(fDbMutex);
    void bind(sqlite3_stmt* st, const std::vector<JournalValue>& params) REQUIRES(fDbMutex);
    void check(int rc, const char* what) REQUIRES(fDbMutex);
    /// Sets the state; a change is logged once.
    void setState(JournalState state, const std::string& reason) REQUIRES(fMutex);
    void say(const std::string& text) const;
    /// Moves the tail to the spill file (or back into the queue once the
    /// file is empty and memory has room), unlocking fMutex while it writes.
    void spillerLoop();
    /// At the end: keeps what is still waiting in the spill file, in order.
    void keepAtEnd() REQUIRES(fMutex);
    void replayAtStart();

    const std::string fPath;
    const Limits fLimits;
    std::string fRecovered;  // set in the constructor only
    // The writer's connection: one statement at a time, by the writer
    // (commit) or a caller of execute(). Never held together with fMutex.
    Mutex fDbMutex;
    sqlite3* fDb GUARDED_BY(fDbMutex) = nullptr;
    std::uint64_t fShmFaultsSeen GUARDED_BY(fDbMutex) = 0;
    // Inserts by their text: a table's rows share one, so a row costs a
    // bind and a step, not a parse.
    std::map<std::string, sqlite3_stmt*> fInserts GUARDED_BY(fDbMutex);
    // The queue between the callers and the writer.
    mutable Mutex fMutex;
    std::condition_variable_any fWake, fDone;
    std::deque<Pending> fQueue GUARDED_BY(fMutex);
    std::size_t fInFlight GUARDED_BY(fMutex) = 0;       // rows taken by the writer, not committed
    std::size_t fQueuedBytes GUARDED_BY(fMutex) = 0;    // queue and in flight
    std::uint64_t fQueued GUARDED_BY(fMutex) = 0;       // rows and statements ever queued
    std::uint64_t fFinished GUARDED_BY(fMutex) = 0;     // ... and committed (or given up)
    JournalStatus fStatus GUARDED_BY(fMutex);
    bool fFull GUARDED_BY(fMutex) = false;              // the last kept row found no room
    std::string fDbReason GUARDED_BY(fMutex);           // the database's last refusal, while it lasts
    bool fStop GUARDED_BY(fMutex) = false;
    bool fFlushWanted GUARDED_BY(fMutex) = false;
    // Rows after the spill file's, waiting for the writer to append them to
    // it; counted in fQueuedBytes.
    std::deque<Pending> fTail GUARDED_BY(fMutex);
    std::size_t fTailBytes GUARDED_BY(fMutex) = 0;
    bool fSpilling GUARDED_BY(fMutex) = false;          // new rows go to the tail
    bool fSpillFull GUARDED_BY(fMutex) = false;         // the spill file has no room
    std::string fSpillReason GUARDED_BY(fMutex);        // why the spill file takes nothing
    std::uint64_t fSpillRows GUARDED_BY(fMutex) = 0;    // rows in the spill file, not committed
    std::uint64_t fSpillBytes GUARDED_BY(fMutex) = 0;   // its size
    bool fSpillUsed GUARDED_BY(fMutex) = false;         // said when it is emptied
    bool fReady GUARDED_BY(fMutex) = false;             // a table is declared: spilled rows may go in
    // The spill file: appended to by the spiller, read by the writer. Taken
    // with fMutex released (but at the end, after fMutex).
    Mutex fSpillMutex;
    JournalSpill fSpill GUARDED_BY(fSpillMutex);
    std::condition_variable_any fSpillWake;
    std::atomic<int> fQuestions{0};
    std::thread fWriter;
    std::thread fSpiller;  // moves the tail to the spill file while the writer waits for the database
};

/// A cell as text: a number in decimal, null as "".
std::string journalText(const JournalValue& v);

}  // namespace vxdemo
