// Checked reads of the JSON values of a model file (and of the alarm
// definitions inside it): each names the place of a wrong value in its
// ModelFileError.
#pragma once

#include "ModelFile.hpp"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cmath>
#include <string>

namespace vxdemo {
namespace model_reading {

[[noreturn]] inline void fail(const std::string& where, const std::string& what) {
    throw ModelFileError(where + ": " + what);
}

inline bool isObject(const Poco::Dynamic::Var& v) { return v.type() == typeid(Poco::JSON::Object::Ptr); }
inline bool isArray(const Poco::Dynamic::Var& v) { return v.type() == typeid(Poco::JSON::Array::Ptr); }
inline bool isNumber(const Poco::Dynamic::Var& v) { return !v.isEmpty() && v.isNumeric() && !v.isBoolean(); }

inline Poco::JSON::Object::Ptr objectAt(const Poco::Dynamic::Var& v, const std::string& where) {
    if (!isObject(v)) fail(where, "must be a JSON object");
    return v.extract<Poco::JSON::Object::Ptr>();
}

inline Poco::JSON::Array::Ptr arrayAt(const Poco::Dynamic::Var& v, const std::string& where) {
    if (!isArray(v)) fail(where, "must be a JSON array");
    return v.extract<Poco::JSON::Array::Ptr>();
}

inline double numberAt(const Poco::Dynamic::Var& v, const std::string& where) {
    if (!isNumber(v)) fail(where, "must be a number");
    double d = v.convert<double>();
    if (!std::isfinite(d)) fail(where, "must be a finite number");
    return d;
}

inline std::string textAt(const Poco::Dynamic::Var& v, const std::string& where) {
    if (v.isEmpty() || !v.isString()) fail(where, "must be a text");
    return v.extract<std::string>();
}

}  // namespace model_reading
}  // namespace vxdemo
