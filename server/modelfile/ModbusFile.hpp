// The text form of Modbus devices and points in a model file: the top-level
// "devices" array and the members of a signal, parameter or variable of kind
// "modbus". Reads throw ModelFileError naming the place.
#pragma once

#include "ModbusDefinition.hpp"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <string>
#include <vector>

namespace vxdemo {

/// The "devices" member: names unique and identifiers, every setting in range.
std::vector<DeviceDefinition> readDevices(const Poco::Dynamic::Var& member);
Poco::JSON::Array::Ptr devicesJson(const std::vector<DeviceDefinition>& devices);

/// The Modbus members of `o` at `where` (the caller has checked "kind").
/// `writable`: a parameter or variable (a signal may not write). Checks the
/// device exists, the type fits the table, the address range fits, and that
/// writes go only to coils and holding registers.
ModbusPoint readModbusPoint(const Poco::JSON::Object& o, const std::string& where,
                            const std::vector<DeviceDefinition>& devices, bool writable);
/// Adds the point's members to `o` (defaults left out).
void writeModbusPoint(const ModbusPoint& point, Poco::JSON::Object& o);

}  // namespace vxdemo
