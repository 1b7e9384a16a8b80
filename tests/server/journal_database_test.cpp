// The journal database under faults: another program holding the file, a
// full disk, a log that cannot be written, a damaged or read-only file at
// start, and a queue that outgrows its bound; and the pages of a journal.
#include "AuditJournal.hpp"
#include "JournalDatabase.hpp"
#include "JournalSelect.hpp"
#include "faulty_disk.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>

using namespace vxdemo;
using namespace std::chrono_literals;
using vxdemo_test::FaultyDisk;

namespace {

// The process id keeps two runs of the test program apart. Within one run, each test has to choose
// its own name.
std::string scratchPath(const std::string& name) {
    return "/tmp/vx_journal_" + std::to_string(::getpid()) + "_" + name;
}

// Removes the database with SQLite's two side files and the journal's spill file, since a leftover
// log or spill could bring old rows into the next test. A missing file is no error here. The tests
// close their journal in an inner block before the final call.
void removeJournal(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", ".spill"}) ::unlink((path + suffix).c_str());
}

/// Another program's connection to the same file (SQLite's locks hold
/// between connections of one process as between processes).
class OtherProgram {
public:
    // Opens without SQLITE_OPEN_CREATE, so the journal must have made the file first. A failure is
    // added and not asserted, because gtest's fatal assertions return and cannot be used in a
    // constructor.
    explicit OtherProgram(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &fDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path;
        }
    }
    ~OtherProgram() { sqlite3_close(fDb); }
    /// Holds the write lock: writers wait, readers go on (as a long
    /// transaction of another program does).
    void holdWrites() { run("BEGIN IMMEDIATE"); }
    /// Holds the whole file: nobody reads or writes.
    void holdEverything() {
        run("PRAGMA locking_mode=EXCLUSIVE");
        run("BEGIN EXCLUSIVE");
        run("CREATE TABLE IF NOT EXISTS other_program (x)");
    }
    void release() { run("COMMIT"); }
    void run(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(fDb, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (err ? err : "?");
        }
        // err stays null when the statement succeeds, and sqlite3_free takes null.
        sqlite3_free(err);
    }

private:
    sqlite3* fDb = nullptr;
};

/// What the process writes on standard error while it lives.
class CapturedErrors {
public:
    // Works on descriptor 2 itself, so it catches stdio, C++ streams and libraries alike. The
    // flush comes first so that text buffered earlier still goes to the old target.
    CapturedErrors() : fPath(scratchPath("stderr.txt")) {
        std::fflush(stderr);
        // The copy of the old descriptor is the way back: restore() puts it in place again and
        // closes it.
        fSaved = ::dup(2);
        FILE* f = std::fopen(fPath.c_str(), "w");
        ::dup2(::fileno(f), 2);
        // Descriptor 2 is now a copy of its own and keeps the file open after f is closed.
        std::fclose(f);
    }
    ~CapturedErrors() { restore(); }
    // Ends the capture before reading, so what is written after the first call goes to the real
    // standard error and is not in the text.
    std::string text() {
        restore();
        std::ifstream in(fPath);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    // Runs from text() and again from the destructor; fSaved of -1 makes the second run do
    // nothing. The flush moves buffered text into the file before the descriptor changes back.
    void restore() {
        if (fSaved < 0) return;
        std::fflush(stderr);
        ::dup2(fSaved, 2);
        ::close(fSaved);
        fSaved = -1;
    }
    std::string fPath;
    int fSaved = -1;
};

// Short waits, so that several retries fit into a test: even at the longest wait of 200 ms, two
// fall into the 400 ms pause of the fault test. It returns a copy, which tests adjust for their
// own bounds.
JournalDatabase::Limits quickRetries() {
    JournalDatabase::Limits l;
    l.firstRetry = 20ms;
    l.maxRetry = 200ms;
    l.queryTimeout = 300ms;
    l.finalWait = 500ms;
    return l;
}

// SQLite numbers an INTEGER PRIMARY KEY itself, and the rows here never set it, so ordering by id
// gives the order in which they were written.
void declareRows(JournalDatabase& db) {
    db.declareTable("t", "id INTEGER PRIMARY KEY, time INTEGER NOT NULL, n INTEGER NOT NULL, pad TEXT NOT NULL");
}

// row(3) has time 1003, n 3 and 200 characters of padding. The padding sets the row's size, which
// the tests of the byte bounds rely on.
JournalRow row(int n, std::size_t pad = 200) {
    return {{"time", std::int64_t(1000 + n)}, {"n", std::int64_t(n)}, {"pad", std::string(pad, 'x')}};
}

// COUNT(*) always yields one row with one integer, so the fixed indexes hold. A file that cannot
// be read shows up as an exception from query().
std::int64_t countRows(JournalDatabase& db) { return std::get<std::int64_t>(db.query("SELECT COUNT(*) FROM t", {})[0][0]); }

/// Waits until the journal leaves "ok" (the writer has met the fault).
JournalStatus waitForTrouble(JournalDatabase& db) {
    // The deadline stops a journal that never meets the fault from hanging the test: the last
    // status is returned still Ok, and the caller's check of the state fails.
    const auto until = std::chrono::steady_clock::now() + 10s;
    JournalStatus s = db.status();
    while (s.state == JournalState::Ok && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        s = db.status();
    }
    return s;
}

// Counts occurrences of the word and not lines, so it gives a number of lines only for a word that
// stands once in each.
int countLines(const std::string& text, const std::string& word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// ---- faults while the host runs --------------------------------------------------------

struct RunningFault {
    // Goes into both the file's name and the test's name, so it must be unique and made of
    // characters gtest allows there.
    const char* name;
    JournalState state;
    const char* reason;    ///< in the state's reason
    bool actionsRefused;   ///< refusal() says no
    // Takes the pointer by reference, so a fault can create the other program here and leave it in
    // place for end to release.
    std::function<void(JournalDatabase&, const std::string& path, std::unique_ptr<OtherProgram>&, FaultyDisk&)> begin;
    std::function<void(JournalDatabase&, std::unique_ptr<OtherProgram>&, FaultyDisk&)> end;
};

// gtest prints a parameter with this operator; without it a failure would show the struct's raw
// bytes.
std::ostream& operator<<(std::ostream& o, const RunningFault& f) { return o << f.name; }

class JournalUnderFault : public ::testing::TestWithParam<RunningFault> {};

TEST_P(JournalUnderFault, RowsWaitAreRetriedAndAllWrittenOnceTheFaultEndsWithOneLogLinePerChange) {
    const RunningFault& fault = GetParam();
    const std::string path = scratchPath(std::string(fault.name) + ".sqlite");
    removeJournal(path);
    // Declared outside the journal's block, so the disk outlives the connections that use it.
    FaultyDisk disk;
    std::unique_ptr<OtherProgram> other;
    std::string log;
    {
        JournalDatabase db(path, quickRetries());
        declareRows(db);
        ASSERT_TRUE(db.append("t", row(0)));
        // Row 0 is on disk before the fault begins, so the file and its table exist and the fault
        // meets a journal that was working.
        db.flush();
        // Starts after the journal has opened, so the count of lines below covers the fault and
        // its end.
        CapturedErrors errors;
        fault.begin(db, path, other, disk);
        // append() must take the rows although none can be written: it queues them and does not
        // wait for the disk.
        for (int i = 1; i <= 500; ++i) ASSERT_TRUE(db.append("t", row(i))) << i;
        const JournalStatus trouble = waitForTrouble(db);
        EXPECT_EQ(trouble.state, fault.state) << trouble.reason;
        EXPECT_NE(trouble.reason.find(fault.reason), std::string::npos) << trouble.reason;
        EXPECT_GT(trouble.waiting, 0u);
        EXPECT_EQ(trouble.notWritten, 0u);
        // An empty refusal means that actions may go on. A lock is expected to pass, so actions
        // continue; a failing disk stops them although the rows still wait in the queue.
        EXPECT_EQ(db.refusal().empty(), !fault.actionsRefused) << db.refusal();
        // Some retries go by: still nothing given up, still one line.
        std::this_thread::sleep_for(400ms);
        EXPECT_EQ(db.status().notWritten, 0u);
        fault.end(db, other, disk);
        // Waits a limited time, so a journal that does not recover fails the test here and does
        // not hang it.
        ASSERT_TRUE(db.flushFor(10s)) << db.status().reason;
        log = errors.text();
        // Row 0 and the 500 rows queued under the fault. The written count below must agree, so no
        // row was given up and none was written twice by a retry.
        EXPECT_EQ(countRows(db), 501);
        const JournalStatus after = db.status();
        EXPECT_EQ(after.state, JournalState::Ok) << after.reason;
        EXPECT_EQ(after.waiting, 0u);
        EXPECT_EQ(after.written, 501u);
        EXPECT_EQ(after.notWritten, 0u);
        EXPECT_TRUE(db.refusal().empty());
    }
    // 500 rows under the fault: one line when it began, one when it ended.
    EXPECT_EQ(countLines(log, "journal: "), 2) << log;
    EXPECT_EQ(countLines(log, "writing again"), 1) << log;
    removeJournal(path);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JournalUnderFault,
    ::testing::Values(
        RunningFault{"locked", JournalState::Behind, "locked by another program", false,
                     [](JournalDatabase&, const std::string& path, std::unique_ptr<OtherProgram>& other, FaultyDisk&) {
                         other = std::make_unique<OtherProgram>(path);
                         other->holdWrites();
                     },
                     [](JournalDatabase&, std::unique_ptr<OtherProgram>& other, FaultyDisk&) { other->release(); }},
        RunningFault{"full", JournalState::Failing, "the disk is full", true,
                     [](JournalDatabase& db, const std::string&, std::unique_ptr<OtherProgram>&, FaultyDisk&) {
                         // Makes the database full without filling a disk: the limit is set to the
                         // pages it has now, so the next page it needs gives SQLITE_FULL. 500 rows
                         // with 200 characters of padding are about 100 kB and need many new
                         // pages.
                         const auto pages = std::get<std::int64_t>(db.query("PRAGMA page_count", {})[0][0]);
                         db.execute("PRAGMA max_page_count=" + std::to_string(pages), {});
                     },
                     [](JournalDatabase& db, std::unique_ptr<OtherProgram>&, FaultyDisk&) {
                         // Raising the limit is what ends the fault; the queued rows then go in by
                         // a normal retry.
                         db.execute("PRAGMA max_page_count=1000000", {});
                     }},
        RunningFault{"walIoError", JournalState::Failing, "the disk reports an error", true,
                     [](JournalDatabase&, const std::string&, std::unique_ptr<OtherProgram>&, FaultyDisk& disk) {
                         // Failing the log is enough to stop the journal, since in WAL mode a
                         // commit is written there and not into the database file.
                         disk.failWrites("-wal", SQLITE_IOERR_WRITE);
                     },
                     [](JournalDatabase&, std::unique_ptr<OtherProgram>&, FaultyDisk& disk) { disk.failWrites("", 0); }},
        RunningFault{"walNoSpace", JournalState::Failing, "the disk is full", true,
                     [](JournalDatabase&, const std::string&, std::unique_ptr<OtherProgram>&, FaultyDisk& disk) {
                         // The same file fails with another code, and the reason must follow the
                         // code: a full disk here, a disk error in the case before.
                         disk.failWrites("-wal", SQLITE_FULL);
                     },
                     [](JournalDatabase&, std::unique_ptr<OtherProgram>&, FaultyDisk& disk) { disk.failWrites("", 0); }}),
    [](const ::testing::TestParamInfo<RunningFault>& info) { return std::string(info.param.name); });

TEST(JournalQueue, PastItsBoundInBytesItSaysSoCountsWhatItLeavesAndRefusesActions) {
    const std::string path = scratchPath("bound.sqlite");
    removeJournal(path);
    JournalDatabase::Limits limits = quickRetries();
    // 65536 bytes. 200 rows of a little over 1000 bytes are about three times that, so some must
    // be left out.
    limits.maxQueuedBytes = 64 * 1024;
    limits.maxSpillBytes = 0;  // no spill file: the queue's own bound
    {
        JournalDatabase db(path, limits);
        declareRows(db);
        OtherProgram other(path);
        // With the write lock held, nothing leaves the queue during the loop, so the rows taken
        // depend on the bound and not on the writer's speed.
        other.holdWrites();  // longer than the queue holds
        int taken = 0, left = 0;
        for (int i = 0; i < 200; ++i) {
            if (db.append("t", row(i, 1000))) {
                ++taken;
            } else {
                ++left;
            }
        }
        ASSERT_GT(taken, 30);
        ASSERT_GT(left, 0);
        // The padding alone allows 65 rows (65536 / 1000), and what else is counted for a row
        // lowers that. The wide range from 30 to 70 leaves the exact cost of a row open.
        EXPECT_LT(taken, 70) << "the bound is in bytes: about 64 rows of 1 kB";
        const JournalStatus s = db.status();
        EXPECT_EQ(s.state, JournalState::Failing);
        EXPECT_NE(s.reason.find("the queue is full"), std::string::npos) << s.reason;
        EXPECT_EQ(s.notWritten, static_cast<std::uint64_t>(left));
        // Taken and left rows are accounted for separately: those taken still wait, those left are
        // in notWritten, and none is in both.
        EXPECT_EQ(s.waiting, static_cast<std::uint64_t>(taken));
        EXPECT_LE(s.waitingBytes, limits.maxQueuedBytes);
        // rfind from position 0 that returns 0 means that the text starts with these words.
        EXPECT_EQ(db.refusal().rfind("the journal cannot record this: the queue is full", 0), 0u) << db.refusal();
        other.release();
        ASSERT_TRUE(db.flushFor(10s));
        EXPECT_EQ(countRows(db), taken) << "every row it took is written";
        EXPECT_EQ(db.status().state, JournalState::Ok);
        EXPECT_EQ(db.status().notWritten, static_cast<std::uint64_t>(left)) << "the count stays";
        EXPECT_TRUE(db.refusal().empty());
    }
    removeJournal(path);
}

TEST(JournalQueue, PastHalfItsBoundNoiseIsCountedWhileActionsStillFit) {
    const std::string path = scratchPath("noise.sqlite");
    removeJournal(path);
    JournalDatabase::Limits limits = quickRetries();
    limits.maxQueuedBytes = 64 * 1024;
    limits.maxSpillBytes = 0;
    {
        JournalDatabase db(path, limits);
        declareRows(db);
        OtherProgram other(path);
        other.holdWrites();
        // 36 rows of 1000 characters are over 36000 bytes, past the half at 32768 but far from the
        // full 65536.
        for (int i = 0; i < 36; ++i) ASSERT_TRUE(db.append("t", row(i, 1000)));  // past half
        // Refused while there is still room: the upper half of the queue is kept for rows that
        // matter. The next append has the same size and is taken, so the kind decides and not the
        // space.
        EXPECT_FALSE(db.append("t", row(100, 1000), JournalRowKind::Noise));
        EXPECT_TRUE(db.append("t", row(101, 1000), JournalRowKind::Kept));
        EXPECT_EQ(db.status().notWritten, 1u);
        EXPECT_TRUE(db.refusal().empty()) << "locked, with room: actions still go";
        other.release();
        ASSERT_TRUE(db.flushFor(10s));
        EXPECT_EQ(countRows(db), 37);
        // 37 rows are the 36 and the kept one; this confirms that the missing row is the noise
        // with n = 100.
        EXPECT_EQ(std::get<std::int64_t>(db.query("SELECT COUNT(*) FROM t WHERE n = 100", {})[0][0]), 0);
    }
    removeJournal(path);
}

TEST(JournalQueue, RowsNoRetryWillTakeAreCountedAndSaidOnceWhileTheOthersAreWritten) {
    const std::string path = scratchPath("refused_rows.sqlite");
    removeJournal(path);
    std::string log;
    {
        JournalDatabase db(path, quickRetries());
        declareRows(db);
        CapturedErrors errors;
        for (int i = 0; i < 100; ++i) {
            // Odd numbers go to the real table, even ones to a missing table, 50 each. append()
            // takes both, since the table's absence shows only when the row is written.
            ASSERT_TRUE(db.append(i % 2 ? "t" : "no_such_table", row(i)));
        }
        // The flush must end although half the rows can never be written: a refused row is counted
        // and dropped, or it would block those behind it.
        ASSERT_TRUE(db.flushFor(10s));
        log = errors.text();
        EXPECT_EQ(countRows(db), 50);
        EXPECT_EQ(db.status().notWritten, 50u);
        EXPECT_EQ(db.status().written, 50u);
        // Rows the database refuses for their own sake are no fault of the disk, so the state
        // stays Ok and notWritten alone tells of them.
        EXPECT_EQ(db.status().state, JournalState::Ok);
    }
    EXPECT_EQ(countLines(log, "journal: "), 1) << log;
    EXPECT_NE(log.find("50 rows refused by the database and not written ('no_such_table': no such table"), std::string::npos)
        << log;
    removeJournal(path);
}

// ---- the log's shared-memory file cut short ---------------------------------------------

// SQLite maps FILE-shm; a page past the end of a file cut short is SIGBUS.
// Without the guard this test ends the test program.
TEST(JournalSharedMemory, AShmFileCutShortUnderTheJournalEndsNothingAndLosesNoRow) {
    const std::string path = scratchPath("shm.sqlite");
    removeJournal(path);
    std::string log;
    {
        JournalDatabase db(path, quickRetries());
        declareRows(db);
        CapturedErrors errors;
        for (int round = 0; round < 3; ++round) {
            // The rounds number their rows on without a break: 0 to 99, 100 to 199, 200 to 299.
            // The final batch goes from 300 to 399.
            for (int i = 0; i < 100; ++i) ASSERT_TRUE(db.append("t", row(round * 100 + i)));
            ASSERT_TRUE(db.flushFor(10s)) << db.status().reason;
            // Cut after a flush, so the round's rows are written and the next batch is the first
            // to meet the shortened file. After the third cut that is the batch below the loop.
            ASSERT_EQ(::truncate((path + "-shm").c_str(), 0), 0);
        }
        for (int i = 300; i < 400; ++i) ASSERT_TRUE(db.append("t", row(i)));
        ASSERT_TRUE(db.flushFor(10s)) << db.status().reason;
        EXPECT_EQ(countRows(db), 400);
        EXPECT_EQ(db.status().state, JournalState::Ok);
        EXPECT_EQ(db.status().written, 400u);
        log = errors.text();
    }
    // The message must appear, but not more often than the three cuts, although 300 rows were
    // written after them.
    EXPECT_GE(countLines(log, "-shm was cut short under the journal"), 1) << log;
    EXPECT_LE(countLines(log, "-shm was cut short under the journal"), 3) << "once per cut, not per row: " << log;
    // A new journal on the same file: every row there, in order.
    {
        JournalDatabase again(path, quickRetries());
        declareRows(again);
        const auto rows = again.query("SELECT n FROM t ORDER BY id", {});
        ASSERT_EQ(rows.size(), 400u);
        // The ids follow the order of writing, so n equal to the index shows at once that no row
        // is missing, doubled or out of place.
        for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(std::get<std::int64_t>(rows[i][0]), static_cast<std::int64_t>(i));
    }
    removeJournal(path);
}

// ---- a journal that cannot be used at start ----------------------------------------------

struct StartFault {
    const char* name;
    const char* says;  ///< in the error, besides the file's name
    // Prepares the file and may leave a fault set on the disk, which is still in force when the
    // test opens the journal.
    std::function<void(const std::string& path, FaultyDisk&)> make;
};

std::ostream& operator<<(std::ostream& o, const StartFault& f) { return o << f.name; }

// The journal is closed on return, so the caller damages or blocks a file that no writer is still
// working on.
void makeJournalWithRows(const std::string& path, int rows) {
    JournalDatabase db(path);
    declareRows(db);
    for (int i = 0; i < rows; ++i) db.append("t", row(i, 300));
    db.flush();
}

class JournalAtStart : public ::testing::TestWithParam<StartFault> {};

TEST_P(JournalAtStart, IsRefusedNamingTheFile) {
    const StartFault& fault = GetParam();
    const std::string path = scratchPath(std::string("start_") + fault.name + ".sqlite");
    removeJournal(path);
    {
        // Lives in the inner block, so its faults are gone before the files are removed.
        FaultyDisk disk;
        fault.make(path, disk);
        try {
            // The constructor itself must throw: a journal that opened and failed at its first row
            // would be found out too late.
            JournalDatabase db(path);
            ADD_FAILURE() << "opened";
        } catch (const JournalError& e) {
            const std::string what = e.what();
            // The message has to begin with the path, so whoever starts the host sees which file
            // is meant.
            EXPECT_EQ(what.rfind(path, 0), 0u) << what;
            EXPECT_NE(what.find(fault.says), std::string::npos) << what;
        }
    }
    removeJournal(path);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JournalAtStart,
    ::testing::Values(
        StartFault{"notADatabase", "the journal is damaged or not a journal",
                   [](const std::string& path, FaultyDisk&) {
                       // 8192 bytes of one letter: the file exists and can be read and written,
                       // but it has no SQLite header.
                       std::ofstream(path, std::ios::binary) << std::string(8192, 'j');
                   }},
        StartFault{"damagedPages", "the journal is damaged or not a journal",
                   [](const std::string& path, FaultyDisk&) {
                       // 400 rows with 300 characters of padding are over 120 kB, so the file
                       // reaches well past the place overwritten next.
                       makeJournalWithRows(path, 400);
                       // Scribble over a page of the table, past the header.
                       std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
                       // Byte 12304, which is 16 bytes into the fourth page of 4096. The 2048
                       // bytes of junk end at 14352, before that page does, so the header on the
                       // first page stays whole and the damage has to be looked for.
                       f.seekp(3 * 4096 + 16);
                       const std::string junk(2048, '\xA5');
                       f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
                   }},
        StartFault{"readOnly", "cannot be written to",
                   [](const std::string& path, FaultyDisk& disk) {
                       makeJournalWithRows(path, 3);
                       // Set after the rows are written, so the file is a sound journal and being
                       // read-only is the one thing wrong with it.
                       disk.openReadOnly(".sqlite");
                   }},
        StartFault{"unwritableLog", "cannot be",
                   [](const std::string& path, FaultyDisk& disk) {
                       makeJournalWithRows(path, 3);
                       // The database file can still be opened for writing and only its log
                       // cannot, so checking the main file alone would miss this case.
                       disk.openReadOnly("-wal");
                   }},
        StartFault{"diskFull", "cannot be written to",
                   [](const std::string& path, FaultyDisk& disk) {
                       makeJournalWithRows(path, 3);
                       disk.failWrites("-wal", SQLITE_FULL);
                   }}),
    [](const ::testing::TestParamInfo<StartFault>& info) { return std::string(info.param.name); });

// ---- questions -------------------------------------------------------------------------

TEST(JournalQuestions, WhileTheFileIsHeldTheyAreBusyWithinTheirTimeoutAndNeverPileUp) {
    const std::string path = scratchPath("question.sqlite");
    removeJournal(path);
    JournalDatabase::Limits limits = quickRetries();
    limits.maxConcurrentQueries = 1;
    // Long enough that the first question is still waiting when the second is asked 300 ms later.
    limits.queryTimeout = 1500ms;
    {
        FaultyDisk disk;
        JournalDatabase db(path, limits);
        declareRows(db);
        db.append("t", row(1));
        db.flush();
        // Every connection opened from now on finds the file held, as a
        // program holding it exclusively would leave it.
        disk.refuseLocks(".sqlite");
        // One question waits for the lock; a second one at that moment is
        // told at once that the journal is busy.
        std::string first;
        // The exception is caught inside the thread, since one leaving it would end the whole
        // program. The result goes into a variable that is read after the join.
        std::thread asker([&] {
            try {
                db.query("SELECT COUNT(*) FROM t", {});
                first = "answered";
            } catch (const JournalBusy& e) {
                first = e.what();
            }
        });
        // Gives the asker time to take the single place for questions; without the pause the
        // second question might get it.
        std::this_thread::sleep_for(300ms);
        const auto t0 = std::chrono::steady_clock::now();
        try {
            db.query("SELECT COUNT(*) FROM t", {});
            ADD_FAILURE() << "answered";
        } catch (const JournalBusy& e) {
            EXPECT_NE(std::string(e.what()).find("too many questions"), std::string::npos) << e.what();
        }
        // At this point the first question has about 1200 ms left of its 1500. An answer within
        // 1000 ms therefore cannot have come from waiting for it to finish.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms) << "a question beyond the limit does not wait";
        asker.join();
        EXPECT_NE(first.find("the journal is busy"), std::string::npos) << first;
        // The writer's own connection holds its file meanwhile: rows still go in.
        EXPECT_TRUE(db.append("t", row(2)));
        ASSERT_TRUE(db.flushFor(10s)) << db.status().reason;
        disk.refuseLocks("");
        // The count opens the file for a question again, so it also shows that questions recover
        // once the locks are given.
        EXPECT_EQ(countRows(db), 2);
    }
    removeJournal(path);
}

TEST(JournalQuestions, WhileAnotherProgramHoldsTheWritesTheyAnswerAtOnceWithWhatIsWritten) {
    const std::string path = scratchPath("question_locked.sqlite");
    removeJournal(path);
    {
        JournalDatabase db(path, quickRetries());
        declareRows(db);
        db.append("t", row(1));
        db.flush();
        OtherProgram other(path);
        other.holdWrites();
        db.append("t", row(2));
        // Waits until the writer has met the lock, so the second row is known to be stuck when the
        // count is taken.
        ASSERT_EQ(waitForTrouble(db).state, JournalState::Behind);
        // No wait for the row that cannot be written: the answer has what
        // is on disk, and the state says that more waits.
        EXPECT_EQ(countRows(db), 1);
        EXPECT_EQ(db.status().waiting, 1u);
        other.release();
        ASSERT_TRUE(db.flushFor(10s));
        EXPECT_EQ(countRows(db), 2);
    }
    removeJournal(path);
}

TEST(JournalPages, ComeNewestFirstWithoutGapsOrRepeatsWhileRowsAreAdded) {
    const std::string path = scratchPath("pages.sqlite");
    removeJournal(path);
    {
        AuditJournal journal(path, std::chrono::hours(24 * 365 * 100));
        // An hour back, so the rows added later at t0 + 5000 ms and more are still not in the
        // future.
        const std::int64_t t0 = AuditJournal::nowMs() - 3600 * 1000;
        auto add = [&](std::int64_t time, const std::string& value) {
            AuditEntry e;
            e.timeMs = time;
            e.user = "ada";
            e.action = "tuning";
            e.newValue = value;
            ASSERT_TRUE(journal.record(e));
        };
        // Three rows to each millisecond: the cursor must tell them apart.
        std::vector<std::string> expected;
        for (int i = 0; i < 3000; ++i) {
            // Integer division puts three rows on each time: 0, 1 and 2 at t0, 3 to 5 at t0 + 1,
            // and the last, 2999, at t0 + 999.
            add(t0 + i / 3, std::to_string(i));
            // Inserted at the front to give the expected order, newest first. Rows of the same
            // millisecond are reversed too, so the later recorded comes first.
            expected.insert(expected.begin(), std::to_string(i));
        }
        journal.flush();
        std::vector<std::string> seen;
        AuditQuery q;
        q.limit = 200;
        int pages = 0;
        for (;;) {
            const AuditPage page = journal.find(q);
            ++pages;
            for (const AuditEntry& e : page.entries) seen.push_back(e.newValue);
            // An empty cursor marks the last page. The check for 200 entries comes after it, so it
            // holds for the pages that have a successor.
            if (page.next.empty()) break;
            ASSERT_EQ(page.entries.size(), 200u);
            // Rows added between pages: newer, and some at the very time of the cursor.
            const std::int64_t cursorTime = std::stoll(page.next.substr(0, page.next.find('.')));
            add(t0 + 5000 + pages, "new " + std::to_string(pages));
            // Recorded later than the cursor's row at the same time, so it counts as newer and
            // must not turn up on a later page. A cursor made of the time alone could not tell the
            // two apart.
            add(cursorTime, "same time " + std::to_string(pages));
            journal.flush();
            q.before = page.next;
            // Ends the test if the cursor stops moving, where the loop would otherwise run
            // forever.
            ASSERT_LT(pages, 100);
        }
        // 3000 / 200 = 15 with nothing over: the last page is full and must still carry no cursor,
        // or a sixteenth, empty page would follow.
        EXPECT_EQ(pages, 15);
        EXPECT_EQ(seen, expected);
        const std::set<std::string> unique(seen.begin(), seen.end());
        EXPECT_EQ(unique.size(), seen.size());
    }
    removeJournal(path);
}

TEST(JournalPages, ACursorTheJournalNeverGaveIsRefused) {
    // A cursor is two whole numbers with one dot between them. The last text has the right form,
    // but its 20 digits do not fit in 64 bits.
    for (const char* bad : {"x", "12", "12.", ".5", "1.2.3", "1.x", "99999999999999999999.1"}) {
        EXPECT_THROW(checkJournalCursor(bad), std::invalid_argument) << bad;
        // The same texts through the query's parser, to show that it checks the cursor and does
        // not hand it on unread.
        EXPECT_THROW(parseAuditQuery({{"before", bad}}), std::invalid_argument) << bad;
    }
    EXPECT_NO_THROW(checkJournalCursor("1700000000000.42"));
    // The limit is inclusive: 1000 is taken and 1001 below is refused.
    EXPECT_EQ(parseAuditQuery({{"before", "5.7"}, {"limit", "1000"}}).before, "5.7");
    EXPECT_THROW(parseAuditQuery({{"limit", "1001"}}), std::invalid_argument);
}

}  // namespace

namespace {

// Checks that each character has a proper first byte and as many following bytes as that byte
// promises, which is what a cut in the middle of a character would break.
bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The first byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
        // 14, so three. A following byte such as 0xA9 matches none of these and gives 0, which is
        // refused.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The second condition catches a character cut off at the end and keeps the loop below
        // inside the string.
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

TEST(AuditJournalCells, ARefusalKeepsAGlimpseAndAnAnswerCutsLongValuesAtACharacter) {
    const std::string path = scratchPath("cells.sqlite");
    removeJournal(path);
    {
        AuditJournal journal(path, std::chrono::hours(24));
        std::string accents;
        // 10000 bytes in all, with a character starting at each even offset, so a cut at an odd
        // offset falls inside a character.
        for (int i = 0; i < 5000; ++i) accents += "\xC3\xA9";  // é, two bytes each
        AuditEntry refused;
        refused.action = "tuning";
        refused.outcome = "refused";
        refused.newValue = accents;
        // Recorded first, so it comes second in the answer, which is newest first: whole[1] is the
        // refusal and whole[0] the edit.
        journal.record(refused);
        AuditEntry done;
        done.action = "edit";
        done.newValue = accents;
        journal.record(done);
        journal.flush();
        const std::vector<AuditEntry> whole = journal.find({}).entries;
        ASSERT_EQ(whole.size(), 2u);
        EXPECT_EQ(whole[1].outcome, "refused");
        // 256 bytes of the value and three for the ellipsis, which is one character but three
        // bytes in UTF-8.
        EXPECT_LE(whole[1].newValue.size(), 256u + 3) << "a refusal is noise: a glimpse is kept";
        EXPECT_TRUE(validUtf8(whole[1].newValue));
        EXPECT_EQ(whole[0].newValue, accents) << "an action keeps its value";
        // 101 is odd, so it falls in the middle of an é. The cut has to move back to 100, and the
        // ellipsis brings the value to 103 bytes, inside the bounds checked below.
        AuditQuery q = parseAuditQuery({{"cell", "101"}});
        const std::vector<AuditEntry> cut = journal.find(q).entries;
        EXPECT_LE(cut[0].newValue.size(), 101u + 3);
        EXPECT_GE(cut[0].newValue.size(), 99u);
        EXPECT_TRUE(validUtf8(cut[0].newValue)) << "cut at a character's start";
        // These three bytes are the ellipsis, which tells a reader that the value was cut.
        EXPECT_EQ(cut[0].newValue.substr(cut[0].newValue.size() - 3), "\xE2\x80\xA6");
        EXPECT_THROW(parseAuditQuery({{"cell", "3"}}), std::invalid_argument);
    }
    removeJournal(path);
}

}  // namespace
