// The one rule for number texts that become model values: a whole text that
// reads as a finite decimal number. Model parameters and variables must stay
// finite, because a saved model file holds them as JSON numbers. Any thread.
#pragma once

#include <string>

namespace vxdemo {

/// True when `text` (surrounding spaces allowed) is a finite number; the
/// number goes to `out`. "NaN", "Infinity", "1e999" and "12abc" are not.
bool parseFiniteNumber(const std::string& text, double& out);

}  // namespace vxdemo
