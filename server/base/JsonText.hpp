// JSON text helpers shared by the wire protocol, the script interface and the
// model file: bounded parsing, UTF-8 checking, compact writing and number
// texts. Pure functions; any thread.
#pragma once

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace vxdemo {

/// A text that is not acceptable JSON; the message says why and where.
class JsonTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A number of the text that no C++ number holds (beyond a double's range):
/// refused with the member it stands for.
class JsonNumberError : public JsonTextError {
public:
    explicit JsonNumberError(const std::string& member);
    /// The member's name; empty for a number outside any object.
    const std::string& member() const { return fMember; }

private:
    std::string fMember;
};

/// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing past U+10FFFF).
bool isValidUtf8(const std::string& text);

/// Parses one JSON value. Throws JsonTextError for malformed text, invalid
/// UTF-8 or nesting deeper than `maxDepth`, JsonNumberError for a number
/// beyond a double's range ("1e400"). Integers are never wrapped: one that
/// fits 64 bits is an Int64 (or a UInt64 from 2^63 up), a larger one (from
/// 2^64, or below -2^63) is read as the nearest double, so that the reader's
/// own bounds refuse it. With `preserveOrder` objects
/// keep their members in the order of the text (see Object::getNames).
Poco::Dynamic::Var parseJson(const std::string& text, std::size_t maxDepth, bool preserveOrder = false);

/// Compact text (no spaces or line breaks) of a value; with `indent` > 0
/// the text is indented by that many spaces per level.
std::string toJson(const Poco::Dynamic::Var& value, unsigned indent = 0);

/// A JSON number for `v`, or an empty value (written as null) when `v` is
/// not finite: JSON has no words for those.
Poco::Dynamic::Var jsonNumber(double v);

/// The shortest decimal text that reads back as `v` ("%.15g", else "%.17g");
/// "nan", "inf" and "-inf" for the non-finite values.
std::string formatNumber(double v);

}  // namespace vxdemo
