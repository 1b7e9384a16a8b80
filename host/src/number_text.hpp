// Locale-independent number <-> text conversions used inside the host layer.
// The host application may install any global locale; these never look at it.
#pragma once

#include <string>
#include <string_view>

namespace host {
namespace detail {

/// Reads the whole of `text` (surrounding ASCII blanks allowed) as one number:
/// optional sign, decimal or exponent form, "inf"/"infinity"/"nan" in any case.
bool parseClassicDouble(std::string_view text, double& out);

/// Shortest text that reads back as the same double; "NaN", "Inf", "-Inf".
std::string formatShortest(double value);

/// As printf's "%.<precision>g" in the classic locale.
std::string formatGeneral(double value, int precision);

/// As printf's "%f" in the classic locale.
std::string formatFixed6(double value);

}  // namespace detail
}  // namespace host
