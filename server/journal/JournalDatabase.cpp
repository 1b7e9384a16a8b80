#include "JournalDatabase.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>

namespace vxdemo {

namespace {

constexpr std::size_t kMaxQueued = 100000;
constexpr std::size_t kMaxBatch = 2000;

struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

}  // namespace

JournalDatabase::JournalDatabase(const std::string& path) : fPath(path) {
    int rc = sqlite3_open_v2(path.c_str(), &fDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        std::string why = fDb ? sqlite3_errmsg(fDb) : sqlite3_errstr(rc);
        sqlite3_close(fDb);
        fDb = nullptr;
        throw JournalError(path + ": cannot open the journal: " + why);
    }
    sqlite3_busy_timeout(fDb, 5000);
    try {
        // WAL: a crash loses at most the batch being written, never what
        // was committed; readers do not block the writer.
        execute("PRAGMA journal_mode=WAL", {});
        execute("PRAGMA synchronous=NORMAL", {});
    } catch (...) {
        sqlite3_close(fDb);
        fDb = nullptr;
        throw;
    }
    fWriter = std::thread([this] { writerLoop(); });
}

JournalDatabase::~JournalDatabase() {
    {
        MutexLock lock(fMutex);
        fStop = true;
    }
    fWake.notify_all();
    if (fWriter.joinable()) fWriter.join();
    sqlite3_close(fDb);
}

void JournalDatabase::check(int rc, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw JournalError(fPath + ": " + what + ": " + sqlite3_errmsg(fDb));
    }
}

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

void JournalDatabase::declareTable(const std::string& table, const std::string& columns,
                                   const std::vector<std::string>& indexes) {
    execute("CREATE TABLE IF NOT EXISTS " + table + " (" + columns + ")", {});
    for (const std::string& cols : indexes) {
        std::string name = table + "_by";
        for (char c : cols) name += (c == ',' || c == ' ') ? '_' : c;
        execute("CREATE INDEX IF NOT EXISTS " + name + " ON " + table + " (" + cols + ")", {});
    }
}

bool JournalDatabase::append(const std::string& table, JournalRow row) {
    {
        MutexLock lock(fMutex);
        if (fStop || fQueue.size() >= kMaxQueued) {
            ++fDropped;
            return false;
        }
        fQueue.push_back(Pending{table, std::move(row), std::string(), {}});
        ++fQueued;
    }
    fWake.notify_one();
    return true;
}

void JournalDatabase::schedule(std::string sql, std::vector<JournalValue> params) {
    {
        MutexLock lock(fMutex);
        if (fStop) return;
        fQueue.push_back(Pending{std::string(), {}, std::move(sql), std::move(params)});
        ++fQueued;
    }
    fWake.notify_one();
}

void JournalDatabase::flush() {
    UniqueLock lock(fMutex);
    const std::uint64_t target = fQueued;
    fFlushWanted = true;
    fWake.notify_one();
    while (fCommitted < target && !fStop) fDone.wait(lock);
}

std::uint64_t JournalDatabase::dropped() const {
    MutexLock lock(fMutex);
    return fDropped;
}

std::vector<std::vector<JournalValue>> JournalDatabase::query(const std::string& sql,
                                                              const std::vector<JournalValue>& params) {
    MutexLock lock(fDbMutex);
    Statement s;
    check(sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s.st, nullptr), "prepare");
    bind(s.st, params);
    std::vector<std::vector<JournalValue>> rows;
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {
        std::vector<JournalValue> row;
        const int n = sqlite3_column_count(s.st);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(s.st, c)) {
                case SQLITE_NULL: row.emplace_back(std::monostate{}); break;
                case SQLITE_INTEGER: row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(s.st, c))); break;
                default: {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s.st, c));
                    row.emplace_back(std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(s.st, c))));
                }
            }
        }
        rows.push_back(std::move(row));
    }
    check(rc, "query");
    return rows;
}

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

void JournalDatabase::commit(std::deque<Pending>& batch) {
    MutexLock lock(fDbMutex);
    char* err = nullptr;
    sqlite3_exec(fDb, "BEGIN", nullptr, nullptr, &err);
    sqlite3_free(err);
    for (const Pending& p : batch) {
        if (p.table.empty()) {
            Statement s;
            if (sqlite3_prepare_v2(fDb, p.sql.c_str(), -1, &s.st, nullptr) == SQLITE_OK) {
                try {
                    bind(s.st, p.params);
                    while (sqlite3_step(s.st) == SQLITE_ROW) {
                    }
                } catch (const JournalError& e) {
                    std::fprintf(stderr, "journal: %s\n", e.what());
                }
            } else {
                std::fprintf(stderr, "journal: %s\n", sqlite3_errmsg(fDb));
            }
            continue;
        }
        std::string sql = "INSERT INTO " + p.table + " (";
        std::string marks;
        std::vector<JournalValue> values;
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
        Statement s;
        if (sqlite3_prepare_v2(fDb, sql.c_str(), -1, &s.st, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "journal: %s: %s\n", p.table.c_str(), sqlite3_errmsg(fDb));
            continue;
        }
        try {
            bind(s.st, values);
            if (sqlite3_step(s.st) != SQLITE_DONE) {
                std::fprintf(stderr, "journal: %s: %s\n", p.table.c_str(), sqlite3_errmsg(fDb));
            }
        } catch (const JournalError& e) {
            std::fprintf(stderr, "journal: %s\n", e.what());
        }
    }
    if (sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "journal: commit failed: %s\n", err ? err : "unknown error");
        sqlite3_free(err);
        sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void JournalDatabase::writerLoop() {
    UniqueLock lock(fMutex);
    for (;;) {
        while (!fStop && fQueue.empty()) fWake.wait(lock);
        if (fQueue.empty() && fStop) break;
        // Gather for a moment: one transaction for many rows.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!fStop && !fFlushWanted && fQueue.size() < kMaxBatch) {
            if (fWake.wait_until(lock, deadline) == std::cv_status::timeout) break;
        }
        fFlushWanted = false;
        std::deque<Pending> batch;
        while (!fQueue.empty() && batch.size() < kMaxBatch) {
            batch.push_back(std::move(fQueue.front()));
            fQueue.pop_front();
        }
        lock.unlock();
        commit(batch);
        lock.lock();
        fCommitted += batch.size();
        fDone.notify_all();
    }
    fDone.notify_all();
}

std::string journalText(const JournalValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    return {};
}

JournalSelect& JournalSelect::between(std::int64_t fromMs, std::int64_t toMs) {
    if (fromMs > 0) {
        fSql += " AND time >= ?";
        fParams.emplace_back(fromMs);
    }
    if (toMs > 0) {
        fSql += " AND time <= ?";
        fParams.emplace_back(toMs);
    }
    return *this;
}

JournalSelect& JournalSelect::equal(const char* column, const std::string& value) {
    if (!value.empty()) {
        fSql += std::string(" AND ") + column + " = ?";
        fParams.emplace_back(value);
    }
    return *this;
}

std::vector<std::vector<JournalValue>> JournalSelect::newest(JournalDatabase& db, int limit) {
    std::string sql = fSql + " ORDER BY time DESC, id DESC LIMIT ?";
    std::vector<JournalValue> params = fParams;
    params.emplace_back(static_cast<std::int64_t>(limit));
    db.flush();  // what was recorded before the question is in the answer
    return db.query(sql, params);
}

}  // namespace vxdemo
