// Registers to numbers and back, for every type, byte order and word order a
// device may use. Pure functions; any thread.
#pragma once

#include "ModbusDefinition.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vxdemo {

/// How a device lays out its values: `bigBytes` false swaps the two bytes of
/// each register, `bigWords` false puts the least significant register first.
struct ModbusLayout {
    bool bigBytes = true;
    bool bigWords = true;
    static ModbusLayout of(const DeviceDefinition& device) {
        return {device.byteOrder != "little", device.wordOrder != "little"};
    }
};

/// The raw number in modbusTypeWidth(type) registers at `registers`
/// (scale and offset not applied). Any bit pattern decodes; a float may come
/// out NaN or infinite, which the caller turns bad.
double decodeModbusRegisters(const std::uint16_t* registers, const std::string& type, ModbusLayout layout);

/// The registers for `raw` (already unscaled). Empty, with `refusal` set,
/// when the number does not fit the type (out of range, not finite).
std::vector<std::uint16_t> encodeModbusRegisters(double raw, const std::string& type, ModbusLayout layout,
                                                 std::string& refusal);

/// The value the model sees: raw * scale + offset.
inline double scaledModbusValue(double raw, const ModbusPoint& p) { return raw * p.scale + p.offset; }
/// The raw number for a model value; integer types round to the nearest.
double unscaledModbusValue(double value, const ModbusPoint& p);

}  // namespace vxdemo
