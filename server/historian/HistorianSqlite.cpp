/*
 * Wraps SQLite's C interface so that handles close themselves and failures become SqliteError. A
 * statement is prepared on a connection, bound, stepped and read column by column, then reset for
 * its next use; it holds a reference to its connection, which must outlive it for errors to be
 * reported. Doubles that are not finite are stored as NULL and come back as NaN.
 */
#include "HistorianSqlite.hpp"

#include <sqlite3.h>

#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vxdemo {

bool SqliteError::corrupt() const {
    // Extended codes keep the primary one in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff is 11, SQLITE_CORRUPT.
    const int primary = fCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

SqliteConnection::SqliteConnection(const std::string& path, bool readOnly) {
    if (!readOnly) {
        // Made here so SQLite never makes it with the umask's mode: the
        // history is the plant's data, for its owner only (the -wal and
        // -shm files take the same mode from it).
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // A failed open is not reported here: sqlite3_open_v2 below fails on the same path and
        // gives the reason.
        if (fd >= 0) ::close(fd);
    }
    // NOMUTEX leaves out SQLite's own locking of the connection, so its owner must keep it to one
    // thread at a time.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &fDb, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. The message is copied before the
        // close frees it, and the close is needed here because a constructor that throws gets no
        // destructor call.
        const std::string why = fDb ? sqlite3_errmsg(fDb) : "out of memory";
        sqlite3_close(fDb);
        fDb = nullptr;
        throw SqliteError(rc, path + ": " + why);
    }
    sqlite3_extended_result_codes(fDb, 1);
    // Waits a little for another writer, never long: the writer retries
    // on its next round rather than stall.
    sqlite3_busy_timeout(fDb, 200);
}

SqliteConnection::~SqliteConnection() { sqlite3_close_v2(fDb); }

void SqliteConnection::fail(int code, const std::string& doing) const {
    throw SqliteError(code, doing + ": " + sqlite3_errmsg(fDb));
}

void SqliteConnection::exec(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(fDb, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string why = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        throw SqliteError(rc, why);
    }
}

SqliteStatement::SqliteStatement(SqliteConnection& db, const std::string& sql) : fDb(db) {
    const int rc = sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &fStmt, nullptr);
    if (rc != SQLITE_OK) db.fail(rc, "prepare");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(fStmt); }

SqliteStatement& SqliteStatement::bind(int at, std::int64_t v) {
    sqlite3_bind_int64(fStmt, at, v);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int at, double v) {
    if (std::isfinite(v)) {
        sqlite3_bind_double(fStmt, at, v);
    } else {
        sqlite3_bind_null(fStmt, at);
    }
    return *this;
}

SqliteStatement& SqliteStatement::bind(int at, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go before step().
    sqlite3_bind_text(fStmt, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bindBlob(int at, const std::string& bytes) {
    sqlite3_bind_blob(fStmt, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(fStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Reset first, so that the failed statement can be used again; the connection's message still
    // describes the failure.
    sqlite3_reset(fStmt);
    fDb.fail(rc, "step");
}

void SqliteStatement::run() {
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset() {
    sqlite3_reset(fStmt);
    // sqlite3_reset keeps the bound values; without this a parameter left unbound next time would
    // reuse the old one.
    sqlite3_clear_bindings(fStmt);
}

bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(fStmt, column) == SQLITE_NULL; }

std::int64_t SqliteStatement::integer(int column) const { return sqlite3_column_int64(fStmt, column); }

double SqliteStatement::real(int column) const {
    // SQLite itself would read NULL as 0.0, which looks like a real sample.
    return isNull(column) ? std::numeric_limits<double>::quiet_NaN() : sqlite3_column_double(fStmt, column);
}

std::string SqliteStatement::text(int column) const {
    const unsigned char* t = sqlite3_column_text(fStmt, column);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(fStmt, column)))
             : std::string();
}

std::string SqliteStatement::blob(int column) const {
    const void* b = sqlite3_column_blob(fStmt, column);
    return b ? std::string(static_cast<const char*>(b), static_cast<std::size_t>(sqlite3_column_bytes(fStmt, column)))
             : std::string();
}

}  // namespace vxdemo
