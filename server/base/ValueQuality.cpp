#include "ValueQuality.hpp"

#include <chrono>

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

bool parseQuality(const std::string& text, Quality& quality) {
    for (Quality q : {Quality::Good, Quality::Stale, Quality::Waiting, Quality::Bad}) {
        if (text == qualityName(q)) {
            quality = q;
            return true;
        }
    }
    return false;
}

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

}  // namespace vxdemo
