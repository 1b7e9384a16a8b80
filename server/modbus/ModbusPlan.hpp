// Which requests one poll of a device sends: the device's points grouped by
// table into runs of adjacent addresses, each run at most as long as one
// request may read. Plain data, built once per model; any thread.
#pragma once

#include "ModbusDefinition.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace vxdemo {

/// Most registers one read request may ask for (function codes 3 and 4).
constexpr int kMaxModbusRegistersPerRead = 125;
/// Most bits one read request may ask for (function codes 1 and 2).
constexpr int kMaxModbusBitsPerRead = 2000;

/// One read request and the points whose values it carries.
struct ModbusRead {
    std::string table;
    int address = 0;  ///< first register or bit
    int count = 0;
    std::vector<std::size_t> points;  ///< indexes into the list planned
};

/// Reads covering every point, fewest first: points on the same table whose
/// ranges touch or overlap share a request, split where a request would pass
/// its limit. A point never straddles two requests.
std::vector<ModbusRead> planModbusReads(const std::vector<ModbusPoint>& points);

}  // namespace vxdemo
