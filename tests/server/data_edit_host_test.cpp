// Data edits through a browser's "edit" messages on the real vx_hmi_server:
// a signal added, a gauge rebound to it and an alarm defined on it are in the
// running model at once (every browser's hello, the alarm states), in the
// saved file and in the model after a restart; a refusal names its field and
// changes nothing; the inverse edits the page's undo sends give the model
// back.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>

using vxdemo_test::compactJson;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::parseObject;
using vxdemo_test::postScript;
using vxdemo_test::typeOf;
using vxdemo_test::WsClient;

namespace {

// The tests change the data side of a running model (values, devices, alarms and the bindings to
// them) over a browser's WebSocket connection and check what becomes of it. send() numbers each
// edit and waits for the answer with that number, so edits run strictly one after another. Results
// are then read from other browsers' hellos, from HTTP endpoints or from the exported model, whose
// full text serves as the before and after picture. Edits build on each other: a value must exist
// before a block or alarm refers to it, and must be unused before it is removed.
class DataEditHostTest : public vxdemo_test::HostTest {
protected:
    /// Sends an edit and waits for its answer: the "edited" or "error" message.
    Message send(WsClient& c, const std::string& command, const std::string& args) {
        const int id = ++fId;
        // args is pasted in as it is and must be the text of a JSON array.
        c.send(R"({"type":"edit","id":)" + std::to_string(id) + R"(,"command":")" + command + R"(","args":)" + args + "}");
        return c.waitFor(
            [id](const Message& m) {
                // Accepts success and refusal alike, so a refused edit returns at once instead of
                // running into the timeout. The id keeps out answers to earlier edits, and has()
                // guards the read for errors that carry no id.
                return (typeOf(m) == "edited" || typeOf(m) == "error") && m->has("id") && m->getValue<int>("id") == id;
            },
            kWait);
    }
    Message exportedModel() { return parseObject(exported()); }
    static Message helloWhere(WsClient& c, const std::function<bool(const Message&)>& match) {
        return c.waitFor([&](const Message& m) { return typeOf(m) == "hello" && match(m); }, kWait);
    }
    static std::string targetOf(const Message& hello, const std::string& block) {
        Message b = vxdemo_test::blockNamed(hello, block);
        // Gives "" when the block is absent, has no binding or has one without a target, so
        // callers can compare without testing for null.
        return b && b->has("binding") ? b->getObject("binding")->optValue<std::string>("target", "") : "";
    }

private:
    // gtest builds a new fixture for each test, so ids start at 1 every time.
    int fId = 0;
};

// The unit is sent with the signal, but the model keeps it in a separate "units" object; the tests
// look for it there and not in the signal's definition.
const char* const kHot = R"([{"role":"signal","name":"hot","kind":"threshold","input":"speed","threshold":60,"unit":"on"}])";
// Refers to the signal from kHot, so that one has to be added first.
const char* const kHotAlarm =
    R"([{"name":"hotAlarm","signal":"hot","condition":true,"priority":2,"message":"Running hot"}])";

TEST_F(DataEditHostTest, ASignalAGaugeReboundToItAndItsAlarmOutliveASaveAndARestart) {
    char tmpl[] = "/tmp/vx_data_edit_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string file = dir + "/model.json";
    start({"--save-to", file});
    WsClient engineer(port), other(port);
    ASSERT_TRUE(engineer.waitFor(vxdemo_test::ofType("hello"), kWait));
    ASSERT_TRUE(other.waitFor(vxdemo_test::ofType("hello"), kWait));

    Message r = send(engineer, "add_value", kHot);
    ASSERT_EQ(typeOf(r), "edited") << compactJson(r);
    r = send(engineer, "rebind_block", R"(["speedGauge",{"kind":"signal","target":"hot"}])");
    ASSERT_EQ(typeOf(r), "edited") << compactJson(r);
    // Another browser sees the gauge on the new signal, with its unit.
    Message seen = helloWhere(other, [](const Message& m) { return targetOf(m, "speedGauge") == "hot"; });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->getObject("units")->optValue<std::string>("hot", ""), "on");
    r = send(engineer, "add_alarm", kHotAlarm);
    ASSERT_EQ(typeOf(r), "edited") << compactJson(r);
    // The alarm engine watches it now, without a restart.
    Message alarms = parseObject(vxdemo_test::httpGet(port, "/api/alarms").body);
    ASSERT_TRUE(alarms);
    EXPECT_NE(compactJson(alarms->get("alarms")).find("\"hotAlarm\""), std::string::npos) << compactJson(alarms);

    ASSERT_EQ(postScript(port, R"({"call":"save"})").first, 200);
    ASSERT_EQ(host->stop(SIGTERM, kWait), 0);
    // The first process is gone before the second starts, so what is found from here on can only
    // come from the saved file.
    host.reset();
    start({"--model", file});
    Message m = exportedModel();
    ASSERT_TRUE(m);
    const std::string signals = compactJson(m->get("signals"));
    // Members are sorted by key in the printed text, so the expected string is in alphabetical
    // order. The unit is missing from it because it is stored under "units".
    EXPECT_NE(signals.find(R"({"input":"speed","kind":"threshold","name":"hot","threshold":60})"), std::string::npos) << signals;
    EXPECT_EQ(m->getObject("units")->optValue<std::string>("hot", ""), "on");
    EXPECT_NE(compactJson(m->get("alarms")).find(R"("signal":"hot")"), std::string::npos);
    WsClient after(port);
    Message hello = after.waitFor(vxdemo_test::ofType("hello"), kWait);
    ASSERT_TRUE(hello);
    EXPECT_EQ(targetOf(hello, "speedGauge"), "hot");
    std::system(("rm -rf " + dir).c_str());
}

TEST_F(DataEditHostTest, ARefusalNamesItsFieldAndLeavesTheModelAsItWas) {
    start();
    WsClient c(port);
    ASSERT_TRUE(c.waitFor(vxdemo_test::ofType("hello"), kWait));
    const std::string before = exported();
    // field is the member the error must name. An empty string means that the error names none in
    // particular.
    struct Case {
        const char* command;
        const char* args;
        const char* field;
    } cases[] = {
        {"add_value", R"([{"role":"signal","name":"hot","kind":"lag","input":"speed","timeConstant":-1}])", "timeConstant"},
        {"add_value", R"([{"role":"parameter","name":"p","unit":""}])", ""},  // an empty unit is none: taken below
        {"add_value", R"([{"role":"variable","name":"speed"}])", "name"},
        {"rebind_block", R"(["speedGauge",{"kind":"parameter","target":"throttle"}])", "kind"},
        {"add_alarm", R"([{"name":"a","signal":"speed","high":"fast","priority":1,"message":"m"}])", "high"},
        {"remove_value", R"(["speed"])", ""},
    };
    for (const Case& k : cases) {
        Message r = send(c, k.command, k.args);
        ASSERT_TRUE(r) << k.command;
        // This row is valid and is accepted. The value is removed again at once, as the model
        // would otherwise differ from the text taken before the loop.
        if (std::string(k.command) == "add_value" && std::string(k.args).find("\"p\"") != std::string::npos) {
            EXPECT_EQ(typeOf(r), "edited") << compactJson(r);
            ASSERT_EQ(typeOf(send(c, "remove_value", R"(["p"])")), "edited");
            continue;
        }
        ASSERT_EQ(typeOf(r), "error") << k.command << " " << k.args;
        EXPECT_EQ(r->optValue<std::string>("field", "<none>"), k.field) << compactJson(r);
        EXPECT_FALSE(r->optValue<std::string>("text", "").empty()) << compactJson(r);
        EXPECT_EQ(r->getValue<std::string>("message").rfind(std::string(k.command) + " refused: ", 0), 0u) << compactJson(r);
    }
    EXPECT_EQ(exported(), before);
}

TEST_F(DataEditHostTest, TheInverseEditsGiveTheModelBack) {
    start();
    WsClient c(port);
    ASSERT_TRUE(c.waitFor(vxdemo_test::ofType("hello"), kWait));
    const std::string before = exported();
    // What the page's undo sends after each: remove what was added, bind back, the old definition again.
    ASSERT_EQ(typeOf(send(c, "add_value", kHot)), "edited");
    ASSERT_EQ(typeOf(send(c, "rebind_block", R"(["speedGauge",{"kind":"signal","target":"hot"}])")), "edited");
    ASSERT_EQ(typeOf(send(c, "add_device", R"([{"name":"plc","protocol":"modbus-tcp","host":"127.0.0.1","port":1}])")), "edited");
    ASSERT_EQ(typeOf(send(c, "remove_device", R"(["plc"])")), "edited");
    // The gauge has to leave "hot" before the value is removed, because a value that a block uses
    // cannot be removed.
    ASSERT_EQ(typeOf(send(c, "rebind_block", R"(["speedGauge",{"kind":"signal","target":"speed"}])")), "edited");
    ASSERT_EQ(typeOf(send(c, "remove_value", R"(["hot"])")), "edited");
    // Compares the whole exported text, so a leftover unit or a changed order of entries would
    // fail as well.
    EXPECT_EQ(exported(), before);
}

TEST_F(DataEditHostTest, EveryDataEditTakenOrRefusedIsInTheAuditTrail) {
    char tmpl[] = "/tmp/vx_data_audit_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    start({"--audit-db", dir + "/audit.sqlite"});
    WsClient c(port);
    ASSERT_TRUE(c.waitFor(vxdemo_test::ofType("hello"), kWait));
    ASSERT_EQ(typeOf(send(c, "add_value", kHot)), "edited");
    ASSERT_EQ(typeOf(send(c, "remove_value", R"(["speed"])")), "error");
    std::string taken, refused;
    // The entries may not be readable as soon as the edits are answered, so the trail is polled:
    // up to 100 tries with pauses of 50 ms, about five seconds in all.
    for (int attempt = 0; attempt < 100 && (taken.empty() || refused.empty()); ++attempt) {
        Message trail = parseObject(vxdemo_test::httpGet(port, "/api/audit?limit=20").body);
        Poco::JSON::Array::Ptr entries = trail ? trail->getArray("entries") : nullptr;
        for (std::size_t i = 0; entries && i < entries->size(); ++i) {
            Message e = entries->getObject(static_cast<unsigned>(i));
            if (e->getValue<std::string>("action") != "build") continue;
            const std::string value = e->getValue<std::string>("newValue");
            // The new value of a "build" entry starts with the command's name. The space in the
            // prefix makes sure that the whole name matches.
            if (value.rfind("add_value ", 0) == 0) taken = e->getValue<std::string>("outcome");
            if (value.rfind("remove_value ", 0) == 0) refused = e->getValue<std::string>("outcome") + " " + e->getValue<std::string>("detail");
        }
        if (taken.empty() || refused.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(taken, "done");
    // Outcome and detail were joined with a space, so this checks the outcome and the next line
    // the reason, which names the block that uses the value.
    EXPECT_EQ(refused.rfind("failed ", 0), 0u) << refused;
    EXPECT_NE(refused.find("used by block 'speedGauge'"), std::string::npos) << refused;
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace
