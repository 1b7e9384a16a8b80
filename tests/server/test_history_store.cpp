// The history's storage: the bounded ring, the long tier's buckets and the
// store's memory bound and reset.
#include "HistoryStore.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

using vxdemo::HistoryBuckets;
using vxdemo::HistoryRing;
using vxdemo::HistorySample;
using vxdemo::HistorySeries;
using vxdemo::HistorySettings;
using vxdemo::HistoryStore;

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
    for (int i = 100; i < 400; ++i) r.push(i);  // fills the bound, then wraps
    ASSERT_EQ(r.size(), 300u);
    EXPECT_EQ(r.front(), 100);
    EXPECT_EQ(r.back(), 399);
    for (std::size_t i = 1; i < r.size(); ++i) ASSERT_EQ(r[i], r[i - 1] + 1) << "at " << i;
    // Full and wrapped, front taken, then refilled.
    for (int i = 0; i < 150; ++i) r.popFront();
    for (int i = 400; i < 500; ++i) r.push(i);
    ASSERT_EQ(r.size(), 250u);
    EXPECT_EQ(r.front(), 250);
    EXPECT_EQ(r.back(), 499);
    for (std::size_t i = 1; i < r.size(); ++i) ASSERT_EQ(r[i], r[i - 1] + 1) << "at " << i;
    EXPECT_EQ(r.partition([](int v) { return v < 300; }), 50u);
    EXPECT_EQ(r.partition([](int) { return true; }), r.size());
    EXPECT_EQ(r.storageBytes(), 300 * sizeof(int));
}

TEST(HistorySeries, SamplesOlderThanTheRecentWindowLeaveTheRing) {
    HistorySeries s("x", "signal", "", 100000, 10.0, 100.0, 1.0);
    for (int i = 0; i <= 3000; ++i) s.record(i / 100.0, i);  // 30 s at 100 Hz
    s.read([](const HistoryRing<HistorySample>& recent, const HistoryBuckets& tier) {
        EXPECT_NEAR(recent.front().time, 20.0, 1e-9);
        EXPECT_NEAR(recent.back().time, 30.0, 1e-9);
        EXPECT_EQ(recent.size(), 1001u);
        // The long tier still has it all, one bucket a second.
        ASSERT_EQ(tier.buckets().size(), 31u);
        EXPECT_EQ(tier.buckets().front().time, 0.0);
        EXPECT_EQ(tier.buckets().front().min, 0);
        EXPECT_EQ(tier.buckets().front().max, 99);
        EXPECT_EQ(tier.buckets().front().last, 99);
    });
}

TEST(HistorySeries, AFloodOfSamplesStaysWithinTheCapacityAndTimeNeverGoesBack) {
    HistorySeries s("x", "signal", "", 500, 600.0, 6000.0, 10.0);
    for (int i = 0; i < 20000; ++i) s.record(1.0 + i * 1e-4, i);
    s.record(0.5, -1);  // late: taken at the newest time
    const std::size_t bytes = s.storageBytes();
    s.read([](const HistoryRing<HistorySample>& recent, const HistoryBuckets&) {
        EXPECT_EQ(recent.size(), 500u);
        EXPECT_EQ(recent.back().value, -1);
        EXPECT_GE(recent.back().time, recent[recent.size() - 2].time);
    });
    EXPECT_LE(bytes, 500 * sizeof(HistorySample) + HistoryBuckets::capacityFor(6000, 10) * sizeof(vxdemo::HistoryBucket));
}

TEST(HistoryBuckets, EachBucketKeepsItsExtremesAndLastValueAndNaNIsNoExtreme) {
    HistoryBuckets b(100, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double samples[][2] = {{0.0, 5}, {0.2, nan}, {0.5, -3}, {0.9, 2}, {1.0, nan}, {1.5, nan}, {2.1, 7}};
    for (const auto& s : samples) b.add(s[0], s[1]);
    ASSERT_EQ(b.buckets().size(), 3u);
    EXPECT_EQ(b.buckets()[0].min, -3);
    EXPECT_EQ(b.buckets()[0].max, 5);
    EXPECT_EQ(b.buckets()[0].last, 2);
    EXPECT_TRUE(std::isnan(b.buckets()[1].min));
    EXPECT_TRUE(std::isnan(b.buckets()[1].max));
    EXPECT_TRUE(std::isnan(b.buckets()[1].last));
    EXPECT_EQ(b.buckets()[2].time, 2.1);
    EXPECT_EQ(b.buckets()[2].min, 7);
}

TEST(HistoryBuckets, BucketsOlderThanTheLongWindowLeaveAlsoAfterAPause) {
    HistoryBuckets b(50, 1);
    for (int i = 0; i < 200; ++i) b.add(i, i);
    EXPECT_LE(b.buckets().size(), HistoryBuckets::capacityFor(50, 1));
    EXPECT_GE(b.buckets().front().time, 199 - 50);
    // Nothing for a long time: the next sample leaves one bucket only.
    b.add(1000, 1);
    ASSERT_EQ(b.buckets().size(), 1u);
    EXPECT_EQ(b.buckets().front().time, 1000);
}

TEST(HistoryStore, TheBoundIsTheFormulaAndStorageStaysAtItFor500Series) {
    HistorySettings settings;
    settings.recentSeconds = 20;
    settings.longSeconds = 100;
    settings.bucketSeconds = 1;
    HistoryStore store(settings);
    const double rate = 100;
    const std::size_t c = static_cast<std::size_t>(std::ceil(1.125 * 20 * rate)) + 16;
    const std::size_t b = 101;
    EXPECT_EQ(store.recentCapacity(rate), c);
    EXPECT_EQ(store.boundPerSeries(rate), 16 * c + 32 * b);
    std::vector<vxdemo::HistoryName> names;
    for (int i = 0; i < 500; ++i) names.push_back({"s" + std::to_string(i), "signal", ""});
    auto catalog = store.reset(names, rate);
    ASSERT_EQ(catalog->size(), 500u);
    EXPECT_EQ(store.storageBytes(), 0u);
    // 150 s of steps, more than both windows.
    for (int step = 0; step <= 15000; ++step) {
        for (const auto& s : catalog->series()) s->record(step / rate, step);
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
    first->find("a")->record(1, 1);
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
