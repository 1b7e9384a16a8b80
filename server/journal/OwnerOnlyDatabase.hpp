// SQLite files that hold what is the owner's alone (journals, sessions,
// operating values): made 0600 before SQLite opens them, whatever the umask,
// so that their -wal and -shm files take the same mode. A file that exists
// keeps the mode its owner gave it. Any thread.
#pragma once

#include <string>

struct sqlite3;

namespace vxdemo {

/// Makes `path` an empty 0600 file when there is none.
void createOwnerOnlyFile(const std::string& path);

/// A small state file of the host's own: created 0600, opened read-write
/// (serialised connection, 2 s busy timeout, rollback journal: a file this
/// small needs no companions that could take another mode), `schema` run.
/// Null with `why` set when the file cannot be opened, written or given its
/// tables.
sqlite3* openOwnerOnlyStateFile(const std::string& path, const char* schema, std::string& why);

}  // namespace vxdemo
