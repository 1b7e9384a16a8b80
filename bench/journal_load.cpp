// The alarm journal under a flood and a lock: rows appended at a steady
// rate (8 000 a second unless told) while another connection holds the
// database's writes for a while; prints how fast rows are committed, how
// many rows the queue's bound holds, how many were counted as not written
// and how long the queue takes to drain once the lock ends. Run by hand:
//   <build-dir>/bench/vx_journal_load [rows-per-second] [lock-seconds] [queue-MiB]
#include "AlarmJournal.hpp"
#include "JournalDatabase.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

vxdemo::AlarmJournalEntry entry(long i) {
    vxdemo::AlarmJournalEntry e;
    e.timeMs = 1700000000000 + i;
    e.alarm = "tank" + std::to_string(i % 500) + "LevelHigh";
    e.event = i % 2 ? "cleared" : "raised";
    e.fromState = i % 2 ? "activeUnacknowledged" : "normal";
    e.toState = i % 2 ? "returnedUnacknowledged" : "activeUnacknowledged";
    e.level = "high";
    e.value = "87.5 %";
    e.priority = 2;
    e.message = "Tank level above its high limit";
    return e;
}

/// Appends at `rate` rows a second for `seconds`; returns the rows taken.
long flood(vxdemo::AlarmJournal& journal, long& next, double rate, double seconds) {
    const auto t0 = Clock::now();
    long taken = 0;
    const long rows = static_cast<long>(rate * seconds);
    for (long k = 0; k < rows; ++k) {
        const auto due = t0 + std::chrono::duration<double>(static_cast<double>(k) / rate);
        if (Clock::now() < due) std::this_thread::sleep_until(due);
        if (journal.record(entry(next++))) ++taken;
    }
    return taken;
}

}  // namespace

int main(int argc, char** argv) {
    const double rate = argc > 1 ? std::atof(argv[1]) : 8000;
    const double lockSeconds = argc > 2 ? std::atof(argv[2]) : 25;
    const std::size_t queueMiB = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 16;
    const std::string path = "/tmp/vx_journal_load_" + std::to_string(::getpid()) + ".sqlite";
    vxdemo::JournalDatabase::Limits limits;
    limits.maxQueuedBytes = queueMiB << 20;
    long next = 0;
    {
        vxdemo::JournalDatabase db(path, limits);
        vxdemo::AlarmJournal journal(db);

        // Free running: how fast the writer commits.
        // (in slices the queue holds).
        auto t0 = Clock::now();
        for (int slice = 0; slice < 10; ++slice) {
            for (int i = 0; i < 20000; ++i) journal.record(entry(next++));
            journal.flush();
        }
        const double commitRate = 200000 / secondsSince(t0);

        // The queue's bound in rows of this size.
        sqlite3* other = nullptr;
        sqlite3_open(path.c_str(), &other);
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        long held = 0;
        while (journal.record(entry(next++))) ++held;
        const vxdemo::JournalStatus full = db.status();
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        journal.flush();

        // The flood with a lock in the middle.
        const std::uint64_t lostBefore = db.status().notWritten;
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        t0 = Clock::now();
        const long taken = flood(journal, next, rate, lockSeconds);
        const vxdemo::JournalStatus locked = db.status();
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        const auto released = Clock::now();
        journal.flush();
        const double drain = secondsSince(released);
        sqlite3_close(other);
        const auto lost = db.status().notWritten - lostBefore;

        std::printf("commit rate, free running: %.0f rows/s (goal: at least 8000, the flood's rate)\n", commitRate);
        std::printf("queue of %zu MiB: %ld rows of about %zu bytes (goal: at least 4 s of an 8000 rows/s flood = 32000 rows)\n",
                    queueMiB, held, held ? full.waitingBytes / static_cast<std::size_t>(held) : 0);
        std::printf("%.0f rows/s for %.0f s under a lock: %ld taken, %llu counted as not written, state \"%s\" (%s)\n", rate,
                    lockSeconds, taken, static_cast<unsigned long long>(lost), vxdemo::journalStateName(locked.state),
                    locked.reason.c_str());
        std::printf("drained in %.2f s once the lock ended (goal: under 2 s: the retry pause is at most 1 s)\n", drain);
        std::printf("rows in the file: %lld\n",
                    static_cast<long long>(std::get<std::int64_t>(db.query("SELECT COUNT(*) FROM alarm_journal", {})[0][0])));
    }
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
    return 0;
}
