// GET /api/history through the real vx_hmi_server: samples of every step at
// wall-clock Unix milliseconds, a tuning write and a script write as they
// happen, a reload and an import that clear the history, times that keep
// climbing across a restart, the unit of each series as the model gives it,
// the options that size it, and the refusals over HTTP.
#include "test_support.hpp"

#include "EmbeddedFiles.hpp"
#include "JsonText.hpp"
#include "ValueQuality.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <thread>

using namespace std::chrono_literals;
using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::ofType;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::startHost;
using vxdemo_test::stopHost;
using vxdemo_test::WsClient;

namespace {

/// The numbers of an array, null as NaN.
std::vector<double> numbers(const Poco::JSON::Array::Ptr& a) {
    std::vector<double> out;
    for (std::size_t i = 0; a && i < a->size(); ++i) {
        out.push_back(a->isNull(static_cast<unsigned>(i)) ? std::nan("")
                                                          : a->get(static_cast<unsigned>(i)).convert<double>());
    }
    return out;
}

std::vector<std::int64_t> times(const Poco::JSON::Array::Ptr& a) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; a && i < a->size(); ++i) {
        out.push_back(a->get(static_cast<unsigned>(i)).convert<std::int64_t>());
    }
    return out;
}

class HistoryHostTest : public vxdemo_test::HostTest {
protected:
    /// GET /api/history?QUERY, expecting 200.
    Message history(const std::string& query) {
        vxdemo_test::HttpReply r = vxdemo_test::httpGet(port, "/api/history?" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.contentType.rfind("application/json", 0), 0u) << r.contentType;
        return parseObject(r.body);
    }

    /// Polls the history until `done` holds for an answer (hang guard kWait).
    Message waitForHistory(const std::string& query, const std::function<bool(const Message&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        Message m;
        while (std::chrono::steady_clock::now() < deadline) {
            m = history(query);
            if (m && done(m)) return m;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the history never showed what was waited for";
        return m;
    }

    static Message series(const Message& answer, std::size_t i) {
        return answer->getArray("series")->getObject(static_cast<unsigned>(i));
    }
    static std::int64_t keptFrom(const Message& answer) {
        return answer->getObject("kept")->get("from").convert<std::int64_t>();
    }
    static std::int64_t keptTo(const Message& answer) {
        return answer->getObject("kept")->get("to").convert<std::int64_t>();
    }
};

/// The step index of a value of the demo's speed, a lag of 0.8 s behind a
/// throttle of 20 from 0 at 50 steps a second: 20 - speed shrinks by
/// exp(-0.02 / 0.8) each step.
double speedStep(double speed) { return std::log(1 - speed / 20) / (-0.02 / 0.8); }

TEST_F(HistoryHostTest, EveryStepIsKeptAndWritesAppearAsTheyHappenUntilAReloadOrImportClearsIt) {
    const std::int64_t started = vxdemo::wallClockMs();
    start();
    // The steps: every series at every step, 50 steps a second, at the
    // wall-clock time of the step.
    Message a = waitForHistory("names=speed,throttle,pumpOn",
                               [](const Message& m) { return keptTo(m) - keptFrom(m) >= 1000; });
    ASSERT_TRUE(a);
    const std::int64_t answered = vxdemo::wallClockMs();
    EXPECT_GE(keptFrom(a), started) << "the history starts with the host";
    EXPECT_LE(keptTo(a), answered) << "and holds nothing from the future";
    EXPECT_FALSE(a->getValue<bool>("clipped"));
    const char* kinds[] = {"signal", "parameter", "variable"};
    for (std::size_t i = 0; i < 3; ++i) {
        Message s = series(a, i);
        EXPECT_EQ(s->getValue<std::string>("kind"), kinds[i]);
        EXPECT_FALSE(s->getValue<bool>("reduced"));
        std::vector<std::int64_t> t = times(s->getArray("times"));
        ASSERT_GE(t.size(), 10u);
        EXPECT_EQ(t.front(), keptFrom(a)) << "every series from the model's installation on";
        // Two steps may share a millisecond when the first one ran late.
        for (std::size_t k = 1; k < t.size(); ++k) ASSERT_LE(t[k - 1], t[k]) << "at " << k;
        EXPECT_EQ(vxdemo::toJson(s->getArray("quality")), "[[0,\"good\"]]");
    }
    // Each sample of the lag is the next step's value: none missing, none
    // doubled; and the steps after the first (which may come right after the
    // installation) keep the 20 ms schedule of the wall clock, or fall behind.
    std::vector<double> speed = numbers(series(a, 0)->getArray("values"));
    std::vector<std::int64_t> speedTimes = times(series(a, 0)->getArray("times"));
    EXPECT_EQ(speed.front(), 0);
    for (std::size_t k = 1; k < speed.size(); ++k) {
        ASSERT_NEAR(speedStep(speed[k]), static_cast<double>(k), 1e-3) << "a step missing or doubled at " << k;
    }
    const std::int64_t span = speedTimes.back() - speedTimes[1];
    EXPECT_GE(span, static_cast<std::int64_t>(speed.size() - 2) * 20 - 200) << "times in ms of the wall clock";
    for (double v : numbers(series(a, 1)->getArray("values"))) ASSERT_EQ(v, 20);

    // A tuning write from a browser: the throttle's history turns to 90.
    WsClient client(port);
    Message hello = client.waitFor(ofType("hello"), kWait);
    ASSERT_TRUE(hello);
    Message knob = vxdemo_test::blockNamed(hello, "throttleKnob");
    ASSERT_TRUE(knob);
    const std::int64_t before = keptTo(history("names=throttle"));
    client.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(knob->getValue<double>("handle")) +
                ",\"event\":\"ValueChanged\",\"value\":\"90\"}");
    // From half a second before: the samples before the write are in the answer.
    a = waitForHistory("names=throttle,speed&from=" + std::to_string(before - 500), [](const Message& m) {
        std::vector<double> v = numbers(series(m, 0)->getArray("values"));
        return !v.empty() && v.back() == 90 && numbers(series(m, 1)->getArray("values")).back() > 25;
    });
    ASSERT_TRUE(a);
    std::vector<std::int64_t> throttleTimes = times(series(a, 0)->getArray("times"));
    std::vector<double> throttle = numbers(series(a, 0)->getArray("values"));
    EXPECT_EQ(throttle.front(), 20) << "the range starts before the write";
    std::size_t turned = 0;
    while (turned < throttle.size() && throttle[turned] == 20) ++turned;
    ASSERT_LT(turned, throttle.size());
    for (std::size_t k = turned; k < throttle.size(); ++k) EXPECT_EQ(throttle[k], 90) << "at " << throttleTimes[k];
    for (std::size_t k = 1; k < throttleTimes.size(); ++k) ASSERT_LE(throttleTimes[k - 1], throttleTimes[k]);
    EXPECT_GE(throttleTimes[turned], before) << "the write is at its own time";

    // A script write to a variable.
    auto reply = postScript(port, R"({"call":"set","args":["pumpOn",0]})");
    ASSERT_EQ(reply.first, 200) << reply.second;
    a = waitForHistory("names=pumpOn&from=" + std::to_string(keptTo(a)), [](const Message& m) {
        std::vector<double> v = numbers(series(m, 0)->getArray("values"));
        return !v.empty() && v.back() == 0;
    });
    ASSERT_TRUE(a);
    const std::int64_t beforeReload = keptTo(a);

    // A reload: the model starts again, and so does its history.
    reply = postScript(port, R"({"call":"reload"})");
    ASSERT_EQ(reply.first, 200) << reply.second;
    a = history("names=throttle,pumpOn");
    ASSERT_TRUE(a);
    EXPECT_GE(keptFrom(a), beforeReload) << "nothing from before the reload is kept";
    for (double v : numbers(series(a, 0)->getArray("values"))) EXPECT_EQ(v, 20) << "the tuned value is gone";
    for (double v : numbers(series(a, 1)->getArray("values"))) EXPECT_EQ(v, 1) << "the script's value is gone";

    // An import replaces the model the same way.
    a = waitForHistory("names=speed", [](const Message& m) { return keptTo(m) - keptFrom(m) >= 500; });
    ASSERT_TRUE(a);
    const std::int64_t beforeImport = keptTo(a);
    auto imported = vxdemo_test::postJson(port, "/api/model-file", vxdemo::embeddedDemoModelText());
    ASSERT_EQ(imported.first, 200) << imported.second;
    a = history("names=speed");
    ASSERT_TRUE(a);
    EXPECT_GE(keptFrom(a), beforeImport);
    EXPECT_EQ(numbers(series(a, 0)->getArray("values")).front(), 0) << "the lag starts again from 0";
}

TEST_F(HistoryHostTest, TimesAreTheWallClockInMillisecondsAndKeepClimbingAcrossARestart) {
    // Two hosts one after another: the second's history starts after the
    // first's ends, on one time axis.
    std::int64_t firstEnd = 0;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first host" : "second host");
        const std::int64_t started = vxdemo::wallClockMs();
        start();
        Message a = waitForHistory("names=speed", [](const Message& m) { return keptTo(m) - keptFrom(m) >= 200; });
        ASSERT_TRUE(a);
        const std::int64_t now = vxdemo::wallClockMs();
        // Within a few seconds of the wall clock, whatever the machine's load.
        EXPECT_GE(keptFrom(a), started - 2000);
        EXPECT_LE(keptTo(a), now + 2000);
        EXPECT_GT(keptFrom(a), firstEnd);
        const std::vector<std::int64_t> t = times(series(a, 0)->getArray("times"));
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.front(), keptFrom(a));
        EXPECT_EQ(t.back(), keptTo(a));
        EXPECT_EQ(a->get("to").convert<std::int64_t>(), keptTo(a));
        firstEnd = keptTo(a);
        // Asked by the wall clock: a range before the host started is not kept.
        Message before = history("names=speed&from=" + std::to_string(started - 60000) + "&to=" +
                                 std::to_string(started - 30000));
        ASSERT_TRUE(before);
        EXPECT_TRUE(before->getValue<bool>("clipped"));
        EXPECT_TRUE(series(before, 0)->getArray("times")->size() == 0);
        stopHost(host);
        host.reset();
    }
}

/// The unit of each series in an answer, by name.
std::map<std::string, std::string> unitsIn(const Message& answer) {
    std::map<std::string, std::string> out;
    Poco::JSON::Array::Ptr list = answer ? answer->getArray("series") : nullptr;
    for (std::size_t i = 0; list && i < list->size(); ++i) {
        Message s = list->getObject(static_cast<unsigned>(i));
        out[s->getValue<std::string>("name")] = s->getValue<std::string>("unit");
    }
    return out;
}

TEST_F(HistoryHostTest, EachSeriesCarriesTheModelsUnitThroughSaveExportImportAndReload) {
    vxdemo_test::TempDir dir("vx_history_units");
    const std::string saved = dir.file("model.json");
    start({"--save-to", saved});
    const std::string query = "names=speed,level,throttle,pumpOn,engineTemp";
    const std::map<std::string, std::string> demo = {
        {"speed", "km/h"}, {"level", "%"}, {"throttle", "%"}, {"pumpOn", ""}, {"engineTemp", "\u00b0C"}};
    EXPECT_EQ(unitsIn(history(query)), demo);

    // The exported and the saved file keep the units member as read.
    vxdemo_test::HttpReply exported = vxdemo_test::httpGet(port, "/api/model-file");
    ASSERT_EQ(exported.status, 200) << exported.body;
    // Parsed keeping the member order.
    auto ordered = [](const std::string& text) {
        return vxdemo::parseJson(text, 256, true).extract<Poco::JSON::Object::Ptr>();
    };
    Message units = ordered(exported.body)->getObject("units");
    ASSERT_TRUE(units);
    EXPECT_EQ(units->getNames().front(), "speed") << "the order as read";
    EXPECT_EQ(units->getValue<std::string>("level"), "%");
    auto reply = postScript(port, R"({"call":"save"})");
    ASSERT_EQ(reply.first, 200) << reply.second;
    Message file = ordered(vxdemo_test::readFile(saved));
    ASSERT_TRUE(file->getObject("units"));
    EXPECT_EQ(vxdemo::toJson(file->getObject("units")), vxdemo::toJson(units));

    // An import with other units: the new history answers them.
    Message changed = ordered(exported.body);
    changed->getObject("units")->set("speed", "mph");
    changed->getObject("units")->remove("level");
    auto imported = vxdemo_test::postJson(port, "/api/model-file", vxdemo::toJson(changed));
    ASSERT_EQ(imported.first, 200) << imported.second;
    std::map<std::string, std::string> expected = demo;
    expected["speed"] = "mph";
    expected["level"] = "";
    EXPECT_EQ(unitsIn(history(query)), expected);

    // A reload reads the embedded demo model again, and its units with it.
    reply = postScript(port, R"({"call":"reload"})");
    ASSERT_EQ(reply.first, 200) << reply.second;
    EXPECT_EQ(unitsIn(history(query)), demo);
}

TEST_F(HistoryHostTest, TheOptionsBoundBothWindowsAndAnOlderRangeIsClipped) {
    const std::int64_t started = vxdemo::wallClockMs();
    start({"--history-recent", "1", "--history-long", "2", "--history-bucket", "0.5"});
    Message a = waitForHistory("names=speed", [&](const Message& m) { return keptTo(m) >= started + 4000; });
    ASSERT_TRUE(a);
    const std::int64_t from = keptFrom(a);
    EXPECT_GE(from, keptTo(a) - 2000) << "the long window is 2 s";
    EXPECT_GT(from, started + 1000) << "the oldest samples have left";
    a = history("names=speed&from=0");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->getValue<bool>("clipped"));
    EXPECT_NE(a->getValue<std::string>("note").find("nothing is kept before"), std::string::npos);
    // The part older than a second comes from the buckets.
    EXPECT_TRUE(series(a, 0)->getValue<bool>("reduced"));
}

TEST_F(HistoryHostTest, BadQueriesAreRefusedWithTheProblemNamedAndOtherMethodsWith405) {
    start();
    const struct {
        const char* query;
        const char* error;
    } cases[] = {
        {"", "names: give 1 to 32 names"},
        {"names=speed,nosuch", "names: unknown name \\\"nosuch\\\""},
        {"names=speed&from=abc", "from: not a number"},
        {"names=speed&from=5&to=1", "from > to"},
        {"names=speed&points=1", "points: give an integer from 2 to 10000"},
        {"names=speed&window=5", "unknown query member \\\"window\\\""},
        {"names=speed&from=%zz", "not well-formed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        vxdemo_test::HttpReply r = vxdemo_test::httpGet(port, std::string("/api/history?") + c.query);
        EXPECT_EQ(r.status, 400);
        EXPECT_NE(r.body.find(c.error), std::string::npos) << r.body;
        EXPECT_TRUE(parseObject(r.body) && parseObject(r.body)->has("error")) << r.body;
    }
    // Percent-decoding applies to the names.
    Message ok = history("names=speed%2Clevel");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->getArray("series")->size(), 2u);

    auto post = vxdemo_test::postJson(port, "/api/history?names=speed", "{}");
    EXPECT_EQ(post.first, 405) << post.second;
    EXPECT_NE(post.second.find("use GET"), std::string::npos) << post.second;
}

}  // namespace
