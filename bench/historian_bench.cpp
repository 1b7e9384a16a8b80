// The historian's figures, each printed beside its goal:
//   ingest: 500 series at 100 Hz in real time for --seconds (default 20;
//           600 for the full 10 minutes), recorded as the block thread does
//           (the memory cache and the queue) into SQLite: the writer's CPU
//           share of one core, the database's bytes per sample (all tiers,
//           and the raw tier alone from a run without aggregate tiers);
//   block thread: the step's time with and without the database, in
//           --pairs interleaved pairs of short runs (ABBA order, so a drift
//           of the machine falls on both), each run's median step, and the
//           median of the pairs' ratios;
//   PostgreSQL: the same ingest from two servers (two historians, two
//           recording threads) into one database of a server started here:
//           the writers' and the database server's CPU, bytes per sample;
//   query:  a year of 1 h and 1 min buckets and the newest week of 1 s
//           buckets for 10 series (rows written straight into the schema, on
//           simulated time), reduced to 2 000 points per series; a week of
//           the 1 s tier for 10 series reduced to 2 000 points; an hour of
//           raw 100 Hz samples of one series read and reduced; on SQLite
//           and on PostgreSQL.
// Run by hand: <build-dir>/bench/vx_historian_bench [--seconds N] [--pairs N]
//              [--dir D] [--no-postgres]
#include "HistorianSqlite.hpp"
#include "Historian.hpp"
#include "HistoryAnswer.hpp"
#include "PostgresStore.hpp"
#include "SampleChunk.hpp"
#include "postgres_test_server.hpp"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono;
using vxdemo::Quality;

constexpr int kSeries = 500;
constexpr double kRate = 100;
constexpr std::int64_t kDay = 86400000;

milliseconds seconds_cast(int s) { return milliseconds(s * 1000); }

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double processCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

/// CPU seconds of `root` and its children (a PostgreSQL server's processes).
double treeCpu(pid_t root) {
    double total = 0;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    DIR* d = ::opendir("/proc");
    if (!d) return 0;
    while (dirent* e = ::readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::string(e->d_name) + "/stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (pid != root && ppid != root) continue;
        std::string skip;
        for (int i = 0; i < 9; ++i) rest >> skip;  // pgrp .. cmajflt
        double utime = 0, stime = 0;
        rest >> utime >> stime;
        total += (utime + stime) / tick;
    }
    ::closedir(d);
    return total;
}

long long fileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

void removeSqlite(const std::string& path) {
    for (const char* tail : {"", "-wal", "-shm"}) std::remove((path + tail).c_str());
}

/// A plant's mix: a third hold still (set points, states), a third move
/// slowly at a sensor's resolution (0.01), a third are noisy full doubles.
double valueAt(int series, long step) {
    switch (series % 3) {
        case 0: return static_cast<double>(series % 5 + (step / 6000) % 2);
        case 1: return std::round((50 + 20 * std::sin(0.0005 * step + series)) * 100) / 100;
        default: return 50 + 40 * std::sin(0.01 * step + series) + 1e-3 * std::sin(step * 1.7);
    }
}

std::vector<vxdemo::HistoryName> seriesNames(const char* prefix, int count) {
    std::vector<vxdemo::HistoryName> names;
    for (int i = 0; i < count; ++i) names.push_back({prefix + std::to_string(i), "signal", ""});
    return names;
}

/// One recording thread: 500 series at 100 Hz in real time for `steps`
/// steps, into the memory and (when given) the archive. Each step's time.
std::vector<double> record(vxdemo::Historian* archive, long steps, std::int64_t t0) {
    vxdemo::HistoryStore store;
    const std::vector<vxdemo::HistoryName> names = seriesNames("s", kSeries);
    auto catalog = store.reset(names, kRate);
    if (archive) archive->beginSeries(names);
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(steps));
    const auto start = steady_clock::now();
    for (long k = 0; k < steps; ++k) {
        std::this_thread::sleep_until(start + microseconds(static_cast<long>(static_cast<double>(k) * 1e6 / kRate)));
        const auto a = steady_clock::now();
        const std::int64_t t = t0 + k * 10;
        for (int i = 0; i < kSeries; ++i) {
            const double v = valueAt(i, k);
            const std::int64_t kept = catalog->series()[static_cast<std::size_t>(i)]->record(t, v, Quality::Good);
            if (archive) archive->append(static_cast<std::size_t>(i), kept, v, Quality::Good);
        }
        if (archive) archive->endTurn();
        micros.push_back(duration<double, std::micro>(steady_clock::now() - a).count());
    }
    return micros;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct IngestFigures {
    double writerShare = 0;  // CPU of everything but the recording threads, share of one core (per server)
    double serverShare = 0;  // the database server's CPU, share of one core (PostgreSQL)
    long long samples = 0;
    bool flushed = false;
    vxdemo::ArchiveStatus status;
};

/// `servers` historians on `settings` (each its own server name) recorded
/// into from as many threads for `seconds`.
IngestFigures ingest(vxdemo::HistorianSettings settings, double seconds, int servers, pid_t databaseServer = -1) {
    std::vector<std::unique_ptr<vxdemo::Historian>> archives;
    for (int i = 0; i < servers; ++i) {
        settings.server = "bench-" + std::to_string(i);
        archives.push_back(std::make_unique<vxdemo::Historian>(settings));
    }
    const long steps = static_cast<long>(seconds * kRate);
    const auto start = steady_clock::now();
    const double cpu0 = processCpu(), db0 = databaseServer > 0 ? treeCpu(databaseServer) : 0;
    std::vector<double> recordingCpu(static_cast<std::size_t>(servers), 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < servers; ++i) {
        threads.emplace_back([&, i] {
            const double c0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            record(archives[static_cast<std::size_t>(i)].get(), steps, 1700000000000);
            recordingCpu[static_cast<std::size_t>(i)] = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        });
    }
    for (std::thread& t : threads) t.join();
    IngestFigures f;
    f.flushed = true;
    for (auto& a : archives) f.flushed = a->flush(seconds_cast(120)) && f.flushed;
    f.status = archives[0]->status();
    const double wall = duration<double>(steady_clock::now() - start).count();
    double recording = 0;
    for (double c : recordingCpu) recording += c;
    f.writerShare = ((processCpu() - cpu0) - recording) / wall / servers;
    if (databaseServer > 0) f.serverShare = (treeCpu(databaseServer) - db0) / wall;
    f.samples = static_cast<long long>(steps) * kSeries * servers;
    return f;
}

/// The block thread's step with and without the database: `pairs` pairs of
/// runs of `seconds` each, in ABBA order on one historian that is idle in
/// the memory-only runs. The median step of each run, the median of them,
/// and the median of each pair's ratio.
void blockThread(const std::string& path, int pairs, double seconds) {
    vxdemo::HistorianSettings s;
    s.path = path;
    vxdemo::Historian archive(s);
    std::vector<double> memory, disk, ratios, memoryAll, diskAll;
    const long steps = static_cast<long>(seconds * kRate);
    for (int p = 0; p < pairs; ++p) {
        const bool diskFirst = p % 2 == 1;
        double m = 0, d = 0;
        for (int run = 0; run < 2; ++run) {
            const bool withDisk = (run == 0) == diskFirst;
            const std::vector<double> steps_ = record(withDisk ? &archive : nullptr, steps, 1700000000000 + p * 100000000LL);
            (withDisk ? diskAll : memoryAll).insert((withDisk ? diskAll : memoryAll).end(), steps_.begin(), steps_.end());
            (withDisk ? d : m) = median(steps_);
        }
        archive.flush(seconds_cast(60));
        memory.push_back(m);
        disk.push_back(d);
        ratios.push_back(d / m);
    }
    const double ratio = median(ratios);
    std::printf("block thread: %d interleaved pairs of %.0f s runs (ABBA), median step of each run\n", pairs, seconds);
    std::printf("  step, memory only            %8.1f us (median of runs; p99 %.1f us)\n", median(memory),
                percentile(memoryAll, 0.99));
    std::printf("  step, memory and database    %8.1f us (median of runs; p99 %.1f us)\n", median(disk),
                percentile(diskAll, 0.99));
    std::printf("  median of the pairs' ratios  %+8.1f %%   goal: within 5%% of memory only   %s\n", (ratio - 1) * 100,
                std::fabs(ratio - 1) <= 0.05 ? "met" : "NOT met");
    std::printf("  the pairs' ratios:");
    for (double r : ratios) std::printf(" %+.1f%%", (r - 1) * 100);
    std::printf("\n");
}

void printIngest(const char* what, const IngestFigures& f, long long bytes, long long rawBytes, int servers) {
    const double perSample = static_cast<double>(bytes) / static_cast<double>(f.samples);
    std::printf("  %s\n", what);
    std::printf("    writer CPU                   %8.1f %% a server   goal: under 15%% of one core   %s\n",
                f.writerShare * 100, f.writerShare < 0.15 ? "met" : "NOT met");
    if (f.serverShare > 0) {
        std::printf("    database server CPU          %8.1f %% of one core (for %d servers)\n", f.serverShare * 100,
                    servers);
    }
    std::printf("    database, all tiers          %8.2f B a sample (%lld B, %lld samples)\n", perSample, bytes, f.samples);
    if (rawBytes > 0) {
        const double raw = static_cast<double>(rawBytes) / static_cast<double>(f.samples);
        std::printf("    raw tier                     %8.2f B a sample   goal: under 4 B   %s\n", raw,
                    raw < 4 ? "met" : "NOT met");
    }
    if (!f.flushed || f.status.dropped > 0) {
        std::printf("    (not all committed: %s, dropped %llu)\n", f.status.problem.c_str(),
                    static_cast<unsigned long long>(f.status.dropped));
    }
}

/// Tier rows straight into the schema (simulated time): `count` buckets of
/// `width` ms ending at `end`, a slow wave with one spike each.
void fillTier(vxdemo::SqliteConnection& db, std::int64_t series, std::int64_t width, std::int64_t end, long count) {
    vxdemo::SqliteStatement put(db, "INSERT OR REPLACE INTO agg(tier, series, t, since, n, good, sum, min, max, first, "
                                    "last, worst) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
    db.exec("BEGIN");
    for (long i = 0; i < count; ++i) {
        const std::int64_t t = end - (count - i) * width;
        const double v = std::sin(static_cast<double>(i) * 1e-3);
        const double top = i == count / 3 ? 1000 : v + 0.1;
        const std::int64_t n = width / 10;
        put.bind(1, width).bind(2, series).bind(3, t).bind(4, t).bind(5, n).bind(6, n).bind(7, v * static_cast<double>(n));
        put.bind(8, v - 0.1).bind(9, top).bind(10, v).bind(11, v);
        put.run();
    }
    db.exec("COMMIT");
}

/// The same rows in PostgreSQL, made by the server itself.
std::string fillTierSql(std::int64_t series, std::int64_t width, std::int64_t end, long count) {
    const std::string w = std::to_string(width), e = std::to_string(end), c = std::to_string(count),
                      n = std::to_string(width / 10);
    return "INSERT INTO agg(tier, series, t, since, n, good, sum, min, max, first, last, worst) SELECT " + w + ", " +
           std::to_string(series) + ", " + e + " - (" + c + " - i) * " + w + ", " + e + " - (" + c + " - i) * " + w +
           ", " + n + ", " + n + ", sin(i * 1e-3) * " + n + ", sin(i * 1e-3) - 0.1, CASE WHEN i = " +
           std::to_string(count / 3) + " THEN 1000 ELSE sin(i * 1e-3) + 0.1 END, sin(i * 1e-3), sin(i * 1e-3), 0 " +
           "FROM generate_series(0::bigint, " + std::to_string(count - 1) + ") AS i ON CONFLICT DO NOTHING";
}

std::vector<vxdemo::RawSample> rawChunk(std::int64_t end, long c) {
    std::vector<vxdemo::RawSample> chunk;
    for (long k = 0; k < 100; ++k) chunk.push_back({end - 3600000 + c * 1000 + k * 10, valueAt(2, c * 100 + k), Quality::Good});
    return chunk;
}

template <class F>
double medianMs(F f, int runs = 7) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const auto a = steady_clock::now();
        f();
        ms.push_back(duration<double, std::milli>(steady_clock::now() - a).count());
    }
    return median(ms);
}

/// The query figures on a database whose series q0..q9 hold ids 1..10.
void queries(const char* engine, const vxdemo::HistorianSettings& s, std::int64_t end) {
    vxdemo::Historian h(s);
    vxdemo::HistoryStore store;
    const std::vector<vxdemo::HistoryName> names = seriesNames("q", 10);
    auto catalog = store.reset(names, kRate);
    // The memory holds "now", as a running host's does.
    for (const auto& series : catalog->series()) series->record(end, 0, Quality::Good);
    auto query = [&](std::vector<std::string> n, std::int64_t from, std::int64_t to, int points) {
        vxdemo::HistoryQuery q;
        q.names = std::move(n);
        q.from = from;
        q.to = to;
        q.points = points;
        vxdemo::HistoryAnswer a = vxdemo::answerHistory(*catalog, q, &h);
        if (a.series.empty() || a.series[0].times.size() < 10) std::printf("  (empty answer!)\n");
        return a;
    };
    std::vector<std::string> ten;
    for (const auto& n : names) ten.push_back(n.name);
    std::printf("query on %s\n", engine);
    const double year = medianMs([&] { query({"q0"}, end - 365 * kDay, end, 2000); });
    std::printf("  a year of 1 h / 1 min + a week of 1 s, one series, 2 000 points    %6.1f ms   goal: under 50 ms  %s\n",
                year, year < 50 ? "met" : "NOT met");
    const double day = medianMs([&] { query({"q0"}, end - kDay, end, 2000); });
    std::printf("  the newest day of 1 s, one series, 2 000 points                    %6.1f ms   goal: under 50 ms  %s\n",
                day, day < 50 ? "met" : "NOT met");
    const double week = medianMs([&] { query(ten, end - 7 * kDay, end, 2000); });
    std::printf("  a week, 10 series, 2 000 points each                               %6.1f ms   goal: under 200 ms %s\n",
                week, week < 200 ? "met" : "NOT met");
    const double hour = medianMs([&] { query({"q0"}, end - 3600000, end, 10000); });
    std::printf("  an hour of raw 100 Hz (360 000 samples), one series, 10 000 points %6.1f ms\n", hour);
}

/// Makes series q0..q9 (ids 1..10) through a historian: the schema and the series rows.
void makeQuerySeries(const vxdemo::HistorianSettings& s, std::int64_t end) {
    vxdemo::Historian make(s);
    make.beginSeries(seriesNames("q", 10));
    for (int i = 0; i < 10; ++i) make.append(static_cast<std::size_t>(i), end - 365 * kDay - 60000, 0, Quality::Good);
    make.endTurn();
    make.flush(seconds_cast(10));
}

std::string pgValue(const std::string& uri, const std::string& sql) {
    // Through a store's connection would need a query of its own; psql is
    // simpler and the benchmark is no server.
    const std::string cmd = "psql -X -A -t -q -d '" + uri + "' -c \"" + sql + "\" 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    int pairs = 8;
    double pairSeconds = 3;
    bool postgres = true;
    std::string dir = "/tmp";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--seconds") seconds = std::atof(v), ++i;
        else if (a == "--pairs") pairs = std::atoi(v), ++i;
        else if (a == "--pair-seconds") pairSeconds = std::atof(v), ++i;
        else if (a == "--dir") dir = v, ++i;
        else if (a == "--no-postgres") postgres = false;
    }
    const std::string base = dir + "/vx_historian_bench." + std::to_string(::getpid());

    std::printf("ingest: %d series at %.0f Hz for %.0f s (real time)\n", kSeries, kRate, seconds);
    {
        vxdemo::HistorianSettings s;
        s.path = base + ".ingest.sqlite";
        const IngestFigures all = ingest(s, seconds, 1);
        long long payload = 0, rawPages = 0, rawSamples = 0, tailPages = 0, tailSamples = 0;
        {
            vxdemo::SqliteConnection db(s.path, true);
            auto number = [&](const char* sql) {
                vxdemo::SqliteStatement q(db, sql);
                return q.step() && !q.isNull(0) ? static_cast<long long>(q.integer(0)) : 0LL;
            };
            payload = number("SELECT (SELECT sum(length(data)) FROM raw) + (SELECT coalesce(sum(length(data)), 0) FROM raw_tail)");
            // The raw table's pages with its indexes (dbstat), and the tail's.
            rawPages = number("SELECT sum(pgsize) FROM dbstat WHERE name IN ('raw', 'raw_by_series', 'raw_by_end')");
            rawSamples = number("SELECT sum(n) FROM raw");
            tailPages = number("SELECT sum(pgsize) FROM dbstat WHERE name IN ('raw_tail')");
            tailSamples = number("SELECT sum(n) FROM raw_tail");
        }
        printIngest("SQLite, one server", all, fileBytes(s.path) + fileBytes(s.path + "-wal"), 0, 1);
        const double raw = static_cast<double>(rawPages) / static_cast<double>(std::max(1LL, rawSamples));
        std::printf("    raw tier (its table and indexes) %5.2f B a sample (%lld B, %lld samples)   goal: under 4 B   %s\n",
                    raw, rawPages, rawSamples, raw < 4 ? "met" : "NOT met");
        std::printf("    the tails (each series' newest, at most 511 samples) %lld B for %lld samples\n", tailPages,
                    tailSamples);
        std::printf("    raw chunks' blobs alone      %8.2f B a sample\n",
                    static_cast<double>(payload) / static_cast<double>(all.samples));
        if (std::getenv("VX_BENCH_KEEP")) {
            std::printf("    kept %s\n", s.path.c_str());
        } else {
            removeSqlite(s.path);
        }
    }
    // The raw chunks by kind of series, a second (100 samples) and a minute each.
    for (int kind = 0; kind < 3; ++kind) {
        const char* what[] = {"still", "sensor at 0.01", "noisy double"};
        for (long n : {100L, 6000L}) {
            std::vector<vxdemo::RawSample> chunk;
            for (long k = 0; k < n; ++k) chunk.push_back({1700000000000 + k * 10, valueAt(kind, k + 12345), Quality::Good});
            std::printf("  raw chunk of %4ld samples, %-15s %5.2f B a sample\n", n, what[kind],
                        static_cast<double>(vxdemo::encodeChunk(chunk).size()) / static_cast<double>(n));
        }
    }
    if (pairs > 0) {
        blockThread(base + ".block.sqlite", pairs, pairSeconds);
        removeSqlite(base + ".block.sqlite");
    }

    std::unique_ptr<vxdemo_test::PostgresTestServer> pg;
    if (postgres) {
        pg = std::make_unique<vxdemo_test::PostgresTestServer>(true);
        if (pg->uri().empty()) {
            std::printf("PostgreSQL: not started (%s)\n", pg->problem().c_str());
            pg.reset();
        }
    }
    if (pg) {
        vxdemo::HistorianSettings s;
        s.path = pg->uri();
        pgValue(pg->uri(), "CREATE DATABASE ingest");
        s.path.replace(s.path.rfind('/') + 1, std::string::npos, "ingest");
        const IngestFigures two = ingest(s, seconds, 2, pg->pid());
        pgValue(s.path, "VACUUM ANALYZE");
        const long long all = std::atoll(pgValue(s.path, "SELECT pg_total_relation_size('raw') + "
                                                         "pg_total_relation_size('agg') + pg_total_relation_size('series')")
                                             .c_str());
        const long long raw = std::atoll(pgValue(s.path, "SELECT pg_total_relation_size('raw')").c_str());
        const long long rawSamples = std::atoll(pgValue(s.path, "SELECT sum(n) FROM raw").c_str());
        const long long tail = std::atoll(pgValue(s.path, "SELECT pg_total_relation_size('raw_tail')").c_str());
        const long long tailSamples = std::atoll(pgValue(s.path, "SELECT coalesce(sum(n), 0) FROM raw_tail").c_str());
        std::printf("PostgreSQL (a local server started here, its default settings: fsync and synchronous commits on)\n");
        printIngest("two servers into one database", two, all, 0, 2);
        const double perRaw = static_cast<double>(raw) / static_cast<double>(std::max(1LL, rawSamples));
        std::printf("    raw tier (its table and indexes) %5.2f B a sample (%lld B, %lld samples)   goal: under 4 B   %s\n",
                    perRaw, raw, rawSamples, perRaw < 4 ? "met" : "NOT met");
        std::printf("    the tails %lld B for %lld samples\n", tail, tailSamples);
    }

    // Queries.
    const std::int64_t end = 1700000000000 / 60000 * 60000;
    {
        vxdemo::HistorianSettings s;
        s.path = base + ".query.sqlite";
        makeQuerySeries(s, end);
        {
            vxdemo::SqliteConnection db(s.path, false);
            for (int i = 1; i <= 10; ++i) {
                fillTier(db, i, 60000, end, 365 * 24 * 60);
                fillTier(db, i, 1000, end, 7 * 86400);
                fillTier(db, i, 3600000, end, 365 * 24);
            }
            // An hour of raw 100 Hz samples for series 1, in one-second chunks.
            vxdemo::SqliteStatement put(db, "INSERT INTO raw(series, t0, t1, n, data) VALUES(1, ?, ?, 100, ?)");
            db.exec("BEGIN");
            for (long c = 0; c < 3600; ++c) {
                const std::vector<vxdemo::RawSample> chunk = rawChunk(end, c);
                put.bind(1, chunk.front().timeMs).bind(2, chunk.back().timeMs).bindBlob(3, vxdemo::encodeChunk(chunk));
                put.run();
            }
            db.exec("COMMIT");
        }
        queries("SQLite", s, end);
        removeSqlite(s.path);
    }
    if (pg) {
        vxdemo::HistorianSettings s;
        pgValue(pg->uri(), "CREATE DATABASE query");
        s.path = pg->uri();
        s.path.replace(s.path.rfind('/') + 1, std::string::npos, "query");
        makeQuerySeries(s, end);
        const std::string first = pgValue(s.path, "SELECT min(id) FROM series");
        for (int i = 1; i <= 10; ++i) {
            const std::int64_t id = std::atoll(first.c_str()) + i - 1;
            for (const auto& tier : {std::make_pair(std::int64_t{60000}, 365L * 24 * 60), std::make_pair(std::int64_t{1000}, 7L * 86400),
                                     std::make_pair(std::int64_t{3600000}, 365L * 24)}) {
                const std::string said = pgValue(s.path, fillTierSql(id, tier.first, end, tier.second));
                if (!said.empty()) std::printf("  (filling: %s)\n", said.c_str());
            }
        }
        {
            vxdemo::PostgresStore db(s.path, "");
            db.begin();
            for (long c = 0; c < 3600; ++c) {
                const std::vector<vxdemo::RawSample> chunk = rawChunk(end, c);
                db.addChunk(std::atoll(first.c_str()), chunk.front().timeMs, chunk.back().timeMs, 100,
                            vxdemo::encodeChunk(chunk));
            }
            db.commit();
        }
        pgValue(s.path, "VACUUM ANALYZE");
        if (std::getenv("VX_BENCH_DEBUG")) {
            std::printf("%s\n%s\n", pgValue(s.path, "SELECT count(*), min(series), max(series), min(t), max(t) FROM agg").c_str(),
                        pgValue(s.path, "SELECT string_agg(id || ':' || server || ':' || name, ',') FROM series").c_str());
        }
        queries("PostgreSQL", s, end);
    }
    return 0;
}
