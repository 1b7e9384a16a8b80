// Modbus TCP devices and the values read from (and written to) them, as the
// model file describes them. Plain data; see ModbusFile for the text form and
// the modbus folder for the polling.
#pragma once

#include <string>

namespace vxdemo {

/// One device: a Modbus TCP server the host polls over one connection.
struct DeviceDefinition {
    std::string name;
    std::string protocol = "modbus-tcp";  ///< the only protocol so far
    std::string host;
    int port = 502;
    int unitId = 1;         ///< 0 to 255
    int pollMs = 1000;      ///< time from one poll's start to the next
    int timeoutMs = 1000;   ///< an answer later than this is a failure
    std::string byteOrder = "big";  ///< "big" or "little": bytes in a register
    std::string wordOrder = "big";  ///< "big" or "little": registers in a 32/64-bit value
};

/// Where a signal, parameter or variable of kind "modbus" lives on its device.
struct ModbusPoint {
    std::string device;
    std::string table;  ///< "coil", "discrete", "input" or "holding"
    int address = 0;    ///< 0 to 65535; the value's first register or bit
    std::string type;   ///< "bool", "int16", "uint16", "int32", "uint32", "float32", "float64"
    double scale = 1;   ///< value = raw * scale + offset
    double offset = 0;
    bool write = false;  ///< parameters and variables only: changes go to the device

    bool present() const { return !device.empty(); }
    friend bool operator==(const ModbusPoint& a, const ModbusPoint& b) {
        return a.device == b.device && a.table == b.table && a.address == b.address && a.type == b.type &&
               a.scale == b.scale && a.offset == b.offset && a.write == b.write;
    }
};

/// Registers (16 bit) a type takes; 1 for "bool" (one bit, or one register).
int modbusTypeWidth(const std::string& type);

}  // namespace vxdemo
