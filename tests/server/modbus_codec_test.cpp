// Registers to numbers and back: every type in every byte and word order,
// against register images worked out by hand, and values that do not fit.
#include "ModbusCodec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vxdemo::decodeModbusRegisters;
using vxdemo::encodeModbusRegisters;
using vxdemo::ModbusLayout;

// One number and the registers that hold it. The same entry serves both directions, so the
// expected registers come from the table and not from the encoder.
struct Image {
    const char* label;
    std::string type;
    ModbusLayout layout;
    std::vector<std::uint16_t> registers;
    double value;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Image.
// A failing case is then shown by its label.
void PrintTo(const Image& i, std::ostream* os) { *os << i.label; }

// The first flag puts the high byte first within a register, the second puts the high register
// first. With 0x12345678, clearing the second gives 5678 1234, clearing the first gives 3412 7856,
// and clearing both gives 7856 3412.
const ModbusLayout kBig{true, true};
const ModbusLayout kLittleWords{true, false};
const ModbusLayout kLittleBytes{false, true};
const ModbusLayout kLittleBoth{false, false};

class ModbusImages : public ::testing::TestWithParam<Image> {};

TEST_P(ModbusImages, DecodeAndEncodeAgree) {
    const Image& i = GetParam();
    // Exact comparison is right here because the numbers in the table have exact binary forms.
    EXPECT_EQ(decodeModbusRegisters(i.registers.data(), i.type, i.layout), i.value);
    std::string refusal;
    EXPECT_EQ(encodeModbusRegisters(i.value, i.type, i.layout, refusal), i.registers);
    EXPECT_EQ(refusal, "");
}

// 0x41200000 is 10.0f; 0x4024000000000000 is 10.0; 0x12345678 = 305419896.
INSTANTIATE_TEST_SUITE_P(
    ModbusCodec, ModbusImages,
    ::testing::Values(Image{"int16 negative", "int16", kBig, {0xFFFE}, -2},
                      Image{"int16 swapped bytes", "int16", kLittleBytes, {0x3412}, 0x1234},
                      Image{"uint16 top", "uint16", kBig, {0xFFFF}, 65535},
                      Image{"int32 big", "int32", kBig, {0x1234, 0x5678}, 305419896},
                      Image{"int32 little words", "int32", kLittleWords, {0x5678, 0x1234}, 305419896},
                      Image{"int32 little bytes", "int32", kLittleBytes, {0x3412, 0x7856}, 305419896},
                      Image{"int32 little both", "int32", kLittleBoth, {0x7856, 0x3412}, 305419896},
                      Image{"int32 negative", "int32", kBig, {0xFFFF, 0xFFFF}, -1},
                      Image{"uint32 top", "uint32", kLittleWords, {0xFFFF, 0xFFFF}, 4294967295.0},
                      Image{"uint32 high word only", "uint32", kLittleWords, {0x0000, 0x0001}, 65536},
                      Image{"float32 big", "float32", kBig, {0x4120, 0x0000}, 10.0},
                      Image{"float32 little words", "float32", kLittleWords, {0x0000, 0x4120}, 10.0},
                      Image{"float32 little both", "float32", kLittleBoth, {0x0000, 0x2041}, 10.0},
                      Image{"float64 big", "float64", kBig, {0x4024, 0, 0, 0}, 10.0},
                      Image{"float64 little words", "float64", kLittleWords, {0, 0, 0, 0x4024}, 10.0},
                      Image{"float64 little bytes", "float64", kLittleBytes, {0x2440, 0, 0, 0}, 10.0},
                      Image{"bool", "bool", kBig, {1}, 1}));

// `raw` is the number handed to the encoder as it is, with no scale or offset applied.
struct Misfit {
    std::string type;
    double raw;
    std::string refusal;
};

// The integer cases lie one step outside a limit, for example 32768 where int16 ends at 32767.
// 1e39 is finite as a double but beyond the largest float, about 3.4e38.
TEST(ModbusCodec, NumbersThatDoNotFitTheTypeAreRefusedNotWrapped) {
    const Misfit cases[] = {
        {"int16", 32768, "out of range for int16"},
        {"int16", -32769, "out of range for int16"},
        {"uint16", -1, "out of range for uint16"},
        {"uint32", 4294967296.0, "out of range for uint32"},
        {"int32", -2147483649.0, "out of range for int32"},
        {"float32", 1e39, "out of range for float32"},
        {"float64", std::numeric_limits<double>::infinity(), "not a finite number"},
        {"bool", 2, "out of range for bool"},
    };
    for (const Misfit& c : cases) {
        // Declared inside the loop so that a text left by the previous case cannot satisfy this
        // one.
        std::string refusal;
        EXPECT_TRUE(encodeModbusRegisters(c.raw, c.type, kBig, refusal).empty()) << c.type << " " << c.raw;
        EXPECT_EQ(refusal, c.refusal) << c.type << " " << c.raw;
    }
}

TEST(ModbusCodec, ScaleAndOffsetRoundIntegersOnTheWayOut) {
    vxdemo::ModbusPoint p;
    p.type = "int16";
    p.scale = 0.1;
    p.offset = -40;
    // 655 * 0.1 - 40 = 25.5. The scale 0.1 has no exact binary form, hence the comparison with a
    // tolerance.
    EXPECT_DOUBLE_EQ(vxdemo::scaledModbusValue(655, p), 25.5);
    // (25.54 + 40) / 0.1 is about 655.4, which an integer type rounds to 655.
    EXPECT_EQ(vxdemo::unscaledModbusValue(25.54, p), 655);
    p.type = "float32";
    // The same sum with 25.55 gives 655.5, and a float type keeps the fraction.
    EXPECT_DOUBLE_EQ(vxdemo::unscaledModbusValue(25.55, p), 655.5);
}

TEST(ModbusCodec, AFloatWhoseBitsAreNotANumberDecodesAsNaN) {
    const std::uint16_t nan[] = {0x7FC0, 0x0000};
    // 0x7FC00000 has all exponent bits set and a non-zero fraction, which is NaN. NaN is unequal
    // even to itself, so isnan is needed instead of a comparison.
    EXPECT_TRUE(std::isnan(decodeModbusRegisters(nan, "float32", kBig)));
}

}  // namespace
