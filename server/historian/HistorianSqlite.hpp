// A thin hold on SQLite for the historian: a connection and a statement
// that close themselves, and errors that carry SQLite's code so the writer
// can tell a busy database from a broken one. Not synchronised: each
// connection belongs to one thread (or one mutex) of its owner.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace vxdemo {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& what) : std::runtime_error(what), fCode(code) {}
    /// SQLite's primary result code (SQLITE_BUSY, SQLITE_FULL, ...).
    int code() const { return fCode; }
    /// The file is not a database or is damaged: reopening will not help
    /// until someone replaces it.
    bool corrupt() const;

private:
    int fCode;
};

class SqliteConnection {
public:
    /// Opens `path` read-write (created with mode 0600 when missing) or
    /// read-only. Throws SqliteError.
    SqliteConnection(const std::string& path, bool readOnly);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return fDb; }
    /// Runs statements without results. Throws SqliteError.
    void exec(const std::string& sql);
    [[noreturn]] void fail(int code, const std::string& doing) const;

private:
    sqlite3* fDb = nullptr;
};

class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& db, const std::string& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    SqliteStatement& bind(int at, std::int64_t v);
    SqliteStatement& bind(int at, double v);  ///< NaN and infinities as NULL
    SqliteStatement& bind(int at, const std::string& text);
    SqliteStatement& bindBlob(int at, const std::string& bytes);
    /// True while there is a row. Throws SqliteError.
    bool step();
    /// Runs to the end (statements without rows).
    void run();
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;  ///< NULL as NaN
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    SqliteConnection& fDb;
    sqlite3_stmt* fStmt = nullptr;
};

}  // namespace vxdemo
