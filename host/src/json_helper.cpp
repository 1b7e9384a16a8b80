#include "host/json_helper.hpp"

#include <Poco/Dynamic/Struct.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/JSONException.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

bool isAscii(const std::string& s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

/// Invalid UTF-8 becomes U+FFFD by the host's one conversion rule.
std::string repairedUtf8(const std::string& s) {
    if (isAscii(s)) return s;  // fast path: nothing to repair
    return fl::i18n::to_utf8(fl::i18n::to_utf16(s));
}

/// POCO silently wraps integer literals just past the 64-bit ranges
/// (18446744073709551616 becomes 0); treat them as out of range, like the
/// larger ones that it rejects.
bool hasIntegerOutOfRange(const std::string& text) {
    static const char kMaxUnsigned[] = "18446744073709551615";
    static const char kMaxNegative[] = "9223372036854775808";
    bool inString = false;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) continue;
        const bool negative = c == '-';
        std::size_t j = negative ? i + 1 : i;
        while (j < n && text[j] == '0') ++j;
        const std::size_t digitsStart = j;
        while (j < n && text[j] >= '0' && text[j] <= '9') ++j;
        const std::size_t digits = j - digitsStart;
        const bool isInteger = j >= n || (text[j] != '.' && text[j] != 'e' && text[j] != 'E');
        if (isInteger && digits > 0) {
            const char* limit = negative ? kMaxNegative : kMaxUnsigned;
            const std::size_t limitLen = std::strlen(limit);
            if (digits > limitLen) return true;
            if (digits == limitLen && text.compare(digitsStart, digits, limit) > 0) return true;
        }
        // Skip the rest of the number token.
        while (j < n && (text[j] == '.' || text[j] == 'e' || text[j] == 'E' || text[j] == '+' || text[j] == '-' ||
                         (text[j] >= '0' && text[j] <= '9')))
            ++j;
        i = j - 1;
    }
    return false;
}

/// POCO cuts an object key at an escaped NUL ("foo\u0000bar" becomes "foo",
/// and two such keys collapse into one): the stored document would differ
/// from the text. Such texts are refused; NUL inside a string value is kept.
bool hasEscapedNulInKey(const std::string& text) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] != '"') continue;
        bool hasNul = false;
        std::size_t j = i + 1;
        for (; j < n && text[j] != '"'; ++j) {
            if (text[j] != '\\') continue;
            if (text.compare(j, 6, "\\u0000") == 0) hasNul = true;
            ++j;
        }
        i = j;  // the closing quote (or the end)
        if (!hasNul) continue;
        std::size_t k = j + 1;
        while (k < n && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n' || text[k] == '\r')) ++k;
        if (k < n && text[k] == ':') return true;
    }
    return false;
}

constexpr int kMaxWriteDepth = 1000;

void writeValue(const Var& v, std::ostream& out, int depth);

void writeString(const std::string& s, std::ostream& out) {
    if (isAscii(s)) {
        Poco::JSON::Stringifier::formatString(s, out, Poco::JSON_WRAP_STRINGS);  // no repair, no copy
        return;
    }
    Poco::JSON::Stringifier::formatString(repairedUtf8(s), out, Poco::JSON_WRAP_STRINGS);
}

void writeObject(const Object& o, std::ostream& out, int depth) {
    out << '{';
    // getNames honours an object's preserved insertion order, if it has one.
    // While its names follow the sorted map (always, for an object that keeps
    // no order), the members are written straight from the map: no copy of a
    // value and no look-up.
    const Object::NameList names = o.getNames();
    Object::ConstIterator member = o.begin();
    bool inMapOrder = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out << ',';
        const std::string& name = names[i];
        writeString(name, out);
        out << ':';
        if (inMapOrder && member != o.end() && member->first == name) {
            writeValue(member->second, out, depth + 1);
            ++member;
            continue;
        }
        inMapOrder = false;
        writeValue(o.get(name), out, depth + 1);
    }
    out << '}';
}

void writeArray(const Array& a, std::ostream& out, int depth) {
    out << '[';
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out << ',';
        writeValue(a.get(static_cast<unsigned>(i)), out, depth + 1);
    }
    out << ']';
}

template <class StructT>
void writeStruct(const StructT& s, std::ostream& out, int depth) {
    out << '{';
    bool first = true;
    for (const auto& member : s) {
        if (!first) out << ',';
        first = false;
        writeString(member.first, out);
        out << ':';
        writeValue(member.second, out, depth + 1);
    }
    out << '}';
}

void writeValue(const Var& v, std::ostream& out, int depth) {
    if (depth > kMaxWriteDepth) throw Poco::JSON::JSONException("JSON value nested too deeply to write");
    const std::type_info& t = v.type();
    if (t == typeid(std::string)) {
        // The most common member first: a text, written as it is held.
        writeString(v.extract<std::string>(), out);
    } else if (t == typeid(Object::Ptr)) {
        const Object::Ptr& p = v.extract<Object::Ptr>();
        if (p) writeObject(*p, out, depth); else out << "null";
    } else if (t == typeid(Array::Ptr)) {
        const Array::Ptr& p = v.extract<Array::Ptr>();
        if (p) writeArray(*p, out, depth); else out << "null";
    } else if (t == typeid(Object)) {
        writeObject(v.extract<Object>(), out, depth);
    } else if (t == typeid(Array)) {
        writeArray(v.extract<Array>(), out, depth);
    } else if (v.isEmpty()) {
        out << "null";
    } else if (t == typeid(double) || t == typeid(float)) {
        const double d = t == typeid(double) ? v.extract<double>() : v.extract<float>();
        // JSON has no NaN or infinity; POCO would write nan / inf.
        if (std::isfinite(d)) out << v.convert<std::string>(); else out << "null";
    } else if (t == typeid(char)) {
        writeString(v.convert<std::string>(), out);
    } else if (v.isNumeric() || v.isBoolean()) {
        out << v.convert<std::string>();
    } else if (t == typeid(Poco::DynamicStruct)) {
        writeStruct(v.extract<Poco::DynamicStruct>(), out, depth);
    } else if (t == typeid(Poco::OrderedDynamicStruct)) {
        writeStruct(v.extract<Poco::OrderedDynamicStruct>(), out, depth);
    } else if (v.isArray() && !v.isString()) {
        out << '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out << ',';
            writeValue(v[i], out, depth + 1);
        }
        out << ']';
    } else {
        // Strings, dates and anything else: always a well-formed JSON string.
        writeString(v.convert<std::string>(), out);
    }
}

}  // namespace

Poco::JSON::Object::Ptr WebBlockPocoHelper::getJsonObj(const ustring& text) { return getJsonObj(fl::i18n::to_utf8(text)); }

Poco::Dynamic::Var WebBlockPocoHelper::parseJsonValue(const std::string& utf8) {
    try {
        // ASCII needs no repair: parsed where it is, without a copy.
        std::string repaired;
        const bool ascii = isAscii(utf8);
        if (!ascii) repaired = repairedUtf8(utf8);
        const std::string& text = ascii ? utf8 : repaired;
        if (text.empty() || hasIntegerOutOfRange(text) || hasEscapedNulInKey(text)) return {};
        // A fresh parser per call: a POCO parser that failed once corrupts its
        // next result. The default depth limit (128) stays in force.
        Poco::JSON::Parser parser;
        return parser.parse(text);
    } catch (...) {
        // Syntax errors, numbers out of range (Poco::SyntaxException), depth.
        return {};
    }
}

Poco::JSON::Object::Ptr WebBlockPocoHelper::getJsonObj(const std::string& utf8) {
    const Var result = parseJsonValue(utf8);
    if (result.type() != typeid(Object::Ptr)) return {};
    return result.extract<Object::Ptr>();
}

std::string WebBlockPocoHelper::stringifyJsonObj(const Poco::JSON::Object::Ptr& obj) {
    if (!obj) return {};
    std::ostringstream out;
    out.imbue(std::locale::classic());
    writeObject(*obj, out, 0);
    return out.str();
}

ustring WebBlockPocoHelper::stringifyJsonObjUString(const Poco::JSON::Object::Ptr& obj) {
    return fl::i18n::to_utf16(stringifyJsonObj(obj));
}
