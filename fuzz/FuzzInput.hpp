// Reads a fuzz input as a little program: bytes, small numbers, choices and
// texts. Every read past the end gives zeros and empty texts, so any input
// is a valid program.
#pragma once

#include "host/ustring.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vxfuzz {

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : fData(data), fSize(size) {}

    bool empty() const { return fPos >= fSize; }
    std::size_t remaining() const { return fSize - fPos; }

    std::uint8_t byte() { return fPos < fSize ? fData[fPos++] : 0; }
    std::uint16_t u16() {
        const std::uint16_t lo = byte();
        return static_cast<std::uint16_t>(lo | (std::uint16_t(byte()) << 8));
    }
    bool flag() { return (byte() & 1) != 0; }
    /// An index below `count` (count > 0).
    std::size_t pick(std::size_t count) { return count ? byte() % count : 0; }
    template <class T>
    const T& pickFrom(const std::vector<T>& items) { return items[pick(items.size())]; }

    /// Eight raw bytes as a double (any bit pattern: NaN payloads, -0, subnormals).
    double rawDouble() {
        std::uint8_t b[8];
        for (auto& x : b) x = byte();
        double d;
        std::memcpy(&d, b, sizeof d);
        return d;
    }
    /// A double that is often interesting: small integers, edges, or raw bits.
    double number();

    /// A length-prefixed byte text (u16 length, clamped to what is left).
    std::string bytes();
    /// A length-prefixed UTF-16 text read as raw code units (lone surrogates
    /// and all): u16 unit count, then two bytes per unit.
    ustring utf16Units();
    /// Either of the above, chosen by a byte: UTF-8 bytes go through the
    /// host's conversion (invalid bytes become U+FFFD), UTF-16 units not.
    ustring anyText();
    /// All bytes left, as they are.
    std::string rest();

private:
    const std::uint8_t* fData;
    std::size_t fSize;
    std::size_t fPos = 0;
};

}  // namespace vxfuzz
