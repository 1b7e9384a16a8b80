// Every signal, parameter and variable carries a value, its quality and its
// time. This header is the one vocabulary for that: the model keeps a Stamp
// beside every value, and history, alarms, MQTT and the wire read it.
//
// Plain data; no threading of its own (the model's stamps live on the block
// thread, see Model).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vxdemo {

/// How far a value can be trusted, from best to worst: a computed value
/// takes the worst of its inputs (see combine).
enum class Quality : std::uint8_t {
    Good = 0,     ///< delivered by its source within its staleAfter
    Stale = 1,    ///< no update within staleAfter, or its source was lost
    Waiting = 2,  ///< no reading yet since the model started
    Bad = 3,      ///< its source refused or failed; the Stamp says why
};

/// "good", "stale", "waiting", "bad": the names on the wire and in files.
const char* qualityName(Quality quality);
/// Reads one of qualityName's texts; false for any other text.
bool parseQuality(const std::string& text, Quality& quality);

/// The quality and time of one value.
struct Stamp {
    Quality quality = Quality::Waiting;
    /// Wall-clock time in Unix milliseconds when the source delivered the
    /// value (an MQTT arrival, a simulation step, an operator's write);
    /// 0 while Waiting (no value was ever delivered).
    std::int64_t timeMs = 0;
    /// Bad: a short reason ("not a number", "illegal address"). Stale: why
    /// its source was lost when the source says ("device plc: cannot
    /// connect: Connection refused"), else empty. Empty for the others.
    std::string reason;

    bool good() const { return quality == Quality::Good; }
    friend bool operator==(const Stamp& a, const Stamp& b) {
        return a.quality == b.quality && a.timeMs == b.timeMs && a.reason == b.reason;
    }
    friend bool operator!=(const Stamp& a, const Stamp& b) { return !(a == b); }
};

/// Folds one input into a computed value's stamp: the worst quality (with
/// that input's reason) and the newest time.
void combine(Stamp& into, const Stamp& input);

/// Now on the wall clock, in Unix milliseconds.
std::int64_t wallClockMs();

/// Where a part reads the wall clock: wallClockMs, or a test's clock.
/// Called on whichever thread the part runs (it must be thread-safe).
using WallClock = std::function<std::int64_t()>;

/// A value as people read it: rounded to 6 significant digits, trailing
/// zeros dropped, no exponent from 1e-4 to below 1e9, then a blank and the
/// unit when there is one (89.999999269 with "%" -> "90 %"). Empty for a
/// value that is not finite.
std::string valueText(double value, const std::string& unit);

}  // namespace vxdemo
