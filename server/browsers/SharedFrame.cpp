/*
 * Compresses the text on first use of a window size, clamped so that fCompressed's index stays 0
 * to 6.
 */
#include "SharedFrame.hpp"

#include "PerMessageDeflate.hpp"

#include <algorithm>

namespace vxdemo {

const std::string& SharedFrame::compressed(int windowBits) const {
    const int bits = std::max(9, std::min(15, windowBits));
    Compressed& c = fCompressed[bits - 9];
    std::call_once(c.made, [&] { c.bytes = ws::deflateMessage(text, bits); });
    return c.bytes;
}

}  // namespace vxdemo
