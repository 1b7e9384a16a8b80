// The history keeps every sample's quality: raw answers show it per sample,
// reduced ones per bucket (its worst), from the recent ring and from the
// long tier alike, and only good samples give min/max/last. The recorder
// takes each sample's quality from the model and its time from its clock.
#include "HistoryAnswer.hpp"
#include "HistoryRecorder.hpp"
#include "Model.hpp"
#include "ModelFile.hpp"
#include "history_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using vxdemo::answerHistory;
using vxdemo::HistoryAnswer;
using vxdemo::HistoryQuery;
using vxdemo::HistorySeriesAnswer;
using vxdemo::HistorySettings;
using vxdemo::HistoryStore;
using vxdemo::Quality;
using vxdemo::QualityRuns;
using vxdemo_test::kT0;

constexpr Quality G = Quality::Good, S = Quality::Stale, W = Quality::Waiting, B = Quality::Bad;
const double null = std::numeric_limits<double>::quiet_NaN();

struct Sample {
    std::int64_t ms;  // after kT0
    double value;
    Quality quality;
};

/// Samples 10 ms apart from kT0, one per (value, quality).
std::vector<Sample> every10ms(const std::vector<std::pair<double, Quality>>& values) {
    std::vector<Sample> out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        out.push_back({static_cast<std::int64_t>(i) * 10, values[i].first, values[i].second});
    }
    return out;
}

/// 100 good zeros 10 ms apart, a good spike of 1000 at 500 ms, and a stale
/// 5000 at 300 ms and a bad -5000 at 700 ms that no answer may show.
std::vector<Sample> spikeAmongGoodSamples() {
    std::vector<Sample> out;
    for (std::int64_t ms = 0; ms < 1000; ms += 10) {
        out.push_back({ms, ms == 500 ? 1000.0 : ms == 300 ? 5000.0 : ms == 700 ? -5000.0 : 0.0,
                       ms == 300 ? S : ms == 700 ? B : G});
    }
    return out;
}

bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i]) || (!std::isnan(a[i]) && a[i] != b[i])) return false;
    }
    return true;
}

std::string shown(const std::vector<double>& v) {
    std::string out;
    for (double x : v) out += (out.empty() ? "" : ",") + (std::isnan(x) ? std::string("null") : std::to_string(x));
    return "[" + out + "]";
}

std::string shown(const QualityRuns& runs) {
    std::string out;
    for (const auto& r : runs) {
        out += (out.empty() ? "" : ",") + std::string("[") + std::to_string(r.first) + "," +
               vxdemo::qualityName(r.second) + "]";
    }
    return "[" + out + "]";
}

TEST(HistoryQuality, RawAndReducedAnswersKeepTheQualityFromEitherTier) {
    const struct {
        const char* label;
        std::function<std::vector<Sample>()> samples;
        int points;
        bool reduced;
        std::vector<std::int64_t> times;  // after kT0
        std::vector<double> values;       // raw
        std::vector<double> min, max, last;  // reduced
        QualityRuns quality;
    } cases[] = {
        {"raw: every sample's quality, a value that is not good is null, runs merge neighbours",
         [] { return every10ms({{1, G}, {2, G}, {3, S}, {4, S}, {5, G}, {6, B}, {7, B}, {8, W}}); },
         1000, false, {0, 10, 20, 30, 40, 50, 60, 70}, {1, 2, null, null, 5, null, null, null}, {}, {}, {},
         {{0, G}, {2, S}, {4, G}, {5, B}, {7, W}}},
        // 9 samples to 4 buckets of 20 ms: (0 10) (20 30) (40 50) (60 70 80).
        {"reduced: the worst quality of a bucket wins, its values over the good samples only",
         [] { return every10ms({{1, G}, {2, S}, {3, W}, {4, G}, {5, S}, {6, B}, {7, G}, {8, G}, {9, S}}); },
         8, true, {0, 20, 40, 60}, {}, {1, 4, null, 7}, {1, 4, null, 8}, {1, 4, null, 8},
         {{0, S}, {1, W}, {2, B}, {3, S}}},
        {"reduced: neighbour buckets of one quality make one run",
         [] { return every10ms({{1, G}, {2, S}, {3, S}, {4, G}, {5, G}, {6, G}, {7, G}, {8, G}, {9, G}}); },
         8, true, {0, 20, 40, 60}, {}, {1, 4, 5, 7}, {1, 4, 6, 9}, {1, 4, 6, 9}, {{0, S}, {2, G}}},
        {"reduced: a bucket of only stale samples has null values and quality stale",
         [] { return every10ms({{1, G}, {2, G}, {30, S}, {40, S}, {5, G}, {6, G}, {7, G}, {8, G}, {9, G}}); },
         8, true, {0, 20, 40, 60}, {}, {1, null, 5, 7}, {2, null, 6, 9}, {2, null, 6, 9},
         {{0, G}, {1, S}, {2, G}}},
        // 5 buckets of 198 ms.
        {"reduced: a good spike among many good samples survives, a stale or bad one does not show",
         spikeAmongGoodSamples, 10, true, {0, 198, 396, 594, 792}, {}, {0, 0, 0, 0, 0}, {0, 0, 1000, 0, 0},
         {0, 0, 0, 0, 0}, {{0, G}, {1, S}, {2, G}, {3, B}, {4, G}}},
    };
    for (const auto& c : cases) {
        // The same samples answered from the recent ring, and from the long
        // tier's 20 ms buckets after the recent window has passed them.
        for (const bool fromLongTier : {false, true}) {
            if (fromLongTier && !c.reduced) continue;  // the long tier answers reduced only
            SCOPED_TRACE(std::string(c.label) + (fromLongTier ? " (long tier)" : " (recent ring)"));
            HistorySettings settings;
            settings.recentSeconds = 1;
            settings.longSeconds = 1000;
            settings.bucketSeconds = 0.02;
            HistoryStore store(settings);
            auto catalog = store.reset({{"x", "signal", ""}}, 100);
            const std::vector<Sample> samples = c.samples();
            for (const Sample& s : samples) catalog->find("x")->record(kT0 + s.ms, s.value, s.quality);
            if (fromLongTier) catalog->find("x")->record(kT0 + 5000, 0, G);
            HistoryQuery q;
            q.names = {"x"};
            q.from = kT0;
            q.to = kT0 + samples.back().ms;
            q.points = c.points;
            const HistoryAnswer a = answerHistory(*catalog, q);
            ASSERT_FALSE(a.clipped) << a.note;
            const HistorySeriesAnswer& s = a.series[0];
            ASSERT_EQ(s.reduced, c.reduced);
            std::vector<std::int64_t> times;
            for (std::int64_t t : s.times) times.push_back(t - kT0);
            EXPECT_EQ(times, c.times);
            if (c.reduced) {
                EXPECT_TRUE(sameNumbers(s.min, c.min)) << "min " << shown(s.min);
                EXPECT_TRUE(sameNumbers(s.max, c.max)) << "max " << shown(s.max);
                EXPECT_TRUE(sameNumbers(s.last, c.last)) << "last " << shown(s.last);
            } else {
                EXPECT_TRUE(sameNumbers(s.values, c.values)) << "values " << shown(s.values);
            }
            EXPECT_EQ(s.quality, c.quality) << "quality " << shown(s.quality);
        }
    }
}

TEST(HistoryQuality, TheQualityRunsOfTheJsonTextSayTheSameAsTheAnswer) {
    HistoryStore store;
    auto catalog = store.reset({{"x", "signal", ""}}, 100);
    const Quality qualities[] = {W, W, G, G, G, S, B, B, G};
    for (std::size_t i = 0; i < 9; ++i) catalog->find("x")->record(kT0 + static_cast<std::int64_t>(i), 1, qualities[i]);
    HistoryQuery q;
    q.names = {"x"};
    const std::string text = vxdemo::historyAnswerJson(answerHistory(*catalog, q));
    EXPECT_NE(text.find("\"values\":[null,null,1,1,1,null,null,null,1],"
                        "\"quality\":[[0,\"waiting\"],[2,\"good\"],[5,\"stale\"],[6,\"bad\"],[8,\"good\"]]"),
              std::string::npos)
        << text;
}

/// A model of no blocks: a signal set from outside (waiting until it is),
/// a computed one, a parameter and a variable.
std::unique_ptr<vxdemo::Model> smallModel() {
    const char* text = R"({
      "format": "vx-demo-model/2",
      "name": "quality",
      "parameters": {"gain": 2},
      "variables": {"mode": 1},
      "pages": ["Main"],
      "signals": [{"name": "level", "kind": "mqtt", "topic": "t/level"},
                  {"name": "wave", "kind": "sine", "amplitude": 1, "frequency": 1}]
    })";
    std::vector<std::string> warnings;
    auto model = vxdemo::Model::build(vxdemo::parseModelFile(text), nullptr, warnings);
    model->start(warnings);
    return model;
}

TEST(HistoryRecorder, EachSampleHasTheModelsQualityAndTheClocksTime) {
    std::int64_t now = kT0;
    HistoryStore store;
    vxdemo::HistoryRecorder recorder(store, [&] { return now; });
    auto model = smallModel();
    recorder.start(*model, 10);
    // Two steps 100 ms apart on the simulated clock.
    for (int step = 0; step < 2; ++step) {
        now += 100;
        model->step(0.1);
        recorder.recordStep(*model);
    }
    // Between steps: the outside value arrives, at the time it is recorded.
    now += 37;
    ASSERT_TRUE(model->setExternalSignal("level", 4.5, now));
    recorder.recordChanges(*model);
    // Nothing changed since: nothing more is recorded.
    now += 5;
    recorder.recordChanges(*model);
    now += 58;
    model->step(0.1);
    recorder.recordStep(*model);

    HistoryQuery q;
    q.names = {"level", "wave", "gain", "mode"};
    const HistoryAnswer a = answerHistory(*store.catalog(), q);
    EXPECT_EQ(*a.keptFrom, kT0);
    EXPECT_EQ(*a.keptTo, kT0 + 300);
    const HistorySeriesAnswer& level = a.series[0];
    EXPECT_EQ(level.times, (std::vector<std::int64_t>{kT0, kT0 + 100, kT0 + 200, kT0 + 237, kT0 + 300}));
    EXPECT_TRUE(sameNumbers(level.values, {null, null, null, 4.5, 4.5})) << shown(level.values);
    EXPECT_EQ(level.quality, (QualityRuns{{0, W}, {3, G}})) << shown(level.quality);
    // The others at the steps only, good throughout.
    for (std::size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(a.series[i].name);
        EXPECT_EQ(a.series[i].times, (std::vector<std::int64_t>{kT0, kT0 + 100, kT0 + 200, kT0 + 300}));
        EXPECT_EQ(a.series[i].quality, (QualityRuns{{0, G}}));
    }
    EXPECT_EQ(a.series[2].values, (std::vector<double>{2, 2, 2, 2}));
}

}  // namespace
