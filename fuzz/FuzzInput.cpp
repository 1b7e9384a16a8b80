/*
 * Turns the raw bytes of one input into doubles and texts. The readers share one position, which
 * moves forward only, so the order of calls decides what each byte means. A length that exceeds
 * the bytes left is cut to fit before the buffer is touched.
 */
#include "FuzzInput.hpp"

#include <cmath>
#include <limits>

namespace vxfuzz {

double FuzzInput::number() {
    static const double kEdges[] = {0.0,
                                    -0.0,
                                    1.0,
                                    -1.0,
                                    0.5,
                                    100.0,
                                    255.0,
                                    1e300,
                                    -1e300,
                                    1e-300,
                                    std::numeric_limits<double>::max(),
                                    std::numeric_limits<double>::lowest(),
                                    std::numeric_limits<double>::denorm_min(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::quiet_NaN()};
    // A kind byte of 0 to 95 gives a signed byte (200 becomes -56), 96 to 191 one of the 16 edges,
    // the rest raw bits.
    const std::uint8_t kind = byte();
    if (kind < 96) return static_cast<double>(static_cast<std::int8_t>(byte()));
    if (kind < 192) return kEdges[byte() % (sizeof kEdges / sizeof kEdges[0])];
    return rawDouble();
}

std::string FuzzInput::bytes() {
    std::size_t n = u16();
    if (n > remaining()) n = remaining();
    std::string out(reinterpret_cast<const char*>(fData + fPos), n);
    fPos += n;
    return out;
}

ustring FuzzInput::utf16Units() {
    std::size_t n = u16();
    // Halved because a unit takes two bytes: a count of 5 with 7 bytes left gives 3 units and
    // leaves one byte unread.
    if (n > remaining() / 2) n = remaining() / 2;
    ustring out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(u16()));
    return out;
}

ustring FuzzInput::anyText() {
    if (byte() & 1) return utf16Units();
    return fl::i18n::to_utf16(bytes());
}

std::string FuzzInput::rest() {
    std::string out(reinterpret_cast<const char*>(fData + fPos), remaining());
    fPos = fSize;
    return out;
}

}  // namespace vxfuzz
