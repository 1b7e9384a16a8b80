#include "JsonText.hpp"

#include "host/ustring.hpp"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vxdemo {

bool isValidUtf8(const std::string& text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

namespace {

/// Nesting depth of arrays and objects outside strings, measured before the
/// parser sees the text (the parser's own recursion is what we guard).
bool nestingWithin(const std::string& text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

Poco::Dynamic::Var parseJson(const std::string& text, std::size_t maxDepth, bool preserveOrder) {
    if (!isValidUtf8(text)) throw JsonTextError("the text is not valid UTF-8");
    if (!nestingWithin(text, maxDepth)) {
        throw JsonTextError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) throw JsonTextError("malformed JSON: the text is empty");
    // The parser takes only arrays and objects at top level: a scalar is
    // read as the one element of an array.
    const bool scalar = text[first] != '{' && text[first] != '[';
    try {
        Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(preserveOrder));
        parser.setDepth(maxDepth + 1);
        if (!scalar) return parser.parse(text);
        Poco::Dynamic::Var wrapped = parser.parse("[" + text + "]");
        Poco::JSON::Array::Ptr a = wrapped.extract<Poco::JSON::Array::Ptr>();
        if (a->size() != 1) throw JsonTextError("malformed JSON: more than one value");
        return a->get(0);
    } catch (const JsonTextError&) {
        throw;
    } catch (const Poco::Exception& e) {
        throw JsonTextError("malformed JSON: " + e.displayText());
    } catch (const std::exception& e) {
        throw JsonTextError(std::string("malformed JSON: ") + e.what());
    }
}

std::string toJson(const Poco::Dynamic::Var& value, unsigned indent) {
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(value, out, indent, indent > 0 ? -1 : 0);
    std::string text = out.str();
    // A text cut to length (or taken from a client) may hold broken UTF-8; the
    // JSON structure is ASCII, so repairing the whole text only touches strings.
    if (!isValidUtf8(text)) text = fl::i18n::to_utf8(fl::i18n::to_utf16(text));
    return text;
}

Poco::Dynamic::Var jsonNumber(double v) {
    if (!std::isfinite(v)) return Poco::Dynamic::Var();
    return v;
}

std::string formatNumber(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

}  // namespace vxdemo
