/*
 * Turns the quality and time of a value into names, texts and merged stamps. The quality names are
 * written in one function, and the parser compares against its results, so the two directions
 * cannot drift apart. Merging relies on the numeric order of the quality enumerators, while number
 * formatting stands alone and keeps no state.
 */
#include "ValueQuality.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vxdemo {

const char* qualityName(Quality quality) {
    switch (quality) {
        case Quality::Good: return "good";
        case Quality::Stale: return "stale";
        case Quality::Waiting: return "waiting";
        case Quality::Bad: return "bad";
    }
    return "bad";
}

// On false, `quality` keeps what the caller had in it. The match is exact, including case.
bool parseQuality(const std::string& text, Quality& quality) {
    for (Quality q : {Quality::Good, Quality::Stale, Quality::Waiting, Quality::Bad}) {
        if (text == qualityName(q)) {
            quality = q;
            return true;
        }
    }
    return false;
}

// Quality and time are folded separately, so the result may pair one input's reason with another's
// time. On equal quality the reason already in `into` stays, which makes the first of several
// equally bad inputs the one reported.
void combine(Stamp& into, const Stamp& input) {
    if (input.quality > into.quality) {
        into.quality = input.quality;
        into.reason = input.reason;
    }
    if (input.timeMs > into.timeMs) into.timeMs = input.timeMs;
}

std::int64_t wallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string valueText(double value, const std::string& unit) {
    if (!std::isfinite(value)) return {};
    char buf[64];
    const double magnitude = std::fabs(value);
    // Zero is handled apart because log10(0) has no finite exponent; -0.0 lands here too and loses
    // its sign.
    if (magnitude == 0) {
        buf[0] = '0';
        buf[1] = '\0';
    } else if (magnitude >= 1e-4 && magnitude < 1e9) {
        const int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
        if (exponent >= 6) {
            // Whole numbers past six digits: round away the rest, write no
            // decimals (printf's %g would switch to an exponent here).
            const double scale = std::pow(10.0, exponent - 5);
            // 1234567.8 has exponent 6, so scale is 10 and the text becomes "1234570".
            std::snprintf(buf, sizeof buf, "%.0f", std::round(value / scale) * scale);
        } else {
            std::snprintf(buf, sizeof buf, "%.*f", 5 - exponent, value);
            // Trailing zeros and a bare decimal point go.
            char* end = buf + std::strlen(buf);
            // A value such as 100000 prints without decimals; stripping zeros there would leave
            // "1".
            if (std::strchr(buf, '.')) {
                while (end[-1] == '0') --end;
                if (end[-1] == '.') --end;
                *end = '\0';
            }
        }
    } else {
        std::snprintf(buf, sizeof buf, "%.6g", value);
    }
    std::string text = buf;
    if (!unit.empty()) {
        text += ' ';
        text += unit;
    }
    return text;
}

}  // namespace vxdemo
