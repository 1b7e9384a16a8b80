#include "FiniteNumber.hpp"

#include <cctype>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>

namespace vxdemo {

bool parseFiniteNumber(const std::string& text, double& out) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    if (begin == end) return false;
    // Decimal notation only: digits, sign, point and exponent. This keeps out
    // "nan", "inf" and hexadecimal forms before any conversion runs.
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return false;
    }
    std::istringstream in(text.substr(begin, end - begin));
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    // Out of range ("1e999") sets failbit; trailing text ("1-2") is left unread.
    if (in.fail() || in.peek() != std::char_traits<char>::eof()) return false;
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace vxdemo
