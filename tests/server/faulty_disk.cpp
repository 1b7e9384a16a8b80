/*
 * Puts a thin layer between SQLite and the system's VFS and lets chosen operations fail.
 * Constructing a FaultyDisk registers the layer as the default VFS, so a database opened
 * afterwards without naming a VFS goes through it. Each opened file is a wrapper with the real
 * file behind it, and calls pass straight through except where a fault applies. Read-only opening
 * and refused locks are settled when a file is opened, while write faults are looked up at each
 * write. The faults live in the one FaultyDisk object, guarded by its mutex, because SQLite may
 * ask from another thread than the one setting them.
 */
#include "faulty_disk.hpp"

#include <sqlite3.h>

#include <cstring>
#include <stdexcept>

namespace vxdemo_test {

namespace {

// SQLite calls plain functions, which reach the current FaultyDisk through this pointer. It is
// null while none exists.
FaultyDisk* gDisk = nullptr;
sqlite3_vfs* gReal = nullptr;
// SQLite keeps the pointer it is given at registration and doesn't copy the struct, hence the
// static storage.
sqlite3_vfs gVfs;

// An empty suffix matches nothing, though every string ends with one; that is how an unset fault
// stays off. The length is checked before the subtraction, which would otherwise wrap around for a
// short name.
bool endsWith(const std::string& s, const std::string& suffix) {
    return !suffix.empty() && s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// Our file, with the real VFS's file right behind it.
struct File {
    // This has to stay the first member: SQLite only knows a sqlite3_file pointer, and the
    // functions below cast it back to File.
    sqlite3_file base;
    sqlite3_file* real;
    // A plain array, because SQLite provides raw memory for the file and no constructor or
    // destructor runs on it.
    char name[512];
    bool refuseLocks;
};

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

int xClose(sqlite3_file* f) {
    // A real file without methods was never opened, so there is nothing to close.
    int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
    return rc;
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 off) { return real(f)->pMethods->xRead(real(f), p, n, off); }
// The fault is looked up on every call, so failWrites() also affects files that are already open.
// A refused write is counted and returns before the real file is touched.
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 off) {
    if (gDisk) {
        const int code = gDisk->writeFault(reinterpret_cast<File*>(f)->name);
        if (code != 0) {
            gDisk->noteRefused();
            return code;
        }
    }
    return real(f)->pMethods->xWrite(real(f), p, n, off);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int xSync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file* f, int l) {
    // Any lock level is refused, including the shared one needed for reading. Unlocking still
    // passes through.
    if (reinterpret_cast<File*>(f)->refuseLocks) return SQLITE_BUSY;
    return real(f)->pMethods->xLock(real(f), l);
}
int xUnlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int xSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
    return real(f)->pMethods->xShmMap(real(f), region, size, extend, p);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void xShmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int xFetch(sqlite3_file* f, sqlite3_int64 off, int n, void** p) { return real(f)->pMethods->xFetch(real(f), off, n, p); }
int xUnfetch(sqlite3_file* f, sqlite3_int64 off, void* p) { return real(f)->pMethods->xUnfetch(real(f), off, p); }

// Version 3 tells SQLite that the shared-memory functions and the xFetch pair are present. The
// entries are matched by position, so their order must follow SQLite's struct.
const sqlite3_io_methods kMethods = {3,         xClose,     xRead,           xWrite,       xTruncate,
                                     xSync,     xFileSize,  xLock,           xUnlock,      xCheckReservedLock,
                                     xFileControl, xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock,
                                     xShmBarrier, xShmUnmap, xFetch,          xUnfetch};

int xOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = reinterpret_cast<File*>(f);
    // The real file starts right after the wrapper, in the extra room that szOsFile asks SQLite
    // for.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    // Cleared first, so that the check after the real open finds null and not leftover memory if
    // that open never set it.
    file->real->pMethods = nullptr;
    std::strncpy(file->name, name ? name : "", sizeof file->name - 1);
    // strncpy adds no terminator when the name fills the array, so the last byte is set by hand. A
    // null name, which SQLite passes for temporary files, becomes an empty one.
    file->name[sizeof file->name - 1] = 0;
    file->refuseLocks = gDisk && name && gDisk->refusesLocks(name);
    if (gDisk && name && gDisk->opensReadOnly(name) && (flags & SQLITE_OPEN_READWRITE)) {
        // As the system does for a file it may not write: SQLite then
        // treats it as read-only.
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    const int rc = gReal->xOpen(gReal, name, file->real, flags, outFlags);
    // SQLite calls xClose whenever the methods are set, even after a failed open, so the wrapper
    // has methods exactly when the real file does.
    f->pMethods = file->real->pMethods ? &kMethods : nullptr;
    return rc;
}

// From here on each function hands the call to the system's VFS, with gReal in place of the
// wrapper as the first argument, since that VFS expects its own struct.
int xDelete(sqlite3_vfs*, const char* name, int syncDir) { return gReal->xDelete(gReal, name, syncDir); }
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return gReal->xAccess(gReal, name, flags, out); }
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) { return gReal->xFullPathname(gReal, name, n, out); }
void* xDlOpen(sqlite3_vfs*, const char* name) { return gReal->xDlOpen(gReal, name); }
void xDlError(sqlite3_vfs*, int n, char* msg) { gReal->xDlError(gReal, n, msg); }
void (*xDlSym(sqlite3_vfs*, void* h, const char* sym))(void) { return gReal->xDlSym(gReal, h, sym); }
void xDlClose(sqlite3_vfs*, void* h) { gReal->xDlClose(gReal, h); }
int xRandomness(sqlite3_vfs*, int n, char* out) { return gReal->xRandomness(gReal, n, out); }
int xSleep(sqlite3_vfs*, int us) { return gReal->xSleep(gReal, us); }
int xCurrentTime(sqlite3_vfs*, double* t) { return gReal->xCurrentTime(gReal, t); }
int xGetLastError(sqlite3_vfs*, int n, char* out) { return gReal->xGetLastError(gReal, n, out); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) { return gReal->xCurrentTimeInt64(gReal, t); }

}  // namespace

FaultyDisk::FaultyDisk() {
    if (gDisk) throw std::logic_error("one FaultyDisk at a time");
    // The system's VFS is registered during initialization, so this comes before looking up the
    // default one.
    sqlite3_initialize();
    gReal = sqlite3_vfs_find(nullptr);
    std::memset(&gVfs, 0, sizeof gVfs);
    gVfs.iVersion = 2;
    // SQLite allocates this many bytes per file: the wrapper plus whatever the real VFS needs for
    // its own.
    gVfs.szOsFile = static_cast<int>(sizeof(File)) + gReal->szOsFile;
    gVfs.mxPathname = gReal->mxPathname;
    gVfs.zName = "faulty-disk";
    gVfs.xOpen = xOpen;
    gVfs.xDelete = xDelete;
    gVfs.xAccess = xAccess;
    gVfs.xFullPathname = xFullPathname;
    gVfs.xDlOpen = xDlOpen;
    gVfs.xDlError = xDlError;
    gVfs.xDlSym = xDlSym;
    gVfs.xDlClose = xDlClose;
    gVfs.xRandomness = xRandomness;
    gVfs.xSleep = xSleep;
    gVfs.xCurrentTime = xCurrentTime;
    gVfs.xGetLastError = xGetLastError;
    gVfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    gDisk = this;
    // Registered last, when the table is filled and gDisk is set, because SQLite may use it from
    // this moment. The 1 makes it the default.
    sqlite3_vfs_register(&gVfs, 1);
}

// The system's VFS becomes the default again before gDisk is cleared. The file functions check
// gDisk for null before using it.
FaultyDisk::~FaultyDisk() {
    sqlite3_vfs_unregister(&gVfs);
    sqlite3_vfs_register(gReal, 1);
    gDisk = nullptr;
}

void FaultyDisk::openReadOnly(const std::string& suffix) {
    std::lock_guard<std::mutex> lock(fMutex);
    fReadOnlySuffix = suffix;
}

void FaultyDisk::failWrites(const std::string& suffix, int code) {
    // Suffix and code change under one lock, so a write on another thread never sees the new
    // suffix with the old code.
    std::lock_guard<std::mutex> lock(fMutex);
    fWriteSuffix = suffix;
    fWriteCode = code;
}

void FaultyDisk::refuseLocks(const std::string& suffix) {
    std::lock_guard<std::mutex> lock(fMutex);
    fLockSuffix = suffix;
}

bool FaultyDisk::refusesLocks(const std::string& name) const {
    std::lock_guard<std::mutex> lock(fMutex);
    return endsWith(name, fLockSuffix);
}

bool FaultyDisk::opensReadOnly(const std::string& name) const {
    std::lock_guard<std::mutex> lock(fMutex);
    return endsWith(name, fReadOnlySuffix);
}

int FaultyDisk::writeFault(const std::string& name) const {
    std::lock_guard<std::mutex> lock(fMutex);
    // With suffix "-wal" and SQLITE_FULL, a write to "a.sqlite-wal" fails while one to "a.sqlite"
    // goes through. Code 0 turns the fault off whatever the suffix is.
    return fWriteCode != 0 && endsWith(name, fWriteSuffix) ? fWriteCode : 0;
}

}  // namespace vxdemo_test
