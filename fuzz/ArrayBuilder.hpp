// Builds engine arrays from fuzz input: any class, shape, fields, complex
// data and storage flags, plus near-valid forms (scale-colour bands, states
// cells, limit rows) so that the checks behind the first one are reached.
#pragma once

#include "FuzzInput.hpp"

#include "host/kx_array.hpp"

namespace vxfuzz {

/// A new array owned by the caller (never null).
KxArrayPtr buildArray(FuzzInput& in, int depth = 0);

}  // namespace vxfuzz
