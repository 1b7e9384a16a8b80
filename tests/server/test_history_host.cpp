// GET /api/history through the real vx_hmi_server: samples of every step, a
// tuning write and a script write as they happen, a reload and an import that clear the
// history, the unit of each series as the model gives it, the options that
// size it, and the refusals over HTTP.
#include "test_support.hpp"

#include "EmbeddedFiles.hpp"
#include "JsonText.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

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

std::vector<double> numbers(const Poco::JSON::Array::Ptr& a) {
    std::vector<double> out;
    for (std::size_t i = 0; a && i < a->size(); ++i) out.push_back(a->get(static_cast<unsigned>(i)).convert<double>());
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
    static double keptTo(const Message& answer) { return answer->getObject("kept")->getValue<double>("to"); }
};

TEST_F(HistoryHostTest, EveryStepIsKeptAndWritesAppearAsTheyHappenUntilAReloadOrImportClearsIt) {
    start();
    // The steps: every series at every step time, 50 steps a second.
    Message a = waitForHistory("names=speed,throttle,pumpOn", [](const Message& m) { return keptTo(m) >= 1.0; });
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getObject("kept")->getValue<double>("from"), 0);
    EXPECT_FALSE(a->getValue<bool>("clipped"));
    const char* kinds[] = {"signal", "parameter", "variable"};
    for (std::size_t i = 0; i < 3; ++i) {
        Message s = series(a, i);
        EXPECT_EQ(s->getValue<std::string>("kind"), kinds[i]);
        EXPECT_FALSE(s->getValue<bool>("reduced"));
        std::vector<double> times = numbers(s->getArray("times"));
        ASSERT_GE(times.size(), 51u);
        EXPECT_EQ(times.front(), 0);
        for (std::size_t k = 1; k < times.size(); ++k) {
            ASSERT_NEAR(times[k] - times[k - 1], 0.02, 1e-9) << "a step missing or doubled at " << times[k];
        }
    }
    std::vector<double> speed = numbers(series(a, 0)->getArray("values"));
    EXPECT_EQ(speed.front(), 0);
    for (std::size_t k = 1; k < speed.size(); ++k) ASSERT_GT(speed[k], speed[k - 1]) << "the lag climbs toward 20";
    for (double v : numbers(series(a, 1)->getArray("values"))) ASSERT_EQ(v, 20);

    // A tuning write from a browser: the throttle's history turns to 90.
    WsClient client(port);
    Message hello = client.waitFor(ofType("hello"), kWait);
    ASSERT_TRUE(hello);
    Message knob = vxdemo_test::blockNamed(hello, "throttleKnob");
    ASSERT_TRUE(knob);
    const double before = keptTo(history("names=throttle"));
    client.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(knob->getValue<double>("handle")) +
                ",\"event\":\"ValueChanged\",\"value\":\"90\"}");
    // From half a second before: the samples before the write are in the answer.
    a = waitForHistory("names=throttle,speed&from=" + std::to_string(before - 0.5), [](const Message& m) {
        std::vector<double> v = numbers(series(m, 0)->getArray("values"));
        return !v.empty() && v.back() == 90 && numbers(series(m, 1)->getArray("values")).back() > 25;
    });
    ASSERT_TRUE(a);
    std::vector<double> times = numbers(series(a, 0)->getArray("times"));
    std::vector<double> throttle = numbers(series(a, 0)->getArray("values"));
    EXPECT_EQ(throttle.front(), 20) << "the range starts before the write";
    std::size_t turned = 0;
    while (turned < throttle.size() && throttle[turned] == 20) ++turned;
    ASSERT_LT(turned, throttle.size());
    for (std::size_t k = turned; k < throttle.size(); ++k) EXPECT_EQ(throttle[k], 90) << "at " << times[k];
    for (std::size_t k = 1; k < times.size(); ++k) ASSERT_LE(times[k - 1], times[k]);

    // A script write to a variable.
    auto reply = postScript(port, R"({"call":"set","args":["pumpOn",0]})");
    ASSERT_EQ(reply.first, 200) << reply.second;
    a = waitForHistory("names=pumpOn&from=" + std::to_string(keptTo(a)), [](const Message& m) {
        std::vector<double> v = numbers(series(m, 0)->getArray("values"));
        return !v.empty() && v.back() == 0;
    });
    ASSERT_TRUE(a);
    const double beforeReload = keptTo(a);
    ASSERT_GT(beforeReload, 1.0);

    // A reload: the model starts again, and so does its history.
    reply = postScript(port, R"({"call":"reload"})");
    ASSERT_EQ(reply.first, 200) << reply.second;
    a = history("names=throttle,pumpOn");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getObject("kept")->getValue<double>("from"), 0);
    EXPECT_LT(keptTo(a), beforeReload);
    for (double v : numbers(series(a, 0)->getArray("values"))) EXPECT_EQ(v, 20) << "the tuned value is gone";
    for (double v : numbers(series(a, 1)->getArray("values"))) EXPECT_EQ(v, 1) << "the script's value is gone";

    // An import replaces the model the same way.
    a = waitForHistory("names=speed", [](const Message& m) { return keptTo(m) >= 0.5; });
    ASSERT_TRUE(a);
    const double beforeImport = keptTo(a);
    auto imported = vxdemo_test::postJson(port, "/api/model-file", vxdemo::embeddedDemoModelText());
    ASSERT_EQ(imported.first, 200) << imported.second;
    a = history("names=speed");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getObject("kept")->getValue<double>("from"), 0);
    EXPECT_LT(keptTo(a), beforeImport);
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
    start({"--history-recent", "1", "--history-long", "2", "--history-bucket", "0.5"});
    Message a = waitForHistory("names=speed", [](const Message& m) { return keptTo(m) >= 4.0; });
    ASSERT_TRUE(a);
    const double from = a->getObject("kept")->getValue<double>("from");
    EXPECT_GE(from, keptTo(a) - 2.0 - 1e-9) << "the long window is 2 s";
    EXPECT_GT(from, 0);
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
