// Which requests a poll sends: adjacent addresses share one, gaps, tables and
// the per-request limits split them, and no value straddles two requests.
#include "ModbusPlan.hpp"

#include <gtest/gtest.h>

namespace {

using vxdemo::ModbusPoint;
using vxdemo::planModbusReads;

// The device name is the same for each point built here, so nothing in these tests is split by
// device; only table, address and type vary.
ModbusPoint point(const std::string& table, int address, const std::string& type) {
    ModbusPoint p;
    p.device = "d";
    p.table = table;
    p.address = address;
    p.type = type;
    return p;
}

TEST(ModbusPlan, AdjacentAndOverlappingRegistersShareOneRequest) {
    // 0-1 (int32), 2 (int16), 2-3 (float32 overlapping), 4-7 (float64)
    const auto reads = planModbusReads({point("holding", 4, "float64"), point("holding", 0, "int32"),
                                        point("holding", 2, "int16"), point("holding", 2, "float32")});
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].address, 0);
    EXPECT_EQ(reads[0].count, 8);
    // The numbers are indexes into the argument list, put in address order: the int32 at 0 is
    // entry 1, the int16 and float32 at 2 are entries 2 and 3, and the float64 at 4 is entry 0.
    EXPECT_EQ(reads[0].points, (std::vector<std::size_t>{1, 2, 3, 0}));
}

TEST(ModbusPlan, AGapOrAnotherTableStartsANewRequest) {
    const auto reads = planModbusReads(
        {point("holding", 0, "int16"), point("holding", 2, "int16"), point("input", 1, "int16"), point("coil", 1, "bool")});
    // Register 1 separates holding 0 from holding 2, and the other two tables add one request
    // each. The plan is ordered by table name and then by address, whatever the input order.
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0].table, "coil");
    EXPECT_EQ(reads[1].table, "holding");
    EXPECT_EQ(reads[1].address, 0);
    EXPECT_EQ(reads[2].address, 2);
    EXPECT_EQ(reads[3].table, "input");
}

TEST(ModbusPlan, RequestsStayWithinTheLimitsAndNoValueIsSplit) {
    std::vector<ModbusPoint> points;
    for (int a = 0; a < 300; a += 2) points.push_back(point("holding", a, "float32"));  // 150 values, 300 registers
    for (int a = 0; a < 4500; ++a) points.push_back(point("coil", a, "bool"));
    const auto reads = planModbusReads(points);
    int registers = 0, bits = 0, holdingReads = 0, coilReads = 0;
    for (const auto& r : reads) {
        if (r.table == "holding") {
            EXPECT_LE(r.count, vxdemo::kMaxModbusRegistersPerRead);
            // Each float32 starts at an even address and fills two registers, so an odd count
            // could only come from a cut value.
            EXPECT_EQ(r.count % 2, 0) << "a float32 split at " << r.address;
            registers += r.count;
            ++holdingReads;
        } else {
            EXPECT_LE(r.count, vxdemo::kMaxModbusBitsPerRead);
            bits += r.count;
            ++coilReads;
        }
    }
    // The sums show that nothing was dropped or read twice.
    EXPECT_EQ(registers, 300);
    EXPECT_EQ(bits, 4500);
    // A full request ends after 62 whole values, 124 registers.
    EXPECT_EQ(holdingReads, 3);  // 124 + 124 + 52
    EXPECT_EQ(coilReads, 3);     // 2000 + 2000 + 500
}

}  // namespace
