// The journal's spill file: rows past the memory queue kept on disk in
// order while the database is locked, written once it is free, the file
// then removed; its own bound counted exactly; a file left at the end (or
// cut by a crash) written at the next start.
#include "JournalDatabase.hpp"
#include "JournalSpill.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vxdemo;
using namespace std::chrono_literals;

namespace {

// The process id in the name keeps two test runs on one machine off each other's files; `name`
// does the same for the tests within a run.
std::string scratch(const std::string& name) { return "/tmp/vx_spill_" + std::to_string(::getpid()) + "_" + name; }

// Results of unlink are ignored, so missing files are fine. Tests call this before opening the
// journal, since a leftover spill file would add its rows to the count, and again once the journal
// is closed.
void removeJournal(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", ".spill", ".spill.new"}) ::unlink((path + suffix).c_str());
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

/// Another program holding the journal's writes (a long transaction).
class WriteLock {
public:
    // Opens without SQLITE_OPEN_CREATE, so the database file has to exist: construct the
    // JournalDatabase first. BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN
    // would wait for the first write statement.
    explicit WriteLock(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &fDb, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(fDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLock() { release(); sqlite3_close(fDb); }
    // May be called early by a test and again by the destructor; fHeld makes the second call do
    // nothing.
    void release() {
        if (fHeld) sqlite3_exec(fDb, "COMMIT", nullptr, nullptr, nullptr);
        fHeld = false;
    }

private:
    sqlite3* fDb = nullptr;
    bool fHeld = true;
};

// Limits not set here keep their defaults. A test that needs a small queue or file changes
// maxQueuedBytes or maxSpillBytes in its own copy.
JournalDatabase::Limits quick() {
    JournalDatabase::Limits l;
    l.firstRetry = 20ms;
    l.maxRetry = 200ms;
    l.queryTimeout = 2000ms;
    l.finalWait = 300ms;
    l.spillKeepFree = 0;
    return l;
}

// `id` is SQLite's own row number. Rows are inserted without it and none is deleted, so it grows
// with each insert and ORDER BY id gives the order of writing.
void declare(JournalDatabase& db) {
    db.declareTable("t", "id INTEGER PRIMARY KEY, n INTEGER NOT NULL, pad TEXT");
}

// The padding gives rows a weight, so that byte bounds are reached with a moderate number of them.
JournalRow row(std::int64_t n, std::size_t pad = 200) {
    return {{"n", n}, {"pad", std::string(pad, 'p')}};
}

/// The n of every row, in the order written.
std::vector<std::int64_t> rowsInOrder(JournalDatabase& db) {
    std::vector<std::int64_t> out;
    for (const auto& r : db.query("SELECT n FROM t ORDER BY id", {})) out.push_back(std::get<std::int64_t>(r[0]));
    return out;
}

::testing::AssertionResult isZeroTo(const std::vector<std::int64_t>& got, std::int64_t count) {
    // The size is compared first, which also keeps the index below within `got`. With n equal to
    // its position everywhere, a lost, doubled or swapped row shows up.
    if (static_cast<std::int64_t>(got.size()) != count) {
        return ::testing::AssertionFailure() << got.size() << " rows, not " << count;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        if (got[static_cast<std::size_t>(i)] != i) return ::testing::AssertionFailure() << "row " << i << " is " << got[i];
    }
    return ::testing::AssertionSuccess();
}

// The blocks share one path and build on each other: three records are written, the first is
// committed, the last is damaged, and the remaining one is committed. Changing one block shifts
// the counts expected in the next.
TEST(JournalSpillFile, RecordsComeBackAsWrittenAndACutOrDamagedEndIsDropped) {
    const std::string path = scratch("records.spill");
    ::unlink(path.c_str());
    std::vector<JournalEntry> entries;
    // Awkward values on purpose: the least 64-bit integer, written as a subtraction because its
    // digits alone don't fit a signed literal, and a string with a zero byte inside, which would
    // come back as "a" if handled as a C string.
    entries.push_back(JournalEntry{"t", {{"n", std::int64_t(-9223372036854775807 - 1)}, {"s", std::string("a\0b", 3)}, {"z", std::monostate{}}}, "", {}, 0});
    entries.push_back(JournalEntry{"", {}, "DELETE FROM t WHERE n < ?", {std::int64_t(5)}, 0});
    entries.push_back(JournalEntry{"t", {{"n", std::int64_t(7)}}, "", {}, 0});
    {
        JournalSpill spill(path, 1 << 20, 0);
        ASSERT_EQ(spill.append(entries), JournalSpill::Append::Done) << spill.error();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits; what is left must be read and write for the owner
        // only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    {
        // A crash half way through a record: a few bytes of a fourth one.
        std::ofstream(path, std::ios::binary | std::ios::app) << std::string("\x40\0\0\0\x11\x22", 6);
        // The temporary stream above closes at the end of its statement, so its six bytes are in
        // the file before it is opened here. Their length is given explicitly because of the zero
        // bytes.
        JournalSpill spill(path, 1 << 20, 0);
        const JournalSpill::Found found = spill.openExisting();
        EXPECT_TRUE(found.error.empty()) << found.error;
        // A cut end is no error: the three whole records count, and the six stray bytes are
        // reported as lost.
        EXPECT_EQ(found.records, 3u);
        EXPECT_EQ(found.lost, 6u);
        const std::vector<JournalEntry> back = spill.read(10);
        ASSERT_EQ(back.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(back[i].table, entries[i].table);
            EXPECT_EQ(back[i].row, entries[i].row);
            EXPECT_EQ(back[i].sql, entries[i].sql);
            EXPECT_EQ(back[i].params, entries[i].params);
        }
        // Read, not taken by the database: read again.
        spill.rewind();
        // Only what was read since the rewind is committed. One record is read here, so the next
        // block finds the second and third still in the file.
        EXPECT_EQ(spill.read(1).size(), 1u);
        spill.committed();  // the first is in the database
    }
    {
        // A flipped byte in the third record: it and what follows are dropped.
        JournalSpill spill(path, 1 << 20, 0);
        // Opening with both in and out keeps the contents; out alone would empty the file. The
        // damage has to be done before openExisting() goes through the records.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekg(0, std::ios::end);
        const auto size = static_cast<long>(f.tellg());
        // The last byte but one lies in the third record, the last in the file.
        f.seekp(size - 2);
        f.put('\x7f');
        f.close();
        const JournalSpill::Found found = spill.openExisting();
        // Three records less one committed and one damaged leaves one.
        EXPECT_EQ(found.records, 1u) << "the first was committed, the third is damaged";
        EXPECT_GT(found.lost, 0u);
        const std::vector<JournalEntry> back = spill.read(10);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].sql, entries[1].sql);
        spill.committed();
        EXPECT_FALSE(exists(path)) << "emptied: removed";
    }
    {
        JournalSpill spill(path, 100, 0);
        // The three entries go in as one call and are refused as one: no part of them is written,
        // and no file is created.
        EXPECT_EQ(spill.append(entries), JournalSpill::Append::Full) << "past its bound nothing is appended";
        EXPECT_FALSE(exists(path));
    }
    std::ofstream(path) << "something else entirely, longer than a header";
    JournalSpill spill(path, 1 << 20, 0);
    EXPECT_FALSE(spill.openExisting().error.empty()) << "not ours: never read as rows, never removed";
    EXPECT_TRUE(exists(path));
    ::unlink(path.c_str());
}

// 30 s of a lock at 8 000 rows/s: 240 000 rows, far past the memory queue.
TEST(JournalSpill, ALockOfThirtySecondsAtEightThousandRowsASecondLosesNothingAndKeepsTheOrder) {
    const std::string path = scratch("locked30.sqlite");
    removeJournal(path);
    constexpr std::int64_t kRows = 240000;
    {
        // The journal comes before the lock, which needs an existing file. As the later local, the
        // lock is also destroyed first.
        JournalDatabase db(path, quick());
        declare(db);
        auto lock = std::make_unique<WriteLock>(path);
        const auto t0 = std::chrono::steady_clock::now();
        bool spilled = false, behind = false;
        for (std::int64_t i = 0; i < kRows; ++i) {
            ASSERT_TRUE(db.append("t", row(i))) << "row " << i << ": " << db.status().reason;
            // The wait is until a time counted from t0, not for a fixed span, so slow appends
            // don't add up: row 799 waits until 100 ms, row 239999 until 30 000 ms.
            if (i % 800 == 799) {
                // 8 000 a second: a tenth of a second per 800 rows.
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds((i + 1) / 8));
                const JournalStatus s = db.status();
                // Each status is a sample, and the first may come before anything has spilled, so
                // both flags collect over the whole run.
                behind = behind || s.state == JournalState::Behind;
                spilled = spilled || s.spilled > 0;
                ASSERT_NE(s.state, JournalState::Failing) << s.reason;
                ASSERT_TRUE(db.refusal().empty()) << "kept rows: actions still go";
            }
        }
        EXPECT_TRUE(behind);
        EXPECT_TRUE(spilled);
        EXPECT_TRUE(exists(path + ".spill"));
        const JournalStatus during = db.status();
        // `waiting` covers memory and file together. With the lock held nothing can be written, so
        // it equals every row appended.
        EXPECT_EQ(during.waiting, static_cast<std::uint64_t>(kRows));
        EXPECT_EQ(during.notWritten, 0u);
        EXPECT_LE(during.waitingBytes, db.limits().maxQueuedBytes) << "memory stays within its bound";
        lock->release();
        // The lock has to go first, or the rows could not be written and the flush would run out
        // its 60 s.
        ASSERT_TRUE(db.flushFor(60s)) << db.status().reason;
        const JournalStatus after = db.status();
        EXPECT_EQ(after.state, JournalState::Ok) << after.reason;
        EXPECT_EQ(after.waiting, 0u);
        EXPECT_EQ(after.spilled, 0u);
        EXPECT_EQ(after.written, static_cast<std::uint64_t>(kRows));
        EXPECT_EQ(after.notWritten, 0u);
        EXPECT_FALSE(exists(path + ".spill")) << "written: removed";
        EXPECT_TRUE(isZeroTo(rowsInOrder(db), kRows));
    }
    removeJournal(path);
}

TEST(JournalSpill, PastItsBoundRowsAreCountedExactlyAndSaid) {
    const std::string path = scratch("spillbound.sqlite");
    removeJournal(path);
    JournalDatabase::Limits limits = quick();
    // 3000 rows with 500 bytes of padding are 1 500 000 bytes, while queue and file together hold
    // 327 680, so some rows must be refused.
    limits.maxQueuedBytes = 64 * 1024;
    limits.maxSpillBytes = 256 * 1024;
    {
        JournalDatabase db(path, limits);
        declare(db);
        WriteLock lock(path);
        std::int64_t taken = 0, left = 0;
        std::vector<std::int64_t> takenRows;
        for (std::int64_t i = 0; i < 3000; ++i) {
            // A refusal is expected here, so it is counted rather than asserted. A row may be
            // taken again after one was refused, once the writer has made room; takenRows
            // therefore records which ones, and the list may have gaps.
            if (db.append("t", row(i, 500))) {
                ++taken;
                takenRows.push_back(i);
            } else {
                ++left;
            }
            // Give the writer its turns to move rows to the file.
            if (i % 50 == 49) std::this_thread::sleep_for(5ms);
        }
        ASSERT_GT(left, 0);
        const JournalStatus s = db.status();
        EXPECT_EQ(s.state, JournalState::Failing);
        EXPECT_NE(s.reason.find("the spill file"), std::string::npos) << s.reason;
        EXPECT_EQ(s.notWritten, static_cast<std::uint64_t>(left));
        EXPECT_LE(s.spillBytes, limits.maxSpillBytes);
        EXPECT_GT(s.spillBytes, limits.maxSpillBytes / 2) << "the file was used up to near its bound";
        EXPECT_EQ(s.waiting, static_cast<std::uint64_t>(taken));
        EXPECT_FALSE(db.refusal().empty());
        lock.release();
        ASSERT_TRUE(db.flushFor(20s)) << db.status().reason;
        EXPECT_EQ(rowsInOrder(db), takenRows) << "every row taken is written, in order";
        // Writing the backlog brings the state back to Ok but doesn't clear the count, as the
        // refused rows stay lost.
        EXPECT_EQ(db.status().notWritten, static_cast<std::uint64_t>(left)) << "the count stays";
        EXPECT_EQ(db.status().state, JournalState::Ok);
    }
    removeJournal(path);
}

TEST(JournalSpill, WhatWaitsAtTheEndIsKeptAndWrittenFirstAtTheNextStart) {
    const std::string path = scratch("atend.sqlite");
    removeJournal(path);
    JournalDatabase::Limits limits = quick();
    limits.maxQueuedBytes = 256 * 1024;
    {
        // Held by pointer so that reset() can end the journal while the lock is still held. A
        // plain local declared before the lock would outlive it, and could write its rows after
        // the release.
        auto owner = std::make_unique<JournalDatabase>(path, limits);
        JournalDatabase& db = *owner;
        declare(db);
        db.flush();
        WriteLock lock(path);
        // Rows in memory, in the file, and in the tail when the host ends.
        for (std::int64_t i = 0; i < 2000; ++i) {
            // 2000 rows carry 400 000 bytes of padding against a queue of 262 144, so part of them
            // has to go to the file.
            ASSERT_TRUE(db.append("t", row(i))) << i << ": " << db.status().reason;
            if (i % 20 == 19) std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(300ms);
        ASSERT_GT(db.status().spilled, 0u);
        // Appended right before the end, with no pause, so that some are likely still in memory
        // when the journal is destroyed.
        for (std::int64_t i = 2000; i < 2100; ++i) ASSERT_TRUE(db.append("t", row(i)));
        owner.reset();  // ends with the lock held
    }
    ASSERT_TRUE(exists(path + ".spill"));
    {
        JournalDatabase db(path, limits);
        declare(db);
        // Flushed before any new append, so the earlier run's rows are written by themselves
        // first.
        ASSERT_TRUE(db.flushFor(10s)) << db.status().reason;
        for (std::int64_t i = 2100; i < 2110; ++i) ASSERT_TRUE(db.append("t", row(i)));
        ASSERT_TRUE(db.flushFor(10s));
        // 2000 + 100 + 10 rows: a row lost at the end, or one written by both runs, would break
        // the sequence.
        EXPECT_TRUE(isZeroTo(rowsInOrder(db), 2110)) << "the earlier run's rows first, then the new ones";
        EXPECT_FALSE(exists(path + ".spill"));
        EXPECT_EQ(db.status().notWritten, 0u);
    }
    removeJournal(path);
}

}  // namespace
