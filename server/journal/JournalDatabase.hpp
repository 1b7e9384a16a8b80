// The host's journal database: one SQLite file in write-ahead-log mode,
// owned by this class with its connection and a writer thread. Features
// keep their own tables in it (the audit trail's "audit", others later):
// each declares its table once and then appends rows, which the writer
// commits in batches (one transaction per batch, at most every 200 ms), so
// that no caller (the block thread above all) waits for the disk to append.
//
// Threading: any thread. append() and schedule() only queue. The others use
// the one connection, which the writer holds while it commits a batch:
// declareTable(), query() and execute() wait for that commit, flush() for
// every row queued before it.
#pragma once

#include "ThreadAnnotations.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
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

/// A cell: null, a whole number or a text.
using JournalValue = std::variant<std::monostate, std::int64_t, std::string>;
/// Column name and value.
using JournalRow = std::vector<std::pair<std::string, JournalValue>>;

class JournalDatabase {
public:
    /// Opens (or creates) `path`. Throws JournalError naming the file.
    explicit JournalDatabase(const std::string& path);
    /// Commits what is queued and closes.
    ~JournalDatabase();
    JournalDatabase(const JournalDatabase&) = delete;
    JournalDatabase& operator=(const JournalDatabase&) = delete;

    /// Creates `table` if missing: `columns` is the SQL column list, e.g.
    /// "time INTEGER NOT NULL, user TEXT". `indexes` are column lists to
    /// index. Table and column names are the caller's constants, never input.
    void declareTable(const std::string& table, const std::string& columns, const std::vector<std::string>& indexes = {});
    /// Queues a row for `table`; false when the queue is full (the row is
    /// dropped and counted, see dropped()).
    bool append(const std::string& table, JournalRow row);
    /// Queues a statement (e.g. a retention DELETE) for the writer, run in
    /// order with the rows; never blocks the caller on the disk.
    void schedule(std::string sql, std::vector<JournalValue> params);
    /// Waits until every row queued so far is committed.
    void flush();
    /// Runs a read query with bound parameters; returns rows of cells.
    std::vector<std::vector<JournalValue>> query(const std::string& sql, const std::vector<JournalValue>& params);
    /// Runs a statement (e.g. a retention DELETE) on the writer's
    /// connection; returns the number of rows changed.
    int execute(const std::string& sql, const std::vector<JournalValue>& params);
    std::uint64_t dropped() const;
    const std::string& path() const { return fPath; }

private:
    struct Pending {
        std::string table;  ///< empty: `sql` with `params`
        JournalRow row;
        std::string sql;
        std::vector<JournalValue> params;
    };
    void writerLoop();
    void commit(std::deque<Pending>& batch) EXCLUDES(fDbMutex);
    void bind(sqlite3_stmt* st, const std::vector<JournalValue>& params) REQUIRES(fDbMutex);
    void check(int rc, const char* what) REQUIRES(fDbMutex);

    const std::string fPath;
    // The connection: one statement at a time, by the writer (commit) or a
    // caller of query() and execute(). Never held together with fMutex.
    Mutex fDbMutex;
    sqlite3* fDb GUARDED_BY(fDbMutex) = nullptr;
    // The queue between the callers and the writer.
    mutable Mutex fMutex;
    std::condition_variable_any fWake, fDone;
    std::deque<Pending> fQueue GUARDED_BY(fMutex);
    std::uint64_t fQueued GUARDED_BY(fMutex) = 0;
    std::uint64_t fCommitted GUARDED_BY(fMutex) = 0;
    std::uint64_t fDropped GUARDED_BY(fMutex) = 0;
    bool fStop GUARDED_BY(fMutex) = false;
    bool fFlushWanted GUARDED_BY(fMutex) = false;
    std::thread fWriter;
};

/// A cell as text: a number in decimal, null as "".
std::string journalText(const JournalValue& v);

/// A read of one journal table, narrowed condition by condition and
/// answered newest first. Column names are the caller's constants.
class JournalSelect {
public:
    /// `select` is "SELECT columns FROM table".
    explicit JournalSelect(std::string select) : fSql(std::move(select) + " WHERE 1=1") {}
    /// Rows with fromMs <= time <= toMs; a bound of 0 or less is left open.
    JournalSelect& between(std::int64_t fromMs, std::int64_t toMs);
    /// Rows whose `column` is `value`, unless `value` is empty.
    JournalSelect& equal(const char* column, const std::string& value);
    /// The newest `limit` rows (by time, then by insertion), including
    /// every row recorded before the call.
    std::vector<std::vector<JournalValue>> newest(JournalDatabase& db, int limit);

private:
    std::string fSql;
    std::vector<JournalValue> fParams;
};

}  // namespace vxdemo
