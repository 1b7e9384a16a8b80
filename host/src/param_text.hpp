// Shared text forms of parameter values inside the host layer.
#pragma once

#include "host/diagnostic.hpp"
#include "host/kx_array.hpp"
#include "host/ustring.hpp"

#include <string>

namespace host {
namespace detail {

/// "on"/"off"/"true"/"false"/"1"/"0" in any case, surrounding blanks allowed.
bool parseBooleanText(const ustring& text, bool& out);
/// A logical or real numeric scalar (non-zero is true), or a char array
/// holding a boolean text.
bool arrayToBoolean(const kxArray* value, bool& out);

/// A readable text form of an engine array: "5", "[0 -1 100]", "[1 2;3 4]",
/// "[]", "'text'", "true", "<1x2 struct>", "{1x2 cell}". Null gives "".
std::string formatArrayText(const kxArray* value);

vxsvDiagnostic readOnlyParameter(const std::string& name);
vxsvDiagnostic invalidParameterValue(const std::string& name);

}  // namespace detail
}  // namespace host
