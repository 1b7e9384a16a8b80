/*
 * Converts between a device's 16-bit registers and doubles by way of one 64-bit pattern. Decoding
 * gathers the registers into the pattern and reads it as the type; encoding checks the range,
 * builds the pattern and scatters it. Byte and word order matter only in gather() and scatter(),
 * which must stay exact inverses. No state is kept between calls.
 */
#include "ModbusCodec.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace vxdemo {

namespace {

// 0x1234 becomes 0x3412; the cast cuts off what the shift pushed above 16 bits.
std::uint16_t swapBytes(std::uint16_t r) { return static_cast<std::uint16_t>((r >> 8) | (r << 8)); }

/// The registers as one unsigned number, most significant register first.
std::uint64_t gather(const std::uint16_t* registers, int width, ModbusLayout layout) {
    std::uint64_t bits = 0;
    for (int i = 0; i < width; ++i) {
        // With the low word first, {0x5678, 0x1234} is read from the end and gives 0x12345678.
        std::uint16_t r = registers[layout.bigWords ? i : width - 1 - i];
        if (!layout.bigBytes) r = swapBytes(r);
        bits = (bits << 16) | r;
    }
    return bits;
}

// The inverse of gather(): for 0x12345678 and width 2 the shifts are 16 and 0, giving 0x1234 and
// then 0x5678, stored in reverse order when the low word comes first.
std::vector<std::uint16_t> scatter(std::uint64_t bits, int width, ModbusLayout layout) {
    std::vector<std::uint16_t> out(static_cast<std::size_t>(width));
    for (int i = 0; i < width; ++i) {
        // i counts from the most significant register.
        std::uint16_t r = static_cast<std::uint16_t>(bits >> (16 * (width - 1 - i)));
        if (!layout.bigBytes) r = swapBytes(r);
        out[static_cast<std::size_t>(layout.bigWords ? i : width - 1 - i)] = r;
    }
    return out;
}

bool fits(double raw, double low, double high, const std::string& type, std::string& refusal) {
    // Tested first because NaN compares false with both bounds and would pass as in range.
    if (!std::isfinite(raw)) {
        refusal = "not a finite number";
        return false;
    }
    if (raw < low || raw > high) {
        refusal = "out of range for " + type;
        return false;
    }
    return true;
}

}  // namespace

double decodeModbusRegisters(const std::uint16_t* registers, const std::string& type, ModbusLayout layout) {
    // Any non-zero register is true, so the byte order has no say here.
    if (type == "bool") return registers[0] != 0 ? 1 : 0;
    const int width = modbusTypeWidth(type);
    const std::uint64_t bits = gather(registers, width, layout);
    // The signed cast restores the sign: 0xFFFF is -1 here and 65535 as uint16.
    if (type == "int16") return static_cast<std::int16_t>(bits);
    if (type == "uint16") return static_cast<double>(static_cast<std::uint16_t>(bits));
    if (type == "int32") return static_cast<std::int32_t>(bits);
    if (type == "uint32") return static_cast<double>(static_cast<std::uint32_t>(bits));
    if (type == "float32") {
        const std::uint32_t b = static_cast<std::uint32_t>(bits);
        float f;
        std::memcpy(&f, &b, sizeof f);
        return f;
    }
    // Any type not named above is read as a 64-bit float, which needs all four registers.
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Each range check comes before its cast, since converting a double the integer type cannot hold
// is undefined. The casts drop fractions, so rounding is up to the caller, as
// unscaledModbusValue() does.
std::vector<std::uint16_t> encodeModbusRegisters(double raw, const std::string& type, ModbusLayout layout,
                                                 std::string& refusal) {
    const int width = modbusTypeWidth(type);
    if (type == "bool") {
        if (!fits(raw, 0, 1, type, refusal)) return {};
        return {static_cast<std::uint16_t>(raw != 0 ? 1 : 0)};
    }
    std::uint64_t bits = 0;
    if (type == "int16") {
        if (!fits(raw, -32768, 32767, type, refusal)) return {};
        // By way of the unsigned type of the same width, so that the sign does not spread into the
        // upper bits: -2 becomes 0xFFFE.
        bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(raw));
    } else if (type == "uint16") {
        if (!fits(raw, 0, 65535, type, refusal)) return {};
        bits = static_cast<std::uint16_t>(raw);
    } else if (type == "int32") {
        if (!fits(raw, -2147483648.0, 2147483647.0, type, refusal)) return {};
        bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(raw));
    } else if (type == "uint32") {
        if (!fits(raw, 0, 4294967295.0, type, refusal)) return {};
        bits = static_cast<std::uint32_t>(raw);
    } else if (type == "float32") {
        const double big = std::numeric_limits<float>::max();
        if (!fits(raw, -big, big, type, refusal)) return {};
        const float f = static_cast<float>(raw);
        std::uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        bits = b;
    } else {
        // These bounds admit every finite double; only NaN and the infinities are refused.
        if (!fits(raw, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), type, refusal)) return {};
        std::memcpy(&bits, &raw, sizeof bits);
    }
    return scatter(bits, width, layout);
}

// Undoes scaledModbusValue(): with scale 0.1 and offset 5, the value 17 gives raw 120. Halves
// round away from zero, and bool is rounded too. A scale of 0 gives an infinity or NaN, which
// encodeModbusRegisters() refuses.
double unscaledModbusValue(double value, const ModbusPoint& p) {
    const double raw = (value - p.offset) / p.scale;
    if (p.type == "float32" || p.type == "float64") return raw;
    return std::round(raw);
}

}  // namespace vxdemo
