// The history's storage: the bounded ring, the samples' packed time and
// quality, the long tier's buckets and the store's memory bound and reset.
#include "HistoryStore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

using vxdemo::HistoryBucket;
using vxdemo::HistoryBuckets;
using vxdemo::HistoryRing;
using vxdemo::HistorySample;
using vxdemo::HistorySeries;
using vxdemo::HistorySettings;
using vxdemo::HistoryStore;
using vxdemo::Quality;

// Being a multiple of 1000 puts it on the edge of a one-second bucket, so the offsets below read
// directly as buckets: 0 to 999 ms is the first, 1000 to 1999 ms the second.
constexpr std::int64_t kT0 = 1700000000000;  // a Unix time in ms, on a whole second

// Copies the entries out by index, where 0 is the oldest entry still held, so a whole ring can be
// compared with one list.
std::vector<int> contents(const HistoryRing<int>& r) {
    std::vector<int> out;
    for (std::size_t i = 0; i < r.size(); ++i) out.push_back(r[i]);
    return out;
}

TEST(HistoryRing, KeepsTheNewestEntriesInOrderAndNeverAllocatesPastItsBound) {
    HistoryRing<int> r(1000);
    for (int i = 0; i < 10; ++i) r.push(i);
    EXPECT_EQ(contents(r), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_LT(r.storageBytes(), 1000 * sizeof(int)) << "storage grows as the entries come";
    // 5000 pushes into a bound of 1000 leave 4000 to 4999. The ring wraps several times on the
    // way, so the order check also covers indexes that cross the end of the storage.
    for (int i = 10; i < 5000; ++i) r.push(i);
    ASSERT_EQ(r.size(), 1000u);
    EXPECT_EQ(r.front(), 4000);
    EXPECT_EQ(r.back(), 4999);
    for (std::size_t i = 1; i < r.size(); ++i) ASSERT_EQ(r[i], r[i - 1] + 1) << "at " << i;
    EXPECT_EQ(r.storageBytes(), 1000 * sizeof(int));
}

TEST(HistoryRing, EntriesTakenFromTheFrontWhileGrowingOrFullKeepTheOrder) {
    // Growing, with the front taken away: appends still land in order.
    HistoryRing<int> r(300);
    for (int i = 0; i < 100; ++i) r.push(i);
    for (int i = 0; i < 40; ++i) r.popFront();
    // 40 to 99 are left before this loop. Adding 100 to 399 makes 360 entries for 300 places, so
    // the 60 oldest drop out and the front becomes 100.
    for (int i = 100; i < 400; ++i) r.push(i);  // fills the bound, then wraps
    ASSERT_EQ(r.size(), 300u);
    EXPECT_EQ(r.front(), 100);
    EXPECT_EQ(r.back(), 399);
    for (std::size_t i = 1; i < r.size(); ++i) ASSERT_EQ(r[i], r[i - 1] + 1) << "at " << i;
    // Full and wrapped, front taken, then refilled.
    for (int i = 0; i < 150; ++i) r.popFront();
    // After the 150 removals the ring holds 250 to 399. These 100 pushes bring it to 250 entries,
    // still under the bound, so nothing is overwritten and the front stays at 250.
    for (int i = 400; i < 500; ++i) r.push(i);
    ASSERT_EQ(r.size(), 250u);
    EXPECT_EQ(r.front(), 250);
    EXPECT_EQ(r.back(), 499);
    for (std::size_t i = 1; i < r.size(); ++i) ASSERT_EQ(r[i], r[i - 1] + 1) << "at " << i;
    // The result is the number of leading entries that satisfy the predicate: 250 to 299 are 50.
    // The predicate has to be true for a front part of the ring and false after it. When it holds
    // throughout, the result is size(), one past the last valid index.
    EXPECT_EQ(r.partition([](int v) { return v < 300; }), 50u);
    EXPECT_EQ(r.partition([](int) { return true; }), r.size());
    EXPECT_EQ(r.storageBytes(), 300 * sizeof(int));
}

TEST(HistorySample, TimeAndQualityShareOneWordWithoutLosingEither) {
    const Quality qualities[] = {Quality::Good, Quality::Stale, Quality::Waiting, Quality::Bad};
    // Both ends of the time range are paired with each quality, because an overlap between the two
    // packed fields would show first when the time bits are all clear or at their largest.
    const std::int64_t times[] = {0, 1, kT0, kT0 + 999, HistorySample::kMaxTimeMs};
    for (std::int64_t t : times) {
        for (Quality q : qualities) {
            SCOPED_TRACE(std::to_string(t) + " " + vxdemo::qualityName(q));
            const HistorySample s(t, -2.5, q);
            EXPECT_EQ(s.timeMs(), t);
            EXPECT_EQ(s.quality(), q);
            EXPECT_EQ(s.value(), -2.5);
            EXPECT_EQ(s.good(), q == Quality::Good);
        }
    }
    // Times no sample can hold are clamped, never wrapped into the quality.
    HistorySeries series("x", "signal", "", 10, 600.0, 600.0, 10.0);
    // Only the second sample can be inspected afterwards: its time lands at the maximum, which
    // pushes this one out of the 600 s window.
    series.record(-5, 1, Quality::Stale);
    series.record(std::numeric_limits<std::int64_t>::max(), 2, Quality::Bad);
    series.read([](const HistoryRing<HistorySample>& recent, const HistoryBuckets&) {
        ASSERT_EQ(recent.size(), 1u) << "the first is far outside the recent window of the second";
        EXPECT_EQ(recent.back().timeMs(), HistorySample::kMaxTimeMs);
        EXPECT_EQ(recent.back().quality(), Quality::Bad);
    });
}

TEST(HistorySeries, SamplesOlderThanTheRecentWindowLeaveTheRing) {
    HistorySeries s("x", "signal", "", 100000, 10.0, 100.0, 1.0);
    // The capacity of 100000 is far above the 3001 samples, so only age can remove any. With the
    // newest at 30000 ms and a 10 s window, the sample at exactly 20000 ms stays, which gives 1001
    // and not 1000.
    for (int i = 0; i <= 3000; ++i) s.record(kT0 + i * 10, i, Quality::Good);  // 30 s at 100 Hz
    s.read([](const HistoryRing<HistorySample>& recent, const HistoryBuckets& tier) {
        EXPECT_EQ(recent.front().timeMs(), kT0 + 20000);
        EXPECT_EQ(recent.back().timeMs(), kT0 + 30000);
        EXPECT_EQ(recent.size(), 1001u);
        // The long tier still has it all, one bucket a second.
        ASSERT_EQ(tier.buckets().size(), 31u);
        // The first bucket takes i = 0 to 99, at 0 to 990 ms. The sample at 30000 ms opens a
        // bucket of its own, hence 31 for 30 seconds.
        EXPECT_EQ(tier.buckets().front().timeMs, kT0);
        EXPECT_EQ(tier.buckets().front().min, 0);
        EXPECT_EQ(tier.buckets().front().max, 99);
        EXPECT_EQ(tier.buckets().front().last, 99);
        EXPECT_EQ(tier.buckets().front().count, 100u);
    });
}

TEST(HistorySeries, AFloodOfSamplesStaysWithinTheCapacityAndTimeNeverGoesBack) {
    HistorySeries s("x", "signal", "", 500, 600.0, 6000.0, 10.0);
    // Ten samples share each millisecond, so all 20000 span only 2 s of a 600 s window. Here the
    // capacity does the evicting, not the age.
    for (int i = 0; i < 20000; ++i) s.record(kT0 + 1000 + i / 10, i, Quality::Good);
    s.record(kT0 + 500, -1, Quality::Stale);  // late: taken at the newest time
    const std::size_t bytes = s.storageBytes();
    s.read([](const HistoryRing<HistorySample>& recent, const HistoryBuckets&) {
        EXPECT_EQ(recent.size(), 500u);
        EXPECT_EQ(recent.back().value(), -1);
        EXPECT_EQ(recent.back().quality(), Quality::Stale);
        // The newest time before the late sample was kT0 + 2999. The late one gets that same time,
        // so times in the ring may repeat but never decrease, which searching by time relies on.
        EXPECT_EQ(recent.back().timeMs(), recent[recent.size() - 2].timeMs());
    });
    EXPECT_LE(bytes, 500 * sizeof(HistorySample) + HistoryBuckets::capacityFor(6000, 10) * sizeof(vxdemo::HistoryBucket));
}

TEST(HistoryBuckets, EachBucketKeepsItsGoodExtremesAndLastValueItsWorstQualityAndItsCount) {
    HistoryBuckets b(100, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Quality good = Quality::Good, stale = Quality::Stale, bad = Quality::Bad;
    // Times are offsets from kT0. The sample at 3000 opens a new bucket though it comes only 900
    // ms after the one at 2100: bucket edges lie on a fixed grid and do not start from a bucket's
    // first sample.
    const struct {
        std::int64_t ms;
        double value;
        Quality quality;
    } samples[] = {
        // Bucket 0: good values with a NaN among them; a stale 900 and a
        // bad -900 are no readings, but make the bucket bad.
        {0, 5, good}, {100, 900, stale}, {200, nan, good}, {500, -3, good}, {600, -900, bad}, {900, 2, good},
        // Bucket 1: NaN only.
        {1000, nan, good}, {1500, nan, good},
        // Bucket 2: stale only.
        {2100, 7, stale}, {2200, 8, stale},
        // Bucket 3: the latest sample is not good: last is the good one before.
        {3000, 1, good}, {3500, 4, stale},
    };
    for (const auto& s : samples) b.add(kT0 + s.ms, s.value, s.quality);
    ASSERT_EQ(b.buckets().size(), 4u);
    const HistoryBucket& b0 = b.buckets()[0];
    // Only 5, -3 and 2 count towards min, max and last, while the count of 6 includes the NaN and
    // the samples that are not good.
    EXPECT_EQ(b0.min, -3);
    EXPECT_EQ(b0.max, 5);
    EXPECT_EQ(b0.last, 2);
    EXPECT_EQ(b0.worst, Quality::Bad);
    EXPECT_EQ(b0.count, 6u);
    EXPECT_TRUE(b0.anyGood);
    const HistoryBucket& b1 = b.buckets()[1];
    // NaN marks a bucket without a usable number. It compares unequal even to itself, so isnan is
    // needed here. The worst quality stays Good, since NaN is a matter of value and not of
    // quality.
    EXPECT_TRUE(std::isnan(b1.min));
    EXPECT_TRUE(std::isnan(b1.max));
    EXPECT_TRUE(std::isnan(b1.last));
    EXPECT_EQ(b1.worst, Quality::Good);
    const HistoryBucket& b2 = b.buckets()[2];
    // A bucket carries the time of its first sample, not the start of its second.
    EXPECT_EQ(b2.timeMs, kT0 + 2100);
    EXPECT_TRUE(std::isnan(b2.min) && std::isnan(b2.max) && std::isnan(b2.last));
    EXPECT_FALSE(b2.anyGood);
    EXPECT_EQ(b2.worst, Quality::Stale);
    EXPECT_EQ(b2.count, 2u);
    EXPECT_EQ(b.buckets()[3].last, 1);
    EXPECT_EQ(b.buckets()[3].max, 1);
    EXPECT_EQ(b.buckets()[3].worst, Quality::Stale);
}

TEST(HistoryBuckets, BucketsOlderThanTheLongWindowLeaveAlsoAfterAPause) {
    HistoryBuckets b(50, 1);
    for (int i = 0; i < 200; ++i) b.add(kT0 + i * 1000, i, Quality::Good);
    EXPECT_LE(b.buckets().size(), HistoryBuckets::capacityFor(50, 1));
    // The newest sample is at 199 s, so with a 50 s window nothing before 149 s may remain.
    EXPECT_GE(b.buckets().front().timeMs, kT0 + (199 - 50) * 1000);
    // Nothing for a long time: the next sample leaves one bucket only.
    b.add(kT0 + 1000000, 1, Quality::Good);
    ASSERT_EQ(b.buckets().size(), 1u);
    EXPECT_EQ(b.buckets().front().timeMs, kT0 + 1000000);
}

TEST(HistoryStore, TheBoundIsTheFormulaAndStorageStaysAtItFor500Series) {
    HistorySettings settings;
    settings.recentSeconds = 20;
    settings.longSeconds = 100;
    settings.bucketSeconds = 1;
    HistoryStore store(settings);
    const double rate = 100;
    // With these settings c is 2250 + 16 = 2266, a margin over the 2000 samples that 20 s at 100
    // Hz bring.
    const std::size_t c = static_cast<std::size_t>(std::ceil(1.125 * 20 * rate)) + 16;
    // A 100 s window can touch 101 one-second buckets, as it may begin and end inside one.
    const std::size_t b = 101;
    EXPECT_EQ(store.recentCapacity(rate), c);
    // 16 * 2266 + 40 * 101 = 40296 bytes a series. The sizes are written as numbers, so a sample
    // or bucket that grows fails here.
    EXPECT_EQ(store.boundPerSeries(rate), 16 * c + 40 * b);
    std::vector<vxdemo::HistoryName> names;
    for (int i = 0; i < 500; ++i) names.push_back({"s" + std::to_string(i), "signal", ""});
    auto catalog = store.reset(names, rate);
    ASSERT_EQ(catalog->size(), 500u);
    // A reset only registers the series; their storage comes with the first samples.
    EXPECT_EQ(store.storageBytes(), 0u);
    // 150 s of steps, more than both windows.
    for (int step = 0; step <= 15000; ++step) {
        for (const auto& s : catalog->series()) s->record(kT0 + step * 10, step, Quality::Good);
    }
    EXPECT_LE(store.storageBytes(), 500 * store.boundPerSeries(rate));
    EXPECT_GT(store.storageBytes(), 500 * (16 * 2000)) << "the recent window is held";
}

TEST(HistoryStore, AResetForgetsEverySeriesAndAQueryKeepsTheCatalogueItTook) {
    HistoryStore store;
    auto first = store.reset({{"a", "signal", "km/h"}, {"b", "parameter", ""}, {"a", "variable", "%"}}, 50);
    ASSERT_EQ(first->size(), 2u) << "a name given twice keeps its first kind and unit";
    EXPECT_EQ(first->find("a")->kind(), "signal");
    EXPECT_EQ(first->find("a")->unit(), "km/h");
    EXPECT_EQ(first->find("b")->unit(), "");
    first->find("a")->record(kT0, 1, Quality::Good);
    // Taken before the next reset, as a query would do, so it must go on showing the old series.
    auto held = store.catalog();
    store.reset({{"c", "variable", ""}}, 50);
    EXPECT_EQ(store.catalog()->find("a"), nullptr);
    ASSERT_NE(store.catalog()->find("c"), nullptr);
    EXPECT_EQ(store.catalog()->find("c")->storageBytes(), 0u);
    // The query that took the old catalogue still reads it.
    held->find("a")->read([](const HistoryRing<HistorySample>& recent, const HistoryBuckets&) {
        EXPECT_EQ(recent.size(), 1u);
    });
}

}  // namespace
