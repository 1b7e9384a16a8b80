/*
 * Converts between doubles and text without regard to the global locale. Reading strips blanks and
 * a sign, then requires the rest to be one complete number; writing goes through a single helper
 * that picks the notation and precision.
 */
#include "number_text.hpp"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace host {
namespace detail {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A negative precision selects the shortest text that reads back as the same value. The buffer
// easily holds the longest fixed form with six decimals, about 317 characters; a text that does
// not fit gives "nan".
std::string toChars(double value, std::chars_format format, int precision) {
    std::array<char, 400> buffer{};
    const auto result = precision < 0 ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format)
                                      : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format,
                                                      precision);
    if (result.ec != std::errc()) return "nan";
    return std::string(buffer.data(), result.ptr);
}

}  // namespace

bool parseClassicDouble(std::string_view text, double& out) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    bool negative = false;
    // from_chars accepts no leading '+', so either sign is taken off here and applied at the end.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign ("+-1") is not a number; from_chars would take the '-'.
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out-of-range magnitudes still read as the nearest representable extreme.
    if (result.ptr != text.data() + text.size()) return false;
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value unset here; the C locale's reader gives
        // the overflow (infinity) or underflow (zero) result.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        // The copy into a string supplies the terminating null that strtod_l needs and a
        // string_view does not promise.
        value = strtod_l(std::string(text).c_str(), nullptr, cLocale);
    } else if (result.ec != std::errc()) {
        return false;
    }
    // Negating last also covers the extremes: "-1e999" gives minus infinity and "-0" gives
    // negative zero. On failure out is left untouched.
    out = negative ? -value : value;
    return true;
}

std::string formatShortest(double value) {
    // Handled before toChars, which would write these values in lower case.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
    return toChars(value, std::chars_format::general, -1);
}

std::string formatGeneral(double value, int precision) {
    return toChars(value, std::chars_format::general, precision);
}

std::string formatFixed6(double value) { return toChars(value, std::chars_format::fixed, 6); }

}  // namespace detail
}  // namespace host
