// The server with a Modbus device (Debian's python3-pymodbus on a free
// loopback port): GET /api/sources, a console script's change written to the
// device, and a refused write journaled with its outcome while the model
// keeps the device's value and says why; a stopped device's values stale with
// its reason until it is back.
#include "modbus_test_server.hpp"
#include "test_support.hpp"
#include "ws_client.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <thread>

namespace {

using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::Message;
using vxdemo_test::ModbusTestServer;
using vxdemo_test::TempDir;
using Object = Poco::JSON::Object::Ptr;

// Null stands for every way of having no object: a status other than 200, a body that is not JSON,
// or JSON whose root is not an object, where extract throws. Polling callers can therefore read
// null as "not yet" and ask again.
Object getJson(int port, const std::string& path) {
    const vxdemo_test::HttpReply r = vxdemo_test::httpGet(port, path);
    if (r.status != 200) return nullptr;
    try {
        return Poco::JSON::Parser().parse(r.body).extract<Object>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Calls done about every 50 ms until it holds, giving up after 15 s. The condition may run many
// times, so it has to fetch fresh state itself and be harmless to repeat. The deadline is looked
// at only between calls, so a slow request inside done can stretch the wait.
template <typename Done>
bool eventually(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Each call fetches a new snapshot, so two calls in one test may see different counters. Null
// means that the list was not served or that it has no entry named plc.
Object deviceStatus(int port) {
    Object s = getJson(port, "/api/sources");
    if (!s) return nullptr;
    Poco::JSON::Array::Ptr list = s->getArray("sources");
    for (std::size_t i = 0; i < list->size(); ++i) {
        Object o = list->getObject(static_cast<unsigned>(i));
        if (o->getValue<std::string>("name") == "plc") return o;
    }
    return nullptr;
}

/// A knob on parameter `target`, 0 to 1000.
std::string knob(const std::string& name, const std::string& target) {
    // Both arguments are pasted into the JSON unescaped, so they must not contain quotes or
    // backslashes. The result is one element for the "blocks" array and needs a comma between
    // neighbours. The bounds leave room for the 12 and 150 the tests send, so a refusal of 150
    // comes from the device and not from the scale.
    return R"({"name": ")" + name + R"(", "kind": "CustomTuningWebBlock",
      "binding": {"kind": "parameter", "target": ")" + target + R"("},
      "configuration": {"type": "CircularGauge", "settings": {"BindingType": "param"},
        "components": [{"name": "CircularScaleComponent", "settings": {"bounds": {"min": 0, "max": 1000}}}]}})";
}

// Every test gets its own device, model file and audit database, which is why the tests can expect
// exact counts of writes and journal entries.
class ModbusHostTest : public vxdemo_test::HostTest {
protected:
    void SetUp() override {
        const std::string why = ModbusTestServer::missing();
        // A fatal failure in SetUp keeps the test body from running, so a machine lacking what the
        // device needs reports the reason instead of a row of timeouts.
        ASSERT_TRUE(why.empty()) << why;
        device = std::make_unique<ModbusTestServer>();
        ASSERT_GT(device->port(), 0);
        // The registers are filled before the server starts, so its first poll already finds 3 and
        // 100. Address 2 is then locked: it can still be read, but a write to it is answered with
        // "Illegal data address".
        device->set('h', 1, {3});
        device->set('h', 2, {100});
        device->lock(2);
        // Written only once the device is running, because its port is picked at run time and has
        // to be put into the text. Polling every 100 ms keeps the waits below short.
        vxdemo_test::writeFile(dir.file("model.json"), R"({
  "devices": [{"name": "plc", "protocol": "modbus-tcp", "host": "127.0.0.1", "port": )" +
                                                          std::to_string(device->port()) + R"(, "pollMs": 100}],
  "parameters": {
    "setpoint": {"kind": "modbus", "device": "plc", "table": "holding", "address": 1, "type": "int16", "write": true},
    "limit": {"kind": "modbus", "device": "plc", "table": "holding", "address": 2, "type": "int16", "write": true}
  },
  "blocks": [)" + knob("setpointKnob", "setpoint") + "," + knob("limitKnob", "limit") + R"(]
})");
        start({"--model", dir.file("model.json"), "--audit-db", dir.file("audit.sqlite")});
    }

    // Returns -1 while the model cannot be fetched. No test expects that value, so a wait simply
    // goes on.
    double parameter(const std::string& name) {
        Object m = getJson(port, "/api/model");
        return m ? m->getObject("parameters")->getValue<double>(name) : -1;
    }
    std::string quality(const std::string& name) { return stampMember(name, "quality"); }
    std::string reason(const std::string& name) { return stampMember(name, "reason"); }
    // An empty string can mean no model, no entry for this name or no such member. A check for an
    // empty reason therefore tells something only after the quality has been seen in the same
    // state.
    std::string stampMember(const std::string& name, const std::string& member) {
        Object m = getJson(port, "/api/model");
        Object s = m ? m->getObject("quality")->getObject(name) : nullptr;
        return s && s->has(member) ? s->getValue<std::string>(member) : "";
    }

    TempDir dir;
    std::unique_ptr<ModbusTestServer> device;
};

TEST_F(ModbusHostTest, SourcesListTheDeviceAndAChangeGoesToItOrIsJournaledAsRefused) {
    // Being connected is not enough here: at least one request must have been counted before the
    // details of the entry are checked.
    ASSERT_TRUE(eventually([&] {
        Object d = deviceStatus(port);
        return d && d->getValue<bool>("connected") && d->getValue<int>("requests") > 0;
    })) << vxdemo_test::httpGet(port, "/api/sources").body;
    Object d = deviceStatus(port);
    EXPECT_EQ(d->getValue<std::string>("protocol"), "modbus-tcp");
    // The broker comes first, with the members every source has.
    Object broker = getJson(port, "/api/sources")->getArray("sources")->getObject(0);
    EXPECT_EQ(broker->getValue<std::string>("name"), "mqtt");
    EXPECT_EQ(broker->getValue<std::string>("protocol"), "mqtt");
    EXPECT_FALSE(broker->getValue<bool>("connected"));
    EXPECT_TRUE(broker->has("lastError"));
    EXPECT_EQ(d->getValue<std::string>("address"), "127.0.0.1:" + std::to_string(device->port()));
    EXPECT_EQ(d->getValue<std::string>("lastError"), "");
    EXPECT_TRUE(d->has("roundTripMs"));
    // Both starting values must have reached the model before anything is changed, so that the
    // later 100 for limit is a value kept and not one still awaited.
    ASSERT_TRUE(eventually([&] { return parameter("setpoint") == 3 && parameter("limit") == 100; }));

    host->writeStdin("set setpoint 12\n");
    host->writeStdin("set limit 150\n");
    // Asks the device itself rather than the server, which shows that the change really arrived
    // there.
    ASSERT_TRUE(eventually([&] { return device->get('h', 1, 1) == std::vector<int>{12}; }));
    EXPECT_EQ(device->get('h', 2, 1), std::vector<int>{100});
    // The unchanged register above could also mean that the write had not been tried yet. The
    // failure count settles that, and the count of writes staying at 1 shows that a refused one is
    // not included in it.
    ASSERT_TRUE(eventually([&] { return deviceStatus(port)->getValue<int>("writesFailed") == 1; }));
    EXPECT_EQ(deviceStatus(port)->getValue<int>("writes"), 1);
    // The model shows what the device holds.
    ASSERT_TRUE(eventually([&] { return parameter("limit") == 100; }));

    // The journal is queried by parameter name, not by the name of the knob. The entry keeps the
    // requested 150 although the device still holds 100, and its detail puts the device name
    // before the device's words.
    Object audit = getJson(port, "/api/audit?block=limit");
    ASSERT_TRUE(audit) << vxdemo_test::httpGet(port, "/api/audit?block=limit").body;
    Poco::JSON::Array::Ptr rows = audit->getArray("entries");
    ASSERT_EQ(rows->size(), 1u) << vxdemo_test::compactJson(audit);
    Object row = rows->getObject(0);
    EXPECT_EQ(row->getValue<std::string>("action"), "device write");
    EXPECT_EQ(row->getValue<std::string>("newValue"), "150");
    EXPECT_EQ(row->getValue<std::string>("outcome"), "failed");
    EXPECT_EQ(row->getValue<std::string>("detail"), "device plc: not written: Illegal data address");
    Object done = getJson(port, "/api/audit?block=setpoint");
    ASSERT_TRUE(done);
    ASSERT_EQ(done->getArray("entries")->size(), 1u) << vxdemo_test::compactJson(done);
    EXPECT_EQ(done->getArray("entries")->getObject(0)->getValue<std::string>("outcome"), "done");
}

TEST_F(ModbusHostTest, ARefusedWriteIsTheAnswerToTheBrowsersRequestThatMadeIt) {
    ASSERT_TRUE(eventually([&] { return quality("limit") == "good"; }));
    vxdemo_test::WsClient client(port);
    Message hello = client.waitFor([](const Message& m) { return vxdemo_test::typeOf(m) == "hello"; }, kWait);
    ASSERT_TRUE(hello);
    const double setpointKnob = vxdemo_test::blockNamed(hello, "setpointKnob")->getValue<double>("handle");
    const double limitKnob = vxdemo_test::blockNamed(hello, "limitKnob")->getValue<double>("handle");
    // std::to_string writes a double with six decimals, so handle 3 goes out as 3.000000, which is
    // still a valid JSON number. The value travels as a string, and the id is what ties a later
    // error to this request.
    auto tune = [&](double handle, const std::string& value, int id) {
        client.send("{\"type\":\"tuning\",\"handle\":" + std::to_string(handle) +
                    ",\"event\":\"ValueChanged\",\"value\":\"" + value + "\",\"id\":" + std::to_string(id) + "}");
    };
    // Builds a predicate for waitFor. The id is captured by value because the predicate outlives
    // this call, and has is asked first because an error without an id would make getValue throw.
    auto answerTo = [](int id) {
        return [id](const Message& m) {
            return vxdemo_test::typeOf(m) == "error" && m->has("id") && m->getValue<int>("id") == id;
        };
    };

    // Written: no answer (the wire has none for success).
    tune(setpointKnob, "12", 7);
    ASSERT_TRUE(eventually([&] { return device->get('h', 1, 1) == std::vector<int>{12}; }));
    // The journal entry marks request 7 as dealt with before the refused one is sent, so the final
    // check for an answer to 7 does not run too early.
    ASSERT_TRUE(eventually([&] {
        Object a = getJson(port, "/api/audit?block=setpoint");
        return a && a->getArray("entries")->size() == 1;
    }));
    // Refused by the device: the answer to that request, in the device's words.
    tune(limitKnob, "150", 8);
    Message refused = client.waitFor(answerTo(8), kWait);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->getValue<std::string>("message"), "not written: Illegal data address");
    EXPECT_EQ(device->get('h', 2, 1), std::vector<int>{100});
    for (const Message& m : client.received()) EXPECT_FALSE(answerTo(7)(m)) << vxdemo_test::compactJson(m);
}

TEST_F(ModbusHostTest, AStoppedDeviceIsListedNotConnectedAndItsValuesStaleWithItsReasonUntilItIsBack) {
    // The value has to be read once before the device goes away, or there would be no last value
    // of 3 to keep.
    ASSERT_TRUE(eventually([&] { return quality("setpoint") == "good"; }));
    device->stop();
    ASSERT_TRUE(eventually([&] { return quality("setpoint") == "stale" && quality("limit") == "stale"; }));
    Object d = deviceStatus(port);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->getValue<bool>("connected"));
    EXPECT_EQ(d->getValue<std::string>("lastError"), "cannot connect: Connection refused");
    // Each value says which device is gone and why, where the operator sees it.
    EXPECT_EQ(reason("setpoint"), "device plc: cannot connect: Connection refused");
    EXPECT_EQ(reason("limit"), "device plc: cannot connect: Connection refused");
    EXPECT_EQ(parameter("setpoint"), 3);  // the last value stays

    // Back on its port: good again, the device's value, and no reason left.
    const int devicePort = device->port();
    device = std::make_unique<ModbusTestServer>(devicePort);
    ASSERT_GT(device->port(), 0);
    device->set('h', 1, {8});
    // Waits for both conditions together: the server may poll the new device before its register
    // is set to 8, and would then report good with another value.
    ASSERT_TRUE(eventually([&] { return quality("setpoint") == "good" && parameter("setpoint") == 8; }));
    EXPECT_EQ(reason("setpoint"), "");
}

}  // namespace
