// The historian's figures, each printed beside its goal:
//   ingest: 500 series at 100 Hz in real time for --seconds (default 20;
//           600 for the full 10 minutes), recorded as the block thread does
//           (the memory cache and the queue), once without the database and
//           once with it: the step's time either way, the writer's CPU share
//           of one core, the database's bytes per sample;
//   query:  a year of 1 h and 1 min buckets and the newest week of 1 s
//           buckets for 10 series (rows written straight into the schema, on simulated
//           time), reduced to 2 000 points per series; a week of the 1 s
//           tier for 10 series reduced to 2 000 points; an hour of raw
//           100 Hz samples of one series read and reduced.
// Run by hand: <build-dir>/bench/vx_historian_bench [--seconds N] [--dir D]
#include "HistorianSqlite.hpp"
#include "HistoryAnswer.hpp"
#include "SampleChunk.hpp"
#include "Historian.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

long long fileBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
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

struct IngestFigures {
    double stepMicros = 0;  // mean recording time of one step, 500 series
    double writerShare = 0; // CPU of everything but the recording thread, share of one core
    long long samples = 0;
    long long bytes = 0;
};

IngestFigures ingest(const std::string& path, double seconds) {
    std::unique_ptr<vxdemo::Historian> archive;
    if (!path.empty()) {
        vxdemo::HistorianSettings s;
        s.path = path;
        archive = std::make_unique<vxdemo::Historian>(s);
    }
    vxdemo::HistoryStore store;
    std::vector<vxdemo::HistoryName> names;
    for (int i = 0; i < kSeries; ++i) names.push_back({"s" + std::to_string(i), "signal", ""});
    auto catalog = store.reset(names, kRate);
    if (archive) archive->beginSeries(names);
    const long steps = static_cast<long>(seconds * kRate);
    const auto start = steady_clock::now();
    const double cpu0 = processCpu(), main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    double recording = 0;
    const std::int64_t t0 = 1700000000000;
    for (long k = 0; k < steps; ++k) {
        std::this_thread::sleep_until(start + microseconds(static_cast<long>(k * 1e6 / kRate)));
        const auto a = steady_clock::now();
        const std::int64_t t = t0 + k * 10;
        for (int i = 0; i < kSeries; ++i) {
            const double v = valueAt(i, k);
            const std::int64_t kept = catalog->series()[static_cast<std::size_t>(i)]->record(t, v, Quality::Good);
            if (archive) archive->append(static_cast<std::size_t>(i), kept, v, Quality::Good);
        }
        if (archive) archive->endTurn();
        recording += duration<double>(steady_clock::now() - a).count();
    }
    if (archive) archive->flush(seconds_cast(60));
    const double wall = duration<double>(steady_clock::now() - start).count();
    const double others = (processCpu() - cpu0) - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0);
    IngestFigures f;
    f.stepMicros = recording / static_cast<double>(steps) * 1e6;
    f.writerShare = others / wall;
    f.samples = static_cast<long long>(steps) * kSeries;
    archive.reset();
    if (!path.empty()) f.bytes = fileBytes(path) + fileBytes(path + "-wal");
    return f;
}


/// Tier rows straight into the schema (simulated time): `count` buckets of
/// `width` ms ending at `end`, a slow wave with one spike each.
void fillTier(vxdemo::SqliteConnection& db, std::int64_t series, std::int64_t width, std::int64_t end, long count) {
    vxdemo::SqliteStatement put(db, "INSERT OR REPLACE INTO agg(tier, series, t, since, n, good, sum, min, max, first, "
                                    "last, worst) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)");
    db.exec("BEGIN");
    for (long i = 0; i < count; ++i) {
        const std::int64_t t = end - (count - i) * width;
        const double v = std::sin(i * 1e-3);
        const double top = i == count / 3 ? 1000 : v + 0.1;
        const std::int64_t n = width / 10;
        put.bind(1, width).bind(2, series).bind(3, t).bind(4, t).bind(5, n).bind(6, n).bind(7, v * n);
        put.bind(8, v - 0.1).bind(9, top).bind(10, v).bind(11, v);
        put.run();
    }
    db.exec("COMMIT");
}

template <class F>
double medianMs(F f, int runs = 7) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const auto a = steady_clock::now();
        f();
        ms.push_back(duration<double, std::milli>(steady_clock::now() - a).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 20;
    std::string dir = "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        if (a == "--dir") dir = argv[i + 1];
    }
    const std::string base = dir + "/vx_historian_bench." + std::to_string(::getpid());
    std::printf("ingest: %d series at %.0f Hz for %.0f s (real time)\n", kSeries, kRate, seconds);
    const IngestFigures memory = ingest("", seconds);
    const IngestFigures disk = ingest(base + ".ingest.sqlite", seconds);
    std::printf("  step, memory only            %8.1f us\n", memory.stepMicros);
    std::printf("  step, memory and database    %8.1f us   goal: within 5%% of memory only   %+.1f%%\n",
                disk.stepMicros, (disk.stepMicros / memory.stepMicros - 1) * 100);
    std::printf("  writer CPU                   %8.1f %%    goal: under 15%% of one core       %s\n",
                disk.writerShare * 100, disk.writerShare < 0.15 ? "met" : "NOT met");
    const double perSample = static_cast<double>(disk.bytes) / static_cast<double>(disk.samples);
    std::printf("  database                     %8.2f B a sample (%lld B, %lld samples, all tiers)   goal: under 4 B  %s\n",
                perSample, disk.bytes, disk.samples, perSample < 4 ? "met" : "NOT met");
    // The raw chunks by kind of series, a second (100 samples) each.
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<vxdemo::RawSample> chunk;
        for (long k = 0; k < 100; ++k) chunk.push_back({1700000000000 + k * 10, valueAt(kind, k + 12345), Quality::Good});
        const char* what[] = {"still", "sensor at 0.01", "noisy double"};
        std::printf("  raw chunk of one second, %-15s %5.2f B a sample\n", what[kind],
                    static_cast<double>(vxdemo::encodeChunk(chunk).size()) / 100.0);
    }
    std::remove((base + ".ingest.sqlite").c_str());

    // Queries.
    const std::string qpath = base + ".query.sqlite";
    vxdemo::HistorianSettings s;
    s.path = qpath;
    const std::int64_t end = 1700000000000 / 60000 * 60000;
    {
        vxdemo::Historian make(s);  // the schema
        std::vector<vxdemo::HistoryName> names;
        for (int i = 0; i < 10; ++i) names.push_back({"q" + std::to_string(i), "signal", ""});
        make.beginSeries(names);
        for (int i = 0; i < 10; ++i) make.append(static_cast<std::size_t>(i), end - 365 * kDay - 60000, 0, Quality::Good);
        make.endTurn();
        make.flush(seconds_cast(10));
    }
    {
        vxdemo::SqliteConnection db(qpath, false);
        for (int i = 1; i <= 10; ++i) {
            fillTier(db, i, 60000, end, 365 * 24 * 60);
            fillTier(db, i, 1000, end, 7 * 86400);
            fillTier(db, i, 3600000, end, 365 * 24);
        }
        // An hour of raw 100 Hz samples for series 1, in one-second chunks.
        vxdemo::SqliteStatement put(db, "INSERT INTO raw(series, t0, t1, n, data) VALUES(1, ?, ?, 100, ?)");
        db.exec("BEGIN");
        for (long c = 0; c < 3600; ++c) {
            std::vector<vxdemo::RawSample> chunk;
            for (long k = 0; k < 100; ++k) chunk.push_back({end - 3600000 + c * 1000 + k * 10, valueAt(2, c * 100 + k), Quality::Good});
            put.bind(1, chunk.front().timeMs).bind(2, chunk.back().timeMs).bindBlob(3, vxdemo::encodeChunk(chunk));
            put.run();
        }
        db.exec("COMMIT");
    }
    vxdemo::Historian h(s);
    vxdemo::HistoryStore store;
    std::vector<vxdemo::HistoryName> names;
    for (int i = 0; i < 10; ++i) names.push_back({"q" + std::to_string(i), "signal", ""});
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
        if (a.series.empty() || a.series[0].times.empty()) std::printf("  (empty answer!)\n");
        return a;
    };
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("q" + std::to_string(i));
    const double year = medianMs([&] { query({"q0"}, end - 365 * kDay, end, 2000); });
    std::printf("query: a year of 1 h / 1 min + a week of 1 s, one series, 2 000 points    %6.1f ms   goal: under 50 ms  %s\n",
                year, year < 50 ? "met" : "NOT met");
    const double day = medianMs([&] { query({"q0"}, end - kDay, end, 2000); });
    std::printf("query: the newest day of 1 s, one series, 2 000 points                    %6.1f ms   goal: under 50 ms  %s\n",
                day, day < 50 ? "met" : "NOT met");
    const double week = medianMs([&] { query(ten, end - 7 * kDay, end, 2000); });
    std::printf("query: a week, 10 series, 2 000 points each                               %6.1f ms   goal: under 200 ms %s\n",
                week, week < 200 ? "met" : "NOT met");
    const double hour = medianMs([&] { query({"q0"}, end - 3600000, end, 10000); });
    std::printf("query: an hour of raw 100 Hz (360 000 samples), one series, 10 000 points %6.1f ms\n", hour);
    std::remove(qpath.c_str());
    std::remove((qpath + "-wal").c_str());
    std::remove((qpath + "-shm").c_str());
    return 0;
}
