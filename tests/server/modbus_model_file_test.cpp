// Devices and values of kind "modbus" in the model file: what is refused
// (naming the place) and that writing and reading give the same model back.
#include "ModelFile.hpp"

#include <gtest/gtest.h>

namespace {

using vxdemo::ModelFileError;
using vxdemo::parseModelFile;

// A single member without the outer braces, so that other members can be joined to it. It gives
// only name, protocol and host, which leaves the remaining settings to their defaults for the
// round trip test to check.
const std::string kDevice = "\"devices\":[{\"name\":\"plc\",\"protocol\":\"modbus-tcp\",\"host\":\"127.0.0.1\"}]";

// The argument is one or more complete members without a trailing comma. The device is placed
// ahead of them in the text.
std::string withDevice(const std::string& rest) { return "{" + kDevice + "," + rest + "}"; }
// The signal is the only one in its array, so messages about it start with signals[0].
std::string withSignal(const std::string& members) {
    return withDevice("\"signals\":[{\"name\":\"s\",\"kind\":\"modbus\"," + members + "}]");
}
// The parameter is called p, so messages about it start with parameters.p; parameters are named by
// key where signals and devices are named by index.
std::string withParameter(const std::string& members) {
    return withDevice("\"parameters\":{\"p\":{\"kind\":\"modbus\"," + members + "}}");
}

// One refused file: text is the whole document, and message is the complete error text, compared
// for equality and not as a fragment. Rewording an error in the parser means changing it here too.
struct BadFile {
    const char* label;
    std::string text;
    std::string message;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadFile.
// Without it a failing case would be printed as raw bytes instead of its label.
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.label; }

class RefusedModbusDefinitions : public ::testing::TestWithParam<BadFile> {};

// If the parser accepts the text, FAIL reports it and returns. An exception of another type is not
// caught here, so GoogleTest reports that as a failure as well.
TEST_P(RefusedModbusDefinitions, NameThePlace) {
    try {
        parseModelFile(GetParam().text);
        FAIL() << "accepted";
    } catch (const ModelFileError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// Several cases sit right at a limit: unit 256 is one past 255, and address 65536 one past 65535.
// A float64 takes four registers, so at 65534 it would need 65534 to 65537; the last address that
// fits is 65532. Port 50.5 lies within the range and fails only for not being whole. The doubled
// name cuts the closing bracket off kDevice to append a second device, hence devices[1]. The
// writing signal uses a holding register, which a parameter may write, so the refusal is about
// signals and not about the table.
INSTANTIATE_TEST_SUITE_P(
    ModelFile, RefusedModbusDefinitions,
    ::testing::Values(
        BadFile{"devices not an array", "{\"devices\":{}}", "devices: must be a JSON array"},
        BadFile{"device without a host", "{\"devices\":[{\"name\":\"plc\",\"protocol\":\"modbus-tcp\"}]}",
                "devices[0].host: missing"},
        BadFile{"unknown protocol", "{\"devices\":[{\"name\":\"plc\",\"protocol\":\"modbus-rtu\",\"host\":\"h\"}]}",
                "devices[0].protocol: unknown protocol 'modbus-rtu' (known: modbus-tcp)"},
        BadFile{"device name twice", "{" + kDevice.substr(0, kDevice.size() - 1) + "," +
                                         "{\"name\":\"plc\",\"protocol\":\"modbus-tcp\",\"host\":\"h\"}]}",
                "devices[1].name: the device name 'plc' is used twice"},
        BadFile{"unit id out of range",
                "{\"devices\":[{\"name\":\"plc\",\"protocol\":\"modbus-tcp\",\"host\":\"h\",\"unitId\":256}]}",
                "devices[0].unitId: must be a whole number from 0 to 255"},
        BadFile{"port not whole", "{\"devices\":[{\"name\":\"plc\",\"protocol\":\"modbus-tcp\",\"host\":\"h\",\"port\":50.5}]}",
                "devices[0].port: must be a whole number from 1 to 65535"},
        BadFile{"word order unknown",
                "{\"devices\":[{\"name\":\"plc\",\"protocol\":\"modbus-tcp\",\"host\":\"h\",\"wordOrder\":\"middle\"}]}",
                "devices[0].wordOrder: must be \"big\" or \"little\""},
        BadFile{"unknown device member",
                "{\"devices\":[{\"name\":\"plc\",\"protocol\":\"modbus-tcp\",\"host\":\"h\",\"baud\":9600}]}",
                "devices[0].baud: unknown member (expected name, protocol, host, port, unitId, pollMs, timeoutMs, "
                "byteOrder, wordOrder)"},
        BadFile{"unknown device", withSignal("\"device\":\"drive\",\"table\":\"holding\",\"address\":0,\"type\":\"int16\""),
                "signals[0].device: unknown device 'drive' (not in \"devices\")"},
        BadFile{"address out of range", withSignal("\"device\":\"plc\",\"table\":\"holding\",\"address\":65536,\"type\":\"int16\""),
                "signals[0].address: must be a whole number from 0 to 65535"},
        BadFile{"wide type past the end", withSignal("\"device\":\"plc\",\"table\":\"input\",\"address\":65534,\"type\":\"float64\""),
                "signals[0].address: a float64 at 65534 runs past register 65535"},
        BadFile{"number in a coil", withSignal("\"device\":\"plc\",\"table\":\"coil\",\"address\":0,\"type\":\"int16\""),
                "signals[0].type: a coil holds one bit: its type is bool"},
        BadFile{"bool in a register", withSignal("\"device\":\"plc\",\"table\":\"holding\",\"address\":0,\"type\":\"bool\""),
                "signals[0].type: a register holds a number (use a coil or discrete input for bool)"},
        BadFile{"unknown table", withSignal("\"device\":\"plc\",\"table\":\"memory\",\"address\":0,\"type\":\"int16\""),
                "signals[0].table: unknown table 'memory' (known: coil, discrete, input, holding)"},
        BadFile{"unknown type", withSignal("\"device\":\"plc\",\"table\":\"input\",\"address\":0,\"type\":\"int64\""),
                "signals[0].type: unknown type 'int64' (known: bool, int16, uint16, int32, uint32, float32, float64)"},
        BadFile{"signal that writes",
                withSignal("\"device\":\"plc\",\"table\":\"holding\",\"address\":0,\"type\":\"int16\",\"write\":true"),
                "signals[0].write: a signal is read from its device; only parameters and variables write"},
        BadFile{"write to an input register",
                withParameter("\"device\":\"plc\",\"table\":\"input\",\"address\":0,\"type\":\"int16\",\"write\":true"),
                "parameters.p.write: an input register is read only (write to a coil or holding register)"},
        BadFile{"write to a discrete input",
                withParameter("\"device\":\"plc\",\"table\":\"discrete\",\"address\":3,\"type\":\"bool\",\"write\":true"),
                "parameters.p.write: a discrete input is read only (write to a coil or holding register)"},
        BadFile{"zero scale", withParameter("\"device\":\"plc\",\"table\":\"holding\",\"address\":0,\"type\":\"int16\",\"scale\":0"),
                "parameters.p.scale: must not be 0"},
        BadFile{"value object of another kind", withDevice("\"variables\":{\"v\":{\"kind\":\"mqtt\"}}"),
                "variables.v.kind: unknown kind 'mqtt' (known: modbus)"},
        BadFile{"a device before it is declared is still unknown",
                "{\"parameters\":{\"p\":{\"kind\":\"modbus\",\"device\":\"plc\",\"table\":\"holding\",\"address\":0,"
                "\"type\":\"int16\"}}}",
                "parameters.p.device: unknown device 'plc' (not in \"devices\")"}));

// Covers the three places a point can stand, a parameter, a variable and a signal, along with a
// plain number among the parameters. The first half checks what parsing yields, the second that
// writing it out and parsing again loses nothing.
TEST(ModbusModelFile, DevicesAndPointsRoundTripWithTheirDefaults) {
    const std::string text = withDevice(
        "\"parameters\":{\"speed\":{\"kind\":\"modbus\",\"initial\":5,\"device\":\"plc\",\"table\":\"holding\","
        "\"address\":10,\"type\":\"float32\",\"scale\":0.1,\"offset\":-3,\"write\":true},\"plain\":2},"
        "\"variables\":{\"run\":{\"kind\":\"modbus\",\"device\":\"plc\",\"table\":\"coil\",\"address\":7,\"type\":\"bool\","
        "\"write\":true}},"
        "\"signals\":[{\"name\":\"temp\",\"kind\":\"modbus\",\"device\":\"plc\",\"table\":\"input\",\"address\":3,"
        "\"type\":\"int16\"}]");
    const vxdemo::ModelDescription m = parseModelFile(text);
    ASSERT_EQ(m.devices.size(), 1u);
    // None of these four settings appears in the text, so the numbers are the parser's defaults.
    EXPECT_EQ(m.devices[0].port, 502);
    EXPECT_EQ(m.devices[0].unitId, 1);
    EXPECT_EQ(m.devices[0].pollMs, 1000);
    EXPECT_EQ(m.devices[0].timeoutMs, 1000);
    // The two are the parameter speed and the variable run, in that order. The signal is not
    // counted, because its point is kept inside the signal itself, and plain has no point at all.
    ASSERT_EQ(m.modbusValues.size(), 2u);
    EXPECT_EQ(m.modbusValues[0].first, "speed");
    // Exact comparison is fine here: the text 0.1 and the literal 0.1 both become the nearest
    // double, and no arithmetic is done on either.
    EXPECT_EQ(m.modbusValues[0].second.scale, 0.1);
    EXPECT_TRUE(m.modbusValues[0].second.write);
    // A parameter read from a device is listed here as well as in modbusValues, next to plain. Its
    // "initial" of 5 becomes its value in this list.
    ASSERT_EQ(m.parameters.size(), 2u);
    EXPECT_EQ(m.parameters[0].second, 5);
    ASSERT_EQ(m.signals.size(), 1u);
    EXPECT_EQ(m.signals[0].modbus.address, 3);
    EXPECT_EQ(m.signals[0].modbus.type, "int16");

    // The models are compared instead of the texts, so the writer is free to choose its spacing,
    // member order and whether to spell out defaults.
    const vxdemo::ModelDescription again = parseModelFile(vxdemo::writeModelFile(m));
    ASSERT_EQ(again.devices.size(), 1u);
    EXPECT_EQ(again.devices[0].host, "127.0.0.1");
    ASSERT_EQ(again.modbusValues.size(), 2u);
    // Points are compared by position, so the writer has to keep their order as well as their
    // contents.
    EXPECT_TRUE(again.modbusValues[0].second == m.modbusValues[0].second);
    EXPECT_TRUE(again.modbusValues[1].second == m.modbusValues[1].second);
    EXPECT_TRUE(again.signals[0].modbus == m.signals[0].modbus);
    EXPECT_EQ(again.parameters, m.parameters);
}

}  // namespace
