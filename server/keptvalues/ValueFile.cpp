/*
 * Merges named values and a model hash into one batch in memory, which a writer thread moves out
 * and commits to SQLite. fMutex guards the batch and the flags beside it and is released while the
 * database works, so callers do not wait for the disk. A refused batch goes back beneath whatever
 * was queued meanwhile and is tried again. load() uses the database handle on the caller's thread
 * without that lock, so it has to finish before anything is queued.
 */
#include "ValueFile.hpp"

#include "OwnerOnlyDatabase.hpp"

#include <sodium.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace vxdemo {

namespace {

// Finalizes its statement on every way out, the throw in load() included. Finalizing null does
// nothing, so a statement that was never prepared needs no check.
struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

}  // namespace

std::string modelFileHash(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Two hex digits per byte and the terminating zero: 32 * 2 + 1 = 65 characters.
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

ValueFile::ValueFile(std::string path) : fPath(std::move(path)) {
    // Negative means failure; a library that is already initialised answers 1, which passes.
    if (sodium_init() < 0) throw ValueFileError("the crypto library cannot start");
    // What operators set is the owner's to read (0600).
    std::string why;
    // The CHECK holds the model table to a single row, so a new hash replaces the old one and
    // never sits beside it.
    fDb = openOwnerOnlyStateFile(fPath,
                                 "CREATE TABLE IF NOT EXISTS model (id INTEGER PRIMARY KEY CHECK (id = 1), hash TEXT NOT NULL);"
                                 "CREATE TABLE IF NOT EXISTS kept_values (name TEXT PRIMARY KEY, value REAL NOT NULL,"
                                 " time_ms INTEGER NOT NULL)",
                                 why);
    if (!fDb) throw ValueFileError(fPath + ": cannot keep the operating values: " + why);
    // Started last: run() uses fDb at once, and a throw above leaves no thread to join.
    fThread = std::thread([this] { run(); });
}

ValueFile::~ValueFile() {
    {
        MutexLock lock(fMutex);
        fStopping = true;
    }
    fWake.notify_all();
    // The writer must be gone before the handle it uses is closed.
    if (fThread.joinable()) fThread.join();
    sqlite3_close(fDb);
}

// One rc runs through both queries: each step goes on only if the one before succeeded, and
// whatever is not SQLITE_DONE at the end becomes the exception.
ValueFile::Contents ValueFile::load() {
    Contents c;
    Statement hash, values;
    int rc = sqlite3_prepare_v2(fDb, "SELECT hash FROM model WHERE id = 1", -1, &hash.st, nullptr);
    if (rc == SQLITE_OK && (rc = sqlite3_step(hash.st)) == SQLITE_ROW) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(hash.st, 0));
        c.modelHash = t ? t : "";
        // A found row counts as finished, just like no row at all, so both cases go on to the
        // values.
        rc = SQLITE_DONE;
    }
    if (rc == SQLITE_DONE) rc = sqlite3_prepare_v2(fDb, "SELECT name, value, time_ms FROM kept_values", -1, &values.st, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(values.st)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(values.st, 0));
        if (name) c.values[name] = KeptValue{sqlite3_column_double(values.st, 1), sqlite3_column_int64(values.st, 2)};
        // Back to SQLITE_OK so that the loop asks for the next row; the last step leaves
        // SQLITE_DONE.
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE) throw ValueFileError(fPath + ": cannot read the operating values: " + sqlite3_errmsg(fDb));
    return c;
}

void ValueFile::put(const std::string& name, KeptValue value) {
    // SQLite keeps no NaN (it would refuse the whole batch): such a value is not kept.
    if (!std::isfinite(value.value)) return;
    {
        MutexLock lock(fMutex);
        fQueue.values[name] = value;
        fQueued = true;
    }
    fWake.notify_one();
}

void ValueFile::setModelHash(const std::string& hash, bool clear) {
    {
        MutexLock lock(fMutex);
        if (clear) {
            // Queued values belong to the earlier model and go here; the stored ones go when the
            // writer sees the flag. A put() after this call lands in the emptied queue and
            // survives.
            fQueue.values.clear();
            fQueue.clear = true;
        }
        fQueue.hash = hash;
        fQueued = true;
    }
    fWake.notify_one();
}

void ValueFile::flush() {
    UniqueLock lock(fMutex);
    while (fQueued || fBusy) {
        // Without this a caller would wait as long as the disk refuses, because run() sets fQueued
        // again after each failure.
        if (fFailing && !fBusy) return;  // what the disk refuses waits for a later batch
        fIdle.wait(lock);
    }
}

void ValueFile::run() {
    UniqueLock lock(fMutex);
    for (;;) {
        while (!fQueued && !fStopping) fWake.wait(lock);
        if (!fQueued && fStopping) break;
        Batch batch = std::move(fQueue);
        // Moving leaves `clear` as it was and the optional hash still engaged, so without a fresh
        // Batch the next commit would delete the stored values again.
        fQueue = Batch();
        fQueued = false;
        fBusy = true;
        lock.unlock();
        const bool ok = write(batch);
        lock.lock();
        fBusy = false;
        if (!ok) {
            // What came meanwhile goes after the refused batch.
            Batch later = std::move(fQueue);
            // The refused batch is the base and the newer one is laid over it: {a: 1, b: 2}
            // refused and {b: 3} queued since give {a: 1, b: 3}. A newer clear drops the refused
            // values first, as they precede it.
            fQueue = std::move(batch);
            if (later.clear) {
                fQueue.values.clear();
                fQueue.clear = true;
            }
            if (later.hash) fQueue.hash = later.hash;
            for (auto& kv : later.values) fQueue.values[kv.first] = kv.second;
            fQueued = true;
        }
        const bool wasFailing = fFailing;
        fFailing = !ok;
        if (!ok && !wasFailing) std::fprintf(stderr, "vx_hmi_server: %s: operating values not written; retrying\n", fPath.c_str());
        if (ok && wasFailing) std::fprintf(stderr, "vx_hmi_server: %s: operating values written again\n", fPath.c_str());
        fIdle.notify_all();
        if (fStopping && !ok) break;  // the end does not wait on a refusing disk
        // One transaction for what comes in the next moment.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ok ? 250 : 1000);
        // The deadline is fixed before the loop, so wake-ups from put() do not shorten the pause;
        // only stopping does. Values arriving meanwhile gather in one batch.
        while (!fStopping) {
            if (fWake.wait_until(lock, deadline) == std::cv_status::timeout) break;
        }
    }
    fIdle.notify_all();
}

// All or nothing: a false return leaves the tables as they were, so run() can retry the whole
// batch. The delete comes first because the batch's values were queued after the clear.
bool ValueFile::write(const Batch& batch) {
    if (sqlite3_exec(fDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    bool ok = !batch.clear || sqlite3_exec(fDb, "DELETE FROM kept_values", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok && batch.hash) {
        Statement s;
        ok = sqlite3_prepare_v2(fDb, "INSERT OR REPLACE INTO model (id, hash) VALUES (1, ?1)", -1, &s.st, nullptr) ==
                 SQLITE_OK &&
             sqlite3_bind_text(s.st, 1, batch.hash->c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(s.st) == SQLITE_DONE;
    }
    Statement upsert;
    if (ok && !batch.values.empty()) {
        ok = sqlite3_prepare_v2(fDb, "INSERT OR REPLACE INTO kept_values (name, value, time_ms) VALUES (?1, ?2, ?3)", -1,
                                &upsert.st, nullptr) == SQLITE_OK;
    }
    for (const auto& kv : batch.values) {
        if (!ok) break;
        // A stepped statement must be reset before it takes new bindings; on the first pass this
        // changes nothing.
        sqlite3_reset(upsert.st);
        sqlite3_bind_text(upsert.st, 1, kv.first.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(upsert.st, 2, kv.second.value);
        sqlite3_bind_int64(upsert.st, 3, kv.second.timeMs);
        ok = sqlite3_step(upsert.st) == SQLITE_DONE;
    }
    if (ok && sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    // Needed after a failed COMMIT too: a transaction left open would make the next BEGIN fail.
    sqlite3_exec(fDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

}  // namespace vxdemo
