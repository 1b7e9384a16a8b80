// A browser that joins while every block publishes at every step starts from
// the model as it was at its hello and never sees a block's value older than
// that afterwards. The blocks follow lags that only rise, so a value older
// than another is smaller: each block's values, from the hello's on, must
// never fall.
#include "test_support.hpp"

#include <Poco/JSON/Array.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::ofType;
using vxdemo_test::parseObject;
using vxdemo_test::TempDir;
using vxdemo_test::typeOf;
using vxdemo_test::writeFile;
using vxdemo_test::WsClient;

namespace {

/// `blocks` gauges, each on a lag that rises from 0 towards 10^6 (by about 10
/// to 100 a step).
std::string risingModel(int blocks) {
    std::ostringstream out;
    out << "{\"format\":\"vx-demo-model/1\",\"name\":\"rising\",\"rate\":100,\"parameters\":{\"target\":1000000},"
           "\"variables\":{},\"signals\":[";
    for (int i = 0; i < blocks; ++i)
        out << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"kind\":\"lag\",\"input\":\"target\",\"timeConstant\":"
            << 100 + 10 * i << "}";
    out << "],\"blocks\":[";
    for (int i = 0; i < blocks; ++i)
        out << (i ? "," : "") << "{\"name\":\"g" << i << "\",\"kind\":\"CustomWebBlock\",\"binding\":{\"kind\":"
            << "\"signal\",\"target\":\"s" << i << "\"},\"layout\":{\"x\":" << i % 4 << ",\"y\":" << i / 4
            << ",\"w\":1,\"h\":1}}";
    out << "]}";
    return out.str();
}

class GreetingHostTest : public vxdemo_test::HostTest {};

TEST_F(GreetingHostTest, ABrowserJoiningWhileEveryBlockPublishesNeverSeesAValueOlderThanItsHello) {
    const int blocks = 40;
    TempDir dir;
    writeFile(dir.file("rising.json"), risingModel(blocks));
    start({"--model", dir.file("rising.json")});
    // A browser that stays: publications flow, and some turns' frames wait
    // for the display interval.
    WsClient viewer(port);
    ASSERT_TRUE(viewer.waitFor(ofType("hello"), kWait));
    ASSERT_TRUE(viewer.waitFor(ofType("publish"), kWait));

    int checkedValues = 0;
    for (int load = 0; load < 40; ++load) {
        SCOPED_TRACE("page load " + std::to_string(load));
        WsClient page(port);
        Message hello = page.waitFor(ofType("hello"), kWait);
        ASSERT_TRUE(hello);
        // Each block's value at the hello, by the id its publications carry.
        std::map<std::string, double> last;
        std::map<std::string, std::string> signalOf;
        const Poco::JSON::Array::Ptr records = hello->getArray("blocks");
        for (std::size_t i = 0; i < records->size(); ++i) {
            const Message record = records->getObject(static_cast<unsigned>(i));
            const Message props = record->getObject("props");
            ASSERT_TRUE(props->has("Value")) << "a block without its value in the hello";
            const std::string id = props->getValue<std::string>("instanceId");
            last[id] = props->getValue<double>("Value");
            signalOf[id] = record->getObject("binding")->getValue<std::string>("target");
        }
        ASSERT_EQ(last.size(), static_cast<std::size_t>(blocks));
        // The model state that follows the hello is the same moment: each
        // block shows its signal's value then.
        Message state = page.waitFor(ofType("model"), kWait);
        ASSERT_TRUE(state);
        for (const auto& b : last) {
            EXPECT_EQ(b.second, state->getObject("signals")->getValue<double>(signalOf[b.first])) << b.first;
        }
        double time = state->getValue<double>("time");
        std::this_thread::sleep_for(std::chrono::milliseconds(load % 4 == 0 ? 120 : 30));
        for (const Message& m : page.received()) {
            const std::string type = typeOf(m);
            if (type == "model") {
                EXPECT_GE(m->getValue<double>("time"), time);
                time = m->getValue<double>("time");
            }
            if (type != "publish") continue;
            Message text = parseObject(m->getValue<std::string>("text"));
            ASSERT_TRUE(text);
            const Message params = text->getObject("params");
            const std::string id = params->getValue<std::string>("id");
            auto known = last.find(id);
            ASSERT_NE(known, last.end()) << id;
            const double value = params->getValue<double>("value");
            EXPECT_GE(value, known->second) << "block " << id << " went back to an older value";
            known->second = value;
            ++checkedValues;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(checkedValues, 40 * blocks) << "too few publications to tell";
}

TEST_F(GreetingHostTest, WhatAScriptOrABrowserChangedIsInTheNextBrowsersHello) {
    start();
    auto recordOf = [](const Message& hello, const std::string& name) {
        return vxdemo_test::compactJson(vxdemo_test::blockNamed(hello, name));
    };
    WsClient first(port);
    Message before = first.waitFor(ofType("hello"), kWait);
    ASSERT_TRUE(before);
    const std::string gauge = std::to_string(vxdemo_test::blockNamed(before, "engineGauge")->getValue<double>("handle"));
    const std::string pump = std::to_string(vxdemo_test::blockNamed(before, "pumpSwitch")->getValue<double>("handle"));
    {
        WsClient again(port);  // a hello from the kept records
        Message same = again.waitFor(ofType("hello"), kWait);
        ASSERT_TRUE(same);
        EXPECT_EQ(recordOf(same, "engineGauge"), recordOf(before, "engineGauge"));
    }
    auto set = vxdemo_test::postScript(
        port, "{\"call\":\"set_param\",\"args\":[" + gauge + ",\"GaugeMax\",\"140\"]}");
    ASSERT_NE(set.second.find("\"ok\":true"), std::string::npos) << set.second;
    first.send("{\"type\":\"param\",\"handle\":" + pump + ",\"name\":\"SelectedStateIndex\",\"value\":\"1\"}");
    ASSERT_TRUE(first.waitFor(
        [](const Message& m) {
            return typeOf(m) == "param" && m->getValue<std::string>("name") == "SelectedStateIndex";
        },
        kWait));
    WsClient later(port);
    Message after = later.waitFor(ofType("hello"), kWait);
    ASSERT_TRUE(after);
    EXPECT_NE(recordOf(after, "engineGauge"), recordOf(before, "engineGauge"));
    EXPECT_NE(recordOf(after, "engineGauge").find("140"), std::string::npos) << recordOf(after, "engineGauge");
    EXPECT_EQ(vxdemo_test::blockNamed(after, "pumpSwitch")->getObject("params")->getValue<std::string>("SelectedStateIndex"),
              "1")
        << recordOf(after, "pumpSwitch");
}

}  // namespace
