// The history query against known samples: raw and reduced answers, peaks
// kept through the reduction, ranges inside and outside what is kept, the
// long tier, and every refusal of a malformed query.
#include "HistoryAnswer.hpp"
#include "JsonText.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace {

using vxdemo::answerHistory;
using vxdemo::HistoryAnswer;
using vxdemo::HistoryQuery;
using vxdemo::HistoryQueryError;
using vxdemo::HistorySeriesAnswer;
using vxdemo::HistorySettings;
using vxdemo::HistoryStore;
using vxdemo::historyQueryMembers;
using vxdemo::parseHistoryQuery;
using Members = std::vector<std::pair<std::string, std::string>>;

HistoryQuery query(const std::vector<std::string>& names, std::optional<double> from = {},
                   std::optional<double> to = {}, int points = 1000) {
    HistoryQuery q;
    q.names = names;
    q.from = from;
    q.to = to;
    q.points = points;
    return q;
}

/// A store with series "flat" (0 everywhere but one spike and one dip) and
/// "ramp" (value = sample index), recorded at 100 Hz for `seconds`.
struct Recorded {
    Recorded(HistorySettings settings, int seconds, double spikeTime, double dipTime) : store(settings) {
        catalog = store.reset({{"flat", "signal", ""}, {"ramp", "parameter", ""}}, 100);
        for (int i = 0; i <= seconds * 100; ++i) {
            const double t = i / 100.0;
            double v = 0;
            if (t == spikeTime) v = 1000;
            if (t == dipTime) v = -500;
            catalog->find("flat")->record(t, v);
            catalog->find("ramp")->record(t, i);
        }
    }
    HistoryStore store;
    std::shared_ptr<const HistoryStore::Catalog> catalog;
};

double maxOf(const std::vector<double>& v) {
    double m = -std::numeric_limits<double>::infinity();
    for (double x : v) m = std::max(m, x);
    return m;
}
double minOf(const std::vector<double>& v) {
    double m = std::numeric_limits<double>::infinity();
    for (double x : v) m = std::min(m, x);
    return m;
}

void expectAscending(const std::vector<double>& times) {
    for (std::size_t i = 1; i < times.size(); ++i) ASSERT_LE(times[i - 1], times[i]) << "at " << i;
}

TEST(HistoryQueryParse, ReadsEveryMemberAndDefaultsThePoints) {
    HistoryQuery q = parseHistoryQuery({{"names", "speed,level"}, {"from", "-1.5"}, {"to", "2e2"}, {"points", "10000"}});
    EXPECT_EQ(q.names, (std::vector<std::string>{"speed", "level"}));
    EXPECT_EQ(*q.from, -1.5);
    EXPECT_EQ(*q.to, 200);
    EXPECT_EQ(q.points, 10000);
    q = parseHistoryQuery({{"names", "speed"}});
    EXPECT_FALSE(q.from);
    EXPECT_FALSE(q.to);
    EXPECT_EQ(q.points, 1000);
    q = parseHistoryQuery({{"names", "a"}, {"from", "3"}, {"to", "3"}, {"points", "2"}});
    EXPECT_EQ(q.points, 2);
}

TEST(HistoryQueryParse, TheRequestTargetSplitsIntoDecodedMembersInOrder) {
    const struct {
        const char* target;
        Members members;
    } cases[] = {
        {"/api/history?names=a,b&from=1.5&points=20", {{"names", "a,b"}, {"from", "1.5"}, {"points", "20"}}},
        {"/api/history?names=tank%20level%2Cflow&to=%2D2", {{"names", "tank level,flow"}, {"to", "-2"}}},
        {"/api/history?names=%C3%A9t%C3%A9", {{"names", "\xC3\xA9t\xC3\xA9"}}},
        {"/api/history?names=a=b&from", {{"names", "a=b"}, {"from", ""}}},
        {"/api/history?names=a#fragment", {{"names", "a"}}},
        {"/api/history", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(historyQueryMembers(c.target), c.members);
    }
    // Broken percent-encoding is the query's fault, said as such.
    for (const char* target : {"/api/history?names=%zz", "/api/history?names=a%", "/api/history?names=%4"}) {
        SCOPED_TRACE(target);
        try {
            historyQueryMembers(target);
            ADD_FAILURE() << "accepted";
        } catch (const HistoryQueryError& e) {
            EXPECT_NE(std::string(e.what()).find("percent-encoding"), std::string::npos) << e.what();
        }
    }
}

TEST(HistoryQueryParse, EveryMalformedQueryIsRefusedNamingTheProblem) {
    std::string names33;
    for (int i = 0; i < 33; ++i) names33 += (i ? "," : "") + std::string("n") + std::to_string(i);
    std::string names32 = names33.substr(0, names33.rfind(','));
    EXPECT_EQ(parseHistoryQuery({{"names", names32}}).names.size(), 32u);
    const struct {
        Members members;
        const char* error;
    } cases[] = {
        {{}, "names: give 1 to 32 names"},
        {{{"names", ""}}, "names: give 1 to 32 names"},
        {{{"names", names33}}, "names: give 1 to 32 names"},
        {{{"names", "a,,b"}}, "names: an empty name"},
        {{{"names", "a,"}}, "names: an empty name"},
        {{{"names", "a,b,a"}}, "names: \"a\" is given twice"},
        {{{"names", "a"}, {"from", "x"}}, "from: not a number"},
        {{{"names", "a"}, {"from", ""}}, "from: not a number"},
        {{{"names", "a"}, {"from", "1s"}}, "from: not a number"},
        {{{"names", "a"}, {"from", " 1"}}, "from: not a number"},
        {{{"names", "a"}, {"from", "nan"}}, "from: not a number"},
        {{{"names", "a"}, {"to", "inf"}}, "to: not a number"},
        {{{"names", "a"}, {"to", "1e999"}}, "to: not a number"},
        {{{"names", "a"}, {"from", "5"}, {"to", "4"}}, "from > to"},
        {{{"names", "a"}, {"points", "1"}}, "points: give an integer from 2 to 10000"},
        {{{"names", "a"}, {"points", "10001"}}, "points: give an integer from 2 to 10000"},
        {{{"names", "a"}, {"points", "2.5"}}, "points: give an integer from 2 to 10000"},
        {{{"names", "a"}, {"points", "-5"}}, "points: give an integer from 2 to 10000"},
        {{{"names", "a"}, {"points", ""}}, "points: give an integer from 2 to 10000"},
        {{{"names", "a"}, {"points", "99999999999999999999"}}, "points: give an integer from 2 to 10000"},
        {{{"names", "a"}, {"limit", "5"}}, "unknown query member \"limit\""},
        {{{"names", "a"}, {"names", "b"}}, "names: given twice"},
        {{{"names", "a"}, {"to", "1"}, {"to", "2"}}, "to: given twice"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& m : c.members) shown += m.first + "=" + m.second + "&";
        SCOPED_TRACE(shown);
        try {
            parseHistoryQuery(c.members);
            ADD_FAILURE() << "accepted";
        } catch (const HistoryQueryError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

TEST(HistoryAnswer, AnUnknownNameIsRefusedByName) {
    HistoryStore store;
    auto catalog = store.reset({{"speed", "signal", ""}}, 50);
    try {
        answerHistory(*catalog, query({"speed", "sped"}));
        ADD_FAILURE() << "accepted";
    } catch (const HistoryQueryError& e) {
        EXPECT_NE(std::string(e.what()).find("names: unknown name \"sped\""), std::string::npos) << e.what();
    }
}

TEST(HistoryAnswer, FewSamplesComeRawWithTheRangeInclusiveAndNothingClipped) {
    HistoryStore store;
    auto catalog = store.reset({{"p", "parameter", ""}}, 10);
    for (int i = 0; i < 10; ++i) catalog->find("p")->record(i, i * i);
    HistoryAnswer a = answerHistory(*catalog, query({"p"}));
    EXPECT_EQ(*a.from, 0);
    EXPECT_EQ(*a.to, 9);
    EXPECT_EQ(*a.keptFrom, 0);
    EXPECT_EQ(*a.keptTo, 9);
    EXPECT_FALSE(a.clipped);
    ASSERT_EQ(a.series.size(), 1u);
    EXPECT_FALSE(a.series[0].reduced);
    EXPECT_EQ(a.series[0].kind, "parameter");
    EXPECT_EQ(a.series[0].times.size(), 10u);
    EXPECT_EQ(a.series[0].values[7], 49);
    a = answerHistory(*catalog, query({"p"}, 2.0, 5.0));
    EXPECT_EQ(a.series[0].times, (std::vector<double>{2, 3, 4, 5}));
    EXPECT_EQ(a.series[0].values, (std::vector<double>{4, 9, 16, 25}));
    EXPECT_FALSE(a.clipped);
    // A poll for the tail from the newest time: that sample, not an error.
    a = answerHistory(*catalog, query({"p"}, 9.0));
    EXPECT_EQ(a.series[0].times, (std::vector<double>{9}));
    EXPECT_FALSE(a.clipped);
    // Exactly `points` samples still come raw; one more are reduced.
    a = answerHistory(*catalog, query({"p"}, 0.0, 9.0, 10));
    EXPECT_FALSE(a.series[0].reduced);
    a = answerHistory(*catalog, query({"p"}, 0.0, 9.0, 9));
    EXPECT_TRUE(a.series[0].reduced);
    EXPECT_LE(a.series[0].times.size(), 4u);
}

TEST(HistoryAnswer, ASingleSpikeAndDipIn60000SamplesSurviveReductionTo100Points) {
    HistorySettings settings;  // 600 s recent: all of it raw
    Recorded r(settings, 600, 312.34, 456.78);
    HistoryAnswer a = answerHistory(*r.catalog, query({"flat", "ramp"}, {}, {}, 100));
    ASSERT_EQ(a.series.size(), 2u);
    const HistorySeriesAnswer& flat = a.series[0];
    ASSERT_TRUE(flat.reduced);
    EXPECT_EQ(flat.times.size(), 50u);
    EXPECT_TRUE(flat.values.empty());
    expectAscending(flat.times);
    EXPECT_EQ(maxOf(flat.max), 1000);
    EXPECT_EQ(minOf(flat.min), -500);
    // In the right buckets: 12 s wide from 0.
    for (std::size_t i = 0; i < flat.times.size(); ++i) {
        const bool spike = flat.times[i] <= 312.34 && 312.34 < flat.times[i] + 12;
        const bool dip = flat.times[i] <= 456.78 && 456.78 < flat.times[i] + 12;
        EXPECT_EQ(flat.max[i], spike ? 1000 : 0) << "bucket at " << flat.times[i];
        EXPECT_EQ(flat.min[i], dip ? -500 : 0) << "bucket at " << flat.times[i];
    }
    // "last" is the bucket's latest sample; min and max its extremes.
    const HistorySeriesAnswer& ramp = a.series[1];
    ASSERT_TRUE(ramp.reduced);
    ASSERT_EQ(ramp.times.size(), 50u);
    EXPECT_EQ(ramp.min[0], 0);
    EXPECT_EQ(ramp.max[0], 1199);
    EXPECT_EQ(ramp.last[0], 1199);
    EXPECT_EQ(ramp.times[1], 12);
    EXPECT_EQ(ramp.min[1], 1200);
    EXPECT_EQ(ramp.last[49], 60000);
}

TEST(HistoryAnswer, RangesPartlyOrWhollyOutsideWhatIsKeptAnswerWhatIsKeptAndSaySo) {
    HistorySettings settings;
    settings.recentSeconds = 10;
    settings.longSeconds = 20;
    settings.bucketSeconds = 1;
    Recorded r(settings, 50, -1, -1);  // kept: 30 .. 50 (the long window)
    HistoryAnswer a = answerHistory(*r.catalog, query({"ramp"}));
    ASSERT_TRUE(a.keptFrom && a.keptTo);
    EXPECT_EQ(*a.keptFrom, 30);
    EXPECT_EQ(*a.keptTo, 50);
    EXPECT_FALSE(a.clipped);
    EXPECT_TRUE(a.note.empty());

    const struct {
        const char* label;
        std::optional<double> from, to;
        bool clipped;
        const char* note;
        double answeredFrom, answeredTo;
        bool empty;
    } cases[] = {
        {"inside", 41.0, 45.0, false, "", 41, 45, false},
        {"starts before", 0.0, 45.0, true, "nothing is kept before 30", 30, 45, false},
        {"ends after", 45.0, 70.0, true, "nothing is kept after 50 (the newest sample)", 45, 50, false},
        {"both", 0.0, 70.0, true, "nothing is kept before 30; nothing is kept after 50", 30, 50, false},
        {"wholly before", 0.0, 10.0, true, "nothing is kept from 0 to 10; the host keeps 30 to 50", 30, 30, true},
        {"wholly after", 60.0, 70.0, true, "nothing is kept from 60 to 70; the host keeps 30 to 50", 50, 50, true},
        {"only to, before", {}, 10.0, true, "nothing is kept from 10 to 10", 30, 30, true},
        {"only from, after", 60.0, {}, true, "nothing is kept from 60 to 60", 50, 50, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        a = answerHistory(*r.catalog, query({"ramp"}, c.from, c.to));
        EXPECT_EQ(a.clipped, c.clipped);
        EXPECT_NE(a.note.find(c.note), std::string::npos) << a.note;
        if (!c.clipped) {
            EXPECT_TRUE(a.note.empty()) << a.note;
        }
        EXPECT_EQ(*a.from, c.answeredFrom);
        EXPECT_EQ(*a.to, c.answeredTo);
        EXPECT_EQ(a.series[0].times.empty(), c.empty);
        for (double t : a.series[0].times) {
            EXPECT_GE(t, *a.from);
            EXPECT_LE(t, *a.to);
        }
    }
}

TEST(HistoryAnswer, AfterTheRecentWindowTheLongTierAnswersWithItsPeaks) {
    HistorySettings settings;
    settings.recentSeconds = 10;
    settings.longSeconds = 100;
    settings.bucketSeconds = 1;
    Recorded r(settings, 60, 5.37, 33.01);  // both long past the recent window (50 .. 60)

    // The whole range: the old part from the buckets, the rest raw.
    HistoryAnswer a = answerHistory(*r.catalog, query({"flat", "ramp"}, 0.0, 60.0, 1000));
    EXPECT_FALSE(a.clipped);
    const HistorySeriesAnswer& flat = a.series[0];
    ASSERT_TRUE(flat.reduced);
    expectAscending(flat.times);
    EXPECT_EQ(maxOf(flat.max), 1000);
    EXPECT_EQ(minOf(flat.min), -500);
    const HistorySeriesAnswer& ramp = a.series[1];
    ASSERT_TRUE(ramp.reduced);
    expectAscending(ramp.times);
    EXPECT_EQ(ramp.min.front(), 0);
    EXPECT_EQ(ramp.last.back(), 6000);
    // The recent part is raw: one answer bucket (0.12 s) per 12 samples.
    EXPECT_GT(ramp.times.size(), 80u);

    // A zoom into the old part narrower than a bucket still shows the
    // bucket that holds it, peak included.
    a = answerHistory(*r.catalog, query({"flat"}, 5.2, 5.5, 100));
    ASSERT_TRUE(a.series[0].reduced);
    ASSERT_EQ(a.series[0].times.size(), 1u);
    EXPECT_EQ(a.series[0].times[0], 5.2);
    EXPECT_EQ(a.series[0].max[0], 1000);
    EXPECT_EQ(a.series[0].last[0], 0);
    // Inside the recent window the answer is raw again.
    a = answerHistory(*r.catalog, query({"ramp"}, 55.0, 56.0));
    EXPECT_FALSE(a.series[0].reduced);
    EXPECT_EQ(a.series[0].times.size(), 101u);
    EXPECT_EQ(a.series[0].values.front(), 5500);
}

TEST(HistoryAnswer, ManySamplesAtOneTimeAreEachCountedOnceInTheReduction) {
    // A flood of writes between two steps shares one time: the reduction
    // reads the ring in chunks and must neither repeat nor skip any of them.
    HistoryStore store;
    auto catalog = store.reset({{"v", "variable", ""}}, 100);
    vxdemo::HistorySeries* v = catalog->find("v");
    v->record(0, 1);
    for (int i = 0; i < 10000; ++i) v->record(1, i == 5000 ? 1e6 : i == 9000 ? -1e6 : i);
    v->record(2, 2);
    HistoryAnswer a = answerHistory(*catalog, query({"v"}, {}, {}, 100));
    const HistorySeriesAnswer& s = a.series[0];
    ASSERT_TRUE(s.reduced);
    ASSERT_EQ(s.times.size(), 3u);
    EXPECT_EQ(s.times[1], 1);
    EXPECT_EQ(s.max[1], 1e6);
    EXPECT_EQ(s.min[1], -1e6);
    EXPECT_EQ(s.last[1], 9999);
    EXPECT_EQ(s.last[2], 2);
}

TEST(HistoryAnswer, AnyRangeAndPointCountKeepsTheExtremesAndTheLimits) {
    // Irregular samples (gaps, repeated times) of a noisy value; random
    // ranges and point counts, the reduction checked against the samples.
    std::mt19937 random(17);
    std::uniform_real_distribution<double> unit(0, 1);
    HistorySettings settings;
    settings.recentSeconds = 300;  // the oldest 200 s only in the long tier
    settings.bucketSeconds = 2;
    HistoryStore store(settings);
    auto catalog = store.reset({{"x", "signal", ""}}, 100);
    std::vector<vxdemo::HistorySample> samples;
    double t = 0;
    for (int i = 0; i < 50000; ++i) {
        const double r = unit(random);
        t += r < 0.05 ? 0 : r < 0.06 ? 3 : 0.01;
        const double v = std::sin(t) * 10 + (unit(random) < 0.001 ? 500 * (unit(random) - 0.5) : unit(random));
        samples.push_back({t, v});
        catalog->find("x")->record(t, v);
    }
    const double recentFrom = t - 300;
    for (int round = 0; round < 300; ++round) {
        double a = unit(random) * (t + 20) - 10, b = unit(random) * (t + 20) - 10;
        if (a > b) std::swap(a, b);
        const int points = 2 + static_cast<int>(unit(random) * 3000);
        SCOPED_TRACE("from " + std::to_string(a) + " to " + std::to_string(b) + ", " + std::to_string(points) +
                     " points");
        HistoryAnswer ans = answerHistory(*catalog, query({"x"}, a, b, points));
        const HistorySeriesAnswer& s = ans.series[0];
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        std::size_t count = 0;
        for (const auto& smp : samples) {
            if (smp.time < *ans.from || smp.time > *ans.to) continue;
            lo = std::min(lo, smp.value);
            hi = std::max(hi, smp.value);
            ++count;
        }
        expectAscending(s.times);
        for (double time : s.times) {
            ASSERT_GE(time, *ans.from);
            ASSERT_LE(time, *ans.to);
        }
        if (!s.reduced) {
            ASSERT_LE(s.times.size(), static_cast<std::size_t>(points));
            ASSERT_EQ(s.times.size(), count) << "raw answers every sample in the range";
            if (count) {
                EXPECT_EQ(maxOf(s.values), hi);
                EXPECT_EQ(minOf(s.values), lo);
            }
            continue;
        }
        ASSERT_LE(s.times.size(), static_cast<std::size_t>(points / 2));
        if (count == 0) continue;
        if (*ans.from >= recentFrom) {
            // From the recent tier alone: the extremes exactly.
            EXPECT_EQ(maxOf(s.max), hi);
            EXPECT_EQ(minOf(s.min), lo);
        } else {
            // Long-tier buckets may reach a bucket's width past the range.
            EXPECT_GE(maxOf(s.max), hi);
            EXPECT_LE(minOf(s.min), lo);
        }
    }
}

TEST(HistoryAnswer, TheJsonHasTheDocumentedShapeAndNonFiniteValuesAreNull) {
    HistoryStore store;
    auto catalog = store.reset({{"a\"b", "variable", ""}, {"v", "signal", "\u00b0C \"dry\""}}, 10);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    catalog->find("a\"b")->record(0, 1.5);
    for (int i = 1; i <= 4; ++i) catalog->find("a\"b")->record(i / 10.0, nan);
    catalog->find("v")->record(0, 2);
    std::string text = vxdemo::historyAnswerJson(answerHistory(*catalog, query({"a\"b", "v"}, -1.0, {})));
    Poco::JSON::Object::Ptr o = vxdemo::parseJson(text, 16).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(o->getValue<double>("from"), 0);
    EXPECT_EQ(o->getValue<double>("to"), 0.4);
    EXPECT_EQ(o->getObject("kept")->getValue<double>("from"), 0);
    EXPECT_EQ(o->getObject("kept")->getValue<double>("to"), 0.4);
    EXPECT_TRUE(o->getValue<bool>("clipped"));
    EXPECT_EQ(o->getValue<std::string>("note"), "nothing is kept before 0");
    Poco::JSON::Array::Ptr series = o->getArray("series");
    ASSERT_EQ(series->size(), 2u);
    Poco::JSON::Object::Ptr s = series->getObject(0);
    EXPECT_EQ(s->getValue<std::string>("name"), "a\"b");
    EXPECT_EQ(s->getValue<std::string>("kind"), "variable");
    EXPECT_EQ(s->getValue<std::string>("unit"), "");
    EXPECT_FALSE(s->getValue<bool>("reduced"));
    ASSERT_EQ(s->getArray("values")->size(), 5u);
    EXPECT_EQ(s->getArray("times")->get(3).convert<double>(), 0.3);
    EXPECT_EQ(s->getArray("values")->get(0).convert<double>(), 1.5);
    EXPECT_TRUE(s->getArray("values")->isNull(1));
    EXPECT_FALSE(s->has("min"));
    EXPECT_EQ(series->getObject(1)->getArray("values")->size(), 1u);
    EXPECT_EQ(series->getObject(1)->getValue<std::string>("unit"), "\u00b0C \"dry\"") << "a unit is escaped as a text";

    // Reduced: min/max/last, no values; a bucket of NaN only has null
    // extremes, one whose latest sample is NaN a null last.
    text = vxdemo::historyAnswerJson(answerHistory(*catalog, query({"a\"b"}, {}, {}, 4)));
    s = vxdemo::parseJson(text, 16).extract<Poco::JSON::Object::Ptr>()->getArray("series")->getObject(0);
    EXPECT_TRUE(s->getValue<bool>("reduced"));
    EXPECT_FALSE(s->has("values"));
    ASSERT_EQ(s->getArray("times")->size(), 2u);
    EXPECT_EQ(s->getArray("times")->get(1).convert<double>(), 0.2);
    EXPECT_EQ(s->getArray("min")->get(0).convert<double>(), 1.5);
    EXPECT_EQ(s->getArray("max")->get(0).convert<double>(), 1.5);
    EXPECT_TRUE(s->getArray("last")->isNull(0));
    EXPECT_TRUE(s->getArray("min")->isNull(1));
    EXPECT_TRUE(s->getArray("max")->isNull(1));
    EXPECT_FALSE(vxdemo::parseJson(text, 16).extract<Poco::JSON::Object::Ptr>()->has("note"));
}

TEST(HistoryAnswer, NothingRecordedYetAnswersEmptySeries) {
    HistoryStore store;
    auto catalog = store.reset({{"x", "signal", ""}}, 10);
    HistoryAnswer a = answerHistory(*catalog, query({"x"}));
    EXPECT_FALSE(a.keptFrom);
    EXPECT_FALSE(a.clipped);
    EXPECT_TRUE(a.series[0].times.empty());
    a = answerHistory(*catalog, query({"x"}, 1.0, 2.0));
    EXPECT_TRUE(a.clipped);
    EXPECT_EQ(a.note, "nothing is kept yet");
    const std::string text = vxdemo::historyAnswerJson(a);
    EXPECT_NE(text.find("\"kept\":{\"from\":null,\"to\":null}"), std::string::npos) << text;
}

TEST(HistoryAnswer, QueriesWhileTheBlockThreadRecordsSeeConsistentSamples) {
    HistorySettings settings;
    settings.recentSeconds = 20;
    settings.longSeconds = 20;
    settings.bucketSeconds = 1;
    HistoryStore store(settings);
    auto catalog = store.reset({{"x", "signal", ""}}, 1000);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200000; ++i) catalog->find("x")->record(i / 1000.0, i);
        done = true;
    });
    // Checked without ASSERT: the writer must be joined before the test ends.
    std::string problem;
    int answers = 0, reduced = 0;
    while ((!done || answers == 0) && problem.empty()) {
        HistoryAnswer a = answerHistory(*catalog, query({"x"}, {}, {}, 10000));
        const HistorySeriesAnswer& s = a.series[0];
        for (std::size_t i = 1; i < s.times.size() && problem.empty(); ++i) {
            if (s.times[i] < s.times[i - 1]) problem = "times not ascending at " + std::to_string(i);
        }
        if (s.reduced) {
            ++reduced;
            // value = time * 1000: a bucket's values lie within its time span,
            // widened by one long-tier bucket (1 s) for the oldest part,
            // which may come from there.
            const double width = (*a.to - *a.from) / 5000;
            for (std::size_t i = 0; i < s.times.size() && problem.empty(); ++i) {
                if (!(s.min[i] <= s.last[i] && s.last[i] <= s.max[i]) ||
                    s.max[i] > (s.times[i] + width + 1) * 1000 + 1e-6 || s.min[i] < (s.times[i] - 1) * 1000 - 1e-6) {
                    problem = "bucket " + std::to_string(i) + " at " + std::to_string(s.times[i]) + ": " +
                              std::to_string(s.min[i]) + " .. " + std::to_string(s.max[i]);
                }
            }
        } else {
            // Every value is its own sample's.
            for (std::size_t i = 0; i < s.times.size() && problem.empty(); ++i) {
                if (s.values[i] != std::round(s.times[i] * 1000)) problem = "value torn at " + std::to_string(i);
            }
        }
        ++answers;
    }
    writer.join();
    EXPECT_EQ(problem, "");
    EXPECT_GT(answers, 0);
    HistoryAnswer last = answerHistory(*catalog, query({"x"}, 199.0, {}));
    ASSERT_FALSE(last.series[0].values.empty());
    EXPECT_EQ(last.series[0].values.back(), 199999);
}

}  // namespace
