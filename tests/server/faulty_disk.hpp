// A disk that fails on demand, for the journal's tests: an SQLite VFS laid
// over the system's one (made the default while it lives) that opens named
// files read-only or fails their writes with a chosen code, as a full disk,
// a read-only file or a failing log file would. Files are picked by the end
// of their name ("-wal": the write-ahead log; ".sqlite": the database).
//
// One at a time; set the faults from the test's thread, they are read on
// any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace vxdemo_test {

class FaultyDisk {
public:
    FaultyDisk();
    ~FaultyDisk();
    FaultyDisk(const FaultyDisk&) = delete;
    FaultyDisk& operator=(const FaultyDisk&) = delete;

    /// Files whose name ends with `suffix` open read-only from now on.
    void openReadOnly(const std::string& suffix);
    /// Writes to files whose name ends with `suffix` fail with `code`
    /// (SQLITE_FULL, SQLITE_IOERR_WRITE, ...); 0 ends the fault.
    void failWrites(const std::string& suffix, int code);
    /// Files whose name ends with `suffix`, opened from now on, are refused
    /// every lock (SQLITE_BUSY), as when another program holds the file;
    /// empty ends it for files opened later.
    void refuseLocks(const std::string& suffix);
    /// Writes refused so far.
    int refusedWrites() const { return fRefused.load(); }

    // For the VFS's functions.
    bool opensReadOnly(const std::string& name) const;
    int writeFault(const std::string& name) const;
    bool refusesLocks(const std::string& name) const;
    void noteRefused() { ++fRefused; }

private:
    mutable std::mutex fMutex;
    std::string fReadOnlySuffix;
    std::string fWriteSuffix;
    std::string fLockSuffix;
    int fWriteCode = 0;
    std::atomic<int> fRefused{0};
};

}  // namespace vxdemo_test
