/*
 * Sorts the points' indexes by table and address, then sweeps them once, growing the last request
 * while the next point touches or overlaps it and the limit holds.
 */
#include "ModbusPlan.hpp"

#include <algorithm>
#include <numeric>

namespace vxdemo {

std::vector<ModbusRead> planModbusReads(const std::vector<ModbusPoint>& points) {
    std::vector<std::size_t> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (points[a].table != points[b].table) return points[a].table < points[b].table;
        return points[a].address < points[b].address;
    });
    std::vector<ModbusRead> reads;
    for (std::size_t i : order) {
        const ModbusPoint& p = points[i];
        const bool bits = p.table == "coil" || p.table == "discrete";
        const int limit = bits ? kMaxModbusBitsPerRead : kMaxModbusRegistersPerRead;
        const int width = bits ? 1 : modbusTypeWidth(p.type);
        const int end = p.address + width;  // one past the point's last register
        if (!reads.empty()) {
            ModbusRead& r = reads.back();
            const int runEnd = r.address + r.count;
            // With registers 0 to 1 read so far, a one-register point at 2 extends the count to 3;
            // a point at 4 then opens a new request, since 4 is past the end at 3.
            if (r.table == p.table && p.address <= runEnd && std::max(runEnd, end) - r.address <= limit) {
                // The maximum keeps the run from shrinking when a narrow point lies inside a wider
                // one.
                r.count = std::max(runEnd, end) - r.address;
                r.points.push_back(i);
                continue;
            }
        }
        reads.push_back({p.table, p.address, width, {i}});
    }
    return reads;
}

}  // namespace vxdemo
