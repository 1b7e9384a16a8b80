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
#include <locale.h>
#include <sstream>
#include <vector>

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

/// A member's name as the refusal shows it: control bytes escaped, so that
/// the text is whole (no zero byte cuts it) and reads as the name it is.
std::string shownMember(const std::string& member) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : member) {
        if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

JsonNumberError::JsonNumberError(const std::string& member)
    : JsonTextError(member.empty() ? std::string("a number is out of range")
                                   : "\"" + shownMember(member) + "\" is out of range"),
      fMember(member) {}

namespace {

/// The digits of an integer (no sign) above `limit`, both without leading zeros.
bool digitsAbove(const std::string& digits, const char* limit) {
    const std::size_t n = std::char_traits<char>::length(limit);
    return digits.size() > n || (digits.size() == n && digits.compare(limit) > 0);
}

bool finiteText(const std::string& number) {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return std::isfinite(::strtod_l(number.c_str(), nullptr, c));
}

/// The parser wraps integers from 2^64 a little way up (2^64 reads as 0) and
/// just below -2^63, and refuses larger ones as a syntax error: each
/// integer beyond 64 bits gets an exponent ("e0") so that the parser reads
/// it as a double. A number no double holds throws, naming its member (for
/// an element of an array, the array's). Returns false when the text needs
/// no change; else `out` holds the changed text.
bool widenLongIntegers(const std::string& text, std::string& out) {
    std::vector<std::string> members;  // per open container: the member being read
    std::size_t copied = 0;
    bool changed = false;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t begin = ++i;
            while (i < n && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
            const std::size_t end = std::min(i, n);
            ++i;
            std::size_t k = i;
            while (k < n && (text[k] == ' ' || text[k] == '\t' || text[k] == '\r' || text[k] == '\n')) ++k;
            if (k < n && text[k] == ':' && !members.empty()) {
                members.back() = text.substr(begin, std::min<std::size_t>(end - begin, 64));
            }
            continue;
        }
        if (c == '{') {
            members.emplace_back();
        } else if (c == '[') {
            members.push_back(members.empty() ? std::string() : members.back());
        } else if ((c == '}' || c == ']') && !members.empty()) {
            members.pop_back();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t begin = i;
            bool integer = true;
            std::size_t exponent = std::string::npos;
            while (i < n && ((text[i] >= '0' && text[i] <= '9') || text[i] == '-' || text[i] == '+' || text[i] == '.' ||
                             text[i] == 'e' || text[i] == 'E')) {
                if (text[i] == '.') integer = false;
                if (text[i] == 'e' || text[i] == 'E') {
                    integer = false;
                    exponent = i;
                }
                ++i;
            }
            // Most numbers are short: no double overflows below 10^300, no
            // integer of 18 digits leaves 64 bits.
            const std::size_t length = i - begin;
            if (integer ? length <= 18
                        : (exponent == std::string::npos ? length < 300
                                                         : i - exponent <= 3 && exponent - begin < 200))
                continue;
            const std::string number = text.substr(begin, length);
            const bool negative = number[0] == '-';
            const std::string digits = number.substr(negative ? 1 : 0);
            // A malformed number is the parser's to refuse.
            if (digits.empty() || (digits.size() > 1 && digits[0] == '0' && digits[1] >= '0' && digits[1] <= '9'))
                continue;
            if (!finiteText(number)) throw JsonNumberError(members.empty() ? std::string() : members.back());
            if (integer && digitsAbove(digits, negative ? "9223372036854775808" : "18446744073709551615")) {
                out.append(text, copied, i - copied);
                out += "e0";
                copied = i;
                changed = true;
            }
            continue;
        }
        ++i;
    }
    if (changed) out.append(text, copied, std::string::npos);
    return changed;
}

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
    std::string widened;
    const std::string& input = widenLongIntegers(text, widened) ? widened : text;
    // The parser takes only arrays and objects at top level: a scalar is
    // read as the one element of an array.
    const bool scalar = text[first] != '{' && text[first] != '[';
    try {
        Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(preserveOrder));
        parser.setDepth(maxDepth + 1);
        if (!scalar) return parser.parse(input);
        Poco::Dynamic::Var wrapped = parser.parse("[" + input + "]");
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
