/*
 * Creates a database file with a narrow mode first and only then lets SQLite open it, since SQLite
 * would otherwise create it with a mode of its own. The opening function gives back either a
 * usable connection, which the caller must close, or null and a text.
 */
#include "OwnerOnlyDatabase.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxdemo {

void createOwnerOnlyFile(const std::string& path) {
    // O_EXCL makes this fail on an existing file, whose mode and content stay untouched.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

sqlite3* openOwnerOnlyStateFile(const std::string& path, const char* schema, std::string& why) {
    createOwnerOnlyFile(path);
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    why.clear();
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails; it holds the message and still
        // has to be closed below.
        why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    } else if (sqlite3_db_readonly(db, "main") == 1) {
        // SQLite may open a write-protected file read-only and still return SQLITE_OK, so this is
        // asked separately.
        why = "the file cannot be written to (read-only)";
    } else {
        sqlite3_busy_timeout(db, 2000);
        char* error = nullptr;
        const std::string script = std::string("PRAGMA journal_mode=DELETE;") + schema;
        const int done = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
        // The text is copied into `why` before SQLite's buffer is freed.
        if (done != SQLITE_OK) why = error ? error : sqlite3_errstr(done);
        sqlite3_free(error);
    }
    if (!why.empty()) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

}  // namespace vxdemo
