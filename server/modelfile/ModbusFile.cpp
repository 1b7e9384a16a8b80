/*
 * Converts Modbus devices and points between a model file's JSON and plain structs. readDevices
 * has to run first, because readModbusPoint looks up the point's device name in a list of devices
 * already read. Both readers check member by member and stop at the first failure through fail,
 * naming the member's path. Of the writers, devicesJson puts out every setting, while
 * writeModbusPoint leaves out those at their defaults.
 */
#include "ModbusFile.hpp"

#include "ModelReading.hpp"
#include "JsonText.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace vxdemo {

// Any other name gives 1 as well, so an unknown type is not noticed here; readModbusPoint checks
// the type before it asks.
int modbusTypeWidth(const std::string& type) {
    if (type == "int32" || type == "uint32" || type == "float32") return 2;
    if (type == "float64") return 4;
    return 1;
}

namespace {

using model_reading::arrayAt;
using model_reading::fail;
using model_reading::numberAt;
using model_reading::objectAt;
using model_reading::textAt;
using Poco::JSON::Array;
using Poco::JSON::Object;

// A misspelt optional member such as "timeoutMS" would otherwise be passed over and its default
// used unnoticed.
void onlyMembers(const Object& o, const std::string& where, std::initializer_list<const char*> allowed) {
    for (const std::string& n : o.getNames()) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return n == a; })) {
            std::string list;
            for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            fail(where + "." + n, "unknown member (expected " + list + ")");
        }
    }
}

int integerAt(const Object& o, const char* member, const std::string& where, int low, int high, int fallback) {
    if (!o.has(member)) return fallback;
    const std::string w = where + "." + member;
    const double d = numberAt(o.get(member), w);
    // Tested before the cast, which is undefined for a double beyond int's range. NaN would fail
    // the first test, since it differs even from itself, and infinity the range.
    if (d != std::floor(d) || d < low || d > high) {
        fail(w, "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return static_cast<int>(d);
}

std::string orderAt(const Object& o, const char* member, const std::string& where) {
    if (!o.has(member)) return "big";
    const std::string w = where + "." + member;
    std::string order = textAt(o.get(member), w);
    if (order != "big" && order != "little") fail(w, "must be \"big\" or \"little\"");
    return order;
}

// The unsigned char conversions are needed: the ctype functions are undefined for negative values
// other than EOF, which bytes of non-ASCII text can be. A digit may not come first: plc_1 passes,
// 1plc does not.
bool isIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace

std::vector<DeviceDefinition> readDevices(const Poco::Dynamic::Var& member) {
    Array::Ptr a = arrayAt(member, "devices");
    std::vector<DeviceDefinition> out;
    std::set<std::string> names;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::string where = "devices[" + std::to_string(i) + "]";
        Object::Ptr o = objectAt(a->get(static_cast<unsigned>(i)), where);
        onlyMembers(*o, where,
                    {"name", "protocol", "host", "port", "unitId", "pollMs", "timeoutMs", "byteOrder", "wordOrder"});
        DeviceDefinition d;
        if (!o->has("name")) fail(where + ".name", "missing");
        d.name = textAt(o->get("name"), where + ".name");
        if (!isIdentifier(d.name)) fail(where + ".name", "'" + d.name + "' is not a valid name (letters, digits, '_')");
        // Points refer to a device by its name alone, so two devices of one name would be
        // ambiguous.
        if (!names.insert(d.name).second) fail(where + ".name", "the device name '" + d.name + "' is used twice");
        if (!o->has("protocol")) fail(where + ".protocol", "missing (\"modbus-tcp\")");
        d.protocol = textAt(o->get("protocol"), where + ".protocol");
        if (d.protocol != "modbus-tcp") fail(where + ".protocol", "unknown protocol '" + d.protocol + "' (known: modbus-tcp)");
        if (!o->has("host")) fail(where + ".host", "missing");
        d.host = textAt(o->get("host"), where + ".host");
        // Tests the length and the characters; the name is not resolved. The colon admits IPv6
        // addresses, which must be written without brackets.
        if (d.host.empty() || d.host.size() > 253 ||
            !std::all_of(d.host.begin(), d.host.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == ':'; })) {
            fail(where + ".host", "must be a host name or an IP address");
        }
        // d still holds the struct's initial values for these numbers, so passing them as
        // fallbacks keeps their defaults in one place, DeviceDefinition.
        d.port = integerAt(*o, "port", where, 1, 65535, d.port);
        d.unitId = integerAt(*o, "unitId", where, 0, 255, d.unitId);
        // Faster than 10 ms is more than a device answers; a day is a typo.
        d.pollMs = integerAt(*o, "pollMs", where, 10, 86400000, d.pollMs);
        d.timeoutMs = integerAt(*o, "timeoutMs", where, 10, 60000, d.timeoutMs);
        d.byteOrder = orderAt(*o, "byteOrder", where);
        d.wordOrder = orderAt(*o, "wordOrder", where);
        out.push_back(d);
    }
    return out;
}

// Each member name written here must also be in readDevices' list of allowed members, or the
// written file could not be read again.
Array::Ptr devicesJson(const std::vector<DeviceDefinition>& devices) {
    Array::Ptr a = new Array;
    for (const DeviceDefinition& d : devices) {
        Object::Ptr o = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
        o->set("name", d.name);
        o->set("protocol", d.protocol);
        o->set("host", d.host);
        o->set("port", d.port);
        o->set("unitId", d.unitId);
        o->set("pollMs", d.pollMs);
        o->set("timeoutMs", d.timeoutMs);
        o->set("byteOrder", d.byteOrder);
        o->set("wordOrder", d.wordOrder);
        a->add(o);
    }
    return a;
}

// Members of o that it does not know are left alone, since o also holds others such as "kind". The
// steps build on each other: the table decides which types are allowed, and the type's width
// decides the highest address.
ModbusPoint readModbusPoint(const Object& o, const std::string& where, const std::vector<DeviceDefinition>& devices,
                            bool writable) {
    ModbusPoint p;
    if (!o.has("device")) fail(where + ".device", "missing");
    p.device = textAt(o.get("device"), where + ".device");
    if (std::none_of(devices.begin(), devices.end(), [&](const DeviceDefinition& d) { return d.name == p.device; })) {
        fail(where + ".device", "unknown device '" + p.device + "' (not in \"devices\")");
    }
    if (!o.has("table")) fail(where + ".table", "missing");
    p.table = textAt(o.get("table"), where + ".table");
    const bool bits = p.table == "coil" || p.table == "discrete";
    if (!bits && p.table != "input" && p.table != "holding") {
        fail(where + ".table", "unknown table '" + p.table + "' (known: coil, discrete, input, holding)");
    }
    if (!o.has("type")) fail(where + ".type", "missing");
    p.type = textAt(o.get("type"), where + ".type");
    static const std::set<std::string> types = {"bool", "int16", "uint16", "int32", "uint32", "float32", "float64"};
    if (!types.count(p.type)) {
        fail(where + ".type", "unknown type '" + p.type + "' (known: bool, int16, uint16, int32, uint32, float32, float64)");
    }
    if (bits && p.type != "bool") fail(where + ".type", "a " + p.table + " holds one bit: its type is bool");
    if (!bits && p.type == "bool") fail(where + ".type", "a register holds a number (use a coil or discrete input for bool)");
    if (!o.has("address")) fail(where + ".address", "missing");
    p.address = integerAt(o, "address", where, 0, 65535, 0);
    // The value's last register must exist as well. A float64 takes 4: at 65532 it ends at 65535
    // and passes, at 65533 it would end at 65536.
    if (p.address + modbusTypeWidth(p.type) - 1 > 65535) {
        fail(where + ".address", "a " + p.type + " at " + std::to_string(p.address) + " runs past register 65535");
    }
    if (o.has("scale")) {
        p.scale = numberAt(o.get("scale"), where + ".scale");
        // With value = raw * scale + offset, a scale of 0 would turn each raw value into the
        // offset and leave no way back for writes.
        if (p.scale == 0) fail(where + ".scale", "must not be 0");
    }
    if (o.has("offset")) p.offset = numberAt(o.get("offset"), where + ".offset");
    if (o.has("write")) {
        const Poco::Dynamic::Var w = o.get("write");
        if (!w.isBoolean()) fail(where + ".write", "must be true or false");
        p.write = w.extract<bool>();
    }
    // Just true is refused: a signal may still say "write": false.
    if (p.write && !writable) fail(where + ".write", "a signal is read from its device; only parameters and variables write");
    if (p.write && p.table != "coil" && p.table != "holding") {
        fail(where + ".write", std::string(p.table == "input" ? "an input register" : "a discrete input") +
                                   " is read only (write to a coil or holding register)");
    }
    return p;
}

void writeModbusPoint(const ModbusPoint& p, Object& o) {
    o.set("device", p.device);
    o.set("table", p.table);
    o.set("address", p.address);
    o.set("type", p.type);
    // Each default left out must match the initial value in ModbusPoint, which readModbusPoint
    // falls back on. The address is written even when it is 0, because reading requires it.
    if (p.scale != 1) o.set("scale", jsonNumber(p.scale));
    if (p.offset != 0) o.set("offset", jsonNumber(p.offset));
    if (p.write) o.set("write", true);
}

}  // namespace vxdemo
