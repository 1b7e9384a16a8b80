// Conversions between script values, engine arrays and JSON values.
// Engine arrays belong to one thread at a time: use on the block thread.
#pragma once

#include "ScriptCommand.hpp"

#include "host/kx_array.hpp"

#include <Poco/Dynamic/Var.h>

namespace vxdemo {

/// An engine array for a script argument: a number → 1-by-1 double, a text
/// → char array, a logical → logical scalar, a row → 1-by-n double.
KxArrayPtr toEngineArray(const ScriptValue& value);

/// A JSON value for an engine array: null for a null array; char → text;
/// a numeric or logical scalar → number or logical; a vector → array; a
/// matrix → array of rows; cell → array; 1-by-1 struct → object, other
/// structs → array of objects; classes without data → "<class>".
Poco::Dynamic::Var toJsonValue(const kxArray* array);

}  // namespace vxdemo
