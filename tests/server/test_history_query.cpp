// The history query against known samples: raw and reduced answers, peaks
// kept through the reduction, ranges inside and outside what is kept, the
// long tier, and every refusal of a malformed query.
#include "HistoryAnswer.hpp"
#include "JsonText.hpp"
#include "history_test_support.hpp"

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
using vxdemo::HistorySample;
using vxdemo::HistoryAnswer;
using vxdemo::HistoryQuery;
using vxdemo::HistoryQueryError;
using vxdemo::HistorySeriesAnswer;
using vxdemo::HistorySettings;
using vxdemo::HistoryStore;
using vxdemo::historyQueryMembers;
using vxdemo::parseHistoryQuery;
using vxdemo::Quality;
using vxdemo_test::kT0;
using vxdemo_test::qualitiesOf;
using Members = std::vector<std::pair<std::string, std::string>>;
using Ms = std::optional<std::int64_t>;

// Follows a history query through its stages: historyQueryMembers splits a request target into
// decoded pairs, parseHistoryQuery checks them into a HistoryQuery, answerHistory reads the
// catalog's series for it, and historyAnswerJson writes the result as text. Tests enter at the
// stage they are about, and those of the answer build their HistoryQuery directly here. A store
// must be reset first, which yields the catalog that samples are recorded into with times that
// never go back. Refusals at the first three stages arrive as HistoryQueryError, with a text that
// names the problem.
HistoryQuery query(const std::vector<std::string>& names, Ms from = {}, Ms to = {}, int points = 1000) {
    HistoryQuery q;
    q.names = names;
    q.from = from;
    q.to = to;
    // The default of 1000 is the same as parseHistoryQuery gives when points is absent, so a test
    // that leaves it out asks what a plain request would ask.
    q.points = points;
    return q;
}

/// A store with series "flat" (0 everywhere but one spike and one dip) and
/// "ramp" (value = sample index), recorded at 100 Hz for `seconds` from kT0;
/// the spike and dip at those ms after kT0 (-1: none). All good.
struct Recorded {
    // The loop includes its end, so 50 seconds give 5001 samples and the newest lies exactly at
    // kT0 + 50000. A spike or dip is written only if its time falls on the 10 ms grid: 312340 is
    // sample 31234, while 312345 would match no sample and leave the series flat.
    Recorded(HistorySettings settings, int seconds, std::int64_t spikeMs, std::int64_t dipMs) : store(settings) {
        catalog = store.reset({{"flat", "signal", ""}, {"ramp", "parameter", ""}}, 100);
        for (int i = 0; i <= seconds * 100; ++i) {
            const std::int64_t ms = i * 10;
            double v = 0;
            if (ms == spikeMs) v = 1000;
            if (ms == dipMs) v = -500;
            catalog->find("flat")->record(kT0 + ms, v, Quality::Good);
            catalog->find("ramp")->record(kT0 + ms, i, Quality::Good);
        }
    }
    // Declared before the catalog, so it is constructed first and destroyed last; the constructor
    // body then takes the catalog from it.
    HistoryStore store;
    std::shared_ptr<const HistoryStore::Catalog> catalog;
};

/// The extremes of the readings (NaN, a value with no reading, skipped).
double maxOf(const std::vector<double>& v) {
    // Starting from minus infinity means an empty or all-NaN list returns minus infinity. The
    // randomized test relies on this: its own maximum starts at the same value, so a range without
    // a good sample still compares equal.
    double m = -std::numeric_limits<double>::infinity();
    for (double x : v) {
        if (!std::isnan(x)) m = std::max(m, x);
    }
    return m;
}
double minOf(const std::vector<double>& v) {
    // The mirror of maxOf: plus infinity comes back when there is no reading at all.
    double m = std::numeric_limits<double>::infinity();
    for (double x : v) {
        if (!std::isnan(x)) m = std::min(m, x);
    }
    return m;
}

// Equal neighbours pass, because samples may share a millisecond. A failing ASSERT leaves only
// this helper, not the test that called it, so the caller runs on after the failure is noted.
void expectAscending(const std::vector<std::int64_t>& times) {
    for (std::size_t i = 1; i < times.size(); ++i) ASSERT_LE(times[i - 1], times[i]) << "at " << i;
}

// Times may be written in scientific notation: 1.7000006e12 is 1700000600000, ten minutes after
// kT0. Absent ends stay unset instead of becoming 0, which lets answerHistory fill them from what
// is kept.
TEST(HistoryQueryParse, ReadsEveryMemberAndDefaultsThePoints) {
    HistoryQuery q = parseHistoryQuery(
        {{"names", "speed,level"}, {"from", "1700000000000"}, {"to", "1.7000006e12"}, {"points", "10000"}});
    EXPECT_EQ(q.names, (std::vector<std::string>{"speed", "level"}));
    EXPECT_EQ(*q.from, kT0);
    EXPECT_EQ(*q.to, kT0 + 600000);
    EXPECT_EQ(q.points, 10000);
    q = parseHistoryQuery({{"names", "speed"}});
    EXPECT_FALSE(q.from);
    EXPECT_FALSE(q.to);
    EXPECT_EQ(q.points, 1000);
    // The lowest accepted values: a range of a single millisecond, and two points. One step
    // further, from above to or points of 1, is refused in the table of malformed queries.
    q = parseHistoryQuery({{"names", "a"}, {"from", "3"}, {"to", "3"}, {"points", "2"}});
    EXPECT_EQ(q.points, 2);
    EXPECT_EQ(*q.from, 3);
    EXPECT_EQ(*q.to, 3);
}

// The start is rounded down and the end up, so the whole-millisecond range still contains the one
// asked for: 1.5 to 2.2 becomes 1 to 3, and -1.5 to -0.5 becomes -2 to 0. Truncating toward zero
// would turn -1.5 into -1 and lose part of the range. Values beyond what a sample can hold are
// clamped; 1e300 and 1e301 both land on the maximum, which leaves a valid range with equal ends.
TEST(HistoryQueryParse, TimesAreTakenToWholeMillisecondsOutwardAndWithinWhatASampleCanHold) {
    const std::int64_t max = HistorySample::kMaxTimeMs;
    const struct {
        const char* from;
        const char* to;
        std::int64_t wantFrom, wantTo;
    } cases[] = {
        {"1.5", "2.2", 1, 3},
        {"-1.5", "-0.5", -2, 0},
        {"1700000000000.9", "1700000000000.9", kT0, kT0 + 1},
        {"7", "7", 7, 7},
        {"-1e300", "1e300", -max, max},
        {"1e300", "1e301", max, max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " .. " + c.to);
        const HistoryQuery q = parseHistoryQuery({{"names", "a"}, {"from", c.from}, {"to", c.to}});
        EXPECT_EQ(*q.from, c.wantFrom);
        EXPECT_EQ(*q.to, c.wantTo);
    }
}

// The -1 row needs division that rounds down: one millisecond before the epoch is second -1 plus
// 999 ms. Rounding toward zero would give second 0 and a negative millisecond part. The year 2000
// row pins the leap day of a century year divisible by 400.
TEST(HistoryTimeText, ShowsUtcInIso8601WithMilliseconds) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {kT0, "2023-11-14T22:13:20.000Z"},
        {951782400000, "2000-02-29T00:00:00.000Z"},
        {4102444800123, "2100-01-01T00:00:00.123Z"},
        {253402300799999, "9999-12-31T23:59:59.999Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(vxdemo::historyTimeText(c.ms), c.text) << c.ms;
    // The ends a query is clamped to still read as a time.
    EXPECT_NE(vxdemo::historyTimeText(HistorySample::kMaxTimeMs).find("Z"), std::string::npos);
    EXPECT_NE(vxdemo::historyTimeText(-HistorySample::kMaxTimeMs).find("Z"), std::string::npos);
}

// This stage only splits and decodes; it judges neither names nor values. A member splits at its
// first equals sign, so names=a=b keeps a=b as the value, and a member without one gets an empty
// value, which parseHistoryQuery refuses later for from. The fragment is dropped. An encoded comma
// decodes to an ordinary one, so the name list splits there just as at a typed comma.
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
        // The three targets break the encoding differently: two characters that are not hex
        // digits, a percent sign with nothing after it, and one with a single digit.
        SCOPED_TRACE(target);
        try {
            historyQueryMembers(target);
            ADD_FAILURE() << "accepted";
        } catch (const HistoryQueryError& e) {
            EXPECT_NE(std::string(e.what()).find("percent-encoding"), std::string::npos) << e.what();
        }
    }
}

// The pairs are kept as a list, not a map, so that a repeated member reaches the parser and can be
// refused instead of one value silently replacing the other.
TEST(HistoryQueryParse, EveryMalformedQueryIsRefusedNamingTheProblem) {
    std::string names33;
    for (int i = 0; i < 33; ++i) names33 += (i ? "," : "") + std::string("n") + std::to_string(i);
    // Cutting at the last comma removes n32 and leaves n0 to n31, exactly the 32 names allowed.
    // Accepting these and refusing names33 pins both sides of the limit.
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
    // Two rows guard against overflow. 1e999 does not fit a double and is refused, unlike 1e300 in
    // the rounding test, which fits and is clamped. The twenty-digit point count does not fit 64
    // bits and must not wrap round into the accepted range.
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

// One unknown name refuses the whole query, even though the name before it exists; there is no
// partial answer for the known series. The parser cannot catch this because it has no catalog to
// look in.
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
    // Squares tell a sample's position from its value: index 7 must read 49, and the range from
    // 2000 to 5000 ms must read 4, 9, 16, 25 with both ends included.
    for (int i = 0; i < 10; ++i) catalog->find("p")->record(kT0 + i * 1000, i * i, Quality::Good);
    HistoryAnswer a = answerHistory(*catalog, query({"p"}));
    // With neither end given, the answered range is the kept range itself, which is why nothing
    // counts as clipped.
    EXPECT_EQ(*a.from, kT0);
    EXPECT_EQ(*a.to, kT0 + 9000);
    EXPECT_EQ(*a.keptFrom, kT0);
    EXPECT_EQ(*a.keptTo, kT0 + 9000);
    EXPECT_FALSE(a.clipped);
    ASSERT_EQ(a.series.size(), 1u);
    EXPECT_FALSE(a.series[0].reduced);
    EXPECT_EQ(a.series[0].kind, "parameter");
    EXPECT_EQ(a.series[0].times.size(), 10u);
    EXPECT_EQ(a.series[0].values[7], 49);
    EXPECT_EQ(a.series[0].quality, (vxdemo::QualityRuns{{0, Quality::Good}}));
    a = answerHistory(*catalog, query({"p"}, kT0 + 2000, kT0 + 5000));
    EXPECT_EQ(a.series[0].times, (std::vector<std::int64_t>{kT0 + 2000, kT0 + 3000, kT0 + 4000, kT0 + 5000}));
    EXPECT_EQ(a.series[0].values, (std::vector<double>{4, 9, 16, 25}));
    EXPECT_FALSE(a.clipped);
    // A poll for the tail from the newest time: that sample, not an error.
    a = answerHistory(*catalog, query({"p"}, kT0 + 9000));
    EXPECT_EQ(a.series[0].times, (std::vector<std::int64_t>{kT0 + 9000}));
    EXPECT_FALSE(a.clipped);
    // Exactly `points` samples still come raw; one more are reduced.
    a = answerHistory(*catalog, query({"p"}, kT0, kT0 + 9000, 10));
    EXPECT_FALSE(a.series[0].reduced);
    a = answerHistory(*catalog, query({"p"}, kT0, kT0 + 9000, 9));
    EXPECT_TRUE(a.series[0].reduced);
    // A reduced series gets at most half as many entries as points, rounded down: 9 points allow 4
    // entries for these 10 samples.
    EXPECT_LE(a.series[0].times.size(), 4u);
}

TEST(HistoryAnswer, ASingleSpikeAndDipIn60000SamplesSurviveReductionTo100Points) {
    HistorySettings settings;
    settings.recentSeconds = 600;  // all of it raw
    settings.longSeconds = 86400;
    settings.bucketSeconds = 10;
    // The ring holds all 60001 samples, so the reduction works from the samples themselves and the
    // extremes can be checked per bucket. 100 points make 50 buckets, and 600000 ms over 50 gives
    // 12000 ms each.
    Recorded r(settings, 600, 312340, 456780);
    HistoryAnswer a = answerHistory(*r.catalog, query({"flat", "ramp"}, {}, {}, 100));
    ASSERT_EQ(a.series.size(), 2u);
    const HistorySeriesAnswer& flat = a.series[0];
    ASSERT_TRUE(flat.reduced);
    EXPECT_EQ(flat.times.size(), 50u);
    EXPECT_TRUE(flat.values.empty());
    expectAscending(flat.times);
    EXPECT_EQ(maxOf(flat.max), 1000);
    EXPECT_EQ(minOf(flat.min), -500);
    EXPECT_EQ(flat.quality, (vxdemo::QualityRuns{{0, Quality::Good}}));
    // In the right buckets: 12 s wide from kT0.
    for (std::size_t i = 0; i < flat.times.size(); ++i) {
        EXPECT_EQ(flat.times[i], kT0 + static_cast<std::int64_t>(i) * 12000);
        // Each bucket takes its start and leaves out its end. The spike at 312340 therefore falls
        // in bucket 26, from 312000 up to 324000, and the dip at 456780 in bucket 38, from 456000
        // up to 468000. All other buckets must show plain zeros.
        const bool spike = flat.times[i] <= kT0 + 312340 && kT0 + 312340 < flat.times[i] + 12000;
        const bool dip = flat.times[i] <= kT0 + 456780 && kT0 + 456780 < flat.times[i] + 12000;
        EXPECT_EQ(flat.max[i], spike ? 1000 : 0) << "bucket at " << flat.times[i];
        EXPECT_EQ(flat.min[i], dip ? -500 : 0) << "bucket at " << flat.times[i];
    }
    // "last" is the bucket's latest sample; min and max its extremes.
    const HistorySeriesAnswer& ramp = a.series[1];
    ASSERT_TRUE(ramp.reduced);
    ASSERT_EQ(ramp.times.size(), 50u);
    EXPECT_EQ(ramp.min[0], 0);
    // At 10 ms a sample, 12 s hold 1200 samples, so bucket 0 covers values 0 to 1199 and bucket 1
    // starts with 1200.
    EXPECT_EQ(ramp.max[0], 1199);
    EXPECT_EQ(ramp.last[0], 1199);
    EXPECT_EQ(ramp.times[1], kT0 + 12000);
    EXPECT_EQ(ramp.min[1], 1200);
    // Sample 60000 lies exactly on the end of the range. The final bucket takes it in; otherwise
    // an inclusive range would lose its newest sample or need a 51st entry.
    EXPECT_EQ(ramp.last[49], 60000);
}

TEST(HistoryAnswer, RangesPartlyOrWhollyOutsideWhatIsKeptAnswerWhatIsKeptAndSaySo) {
    HistorySettings settings;
    settings.recentSeconds = 10;
    settings.longSeconds = 20;
    settings.bucketSeconds = 1;
    Recorded r(settings, 50, -1, -1);  // kept: kT0 + 30 s .. kT0 + 50 s (the long window)
    // An open query takes its ends from what is kept, so losing the first 30 s to the long window
    // does not make it clipped. Clipping is about asked times that cannot be served.
    HistoryAnswer a = answerHistory(*r.catalog, query({"ramp"}));
    ASSERT_TRUE(a.keptFrom && a.keptTo);
    EXPECT_EQ(*a.keptFrom, kT0 + 30000);
    EXPECT_EQ(*a.keptTo, kT0 + 50000);
    EXPECT_FALSE(a.clipped);
    EXPECT_TRUE(a.note.empty());

    // kT0 is 2023-11-14T22:13:20.000Z.
    const struct {
        const char* label;
        Ms from, to;
        bool clipped;
        const char* note;
        std::int64_t answeredFrom, answeredTo;  // after kT0
        bool empty;
    } cases[] = {
        {"inside", kT0 + 41000, kT0 + 45000, false, "", 41000, 45000, false},
        {"starts before", kT0, kT0 + 45000, true, "nothing is kept before 2023-11-14T22:13:50.000Z", 30000, 45000,
         false},
        {"ends after", kT0 + 45000, kT0 + 70000, true,
         "nothing is kept after 2023-11-14T22:14:10.000Z (the newest sample)", 45000, 50000, false},
        {"both", kT0, kT0 + 70000, true,
         "nothing is kept before 2023-11-14T22:13:50.000Z; nothing is kept after 2023-11-14T22:14:10.000Z", 30000,
         50000, false},
        {"wholly before", kT0, kT0 + 10000, true,
         "nothing is kept from 2023-11-14T22:13:20.000Z to 2023-11-14T22:13:30.000Z; the host keeps "
         "2023-11-14T22:13:50.000Z to 2023-11-14T22:14:10.000Z",
         30000, 30000, true},
        {"wholly after", kT0 + 60000, kT0 + 70000, true,
         "nothing is kept from 2023-11-14T22:14:20.000Z to 2023-11-14T22:14:30.000Z; the host keeps "
         "2023-11-14T22:13:50.000Z to 2023-11-14T22:14:10.000Z",
         50000, 50000, true},
        {"only to, before", {}, kT0 + 10000, true,
         "nothing is kept from 2023-11-14T22:13:30.000Z to 2023-11-14T22:13:30.000Z", 30000, 30000, true},
        {"only from, after", kT0 + 60000, {}, true,
         "nothing is kept from 2023-11-14T22:14:20.000Z to 2023-11-14T22:14:20.000Z", 50000, 50000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        a = answerHistory(*r.catalog, query({"ramp"}, c.from, c.to));
        EXPECT_EQ(a.clipped, c.clipped);
        EXPECT_NE(a.note.find(c.note), std::string::npos) << a.note;
        // An empty fragment is found in any string, so the check above proves nothing for the row
        // that is not clipped. This one makes sure its note is really empty.
        if (!c.clipped) {
            EXPECT_TRUE(a.note.empty()) << a.note;
        }
        EXPECT_EQ(*a.from, kT0 + c.answeredFrom);
        EXPECT_EQ(*a.to, kT0 + c.answeredTo);
        // In the rows wholly after the kept range, the answered ends both equal the time of the
        // newest sample, yet the series must stay empty: that sample was not asked for. The
        // quality runs must be empty along with the times.
        EXPECT_EQ(a.series[0].times.empty(), c.empty);
        EXPECT_EQ(a.series[0].quality.empty(), c.empty);
        for (std::int64_t t : a.series[0].times) {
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
    Recorded r(settings, 60, 5370, 33010);  // both long past the recent window (50 .. 60 s)

    // The whole range: the old part from the buckets, the rest raw.
    HistoryAnswer a = answerHistory(*r.catalog, query({"flat", "ramp"}, kT0, kT0 + 60000, 1000));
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
    // The recent part is raw: one answer bucket (120 ms) per 12 samples.
    EXPECT_GT(ramp.times.size(), 80u);
    // The long tier keeps no sums: its buckets have no mean, never a made-up
    // one; the recent ones have their samples' mean (the ramp: the middle one).
    ASSERT_EQ(ramp.mean.size(), ramp.times.size());
    ASSERT_EQ(ramp.good.size(), ramp.times.size());
    EXPECT_TRUE(std::isnan(ramp.mean.front()));
    // NaN here means the count is not known. That differs from 0, which the recent tier reports
    // for a bucket without a good reading.
    EXPECT_TRUE(std::isnan(ramp.good.front()));
    EXPECT_EQ(ramp.good.back(), 13) << "the last bucket takes the range's end too";
    // The last bucket starts at 59880 ms, sample 5988, and runs through sample 6000: 13 samples,
    // one more than the usual 12. Their mean is the middle one, 5994, which is 5988 + 6.
    EXPECT_DOUBLE_EQ(ramp.mean.back(), (ramp.times.back() - kT0) / 10 + 6);

    // A zoom into the old part narrower than a bucket still shows the
    // bucket that holds it, peak included.
    a = answerHistory(*r.catalog, query({"flat"}, kT0 + 5200, kT0 + 5500, 100));
    ASSERT_TRUE(a.series[0].reduced);
    ASSERT_EQ(a.series[0].times.size(), 1u);
    // The stored bucket begins before the asked range, so its entry is moved to the start of the
    // range. Every time in an answer then lies between from and to.
    EXPECT_EQ(a.series[0].times[0], kT0 + 5200);
    EXPECT_EQ(a.series[0].max[0], 1000);
    // The spike is not the bucket's latest sample, so last is back at 0 while max still shows
    // 1000.
    EXPECT_EQ(a.series[0].last[0], 0);
    // Inside the recent window the answer is raw again.
    a = answerHistory(*r.catalog, query({"ramp"}, kT0 + 55000, kT0 + 56000));
    EXPECT_FALSE(a.series[0].reduced);
    // 1000 ms at one sample per 10 ms, with both ends included, gives 101 samples, below the
    // default of 1000 points.
    EXPECT_EQ(a.series[0].times.size(), 101u);
    EXPECT_EQ(a.series[0].values.front(), 5500);
}

TEST(HistoryAnswer, ManySamplesAtOneTimeAreEachCountedOnceInTheReduction) {
    // A flood of writes between two steps shares one time: the reduction
    // reads the ring in chunks and must neither repeat nor skip any of them.
    HistorySettings settings;
    settings.recentSeconds = 600;  // a ring that holds them all
    HistoryStore store(settings);
    auto catalog = store.reset({{"v", "variable", ""}}, 100);
    vxdemo::HistorySeries* v = catalog->find("v");
    v->record(kT0, 1, Quality::Good);
    for (int i = 0; i < 10000; ++i) {
        // The one bad sample at the chunk boundary counts once too.
        v->record(kT0 + 1000, i == 5000 ? 1e6 : i == 9000 ? -1e6 : i, i == 4096 ? Quality::Bad : Quality::Good);
    }
    // The extremes at 5000 and 9000 and the final 9999 all lie past the sample at 4096, so a
    // reduction that stopped early or skipped a later stretch would show a wrong max, min or last.
    v->record(kT0 + 2000, 2, Quality::Good);
    HistoryAnswer a = answerHistory(*catalog, query({"v"}, {}, {}, 100));
    const HistorySeriesAnswer& s = a.series[0];
    ASSERT_TRUE(s.reduced);
    // 100 points split the 2000 ms into 50 buckets of 40 ms, but only three of them hold samples.
    // Empty buckets give no entry, so the times can jump.
    ASSERT_EQ(s.times.size(), 3u);
    EXPECT_EQ(s.times[1], kT0 + 1000);
    EXPECT_EQ(s.max[1], 1e6);
    EXPECT_EQ(s.min[1], -1e6);
    EXPECT_EQ(s.last[1], 9999);
    EXPECT_EQ(s.last[2], 2);
    // A single bad sample among 10000 is enough to mark the middle entry bad; its value, 4096, is
    // left out but is no extreme, so only the quality shows it.
    EXPECT_EQ(s.quality, (vxdemo::QualityRuns{{0, Quality::Good}, {1, Quality::Bad}, {2, Quality::Good}}));
}

TEST(HistoryAnswer, AnyRangeAndPointCountKeepsTheExtremesTheQualityAndTheLimits) {
    // Irregular samples (gaps, repeated times) of a noisy value, one in 20
    // not good and far off (a reading no answer may show); random ranges and
    // point counts, the reduction checked against the samples.
    std::mt19937 random(17);
    // All samples and ranges come from one generator with a fixed seed, drawn in sequence. Adding
    // or removing a draw changes everything after it.
    std::uniform_real_distribution<double> unit(0, 1);
    HistorySettings settings;
    settings.recentSeconds = 300;  // the oldest 200 s only in the long tier
    settings.bucketSeconds = 2;
    HistoryStore store(settings);
    auto catalog = store.reset({{"x", "signal", ""}}, 100);
    struct Sample {
        std::int64_t ms;
        double value;
        Quality quality;
    };
    std::vector<Sample> samples;
    std::int64_t t = kT0;
    for (int i = 0; i < 50000; ++i) {
        const double r = unit(random);
        // 5% of the samples repeat the previous time, 1% follow a gap of 3 s and the rest come
        // after 10 ms. That averages 39.4 ms, so the 50000 samples span roughly 1970 s, far more
        // than the recent window of 300 s.
        t += r < 0.05 ? 0 : r < 0.06 ? 3000 : 10;
        // A good value stays within about 260 of zero: the sine gives up to 10 and a rare outlier
        // up to 250 more. This keeps it well apart from the 1e6 of the samples that are not good.
        double v = std::sin((t - kT0) / 1000.0) * 10 + (unit(random) < 0.001 ? 500 * (unit(random) - 0.5) : unit(random));
        Quality q = Quality::Good;
        const double pick = unit(random);
        if (pick < 0.05) {
            // The two thresholds overlap on purpose of coverage: stale samples are all +1e6,
            // waiting ones all -1e6, and bad ones take both signs, so a leaked value could spoil
            // either extreme.
            q = pick < 0.02 ? Quality::Stale : pick < 0.035 ? Quality::Bad : Quality::Waiting;
            v = pick < 0.03 ? 1e6 : -1e6;
        }
        samples.push_back({t, v, q});
        catalog->find("x")->record(t, v, q);
    }
    const std::int64_t recentFrom = t - 300000;
    for (int round = 0; round < 300; ++round) {
        // Ends are drawn from 10 s before the first sample to 10 s after the last, so some rounds
        // are clipped.
        std::int64_t a = kT0 + static_cast<std::int64_t>(unit(random) * static_cast<double>(t - kT0 + 20000)) - 10000;
        std::int64_t b = kT0 + static_cast<std::int64_t>(unit(random) * static_cast<double>(t - kT0 + 20000)) - 10000;
        if (a > b) std::swap(a, b);
        const int points = 2 + static_cast<int>(unit(random) * 3000);
        SCOPED_TRACE("from " + std::to_string(a) + " to " + std::to_string(b) + ", " + std::to_string(points) +
                     " points");
        HistoryAnswer ans = answerHistory(*catalog, query({"x"}, a, b, points));
        const HistorySeriesAnswer& s = ans.series[0];
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        Quality worst = Quality::Good;
        std::vector<const Sample*> inRange;
        for (const auto& smp : samples) {
            // The comparison uses the ends the answer reports, not a and b, because a clipped
            // answer covers only the kept part of what was asked.
            if (smp.ms < *ans.from || smp.ms > *ans.to) continue;
            inRange.push_back(&smp);
            // This relies on the enumerators of Quality being ordered by badness with Good lowest;
            // the expected value is simply the largest one seen.
            if (smp.quality > worst) worst = smp.quality;
            if (smp.quality != Quality::Good) continue;
            lo = std::min(lo, smp.value);
            hi = std::max(hi, smp.value);
        }
        expectAscending(s.times);
        for (std::int64_t time : s.times) {
            ASSERT_GE(time, *ans.from);
            ASSERT_LE(time, *ans.to);
        }
        const std::vector<Quality> qualities = qualitiesOf(s.quality, s.times.size());
        // qualitiesOf spreads the runs into one quality per entry, so a matching length is needed
        // before the loops below index both lists together.
        ASSERT_EQ(qualities.size(), s.times.size()) << "the runs cover every entry";
        if (!s.reduced) {
            ASSERT_LE(s.times.size(), static_cast<std::size_t>(points));
            ASSERT_EQ(s.times.size(), inRange.size()) << "raw answers every sample in the range";
            for (std::size_t k = 0; k < inRange.size(); ++k) {
                ASSERT_EQ(qualities[k], inRange[k]->quality) << "at " << k;
                if (inRange[k]->quality == Quality::Good) {
                    ASSERT_EQ(s.values[k], inRange[k]->value) << "at " << k;
                } else {
                    ASSERT_TRUE(std::isnan(s.values[k])) << "a value that is not good is null, at " << k;
                }
            }
            continue;
        }
        ASSERT_LE(s.times.size(), static_cast<std::size_t>(points / 2));
        // A range can fall into a gap or hold no sample for another reason; there is then nothing
        // to compare the extremes with.
        if (inRange.empty()) continue;
        const Quality answeredWorst = *std::max_element(qualities.begin(), qualities.end());
        // Within the recent window the samples are still there one by one, so equality is
        // required. If all samples in the range are not good, both sides are infinite and still
        // agree.
        if (*ans.from >= recentFrom) {
            // From the recent tier alone: the extremes and the worst exactly.
            EXPECT_EQ(maxOf(s.max), hi);
            EXPECT_EQ(minOf(s.min), lo);
            EXPECT_EQ(answeredWorst, worst);
        } else {
            // Long-tier buckets may reach a bucket's width past the range.
            EXPECT_GE(maxOf(s.max), hi);
            // A stored bucket cannot be cut at the edge of the range, so the answer may include
            // neighbours of the asked samples. It may widen the extremes but must never miss one,
            // which is why these are inequalities.
            EXPECT_LE(minOf(s.min), lo);
            EXPECT_GE(answeredWorst, worst);
        }
        // No reading that is not good shows: they are all +-1e6.
        EXPECT_LT(maxOf(s.max), 1e5);
        EXPECT_GT(minOf(s.min), -1e5);
        EXPECT_LT(maxOf(s.last), 1e5);
    }
}

TEST(HistoryAnswer, TheJsonHasTheDocumentedShapeAndValuesThatAreNoReadingAreNull) {
    HistoryStore store;
    auto catalog = store.reset({{"a\"b", "variable", ""}, {"v", "signal", "\u00b0C \"dry\""}}, 10);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    catalog->find("a\"b")->record(kT0, 1.5, Quality::Good);
    // Value and quality are separate: these samples are of good quality but hold NaN, so JSON
    // shows null values under a single good run. Series v covers the other way to null, a finite
    // value whose quality is not good.
    for (int i = 1; i <= 4; ++i) catalog->find("a\"b")->record(kT0 + i * 100, nan, Quality::Good);
    catalog->find("v")->record(kT0, 2, Quality::Good);
    catalog->find("v")->record(kT0 + 100, 3, Quality::Stale);
    for (int i = 2; i <= 4; ++i) catalog->find("v")->record(kT0 + i * 100, i + 2, Quality::Bad);
    // The start lies 1 s before the first sample, which forces clipping and puts a note in the
    // text. All five samples fit the default points, so both series come raw.
    std::string text = vxdemo::historyAnswerJson(answerHistory(*catalog, query({"a\"b", "v"}, kT0 - 1000, {})));
    Poco::JSON::Object::Ptr o = vxdemo::parseJson(text, 16).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(o->getValue<std::int64_t>("from"), kT0);
    EXPECT_EQ(o->getValue<std::int64_t>("to"), kT0 + 400);
    EXPECT_EQ(o->getObject("kept")->getValue<std::int64_t>("from"), kT0);
    EXPECT_EQ(o->getObject("kept")->getValue<std::int64_t>("to"), kT0 + 400);
    EXPECT_TRUE(o->getValue<bool>("clipped"));
    EXPECT_EQ(o->getValue<std::string>("note"), "nothing is kept before 2023-11-14T22:13:20.000Z");
    // Times are whole milliseconds, written as integers.
    EXPECT_NE(text.find("\"times\":[1700000000000,1700000000100,"), std::string::npos) << text;
    Poco::JSON::Array::Ptr series = o->getArray("series");
    ASSERT_EQ(series->size(), 2u);
    Poco::JSON::Object::Ptr s = series->getObject(0);
    EXPECT_EQ(s->getValue<std::string>("name"), "a\"b");
    EXPECT_EQ(s->getValue<std::string>("kind"), "variable");
    EXPECT_EQ(s->getValue<std::string>("unit"), "");
    EXPECT_FALSE(s->getValue<bool>("reduced"));
    ASSERT_EQ(s->getArray("values")->size(), 5u);
    EXPECT_EQ(s->getArray("times")->get(3).convert<std::int64_t>(), kT0 + 300);
    EXPECT_EQ(s->getArray("values")->get(0).convert<double>(), 1.5);
    EXPECT_TRUE(s->getArray("values")->isNull(1));
    EXPECT_FALSE(s->has("min"));
    EXPECT_EQ(vxdemo::toJson(s->getArray("quality")), "[[0,\"good\"]]");
    Poco::JSON::Object::Ptr v = series->getObject(1);
    EXPECT_EQ(v->getValue<std::string>("unit"), "\u00b0C \"dry\"") << "a unit is escaped as a text";
    ASSERT_EQ(v->getArray("values")->size(), 5u);
    EXPECT_EQ(v->getArray("values")->get(0).convert<double>(), 2);
    EXPECT_TRUE(v->getArray("values")->isNull(1)) << "a stale value is no reading";
    EXPECT_TRUE(v->getArray("values")->isNull(2)) << "a bad value is no reading";
    EXPECT_EQ(vxdemo::toJson(v->getArray("quality")), "[[0,\"good\"],[1,\"stale\"],[2,\"bad\"]]");
    EXPECT_NE(text.find("\"values\":[2,null,null,null,null],\"quality\":[[0,\"good\"],[1,\"stale\"],[2,\"bad\"]]}"),
              std::string::npos)
        << "the members in the documented order: " << text;

    // Reduced: min/max/last, no values; a bucket of NaN only has null
    // extremes, one whose latest good sample is NaN a null last.
    text = vxdemo::historyAnswerJson(answerHistory(*catalog, query({"a\"b", "v"}, {}, {}, 4)));
    // Five samples exceed 4 points, leaving two buckets of 200 ms. The first holds the samples at
    // 0 and 100 ms, the second those at 200, 300 and 400 ms, the last one being the end of the
    // range.
    o = vxdemo::parseJson(text, 16).extract<Poco::JSON::Object::Ptr>();
    s = o->getArray("series")->getObject(0);
    EXPECT_TRUE(s->getValue<bool>("reduced"));
    EXPECT_FALSE(s->has("values"));
    ASSERT_EQ(s->getArray("times")->size(), 2u);
    EXPECT_EQ(s->getArray("times")->get(1).convert<std::int64_t>(), kT0 + 200);
    EXPECT_EQ(s->getArray("min")->get(0).convert<double>(), 1.5);
    EXPECT_EQ(s->getArray("max")->get(0).convert<double>(), 1.5);
    // The latest sample of good quality in this bucket is the NaN at 100 ms, so last is null
    // although min and max still find 1.5. A NaN is skipped for the extremes but not for last.
    EXPECT_TRUE(s->getArray("last")->isNull(0));
    EXPECT_TRUE(s->getArray("min")->isNull(1));
    EXPECT_TRUE(s->getArray("max")->isNull(1));
    EXPECT_EQ(vxdemo::toJson(s->getArray("quality")), "[[0,\"good\"]]");
    // The second series, in buckets of 200 ms: a good 2 and a stale sample
    // (stale, last 2), then bad samples only (bad, its values null).
    v = o->getArray("series")->getObject(1);
    ASSERT_EQ(v->getArray("times")->size(), 2u);
    // Here the later sample is stale, so last passes over it and stays at 2. The quality of the
    // bucket still turns stale, as the worst one in it.
    EXPECT_EQ(v->getArray("last")->get(0).convert<double>(), 2);
    EXPECT_TRUE(v->getArray("last")->isNull(1));
    EXPECT_TRUE(v->getArray("min")->isNull(1));
    EXPECT_EQ(vxdemo::toJson(v->getArray("quality")), "[[0,\"stale\"],[1,\"bad\"]]");
    // The mean and count of the good finite values: a stale or bad sample is no reading, so none counts.
    EXPECT_NE(text.find("\"last\":[2,null],\"mean\":[2,null],\"n\":[1,0],\"quality\":[[0,\"stale\"],[1,\"bad\"]]}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"mean\":[1.5,null],\"n\":[1,0]"), std::string::npos) << "a NaN is no reading: " << text;
    // This query gave no range, so nothing was clipped and the note member is left out altogether
    // instead of being written empty.
    EXPECT_FALSE(o->has("note"));
}

TEST(HistoryAnswer, NothingRecordedYetAnswersEmptySeries) {
    HistoryStore store;
    auto catalog = store.reset({{"x", "signal", ""}}, 10);
    HistoryAnswer a = answerHistory(*catalog, query({"x"}));
    // With no samples there is no kept range, so its ends stay unset and must not be dereferenced.
    // Whether the answer counts as clipped then depends on whether a range was asked for.
    EXPECT_FALSE(a.keptFrom);
    EXPECT_FALSE(a.clipped);
    EXPECT_TRUE(a.series[0].times.empty());
    a = answerHistory(*catalog, query({"x"}, kT0 + 1000, kT0 + 2000));
    EXPECT_TRUE(a.clipped);
    EXPECT_EQ(a.note, "nothing is kept yet");
    const std::string text = vxdemo::historyAnswerJson(a);
    EXPECT_NE(text.find("\"kept\":{\"from\":null,\"to\":null}"), std::string::npos) << text;
    // An empty series takes the raw form, with values rather than min, max and last, so a reader
    // of the JSON always finds one of the two shapes.
    EXPECT_NE(text.find("\"values\":[],\"quality\":[]"), std::string::npos) << text;
}

TEST(HistoryAnswer, QueriesWhileTheBlockThreadRecordsSeeConsistentSamples) {
    HistorySettings settings;
    // The two windows are both 20 s, which is 20000 samples at one per millisecond, while the
    // writer records 200000. Old samples are therefore being dropped while queries read. Answers
    // start raw and turn reduced once more than 10000 samples are kept.
    settings.recentSeconds = 20;
    settings.longSeconds = 20;
    settings.bucketSeconds = 1;
    HistoryStore store(settings);
    auto catalog = store.reset({{"x", "signal", ""}}, 1000);
    // value = ms after kT0, one sample a ms; every 97th is stale and far
    // off, so a value torn from its quality shows.
    auto stale = [](std::int64_t i) { return i % 97 == 0; };
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 200000; ++i) {
            catalog->find("x")->record(kT0 + i, stale(i) ? -1e9 : i, stale(i) ? Quality::Stale : Quality::Good);
        }
        // Set after the last record, so a query loop that sees it knows that all samples are in.
        done = true;
    });
    // Checked without ASSERT: the writer must be joined before the test ends.
    std::string problem;
    int answers = 0, reduced = 0;
    // Asking for at least one answer covers a writer that finishes before the first query. The
    // loop also ends at the first problem, possibly while the writer is still running.
    while ((!done || answers == 0) && problem.empty()) {
        HistoryAnswer a = answerHistory(*catalog, query({"x"}, {}, {}, 10000));
        const HistorySeriesAnswer& s = a.series[0];
        for (std::size_t i = 1; i < s.times.size() && problem.empty(); ++i) {
            if (s.times[i] < s.times[i - 1]) problem = "times not ascending at " + std::to_string(i);
        }
        const std::vector<Quality> qualities = qualitiesOf(s.quality, s.times.size());
        // Once a problem is set, the loops below do not run, so a list of the wrong length is
        // never indexed.
        if (qualities.size() != s.times.size()) problem = "quality runs malformed";
        if (s.reduced) {
            ++reduced;
            // A bucket's values lie within its time span, widened by one
            // long-tier bucket (1 s) for the oldest part, which may come
            // from there; a bucket of only stale samples has none.
            const std::int64_t width = (*a.to - *a.from + 4999) / 5000;
            for (std::size_t i = 0; i < s.times.size() && problem.empty(); ++i) {
                const double start = static_cast<double>(s.times[i] - kT0);
                if (std::isnan(s.last[i])) {
                    if (qualities[i] != Quality::Stale) problem = "bucket " + std::to_string(i) + " empty but good";
                    continue;
                }
                // Each good value equals its own millisecond, so it can be held against the time
                // of its bucket. The width is the range over 5000 buckets, rounded up: 20000 ms
                // gives 4 ms. The stale value of -1e9 would break the lower bound at once.
                if (!(s.min[i] <= s.last[i] && s.last[i] <= s.max[i]) ||
                    s.max[i] > start + static_cast<double>(width) + 1000 || s.min[i] < start - 1000) {
                    problem = "bucket " + std::to_string(i) + " at " + std::to_string(s.times[i]) + ": " +
                              std::to_string(s.min[i]) + " .. " + std::to_string(s.max[i]);
                }
            }
        } else {
            // Every value is its own sample's, with its own quality.
            for (std::size_t i = 0; i < s.times.size() && problem.empty(); ++i) {
                // The time alone gives the sample's index, and with it the value and quality that
                // must have been written. The indexes stay below 200000, which a double holds
                // exactly, so the values compare without tolerance.
                const std::int64_t k = s.times[i] - kT0;
                const bool wantStale = stale(k);
                if ((qualities[i] == Quality::Stale) != wantStale) problem = "quality torn at " + std::to_string(i);
                if (wantStale ? !std::isnan(s.values[i]) : s.values[i] != static_cast<double>(k)) {
                    problem = "value torn at " + std::to_string(i);
                }
            }
        }
        ++answers;
    }
    // Destroying a thread that is still joinable ends the process, and the writer uses the catalog
    // by reference. The join also makes all its samples visible to the query below.
    writer.join();
    EXPECT_EQ(problem, "");
    EXPECT_GT(answers, 0);
    // From 199000 to 199999 there are exactly 1000 samples, the default points, so the answer is
    // still raw and values is filled.
    HistoryAnswer last = answerHistory(*catalog, query({"x"}, kT0 + 199000, {}));
    ASSERT_FALSE(last.series[0].values.empty());
    // 199999 is no multiple of 97, so the newest sample is a good one and its value is not null.
    EXPECT_EQ(last.series[0].values.back(), 199999);
}

}  // namespace
