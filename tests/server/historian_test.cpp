// The historian on simulated time: the raw chunks' encoding, the aggregate
// tiers and their retention, a query reaching through every tier that keeps
// a single spike, a restart on the same file, and a database that is
// corrupt, locked or read-only at start and while running.
#include "historian_backends.hpp"
#include "test_support.hpp"

#include "HistorianSqlite.hpp"
#include "HistoryAnswer.hpp"
#include "HistoryStore.hpp"
#include "SampleChunk.hpp"
#include "Historian.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sys/stat.h>

using namespace std::chrono_literals;
using vxdemo::ArchiveEntry;
using vxdemo::HistorianSettings;
using vxdemo::Quality;
using vxdemo::RawSample;
using vxdemo::SqliteConnection;
using vxdemo::Historian;
using vxdemo::SqliteStatement;

namespace {

constexpr std::int64_t kT0 = 1699999980000;  // simulated Unix ms, a whole minute
constexpr std::int64_t kMin = 60000;
/// The samples committed: the raw rows' and the tails'.
const std::string kCommitted = "SELECT (SELECT coalesce(sum(n), 0) FROM raw) + (SELECT coalesce(sum(n), 0) FROM raw_tail)";

std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

/// One number from the database (the test's own connection).
std::int64_t scalar(const std::string& path, const std::string& sql) {
    SqliteConnection db(path, true);
    SqliteStatement s(db, sql);
    return s.step() && !s.isNull(0) ? s.integer(0) : -1;
}

HistorianSettings settingsFor(const std::string& path) {
    HistorianSettings s;
    s.path = path;
    s.commitEveryMs = 20;
    s.retryEveryMs = 50;
    return s;
}

/// Feeds one series (index 0, "v") a sample every `stepMs` over
/// [from, to), `value(t)` with `quality(t)`, a turn per simulated second.
template <class Value, class Q>
void feed(Historian& h, std::int64_t from, std::int64_t to, std::int64_t stepMs, Value value, Q quality) {
    for (std::int64_t t = from; t < to; t += stepMs) {
        h.append(0, t, value(t), quality(t));
        if ((t - from) % 1000 + stepMs >= 1000) h.endTurn();
    }
    h.endTurn();
}

std::vector<ArchiveEntry> readAll(const Historian& h, std::int64_t from, std::int64_t to, std::int64_t width) {
    std::vector<ArchiveEntry> out;
    EXPECT_TRUE(h.read("v", from, to, width, [&](const ArchiveEntry& e) { out.push_back(e); }));
    return out;
}

bool waitFor(const std::function<bool()>& ok, std::chrono::milliseconds timeout = vxdemo_test::kWait) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!ok()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

/// The store tests, once on each database.
template <class Backend>
class HistorianStores : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(db.problem(), ""); }
    Backend db;
};

struct BackendNames {
    template <class T>
    static std::string GetName(int) {
        return T::kFile ? "Sqlite" : "Postgres";
    }
};

using Backends = ::testing::Types<vxdemo_test::SqliteBackend, vxdemo_test::PostgresBackend>;

}  // namespace

TYPED_TEST_SUITE(HistorianStores, Backends, BackendNames);

TEST(SampleChunk, EveryKindOfSeriesComesBackBitForBit) {
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 1);
    struct Case {
        const char* name;
        std::function<RawSample(int)> sample;
        int count;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"constant", [](int i) { return RawSample{kT0 + i * 10, 42.5, Quality::Good}; }, 1000},
        {"one sample", [](int) { return RawSample{kT0, -0.0, Quality::Stale}; }, 1},
        {"sine", [](int i) { return RawSample{kT0 + i * 10, std::sin(i * 0.01) * 100, Quality::Good}; }, 4096},
        {"noise, jittered times",
         [&](int i) { return RawSample{kT0 + i * 10 + (i % 7 == 0 ? 3 : 0), noise(random), Quality::Good}; }, 2000},
        {"non-finite and qualities",
         [&](int i) {
             const double v = i % 5 == 0 ? nan : i % 11 == 0 ? std::numeric_limits<double>::infinity() : i * 0.5;
             return RawSample{kT0 + i, v, static_cast<Quality>(i / 3 % 4)};
         },
         500},
        {"many at one time", [](int i) { return RawSample{kT0 + i / 100, i % 2 ? 1e300 : -1e-300, Quality::Good}; },
         1000},
        {"times before 1970", [](int i) { return RawSample{-kT0 + i * 1000, 1, Quality::Bad}; }, 10},
        // Decimal coding, and values that look decimal until one is not.
        {"sensor at 0.01", [](int i) { return RawSample{kT0 + i * 10, std::round(std::sin(i * 1e-3) * 5e3) / 100, Quality::Good}; },
         4096},
        {"negative set points at 0.5", [](int i) { return RawSample{kT0 + i * 10, -0.5 * (i / 100), Quality::Good}; }, 1000},
        {"six decimals, large", [](int i) { return RawSample{kT0 + i, 123456789.0 + (i % 3) * 1e-6, Quality::Good}; }, 300},
        {"decimal then a negative zero", [](int i) { return RawSample{kT0 + i, i == 99 ? -0.0 : i * 0.1, Quality::Good}; }, 100},
        {"decimal then a NaN", [&](int i) { return RawSample{kT0 + i, i == 50 ? nan : i * 0.25, Quality::Bad}; }, 100},
        {"integers past 2^53", [](int i) { return RawSample{kT0 + i, 9007199254740993.0 * (i + 1), Quality::Good}; }, 10},
        {"widest steps", [](int i) { return RawSample{kT0 + i, i % 2 ? 9.9e14 : -9.9e14, Quality::Good}; }, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RawSample> in;
        for (int i = 0; i < c.count; ++i) in.push_back(c.sample(i));
        std::vector<RawSample> out = {{1, 2, Quality::Good}};  // decoding appends
        vxdemo::decodeChunk(vxdemo::encodeChunk(in), out);
        ASSERT_EQ(out.size(), in.size() + 1);
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_EQ(out[i + 1].timeMs, in[i].timeMs) << i;
            ASSERT_EQ(bits(out[i + 1].value), bits(in[i].value)) << i;
            ASSERT_EQ(out[i + 1].quality, in[i].quality) << i;
        }
    }
    // Compact: a constant series a step costs next to nothing; a smooth one
    // less than its 16 bytes in memory.
    std::vector<RawSample> flat, smooth;
    for (int i = 0; i < 4096; ++i) {
        flat.push_back({kT0 + i * 10, 3, Quality::Good});
        smooth.push_back({kT0 + i * 10, std::round(std::sin(i * 0.001) * 1000) / 10, Quality::Good});
    }
    EXPECT_LT(vxdemo::encodeChunk(flat).size(), 32u);
    EXPECT_LT(vxdemo::encodeChunk(smooth).size(), 4096u * 8);
    // A sensor at 0.01 costs about a byte a change, not the XOR's five.
    std::vector<RawSample> sensor;
    for (int i = 0; i < 6000; ++i) sensor.push_back({kT0 + i * 10, std::round((50 + 20 * std::sin(0.0005 * i)) * 100) / 100, Quality::Good});
    EXPECT_LT(vxdemo::encodeChunk(sensor).size(), 6000u * 3 / 2);
}

TEST(SampleChunk, ABlobOfTheFirstLayoutStillDecodes) {
    // Two samples 10 ms apart, both 1.0, as the first layout wrote them:
    // count, first time, step runs, quality runs, XOR values.
    const std::string old("\x02\xd0\x0f\x01\x01\x14\x01\x02\x00\x07\x3f\xf0\x00\x01", 14);
    std::vector<RawSample> out;
    vxdemo::decodeChunk(old, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].timeMs, 1000);
    EXPECT_EQ(out[1].timeMs, 1010);
    EXPECT_EQ(out[0].value, 1.0);
    EXPECT_EQ(out[1].value, 1.0);
    EXPECT_EQ(out[1].quality, Quality::Good);
    // An unknown later layout is refused.
    EXPECT_THROW(vxdemo::decodeChunk(std::string("\x00\x07\x01", 3), out), vxdemo::ChunkError);
}

TEST(SampleChunk, ADamagedBlobIsRefusedNeverReadPastItsEnd) {
    std::vector<RawSample> in;
    for (int i = 0; i < 300; ++i) in.push_back({kT0 + i * 10, i * 1.25, i % 50 ? Quality::Good : Quality::Bad});
    const std::string blob = vxdemo::encodeChunk(in);
    // Every cut short is refused (ASan would see a read past the end).
    for (std::size_t n = 1; n < blob.size(); ++n) {
        std::vector<RawSample> out;
        EXPECT_THROW(vxdemo::decodeChunk(blob.substr(0, n), out), vxdemo::ChunkError) << n;
    }
    // A count far beyond what a chunk holds is refused before any allocation.
    std::vector<RawSample> out;
    EXPECT_THROW(vxdemo::decodeChunk(std::string("\xff\xff\xff\xff\x0f", 5), out), vxdemo::ChunkError);
    // Random damage: refused or decoded, never a crash.
    std::mt19937 random(9);
    for (int k = 0; k < 2000; ++k) {
        std::string bad = blob;
        bad[random() % bad.size()] = static_cast<char>(random());
        std::vector<RawSample> o;
        try {
            vxdemo::decodeChunk(bad, o);
            EXPECT_EQ(o.size(), in.size());
        } catch (const vxdemo::ChunkError&) {
        }
    }
}

TYPED_TEST(HistorianStores, AggregateTiersHoldEveryBucketsStatisticsAndTheFileIsTheOwnersOnly) {
    const auto& db = this->db;
    Historian h(settingsFor(db.location()));
    h.beginSeries({{"v", "signal", "bar"}});
    // 10 samples a second for 3 minutes: v = t's second of the minute, one
    // stale sample at 61.5 s and one NaN at 62.3 s.
    feed(h, kT0, kT0 + 3 * kMin, 100,
         [](std::int64_t t) { return t == kT0 + 62300 ? std::nan("") : static_cast<double>((t - kT0) / 100 % 600); },
         [](std::int64_t t) { return t == kT0 + 61500 ? Quality::Stale : Quality::Good; });
    ASSERT_TRUE(h.flush(vxdemo_test::kWait));
    EXPECT_TRUE(h.status().writing) << h.status().problem;

    if (TypeParam::kFile) {
        struct stat st {};
        ASSERT_EQ(::stat(db.location().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }

    auto bucket = [&](std::int64_t tier, std::int64_t t, const char* column) {
        return db.real(std::string("SELECT ") + column + " FROM agg WHERE tier = " + std::to_string(tier) +
                       " AND t = " + std::to_string(t));
    };
    // The 1 s bucket at 61 s: 10 samples, one stale (not counted as a reading).
    EXPECT_EQ(bucket(1000, kT0 + 61000, "n"), 10);
    EXPECT_EQ(bucket(1000, kT0 + 61000, "good"), 9);
    EXPECT_EQ(bucket(1000, kT0 + 61000, "min"), 10);
    EXPECT_EQ(bucket(1000, kT0 + 61000, "max"), 19);
    EXPECT_EQ(bucket(1000, kT0 + 61000, "first"), 10);
    EXPECT_EQ(bucket(1000, kT0 + 61000, "last"), 19);
    EXPECT_EQ(bucket(1000, kT0 + 61000, "sum"), 10 + 11 + 12 + 13 + 14 + 16 + 17 + 18 + 19);
    EXPECT_EQ(bucket(1000, kT0 + 61000, "worst"), static_cast<int>(Quality::Stale));
    // The minute bucket from 60 s: 600 samples, the NaN is no reading.
    EXPECT_EQ(bucket(kMin, kT0 + kMin, "n"), 600);
    EXPECT_EQ(bucket(kMin, kT0 + kMin, "good"), 598);
    EXPECT_EQ(bucket(kMin, kT0 + kMin, "min"), 0);
    EXPECT_EQ(bucket(kMin, kT0 + kMin, "max"), 599);
    EXPECT_EQ(bucket(kMin, kT0 + kMin, "worst"), static_cast<int>(Quality::Stale));
    EXPECT_EQ(db.integer("SELECT count(*) FROM agg WHERE tier = 1000"), 180);
    EXPECT_EQ(db.integer("SELECT count(*) FROM agg WHERE tier = 60000"), 3);
    EXPECT_EQ(db.integer(kCommitted), 1800);
    EXPECT_EQ(db.text("SELECT kind FROM series WHERE name = 'v'"), "signal");
    EXPECT_EQ(db.text("SELECT unit FROM series WHERE name = 'v'"), "bar");
    // And read back through the historian, raw and from a tier.
    const std::vector<ArchiveEntry> raw = readAll(h, kT0 + 61000, kT0 + 61999, 1);
    ASSERT_EQ(raw.size(), 10u);
    EXPECT_EQ(raw[5].worst, Quality::Stale);
    EXPECT_EQ(raw[9].last, 19);
    const std::vector<ArchiveEntry> minutes = readAll(h, kT0, kT0 + 3 * kMin, kMin);
    ASSERT_EQ(minutes.size(), 3u);
    EXPECT_EQ(minutes[1].max, 599);
    EXPECT_EQ(minutes[1].worst, Quality::Stale);
}

TYPED_TEST(HistorianStores, TheNewestSamplesWaitInATailRowUntilTheyFillARawRow) {
    const auto& db = this->db;
    HistorianSettings s = settingsFor(db.location());
    s.chunkGrowSamples = 100;
    auto h = std::make_unique<Historian>(s);
    h->beginSeries({{"v", "signal", ""}});
    // 10 samples a round: raw rows of 100, the rest in the tail.
    auto round = [&](std::int64_t from) {
        for (int i = 0; i < 10; ++i) h->append(0, from + i * 10, static_cast<double>(from + i * 10 - kT0), Quality::Good);
        h->endTurn();
        ASSERT_TRUE(h->flush(vxdemo_test::kWait));
    };
    auto readEvery = [&](std::size_t expected) {
        const std::vector<ArchiveEntry> all = readAll(*h, kT0, kT0 + 4000, 1);
        ASSERT_EQ(all.size(), expected);
        for (std::size_t i = 0; i < all.size(); ++i) {
            ASSERT_EQ(all[i].timeMs, kT0 + static_cast<std::int64_t>(i) * 10) << i;
            ASSERT_EQ(all[i].last, static_cast<double>(i * 10)) << i;
        }
    };
    for (int r = 0; r < 31; ++r) round(kT0 + r * 100);
    EXPECT_EQ(db.integer("SELECT count(*) FROM raw"), 3);
    EXPECT_EQ(db.integer("SELECT sum(n) FROM raw"), 300);
    EXPECT_EQ(db.integer("SELECT n FROM raw_tail"), 10);
    readEvery(310);
    EXPECT_EQ(h->oldestMs("v"), kT0);
    // The tail deleted by hand: the next round writes it again with its own.
    db.integer("DELETE FROM raw_tail");
    round(kT0 + 3100);
    EXPECT_TRUE(h->status().writing) << h->status().problem;
    EXPECT_EQ(db.integer("SELECT n FROM raw_tail"), 20);
    readEvery(320);
    // A restart makes the tail a row of its own.
    h.reset();
    h = std::make_unique<Historian>(s);
    h->beginSeries({{"v", "signal", ""}});
    round(kT0 + 3200);
    EXPECT_EQ(db.integer("SELECT count(*) FROM raw"), 4);
    EXPECT_EQ(db.integer("SELECT n FROM raw_tail"), 10);
    readEvery(330);
}

TYPED_TEST(HistorianStores, WhereTiersMeetEverySampleIsCountedOnce) {
    const auto& db = this->db;
    HistorianSettings s = settingsFor(db.location());
    Historian h(s);
    h.beginSeries({{"v", "signal", ""}});
    // 10 samples a second from 90 s past a minute for 3 minutes, all good, v = 1.
    feed(h, kT0 + 90000, kT0 + 270000, 100, [](std::int64_t) { return 1.0; }, [](std::int64_t) { return Quality::Good; });
    ASSERT_TRUE(h.flush(vxdemo_test::kWait));
    const auto countOf = [](const std::vector<ArchiveEntry>& entries) {
        std::int64_t n = 0;
        double sum = 0;
        for (const ArchiveEntry& e : entries) {
            n += e.good;
            sum += e.sum;
        }
        return std::make_pair(n, sum);
    };
    const auto cut = [&](const std::string& sql) { db.integer(sql); };
    // Raw alone, then the 1 s tier begun mid-minute (where retention cut it):
    // the minute bucket reaching into it answers for its part, once.
    for (const std::int64_t width : {std::int64_t{1}, std::int64_t{1000}, std::int64_t{5000}, kMin}) {
        SCOPED_TRACE("width " + std::to_string(width));
        EXPECT_EQ(countOf(readAll(h, kT0, kT0 + 300000, width)), std::make_pair(std::int64_t{1800}, 1800.0));
    }
    cut("DELETE FROM raw");
    cut("DELETE FROM raw_tail");
    cut("DELETE FROM agg WHERE tier = 1000 AND t < " + std::to_string(kT0 + 150000));
    for (const std::int64_t width : {std::int64_t{1000}, std::int64_t{5000}, kMin}) {
        SCOPED_TRACE("width " + std::to_string(width));
        EXPECT_EQ(countOf(readAll(h, kT0, kT0 + 300000, width)), std::make_pair(std::int64_t{1800}, 1800.0));
    }
    // The minute tier cut later still: the hour bucket that holds them all answers, once.
    cut("DELETE FROM agg WHERE tier = 60000 AND t < " + std::to_string(kT0 + 180000));
    EXPECT_EQ(countOf(readAll(h, kT0, kT0 + 300000, 1000)), std::make_pair(std::int64_t{1800}, 1800.0));
    // No coarser tier at all: the finer one is whole.
    cut("DELETE FROM agg WHERE tier >= 60000");
    const std::vector<ArchiveEntry> entries = readAll(h, kT0, kT0 + 300000, 1000);
    ASSERT_EQ(entries.size(), 120u) << "the 1 s buckets from 150 s";
    EXPECT_EQ(entries.front().timeMs, kT0 + 150000);
    EXPECT_EQ(countOf(entries).first, 1200);
}

TYPED_TEST(HistorianStores, RetentionDeletesEachTierPastItsWindowInBoundedSteps) {
    const auto& db = this->db;
    HistorianSettings s = settingsFor(db.location());
    s.rawKeepMs = 10 * 1000;
    s.tiers = {{1000, 2 * kMin}, {kMin, 20 * kMin}};
    s.retentionRows = 7;  // small steps, so that one round cannot do it all
    s.chunkSpanMs = 1000;
    {
        Historian h(s);
        h.beginSeries({{"v", "signal", ""}});
        // An hour of simulated time, turn by turn, committed as it goes.
        for (std::int64_t m = 0; m < 60; ++m) {
            feed(h, kT0 + m * kMin, kT0 + (m + 1) * kMin, 500, [](std::int64_t t) { return double(t % 1000); },
                 [](std::int64_t) { return Quality::Good; });
            ASSERT_TRUE(h.flush(vxdemo_test::kWait));
        }
        const std::int64_t newest = kT0 + 60 * kMin - 500;
        // One more round after the last commit: bounded steps catch up round by round.
        EXPECT_TRUE(waitFor([&] {
            return db.integer("SELECT min(t0) FROM raw") >= newest - 10000 - 1000 &&
                   db.integer("SELECT min(t) FROM agg WHERE tier = 1000") >= newest - 2 * kMin - 1000 &&
                   db.integer("SELECT min(t) FROM agg WHERE tier = 60000") >= newest - 20 * kMin - kMin;
        })) << "raw from " << db.integer("SELECT min(t0) FROM raw") - kT0 << ", 1 s from "
            << db.integer("SELECT min(t) FROM agg WHERE tier = 1000") - kT0 << ", 1 min from "
            << db.integer("SELECT min(t) FROM agg WHERE tier = 60000") - kT0;
        // What is inside each window is all there.
        EXPECT_GE(db.integer("SELECT count(*) FROM agg WHERE tier = 1000"), 120);
        EXPECT_GE(db.integer("SELECT count(*) FROM agg WHERE tier = 60000"), 20);
        EXPECT_GE(db.integer(kCommitted), 20);
    }
}

TYPED_TEST(HistorianStores, AQuerySpanningEveryTierKeepsEachSingleSpike) {
    const auto& db = this->db;
    HistorianSettings s = settingsFor(db.location());
    s.rawKeepMs = 10 * kMin;
    s.tiers = {{1000, 30 * kMin}, {kMin, 24 * 60 * kMin}};
    Historian h(s);
    vxdemo::HistorySettings memory;
    memory.recentSeconds = 10;
    memory.longSeconds = 60;
    memory.bucketSeconds = 1;
    vxdemo::HistoryStore store(memory);
    auto catalog = store.reset({{"v", "signal", ""}}, 10);
    h.beginSeries({{"v", "signal", ""}});
    // Two hours at 10 Hz, value 0, with one sample spikes: at 10 min (only
    // the minute tier reaches back there), at 100 min (the 1 s tier), at
    // 115 min (raw) and 5 s before the end (the memory only); a dip at 50
    // min, and a bad sample of 1e9 that no answer may show.
    const std::int64_t end = kT0 + 120 * kMin;
    const std::map<std::int64_t, double> odd = {{kT0 + 10 * kMin + 300, 11},   {kT0 + 100 * kMin + 700, 22},
                                                {kT0 + 115 * kMin + 100, 33},  {end - 5000, 44},
                                                {kT0 + 50 * kMin + 200, -55}};
    const std::int64_t badAt = kT0 + 30 * kMin;
    for (std::int64_t t = kT0; t < end; t += 100) {
        auto it = odd.find(t);
        const double v = t == badAt ? 1e9 : it == odd.end() ? 0 : it->second;
        const Quality q = t == badAt ? Quality::Bad : Quality::Good;
        catalog->find("v")->record(t, v, q);
        h.append(0, t, v, q);
        if (t % 1000 == 0) {
            h.endTurn();
        }
        // Commit as the host would, every simulated minute: retention runs
        // on the way, so the older spikes leave the finer tiers.
        if (t % kMin == 0) {
            ASSERT_TRUE(h.flush(vxdemo_test::kWait));
        }
    }
    h.endTurn();
    ASSERT_TRUE(h.flush(vxdemo_test::kWait));
    ASSERT_TRUE(waitFor([&] { return db.integer("SELECT min(t0) FROM raw") >= end - 11 * kMin; }));
    // The raw tier no longer has the 10 min spike; only the minute tier has.
    EXPECT_GT(db.integer("SELECT min(t0) FROM raw"), kT0 + 10 * kMin);

    for (int points : {40, 200, 2000, 10000}) {
        SCOPED_TRACE("points " + std::to_string(points));
        vxdemo::HistoryQuery q;
        q.names = {"v"};
        q.points = points;
        vxdemo::HistoryAnswer a = vxdemo::answerHistory(*catalog, q, &h);
        ASSERT_EQ(a.series.size(), 1u);
        const vxdemo::HistorySeriesAnswer& v = a.series[0];
        ASSERT_TRUE(v.reduced);
        EXPECT_EQ(*a.keptFrom, kT0) << "the database reaches back to the first sample";
        // Each spike shows in the answer's bucket that holds it, or in the
        // one before when the tier's bucket that holds it starts there.
        const std::int64_t width = (*a.to - *a.from + points / 2 - 1) / (points / 2);
        for (const auto& spike : odd) {
            bool found = false;
            for (std::size_t i = 0; i < v.times.size(); ++i) {
                if (spike.first < v.times[i] || spike.first >= v.times[i] + width + kMin) continue;
                const bool shown = spike.second > 0 ? v.max[i] >= spike.second : v.min[i] <= spike.second;
                found = found || shown;
            }
            EXPECT_TRUE(found) << "the spike " << spike.second << " at " << (spike.first - kT0) / 1000 << " s";
        }
        EXPECT_EQ(*std::max_element(v.max.begin(), v.max.end()), 44);
        EXPECT_EQ(*std::min_element(v.min.begin(), v.min.end()), -55);
        for (std::size_t i = 0; i < v.times.size(); ++i) {
            ASSERT_LT(v.max[i], 1e9) << "a bad sample shown at " << v.times[i];
            if (i) {
                ASSERT_LT(v.times[i - 1], v.times[i]);
            }
        }
        EXPECT_LE(v.times.size(), static_cast<std::size_t>(points / 2));
        // Counts and means add up across the tiers and the memory: every good
        // sample once (not the bad one), their mean the sum of the spikes
        // and the dip over that count.
        double good = 0, weighted = 0;
        for (std::size_t i = 0; i < v.times.size(); ++i) {
            ASSERT_FALSE(std::isnan(v.good[i])) << "a count unknown at " << v.times[i];
            good += v.good[i];
            if (v.good[i] > 0) weighted += v.mean[i] * v.good[i];
        }
        EXPECT_EQ(good, 71999);
        EXPECT_NEAR(weighted / good, 55.0 / 71999, 1e-12);
        // The bucket holding the bad sample says so.
        bool bad = false;
        for (std::size_t r = 0; r < v.quality.size(); ++r) bad = bad || v.quality[r].second == Quality::Bad;
        EXPECT_TRUE(bad);
    }
}

TYPED_TEST(HistorianStores, ARestartOnTheSameFileKeepsThePastAndMergesTheBucketItCutInTwo) {
    const auto& db = this->db;
    const HistorianSettings s = settingsFor(db.location());
    auto good = [](std::int64_t) { return Quality::Good; };
    {
        Historian h(s);
        h.beginSeries({{"other", "parameter", ""}, {"v", "signal", "m"}});
        for (std::int64_t t = kT0; t < kT0 + 30000; t += 100) h.append(1, t, 1, Quality::Good);
        h.endTurn();
    }  // stopped: its last round commits what was queued
    {
        Historian h(s);
        // The model changed: "v" comes first now.
        h.beginSeries({{"v", "signal", "m"}});
        feed(h, kT0 + 30000, kT0 + 90000, 100, [](std::int64_t t) { return t < kT0 + 31000 ? 7.0 : 2.0; }, good);
        ASSERT_TRUE(h.flush(vxdemo_test::kWait));
        EXPECT_EQ(h.oldestMs("v"), kT0);
        std::vector<ArchiveEntry> raw = readAll(h, kT0, kT0 + 90000, 1);
        ASSERT_EQ(raw.size(), 900u);
        EXPECT_EQ(raw.front().timeMs, kT0);
        EXPECT_EQ(raw[299].max, 1);
        EXPECT_EQ(raw[300].max, 7);
        // The minute from kT0 (kT0 is a whole minute... or not): whichever
        // bucket holds both runs counts every sample once.
        EXPECT_EQ(db.integer("SELECT sum(n) FROM agg WHERE tier = 60000"), 900);
        EXPECT_EQ(db.real("SELECT max(max) FROM agg WHERE tier = 60000"), 7);
    }
}

TEST(Historian, ACorruptFileAtStartIsReportedAndLeftAloneUntilItIsReplaced) {
    vxdemo_test::TempDir dir;
    const HistorianSettings s = settingsFor(dir.file("h.sqlite"));
    {
        std::ofstream junk(s.path, std::ios::binary);
        for (int i = 0; i < 4096; ++i) junk << "not a database ";
    }
    Historian h(s);
    h.beginSeries({{"v", "signal", ""}});
    feed(h, kT0, kT0 + 5000, 100, [](std::int64_t) { return 1.0; }, [](std::int64_t) { return Quality::Good; });
    ASSERT_TRUE(waitFor([&] { return h.status().state == "corrupt"; })) << h.status().state;
    EXPECT_FALSE(h.status().writing);
    EXPECT_NE(h.status().problem.find("h.sqlite"), std::string::npos) << h.status().problem;
    EXPECT_EQ(h.status().pending, 50u);
    EXPECT_FALSE(h.flush(100ms));
    // Reads fall back on memory rather than fail the query.
    EXPECT_FALSE(h.read("v", kT0, kT0 + 5000, 1, [](const ArchiveEntry&) {}));
    // Its bytes are not touched: someone may want to rescue them.
    EXPECT_EQ(vxdemo_test::readFile(s.path).substr(0, 15), "not a database ");
    // Replaced (moved away): written again, nothing that waited is lost.
    ASSERT_EQ(std::rename(s.path.c_str(), (s.path + ".bad").c_str()), 0);
    ASSERT_TRUE(h.flush(vxdemo_test::kWait));
    EXPECT_TRUE(h.status().writing);
    EXPECT_EQ(scalar(s.path, kCommitted), 50);
}

TEST(Historian, ALockedDatabaseWhileRunningDelaysTheWritesAndLosesNone) {
    vxdemo_test::TempDir dir;
    const HistorianSettings s = settingsFor(dir.file("h.sqlite"));
    Historian h(s);
    h.beginSeries({{"v", "signal", ""}});
    auto good = [](std::int64_t) { return Quality::Good; };
    feed(h, kT0, kT0 + 1000, 100, [](std::int64_t) { return 1.0; }, good);
    ASSERT_TRUE(h.flush(vxdemo_test::kWait));
    {
        // Another program takes the write lock and holds it.
        SqliteConnection other(s.path, false);
        other.exec("BEGIN EXCLUSIVE");
        feed(h, kT0 + 1000, kT0 + 3000, 100, [](std::int64_t) { return 2.0; }, good);
        ASSERT_TRUE(waitFor([&] { return h.status().state == "locked"; })) << h.status().state;
        EXPECT_FALSE(h.status().writing);
        EXPECT_EQ(h.status().pending, 20u);
        other.exec("COMMIT");
    }
    ASSERT_TRUE(h.flush(vxdemo_test::kWait));
    EXPECT_TRUE(h.status().writing);
    EXPECT_EQ(h.status().dropped, 0u);
    EXPECT_EQ(scalar(s.path, kCommitted), 30);
    EXPECT_EQ(scalar(s.path, "SELECT n FROM agg WHERE tier = 60000"), 30);
}

/// Sets the file format's write version (byte 18 of the header): above 2,
/// SQLite opens the file read-only whoever asks, root included.
void setWriteVersion(const std::string& path, char version) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(18);
    f.put(version);
}

TEST(Historian, AReadOnlyDatabaseAtStartStillAnswersItsPastAndIsWrittenOnceItCanBe) {
    vxdemo_test::TempDir dir;
    const HistorianSettings s = settingsFor(dir.file("h.sqlite"));
    auto good = [](std::int64_t) { return Quality::Good; };
    {
        Historian h(s);
        h.beginSeries({{"v", "signal", ""}});
        feed(h, kT0, kT0 + 2000, 100, [](std::int64_t) { return 5.0; }, good);
    }
    setWriteVersion(s.path, 3);
    Historian h(s);
    h.beginSeries({{"v", "signal", ""}});
    feed(h, kT0 + 2000, kT0 + 3000, 100, [](std::int64_t) { return 6.0; }, good);
    ASSERT_TRUE(waitFor([&] { return !h.status().writing && !h.status().problem.empty(); })) << h.status().state;
    EXPECT_NE(h.status().problem.find("readonly"), std::string::npos) << h.status().problem;
    // What was committed before is still read.
    EXPECT_EQ(readAll(h, kT0, kT0 + 5000, 1).size(), 20u);
    EXPECT_EQ(h.status().pending, 10u);
    setWriteVersion(s.path, 2);
    ASSERT_TRUE(h.flush(vxdemo_test::kWait)) << h.status().problem;
    EXPECT_TRUE(h.status().writing);
    EXPECT_EQ(readAll(h, kT0, kT0 + 5000, 1).size(), 30u);
}

TEST(Historian, WhileTheDatabaseCannotBeWrittenTheQueueKeepsTheNewestUpToItsBound) {
    vxdemo_test::TempDir dir;
    HistorianSettings s = settingsFor(dir.file("h.sqlite"));
    s.queueCapacity = 100;
    Historian h(s);
    h.beginSeries({{"v", "signal", ""}});
    auto good = [](std::int64_t) { return Quality::Good; };
    feed(h, kT0, kT0 + 1000, 100, [](std::int64_t) { return 1.0; }, good);
    ASSERT_TRUE(h.flush(vxdemo_test::kWait));
    {
        SqliteConnection other(s.path, false);
        other.exec("BEGIN EXCLUSIVE");
        // 300 samples, 30 a turn, while the lock is held; slower than the
        // writer's rounds (each waits up to 200 ms for the lock), so it is
        // the writer that holds them back, oldest dropped first.
        for (int k = 0; k < 10; ++k) {
            feed(h, kT0 + 1000 + k * 3000, kT0 + 1000 + (k + 1) * 3000, 100,
                 [](std::int64_t t) { return static_cast<double>(t - kT0); }, good);
            std::this_thread::sleep_for(300ms);
        }
        ASSERT_TRUE(waitFor([&] { return h.status().pending <= 100 && h.status().dropped == 200; }))
            << h.status().pending << " pending, " << h.status().dropped << " dropped";
        other.exec("COMMIT");
    }
    ASSERT_TRUE(h.flush(vxdemo_test::kWait));
    EXPECT_EQ(scalar(s.path, kCommitted), 110);
    // The oldest went first: the newest 100 are there.
    std::vector<ArchiveEntry> kept = readAll(h, kT0 + 1000, kT0 + 40000, 1);
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.front().timeMs, kT0 + 21000);
    EXPECT_EQ(kept.back().timeMs, kT0 + 30900);
}

TEST(Historian, ALockHeldAtStartIsReportedAndTheSamplesWaitForIt) {
    vxdemo_test::TempDir dir;
    const HistorianSettings s = settingsFor(dir.file("h.sqlite"));
    auto good = [](std::int64_t) { return Quality::Good; };
    {
        Historian h(s);  // an existing history
        h.beginSeries({{"v", "signal", ""}});
        feed(h, kT0, kT0 + 1000, 100, [](std::int64_t) { return 1.0; }, good);
    }
    SqliteConnection other(s.path, false);
    other.exec("BEGIN EXCLUSIVE");
    Historian h(s);
    h.beginSeries({{"v", "signal", ""}});
    feed(h, kT0 + 1000, kT0 + 2000, 100, [](std::int64_t) { return 2.0; }, good);
    ASSERT_TRUE(waitFor([&] { return h.status().state == "locked"; })) << h.status().state << " " << h.status().problem;
    EXPECT_FALSE(h.status().writing);
    EXPECT_EQ(h.status().pending, 10u);
    other.exec("COMMIT");
    ASSERT_TRUE(h.flush(vxdemo_test::kWait)) << h.status().problem;
    EXPECT_TRUE(h.status().writing);
    EXPECT_EQ(scalar(s.path, kCommitted), 20);
}

TEST(Historian, AFileMadeReadOnlyWhileRunningIsReportedAndWrittenAgainOnceItMayBe) {
    vxdemo_test::TempDir dir;
    const HistorianSettings s = settingsFor(dir.file("h.sqlite"));
    auto good = [](std::int64_t) { return Quality::Good; };
    Historian h(s);
    h.beginSeries({{"v", "signal", ""}});
    feed(h, kT0, kT0 + 1000, 100, [](std::int64_t) { return 1.0; }, good);
    ASSERT_TRUE(h.flush(vxdemo_test::kWait));
    {
        // Its WAL folded in first, so that the header on disk is the one read.
        SqliteConnection other(s.path, false);
        other.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    setWriteVersion(s.path, 3);
    feed(h, kT0 + 1000, kT0 + 2000, 100, [](std::int64_t) { return 2.0; }, good);
    ASSERT_TRUE(waitFor([&] { return !h.status().writing; })) << h.status().state;
    EXPECT_NE(h.status().problem.find("readonly"), std::string::npos) << h.status().problem;
    EXPECT_EQ(h.status().pending, 10u);
    setWriteVersion(s.path, 2);
    ASSERT_TRUE(h.flush(vxdemo_test::kWait)) << h.status().problem;
    EXPECT_TRUE(h.status().writing);
    EXPECT_EQ(scalar(s.path, kCommitted), 20);
}
