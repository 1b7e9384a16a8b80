// Data edits on a model description: each command's checks, with every
// refusal naming the member of the edit's object it is about, the users a
// removal would leave without their value, and that an edit and its inverse
// give back the model file's text. Pure: no host.
#include "DataEdits.hpp"
#include "JsonText.hpp"
#include "ModelFile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using vxdemo::DataEditError;
using vxdemo::ModelDescription;
using Poco::Dynamic::Var;

namespace {

// A small plant: a value of every role and source, a device, a block of
// each binding, an alarm and a trend panel.
const char* const kModel = R"({
  "format": "vx-demo-model/2", "name": "plant", "pages": ["Main"],
  "devices": [{"name": "plc", "protocol": "modbus-tcp", "host": "127.0.0.1", "port": 5020}],
  "parameters": {"throttle": 20, "pump": {"kind": "modbus", "device": "plc", "table": "holding", "address": 10, "type": "uint16", "write": true}},
  "variables": {"gear": 1},
  "signals": [{"name": "speed", "kind": "lag", "input": "throttle", "timeConstant": 0.8},
              {"name": "level", "kind": "modbus", "device": "plc", "table": "input", "address": 0, "type": "float32"},
              {"name": "spare", "kind": "sine", "amplitude": 1, "frequency": 0.1}],
  "units": {"speed": "km/h"},
  "blocks": [{"name": "speedGauge", "kind": "CustomWebBlock", "binding": {"kind": "signal", "target": "speed"}, "layout": {"x": 0, "y": 0, "w": 1, "h": 1}},
             {"name": "knob", "kind": "CustomTuningWebBlock", "binding": {"kind": "parameter", "target": "throttle"}, "layout": {"x": 1, "y": 0, "w": 1, "h": 1}}],
  "alarms": [{"name": "speedHigh", "signal": "speed", "high": 80, "priority": 1, "message": "Speed high"}],
  "trends": [{"name": "levels", "series": ["level"], "layout": {"x": 0, "y": 1, "w": 2, "h": 2}}]
})";

ModelDescription plant() { return vxdemo::parseModelFile(kModel); }

std::vector<Var> argsOf(const std::string& json) {
    Poco::JSON::Array::Ptr a = vxdemo::parseJson(json, 64, true).extract<Poco::JSON::Array::Ptr>();
    std::vector<Var> out;
    for (std::size_t i = 0; i < a->size(); ++i) out.push_back(a->get(static_cast<unsigned>(i)));
    return out;
}

ModelDescription edit(const ModelDescription& m, const std::string& command, const std::string& args) {
    return vxdemo::runDataEdit(m, command, argsOf(args));
}

struct Refusal {
    const char* command;
    const char* args;
    const char* field;  ///< the member the refusal must name
    const char* text;   ///< a part of its reason
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.command << " " << r.args; }

class DataEditRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(DataEditRefusals, NameTheMemberTheyAreAboutAndChangeNothing) {
    const Refusal& r = GetParam();
    const ModelDescription before = plant();
    const std::string text = vxdemo::writeModelFile(before);
    try {
        edit(before, r.command, r.args);
        FAIL() << r.command << " " << r.args << " was taken";
    } catch (const DataEditError& e) {
        EXPECT_EQ(e.field(), r.field) << e.what();
        EXPECT_NE(e.text().find(r.text), std::string::npos) << e.text();
    }
    EXPECT_EQ(vxdemo::writeModelFile(before), text);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DataEditRefusals,
    ::testing::Values(
        Refusal{"add_value", R"([{"name":"x"}])", "role", "missing"},
        Refusal{"add_value", R"([{"role":"alarm","name":"x"}])", "role", "signal, parameter or variable"},
        Refusal{"add_value", R"([{"role":"signal","name":"speed","kind":"sine"}])", "name", "exists already"},
        Refusal{"add_value", R"([{"role":"parameter","name":"gear"}])", "name", "a variable named 'gear'"},
        Refusal{"add_value", R"([{"role":"signal","name":"two words","kind":"sine"}])", "name", "not a valid name"},
        Refusal{"add_value", R"([{"role":"signal","name":"hot","kind":"lag","input":"speed","timeConstant":0}])",
                "timeConstant", "above 0"},
        Refusal{"add_value", R"([{"role":"signal","name":"hot","kind":"threshold","input":"nothing","threshold":1}])",
                "input", "unknown name 'nothing'"},
        Refusal{"add_value", R"([{"role":"signal","name":"hot","kind":"threshold","input":"speed"}])", "threshold",
                "missing"},
        Refusal{"add_value", R"([{"role":"signal","name":"hot","kind":"square"}])", "kind", "unknown signal kind"},
        Refusal{"add_value", R"([{"role":"signal","name":"hot","kind":"sine","amplitude":1,"frequency":1,"unit":"a unit far too long"}])", "unit",
                "at most 16 characters"},
        Refusal{"add_value", R"([{"role":"signal","name":"m","kind":"mqtt","topic":"a/#"}])", "topic", "wildcards"},
        Refusal{"add_value", R"([{"role":"signal","name":"r","kind":"modbus","device":"nope","table":"input","address":0,"type":"int16"}])",
                "device", "nope"},
        Refusal{"add_value", R"([{"role":"parameter","name":"p","initial":"ten"}])", "initial", "number"},
        Refusal{"add_value", R"([{"role":"parameter","name":"p","kind":"mqtt"}])", "topic", "missing"},
        Refusal{"add_value", R"([{"role":"variable","name":"v","kind":"opc"}])", "kind", "known: plain, modbus, mqtt"},
        Refusal{"add_value", R"([{"role":"parameter","name":"p","kind":"modbus","device":"plc","table":"holding","address":70000,"type":"uint16"}])",
                "address", "65535"},
        Refusal{"set_value", R"(["speed",{"role":"parameter"}])", "role", "stays one"},
        Refusal{"set_value", R"(["speed",{"name":"fast","kind":"sine"}])", "name", "keeps its name"},
        Refusal{"set_value", R"(["nothing",{"kind":"sine"}])", "", "no signal, parameter or variable named 'nothing'"},
        Refusal{"remove_value", R"(["speed"])", "",
                "used by block 'speedGauge' and alarm 'speedHigh'"},
        Refusal{"remove_value", R"(["throttle"])", "", "block 'knob' and signal 'speed'"},
        Refusal{"remove_value", R"(["level"])", "", "trend panel 'levels'"},
        Refusal{"add_device", R"([{"name":"plc","protocol":"modbus-tcp","host":"10.0.0.2"}])", "name", "exists already"},
        Refusal{"add_device", R"([{"name":"rtu","protocol":"modbus-tcp","host":"10.0.0.2","port":70000}])", "port", ""},
        Refusal{"add_device", R"([{"name":"rtu","protocol":"modbus-tcp"}])", "host", "missing"},
        Refusal{"set_device", R"(["plc",{"name":"plc2","protocol":"modbus-tcp","host":"h"}])", "name", "keeps its name"},
        Refusal{"remove_device", R"(["plc"])", "", "read by signal 'level' and parameter 'pump'"},
        Refusal{"rebind_block", R"(["speedGauge",{"kind":"parameter","target":"throttle"}])", "kind", "binds to signal"},
        Refusal{"rebind_block", R"(["speedGauge",{"kind":"signal","target":"throttle"}])", "target",
                "no signal named 'throttle'"},
        Refusal{"rebind_block", R"(["knob",{"kind":"variable"}])", "target", "missing"},
        Refusal{"rebind_block", R"(["nobody",{"kind":"signal","target":"speed"}])", "", "no block named 'nobody'"},
        Refusal{"add_alarm", R"([{"name":"speedHigh","signal":"speed","high":1}])", "name", "exists already"},
        Refusal{"add_alarm", R"([{"name":"a2","signal":"nothing","high":1}])", "signal", "nothing"},
        Refusal{"add_alarm", R"([{"name":"a2","signal":"speed","high":10,"low":20}])", "high", "above low"},
        Refusal{"add_alarm", R"([{"name":"a2","signal":"speed","high":10,"priority":9}])", "priority", ""},
        Refusal{"set_alarm", R"(["speedHigh",{"signal":"speed","high":"x"}])", "high", ""},
        Refusal{"remove_alarm", R"(["nothing"])", "", "no alarm named 'nothing'"}));

const vxdemo::SignalDefinition* signalNamed(const ModelDescription& m, const std::string& name) {
    auto it = std::find_if(m.signals.begin(), m.signals.end(), [&](const auto& s) { return s.name == name; });
    return it == m.signals.end() ? nullptr : &*it;
}

std::string unitOf(const ModelDescription& m, const std::string& name) {
    for (const auto& u : m.units) {
        if (u.first == name) return u.second;
    }
    return {};
}

TEST(DataEdits, ASignalAddedWithItsUnitIsInTheFileAndItsRemovalGivesTheFileBack) {
    const ModelDescription before = plant();
    const ModelDescription added =
        edit(before, "add_value", R"([{"role":"signal","name":"hot","kind":"threshold","input":"speed","threshold":80,"unit":"-"}])");
    const vxdemo::SignalDefinition* hot = signalNamed(added, "hot");
    ASSERT_TRUE(hot);
    EXPECT_EQ(hot->kind, "threshold");
    EXPECT_EQ(hot->inputs.at("input").name, "speed");
    EXPECT_EQ(hot->inputs.at("threshold").number, 80);
    EXPECT_EQ(unitOf(added, "hot"), "-");
    // The inverse edit the page's undo sends.
    EXPECT_EQ(vxdemo::writeModelFile(edit(added, "remove_value", R"(["hot"])")), vxdemo::writeModelFile(before));
}

TEST(DataEdits, AParameterSetFromMqttGetsItsTopicAndLosesItWhenMadePlain) {
    const ModelDescription before = plant();
    const ModelDescription mqtt =
        edit(before, "set_value", R"(["throttle",{"kind":"mqtt","topic":"plant/throttle","initial":5,"unit":"%"}])");
    EXPECT_TRUE(mqtt.mqtt.present);
    ASSERT_EQ(mqtt.mqtt.subscribe.size(), 1u);
    EXPECT_EQ(mqtt.mqtt.subscribe[0], std::make_pair(std::string("throttle"), std::string("plant/throttle")));
    EXPECT_EQ(unitOf(mqtt, "throttle"), "%");
    const ModelDescription plain = edit(mqtt, "set_value", R"(["throttle",{"kind":"plain","initial":20}])");
    EXPECT_TRUE(plain.mqtt.subscribe.empty());
    EXPECT_EQ(unitOf(plain, "throttle"), "");
    // Still a parameter, in its place, with the signal reading it.
    EXPECT_EQ(plain.parameters.front(), std::make_pair(std::string("throttle"), 20.0));
    EXPECT_EQ(signalNamed(plain, "speed")->inputs.at("input").name, "throttle");
}

TEST(DataEdits, APlainValueAddedLeavesTheModelWithoutABrokerConnection) {
    const ModelDescription m = edit(plant(), "add_value", R"([{"role":"variable","name":"mode","initial":2}])");
    EXPECT_FALSE(m.mqtt.present);
    EXPECT_EQ(m.variables.back(), std::make_pair(std::string("mode"), 2.0));
}

TEST(DataEdits, AModbusParameterKeepsItsPointAndASignalChangedKeepsItsPlace) {
    ModelDescription m = edit(plant(), "add_value",
                              R"([{"role":"parameter","name":"valve","kind":"modbus","device":"plc","table":"coil","address":3,"type":"bool","write":true}])");
    auto point = std::find_if(m.modbusValues.begin(), m.modbusValues.end(), [](const auto& p) { return p.first == "valve"; });
    ASSERT_NE(point, m.modbusValues.end());
    EXPECT_EQ(point->second.table, "coil");
    EXPECT_EQ(point->second.address, 3);
    EXPECT_TRUE(point->second.write);
    m = edit(m, "set_value", R"(["speed",{"kind":"sine","amplitude":2,"frequency":1}])");
    EXPECT_EQ(m.signals[0].name, "speed");
    EXPECT_EQ(m.signals[0].kind, "sine");
    EXPECT_EQ(unitOf(m, "speed"), "");  // a unit left out of the object is none
}

TEST(DataEdits, ADeviceAddedChangedAndRemoved) {
    ModelDescription m = edit(plant(), "add_device", R"([{"name":"rtu","protocol":"modbus-tcp","host":"10.0.0.9","unitId":7}])");
    ASSERT_EQ(m.devices.size(), 2u);
    EXPECT_EQ(m.devices[1].unitId, 7);
    m = edit(m, "set_device", R"(["rtu",{"protocol":"modbus-tcp","host":"10.0.0.9","pollMs":250}])");
    EXPECT_EQ(m.devices[1].pollMs, 250);
    EXPECT_EQ(m.devices[1].unitId, 1);  // the object is the whole entry: what it leaves out takes the default
    m = edit(m, "remove_device", R"(["rtu"])");
    EXPECT_EQ(m.devices.size(), 1u);
}

TEST(DataEdits, ABlockRebindsToAFittingValue) {
    ModelDescription m = edit(plant(), "rebind_block", R"(["speedGauge",{"kind":"signal","target":"level"}])");
    EXPECT_EQ(m.blocks[0].binding.target, "level");
    m = edit(m, "rebind_block", R"(["knob",{"kind":"variable","target":"gear"}])");
    EXPECT_EQ(m.blocks[1].binding.kind, "variable");
    EXPECT_EQ(m.blocks[1].binding.target, "gear");
    // The value the gauge left can go now.
    EXPECT_NO_THROW(edit(m, "remove_value", R"(["spare"])"));
}

TEST(DataEdits, AnAlarmAddedChangedAndRemoved) {
    ModelDescription m = edit(plant(), "add_alarm",
                              R"([{"name":"levelLow","signal":"level","low":10,"deadband":1,"onDelay":2,"priority":2,"message":"Tank low","onBadQuality":"raise"}])");
    ASSERT_EQ(m.alarms.size(), 2u);
    EXPECT_EQ(*m.alarms[1].low, 10);
    EXPECT_EQ(m.alarms[1].priority, 2);
    EXPECT_TRUE(m.alarms[1].raiseOnBadQuality);
    m = edit(m, "set_alarm", R"(["speedHigh",{"signal":"speed","high":90,"highHigh":120,"priority":1,"message":"Too fast"}])");
    EXPECT_EQ(m.alarms[0].name, "speedHigh");
    EXPECT_EQ(*m.alarms[0].highHigh, 120);
    m = edit(m, "remove_alarm", R"(["speedHigh"])");
    ASSERT_EQ(m.alarms.size(), 1u);
    EXPECT_EQ(m.alarms[0].name, "levelLow");
}

}  // namespace
