// Calls a method of "Kestrin.CustomWebBlocks" by its full name through the
// object system, with arguments as a script holds them (engine arrays).
#pragma once

#include "host/kx_array.hpp"
#include "host/zcos.hpp"

#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

namespace zcos_test {

/// A script value: a number (a 1-by-1 double) or a text (a character array).
using ScriptArg = std::variant<double, ustring>;

inline KxArrayPtr toEngineArray(const ScriptArg& arg) {
    if (const double* number = std::get_if<double>(&arg)) return KxArrayPtr(kxCreateDoubleScalar(*number));
    const ustring& text = std::get<ustring>(arg);
    return KxArrayPtr(matrix::create(text.c_str(), text.size()));
}

/// `method` is the short name ("getConfiguration").
inline std::vector<KxArrayPtr> callScript(const std::string& method, std::initializer_list<ScriptArg> args) {
    std::vector<KxArrayPtr> owned;
    std::vector<const kxArray*> raw;
    for (const ScriptArg& arg : args) {
        owned.push_back(toEngineArray(arg));
        raw.push_back(owned.back().get());
    }
    return zcos::callMethod("Kestrin.CustomWebBlocks." + method, raw);
}

}  // namespace zcos_test
