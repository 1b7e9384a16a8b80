// Modbus devices against a real Modbus TCP server (Debian's python3-pymodbus,
// started here on a free loopback port, with a datastore the test fills):
// types and orders, grouped reads, exceptions, a server that goes away and
// comes back, and writes confirmed or refused. The test fails when the
// server cannot run.
#include "modbus_test_server.hpp"

#include "ModbusDevice.hpp"
#include "ModbusSources.hpp"
#include "Model.hpp"
#include "ModelFile.hpp"
#include "TurnChanges.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

using vxdemo::DeviceDefinition;
using vxdemo::ModbusDevice;
using vxdemo::ModbusPoint;
using vxdemo_test::ModbusTestServer;
using Clock = std::chrono::steady_clock;

// The device name has to match the one that device() gives. Points are read-only unless a test
// sets `write` on its copy.
ModbusPoint point(const std::string& table, int address, const std::string& type, double scale = 1,
                  double offset = 0) {
    ModbusPoint p;
    p.device = "plc";
    p.table = table;
    p.address = address;
    p.type = type;
    p.scale = scale;
    p.offset = offset;
    return p;
}

// The short poll interval lets a test see a changed register within a few tens of milliseconds.
// Tests that need a single poll pass a long one.
DeviceDefinition device(int port, const std::string& wordOrder = "big", int pollMs = 50) {
    DeviceDefinition d;
    d.name = "plc";
    d.host = "127.0.0.1";
    d.port = port;
    d.pollMs = pollMs;
    d.timeoutMs = 500;
    d.wordOrder = wordOrder;
    return d;
}

// Parses a new snapshot on each call. The device works on in the background, so two calls in a row
// may show different counters.
Poco::JSON::Object::Ptr status(const ModbusDevice& d) {
    return Poco::JSON::Parser().parse(d.statusJson()).extract<Poco::JSON::Object::Ptr>();
}

/// Everything a device delivers, gathered from take() as the block thread would.
struct Gathered {
    // Keyed by the position of the point in the list the device was built with. A later reading
    // replaces the earlier one, while write results pile up in arrival order.
    std::map<std::size_t, ModbusDevice::Reading> readings;
    std::vector<ModbusDevice::WriteResult> writes;
    // Stays true once a loss was seen, so a test that waits for the device to return has to clear
    // it first.
    bool lost = false;

    /// Takes until `done` holds or `limit` passes; false then.
    template <typename Done>
    bool until(ModbusDevice& d, Done done, std::chrono::milliseconds limit = std::chrono::seconds(8)) {
        const auto end = Clock::now() + limit;
        for (;;) {
            ModbusDevice::Taken t = d.take();
            // The loss is handled before the readings of the same take are stored. In the other
            // order, readings delivered together with the loss would be wiped.
            if (t.lost) {
                lost = true;
                readings.clear();
            }
            for (auto& r : t.readings) readings[r.first] = r.second;
            for (auto& w : t.writes) writes.push_back(w);
            // Asked after the take and before the time limit, so a condition met by the last
            // delivery still counts.
            if (done()) return true;
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

class ModbusDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A server that cannot run is a failure, not a skip. GoogleTest does not run the test body
        // after a fatal failure in SetUp, so the tests can use `server` without checking it.
        const std::string why = ModbusTestServer::missing();
        ASSERT_TRUE(why.empty()) << why;
        server = std::make_unique<ModbusTestServer>();
        ASSERT_GT(server->port(), 0) << "the Modbus test server did not start";
    }
    // Held by pointer so that a test can replace a stopped server with a new one.
    std::unique_ptr<ModbusTestServer> server;
};

struct Expected {
    const char* label;
    ModbusPoint point;
    double value;
};

// Runs one set of points against either word order. Only the register images differ between the
// runs; the expected numbers are the same.
void expectReadings(ModbusTestServer& server, const std::string& wordOrder) {
    const bool big = wordOrder == "big";
    auto words = [&](std::vector<int> w) {
        // Reverses whole registers and leaves the bytes inside them alone: 1234 5678 is stored as
        // 5678 1234 for the little word order.
        if (!big) std::reverse(w.begin(), w.end());
        return w;
    };
    // Holding 0..13 in one run: int16, uint16, int32, uint32, float32, float64, then a scaled int16.
    server.set('h', 0, {0xFFFE, 0xFFFF});
    server.set('h', 2, words({0x1234, 0x5678}));
    // 0xEE6B2800 is 4000000000, which is past the int32 range, so a signed decode would come out
    // negative.
    server.set('h', 4, words({0xEE6B, 0x2800}));
    server.set('h', 6, words({0x4120, 0x0000}));
    // 0xC004 carries the sign, an exponent of 1 and a fraction of a quarter: -(1.25 * 2) = -2.5.
    server.set('h', 8, words({0xC004, 0, 0, 0}));
    server.set('h', 12, {655});
    server.set('i', 100, words({0xFFFF, 0xFFFE}));
    // On, off, on: a decoder that took the wrong bit of the group would show it in the middle
    // coil.
    server.set('c', 3, {1, 0, 1});
    server.set('d', 7, {1});
    const std::vector<Expected> expected = {
        {"int16", point("holding", 0, "int16"), -2},
        {"uint16", point("holding", 1, "uint16"), 65535},
        {"int32", point("holding", 2, "int32"), 305419896},
        {"uint32", point("holding", 4, "uint32"), 4000000000.0},
        {"float32", point("holding", 6, "float32"), 10},
        {"float64", point("holding", 8, "float64"), -2.5},
        {"scaled int16", point("holding", 12, "int16", 0.1, -40), 25.5},
        {"input int32", point("input", 100, "int32"), -2},
        {"coil on", point("coil", 3, "bool"), 1},
        {"coil off", point("coil", 4, "bool"), 0},
        {"coil on again", point("coil", 5, "bool"), 1},
        {"discrete", point("discrete", 7, "bool"), 1},
    };
    std::vector<ModbusPoint> points;
    // Keeps the order of `expected`, because the readings are matched to it by index below.
    for (const Expected& e : expected) points.push_back(e.point);
    // One poll only: its requests count the groups.
    ModbusDevice d(device(server.port(), wordOrder, 60000), points, nullptr);
    Gathered g;
    // The poll interval of 60 s is far longer than this wait, so a second poll cannot add to the
    // request count.
    ASSERT_TRUE(g.until(d, [&] { return g.readings.size() == expected.size(); })) << d.statusJson();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ModbusDevice::Reading& r = g.readings[i];
        EXPECT_TRUE(r.ok) << expected[i].label << ": " << r.reason;
        EXPECT_DOUBLE_EQ(r.value, expected[i].value) << expected[i].label << " (" << wordOrder << " words)";
        EXPECT_GT(r.timeMs, 0);
    }
    // holding 0-13, input 100-101, coils 3-5, discrete 7: four requests.
    EXPECT_EQ(status(d)->getValue<int>("requests"), 4);
    EXPECT_TRUE(status(d)->getValue<bool>("connected"));
}

TEST_F(ModbusDeviceTest, EveryTypeDecodesInBigWordOrderWithOneRequestPerRun) { expectReadings(*server, "big"); }

TEST_F(ModbusDeviceTest, EveryTypeDecodesInLittleWordOrderWithOneRequestPerRun) { expectReadings(*server, "little"); }

TEST_F(ModbusDeviceTest, AnIllegalAddressTurnsOnlyItsValueBadWithTheExceptionAsReason) {
    server->set('h', 10, {42});
    // The datastore ends at 999: address 5000 answers with an exception.
    ModbusDevice d(device(server->port()), {point("holding", 10, "int16"), point("holding", 5000, "int16")}, nullptr);
    Gathered g;
    // A failed point also delivers a reading, with ok false and a reason, so both entries arrive.
    ASSERT_TRUE(g.until(d, [&] { return g.readings.size() == 2; }));
    EXPECT_TRUE(g.readings[0].ok);
    EXPECT_EQ(g.readings[0].value, 42);
    EXPECT_FALSE(g.readings[1].ok);
    EXPECT_EQ(g.readings[1].reason, "Illegal data address");
    // The device answered: the connection stays and goes on polling.
    server->set('h', 10, {43});
    // The value is changed after the exception was seen, so 43 can only come from a later poll.
    ASSERT_TRUE(g.until(d, [&] { return g.readings[0].value == 43; }));
    EXPECT_TRUE(status(d)->getValue<bool>("connected"));
    EXPECT_FALSE(g.lost);
    // The bad address fails again on each poll, so the error stays in the status although the
    // connection is up.
    EXPECT_EQ(status(d)->getValue<std::string>("lastError"), "Illegal data address");
}

TEST_F(ModbusDeviceTest, AServerThatStopsMakesItsValuesStaleAndOneThatReturnsMakesThemGood) {
    server->set('h', 0, {7});
    // Remembered before the stop, because the replacement server must listen where the device
    // keeps trying.
    const int port = server->port();
    ModbusDevice d(device(port), {point("holding", 0, "int16")}, nullptr);
    Gathered g;
    // count() is asked first because operator[] on the map would insert an empty reading for a
    // point that has not arrived.
    ASSERT_TRUE(g.until(d, [&] { return g.readings.count(0) && g.readings[0].ok; }));
    server->stop();
    ASSERT_TRUE(g.until(d, [&] { return g.lost; })) << d.statusJson();
    EXPECT_FALSE(status(d)->getValue<bool>("connected"));
    EXPECT_NE(status(d)->getValue<std::string>("lastError").find("cannot connect"), std::string::npos)
        << d.statusJson();

    server = std::make_unique<ModbusTestServer>(port);
    // The device was defined with this port and is not told of another, so a server on a different
    // one would not be found.
    ASSERT_EQ(server->port(), port);
    server->set('h', 0, {8});
    // The back-off's next attempts come 1 and 2 s after the loss.
    g.lost = false;
    ASSERT_TRUE(g.until(d, [&] { return g.readings.count(0) && g.readings[0].ok && g.readings[0].value == 8; },
                        std::chrono::seconds(10)))
        << d.statusJson();
    EXPECT_TRUE(status(d)->getValue<bool>("connected"));
    // One connection before the stop and at least one after the return.
    EXPECT_GE(status(d)->getValue<int>("connects"), 2);
}

TEST_F(ModbusDeviceTest, WritesUseTheTypesFunctionAndAreReadBack) {
    // With a scale of 0.5 the requested 61728.5 becomes the raw number 123457, which needs both
    // registers of the int32.
    ModbusPoint wide = point("holding", 20, "int32", 0.5);
    wide.write = true;
    ModbusPoint coil = point("coil", 9, "bool");
    coil.write = true;
    ModbusPoint narrow = point("holding", 30, "uint16");
    narrow.write = true;
    ModbusDevice d(device(server->port(), "little"), {wide, coil, narrow}, nullptr);
    Gathered g;
    // Readings from all three points show that the connection is up. A write requested before that
    // could fail at once as not connected.
    ASSERT_TRUE(g.until(d, [&] { return g.readings.size() == 3; }));
    d.requestWrite(0, 61728.5);  // raw 123457 (rounded from 123457.0) = 0x0001E241
    d.requestWrite(1, 1);
    d.requestWrite(2, 65535);
    ASSERT_TRUE(g.until(d, [&] { return g.writes.size() == 3; }));
    for (const auto& w : g.writes) EXPECT_TRUE(w.ok) << w.point << ": " << w.reason;
    // 0x0001E241 with the low register first: E241 at address 20, 0001 at address 21.
    EXPECT_EQ(server->get('h', 20, 2), (std::vector<int>{0xE241, 0x0001}));  // little word order
    EXPECT_EQ(server->get('c', 9, 1), (std::vector<int>{1}));
    // 65535 fits uint16 but not int16, so the point's own type must have been used.
    EXPECT_EQ(server->get('h', 30, 1), (std::vector<int>{65535}));
    // A poll may fall between two writes: wait for one after the last.
    EXPECT_TRUE(g.until(d, [&] {
        return g.readings[0].value == 61728.5 && g.readings[1].value == 1 && g.readings[2].value == 65535;
    }));
}

TEST_F(ModbusDeviceTest, ARefusedWriteOrAValueThatDoesNotFitIsReportedAndChangesNothing) {
    server->set('h', 40, {5});
    // The register can still be read, but a write to it is answered with an exception.
    server->lock(40);
    ModbusPoint locked = point("holding", 40, "int16");
    locked.write = true;
    ModbusDevice d(device(server->port()), {locked}, nullptr);
    Gathered g;
    ASSERT_TRUE(g.until(d, [&] { return g.readings.count(0) == 1; }));
    d.requestWrite(0, 9);
    ASSERT_TRUE(g.until(d, [&] { return g.writes.size() == 1; }));
    EXPECT_FALSE(g.writes[0].ok);
    EXPECT_EQ(g.writes[0].reason, "Illegal data address");
    // This one fails for a different reason than the locked register: 40000 is above 32767, so the
    // number has no int16 form.
    d.requestWrite(0, 40000);  // past int16
    ASSERT_TRUE(g.until(d, [&] { return g.writes.size() == 2; }));
    EXPECT_FALSE(g.writes[1].ok);
    EXPECT_EQ(g.writes[1].reason, "out of range for int16");
    EXPECT_EQ(server->get('h', 40, 1), (std::vector<int>{5}));
    // Refusals by the server and numbers that do not fit go into the same counter.
    EXPECT_EQ(status(d)->getValue<int>("writesFailed"), 2);
}

TEST_F(ModbusDeviceTest, AWriteWhileTheDeviceIsUnreachableFailsAtOnceWithTheReason) {
    const int port = server->port();
    // Stopped before the device exists, so there is no earlier connection to lose. The device has
    // to report the loss from its first failed attempt.
    server->stop();
    ModbusPoint p = point("holding", 0, "int16");
    p.write = true;
    ModbusDevice d(device(port), {p}, nullptr);
    Gathered g;
    ASSERT_TRUE(g.until(d, [&] { return g.lost; }));
    d.requestWrite(0, 5);
    // It does not wait for a connection that may never come.
    ASSERT_TRUE(g.until(d, [&] { return g.writes.size() == 1; }));
    EXPECT_FALSE(g.writes[0].ok);
    // The last part is the system's text for a connection refused on a port where nothing listens.
    EXPECT_EQ(g.writes[0].reason, "device not connected (cannot connect: Connection refused)");
}

// ---- the model's side: values with quality and time, writes and their outcome ----

const char* const kModel = R"({
  "devices": [{"name": "plc", "protocol": "modbus-tcp", "host": "127.0.0.1", "port": PORT, "pollMs": 50, "timeoutMs": 500}],
  "parameters": {
    "setpoint": {"kind": "modbus", "device": "plc", "table": "holding", "address": 1, "type": "int16", "write": true},
    "limit": {"kind": "modbus", "device": "plc", "table": "holding", "address": 2, "type": "int16", "write": true}
  },
  "signals": [
    {"name": "temp", "kind": "modbus", "device": "plc", "table": "input", "address": 0, "type": "int16", "scale": 0.5},
    {"name": "missing", "kind": "modbus", "device": "plc", "table": "input", "address": 4000, "type": "int16"}
  ]
})";

// Puts a model and its sources on top of the test server. The test thread plays the block thread:
// values move between device and model when it calls turn().
class ModbusSourcesTest : public ModbusDeviceTest {
protected:
    void SetUp() override {
        ModbusDeviceTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the code below would use a server that may not exist.
        if (HasFatalFailure()) return;
        std::string text = kModel;
        // The port is chosen at run time, so the marker in the model text is replaced before
        // parsing. Its four capitals occur once; the key "port" is in lower case and does not
        // match.
        text.replace(text.find("PORT"), 4, std::to_string(server->port()));
        std::vector<std::string> warnings;
        model = vxdemo::Model::build(vxdemo::parseModelFile(text), nullptr, warnings);
        model->start(warnings);
        // A device's values wait for its first reading; the file's number is no reading.
        EXPECT_EQ(model->stampOf("setpoint").quality, vxdemo::Quality::Waiting);
        EXPECT_EQ(model->stampOf("temp").quality, vxdemo::Quality::Waiting);
        sources = std::make_unique<vxdemo::ModbusSources>([] { return true; },
                                                          [this](const vxdemo::ModbusSources::WriteOutcome& w) {
                                                              outcomes.push_back(w);
                                                          });
        sources->bind(model->description());
        turn();  // the install: nothing written
    }
    void TearDown() override {
        // `outcomes` is declared last and so destroyed first, while the callback given to the
        // sources appends to it. Stopping here comes before any member goes. The check covers a
        // SetUp that ended early.
        if (sources) sources->stop();
    }
    /// One turn of the block thread: apply what came in, then observe.
    void turn() {
        // Readings go into the model and are flushed before onTurn, which therefore looks at the
        // model with this turn's readings already in place.
        sources->applyTo(*model);
        model->flushSourceUpdates();
        vxdemo::TurnChanges changes;
        changes.model = model.get();
        sources->onTurn(changes);
    }
    // Runs turns for up to eight seconds and asks `done` after each one. The short sleep gives the
    // device thread time to poll.
    template <typename Done>
    bool turnsUntil(Done done) {
        const auto end = Clock::now() + std::chrono::seconds(8);
        while (Clock::now() < end) {
            turn();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::unique_ptr<vxdemo::Model> model;
    std::unique_ptr<vxdemo::ModbusSources> sources;
    std::vector<vxdemo::ModbusSources::WriteOutcome> outcomes;
};

TEST_F(ModbusSourcesTest, ReadingsArriveGoodAndAFailedPointBadWithItsReason) {
    server->set('i', 0, {41});
    server->set('h', 1, {3});
    // The device polls from the install on: wait for the values just set.
    ASSERT_TRUE(turnsUntil([&] { return model->workspace().parameter("setpoint") == 3; }));
    // 41 * 0.5 = 20.5, exact in binary, so a plain comparison works.
    ASSERT_TRUE(turnsUntil([&] { return model->simulation().value("temp") == 20.5; }));
    EXPECT_TRUE(model->stampOf("temp").good());
    EXPECT_TRUE(model->stampOf("setpoint").good());
    // Address 4000 lies past the end of the server's datastore, so the reason is the server's own
    // exception.
    ASSERT_TRUE(turnsUntil([&] { return model->stampOf("missing").quality == vxdemo::Quality::Bad; }));
    EXPECT_EQ(model->stampOf("missing").reason, "Illegal data address");
    // Values read from the device are not written back to it.
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(ModbusSourcesTest, AnOperatorsChangeIsWrittenAndARefusedOneShowsTheDevicesValueAndWhy) {
    server->set('h', 1, {3});
    server->set('h', 2, {100});
    server->lock(2);
    // Waits for the number as well as for good quality, because a poll before the register was
    // filled would also be good.
    ASSERT_TRUE(turnsUntil([&] { return model->stampOf("limit").good() && model->workspace().parameter("limit") == 100; }));
    model->workspace().setParameter("setpoint", 12);
    model->workspace().setParameter("limit", 150);
    ASSERT_TRUE(turnsUntil([&] { return outcomes.size() == 2; }));
    // Sorted by name, so the test does not depend on which write finishes first.
    std::map<std::string, vxdemo::ModbusSources::WriteOutcome> byName;
    for (const auto& o : outcomes) byName[o.name] = o;
    EXPECT_TRUE(byName["setpoint"].ok);
    EXPECT_FALSE(byName["limit"].ok);
    EXPECT_EQ(byName["limit"].reason, "Illegal data address");
    EXPECT_EQ(byName["limit"].requested, 150);
    // One read of addresses 1 and 2: setpoint took the 12, the locked limit kept its 100.
    EXPECT_EQ(server->get('h', 1, 2), (std::vector<int>{12, 100}));
    // The control shows the device's value, and why the change did not go.
    EXPECT_EQ(model->workspace().parameter("limit"), 100);
    EXPECT_EQ(model->stampOf("limit").quality, vxdemo::Quality::Bad);
    EXPECT_EQ(model->stampOf("limit").reason, "not written: Illegal data address");
    // The wait ends when setpoint is good again and holds the written number.
    ASSERT_TRUE(turnsUntil([&] { return model->stampOf("setpoint").good() && model->workspace().parameter("setpoint") == 12; }));
}

TEST_F(ModbusSourcesTest, AReadingTakenBeforeAnOperatorsChangeDoesNotUndoIt) {
    server->set('h', 1, {3});
    ASSERT_TRUE(turnsUntil([&] { return model->stampOf("setpoint").good() && model->workspace().parameter("setpoint") == 3; }));
    // The operator's change and a poll of the old value land in the same turn.
    model->workspace().setParameter("setpoint", 12);
    // At 50 ms between polls this leaves room for about four readings of the old 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // several polls of 3 wait to be taken
    // Exactly one turn, so the waiting readings meet the change before its write can have been
    // confirmed. Applying them blindly would put the 3 back, and the operator's 12 would be gone.
    turn();
    EXPECT_EQ(model->workspace().parameter("setpoint"), 12) << "the older reading undid the operator's change";
    ASSERT_TRUE(turnsUntil([&] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes[0].name, "setpoint");
    EXPECT_TRUE(outcomes[0].ok);
    EXPECT_EQ(server->get('h', 1, 1), std::vector<int>{12});
    // Once the device holds 12, its readings count again and confirm the same number.
    ASSERT_TRUE(turnsUntil([&] { return model->stampOf("setpoint").good() && model->workspace().parameter("setpoint") == 12; }));
}

TEST_F(ModbusSourcesTest, ADeviceThatGoesAwayLeavesEveryValueStale) {
    server->set('i', 0, {10});
    // Both values must have arrived first: 10 * 0.5 = 5 for temp, and a good setpoint. Without a
    // reading there would be nothing to turn stale.
    ASSERT_TRUE(turnsUntil([&] { return model->simulation().value("temp") == 5 && model->stampOf("setpoint").good(); }));
    server->stop();
    // temp is a signal from the input table and setpoint a parameter from the holding table, so
    // the loss is checked for both kinds.
    ASSERT_TRUE(turnsUntil([&] {
        return model->stampOf("temp").quality == vxdemo::Quality::Stale &&
               model->stampOf("setpoint").quality == vxdemo::Quality::Stale;
    }));
    EXPECT_EQ(model->simulation().value("temp"), 5);  // the last value stays
    const std::vector<std::string> status = sources->sourceStatus();
    // One entry for each device, and the model defines one.
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].find("\"connected\":false"), std::string::npos) << status[0];
}

TEST_F(ModbusSourcesTest, AModelInstalledAgainKeepsTheConnectionsOfDevicesItDefinesTheSameWay) {
    // Reads a counter from the status of the first device. at() throws if there is no entry, which
    // fails the test.
    auto counter = [&](const char* name) {
        return Poco::JSON::Parser().parse(sources->sourceStatus().at(0)).extract<Poco::JSON::Object::Ptr>()->getValue<int>(
            name);
    };
    // A few polls (two requests each: holding 1-2, input 0, input 4000... three).
    ASSERT_TRUE(turnsUntil([&] { return counter("requests") >= 9; }));
    // The same description again. A device started anew would count from zero and fall short of
    // the nine checked below.
    sources->bind(model->description());
    turn();
    EXPECT_GE(counter("requests"), 9) << "the same device was started again";
    EXPECT_EQ(counter("connects"), 1);
    vxdemo::ModelDescription changed = model->description();
    // Only the poll interval differs, 60 instead of 50. That alone makes it another definition.
    changed.devices[0].pollMs = 60;
    sources->bind(changed);
    // Asked right after the bind, before the new device has had time for three polls, so a count
    // below nine means that it started from zero.
    EXPECT_LT(counter("requests"), 9) << "a device defined otherwise keeps the old one";
    // The new device feeds the model as the old one did.
    server->set('h', 1, {21});
    ASSERT_TRUE(turnsUntil([&] { return model->workspace().parameter("setpoint") == 21; }));
}

}  // namespace
