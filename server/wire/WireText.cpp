/*
 * Each function appends one JSON value to the end of the caller's string and leaves commas, names
 * and brackets to the caller, so a whole message can grow in one buffer.
 */
#include "WireText.hpp"

#include <Poco/JSONString.h>

#include <charconv>
#include <cmath>

namespace vxdemo {
namespace wire {

void appendString(std::string& out, const std::string& s) {
    for (unsigned char c : s) {
        // Plain printable ASCII is copied as it stands; one other byte hands the whole string to
        // Poco.
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
            out += Poco::toJSON(s, Poco::JSON_WRAP_STRINGS);
            return;
        }
    }
    out += '"';
    out += s;
    out += '"';
}

void appendInteger(std::string& out, std::int64_t v) {
    char buf[24];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // -0.0 == 0 holds, so this stores +0.
    if (v == 0) v = 0;  // no "-0"
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace wire
}  // namespace vxdemo
