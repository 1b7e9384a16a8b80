/*
 * Decides whether text is exactly one host with an optional port, in one pass from left to right.
 * The host part ends at the closing bracket or the first colon, and whatever follows must be a
 * colon and a port.
 */
#include "HostField.hpp"

#include <cctype>

namespace vxdemo {

namespace {

bool isRegNameChar(unsigned char c) {
    // unreserved / sub-delims / pct-encoded's '%' (RFC 3986 reg-name)
    if (std::isalnum(c)) return true;
    switch (c) {
    case '-': case '.': case '_': case '~': case '%':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

bool isIpv6Char(unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }

}  // namespace

bool isValidHostField(const std::string& value) {
    if (value.empty()) return false;
    std::size_t hostEnd = 0;
    if (value[0] == '[') {
        const auto close = value.find(']');
        // The shortest literal is "[::]", whose bracket closes at index 3, so "[]" and "[:]" are
        // refused here.
        if (close == std::string::npos || close < 3) return false;
        for (std::size_t i = 1; i < close; ++i) {
            if (!isIpv6Char(static_cast<unsigned char>(value[i]))) return false;
        }
        hostEnd = close + 1;
    } else {
        // An IPv6 address without brackets fails: "::1" leaves an empty host, and "fe80::1" leaves
        // ":1" as its port.
        while (hostEnd < value.size() && value[hostEnd] != ':') {
            if (!isRegNameChar(static_cast<unsigned char>(value[hostEnd]))) return false;
            ++hostEnd;
        }
        if (hostEnd == 0) return false;
    }
    if (hostEnd == value.size()) return true;
    if (value[hostEnd] != ':') return false;
    const std::string port = value.substr(hostEnd + 1);
    // Five digits at most keep std::stoi in range below.
    if (port.empty() || port.size() > 5) return false;
    for (const char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return std::stoi(port) <= 65535;
}

}  // namespace vxdemo
