/*
 * Applies one named message, such as new limits or a state list, to a block's JSON document and
 * reports whether the document changed, stayed the same or refused it. The text is parsed into an
 * ordered tree, settings of the earlier gauge that changed are carried over, the message edits the
 * tree, and the canonical texts before and after decide the outcome. The document's type and
 * settings give a kind, which selects the component record a message writes to. Number, text and
 * rounding helpers follow JavaScript so that the result agrees with what the page makes of the
 * same message. Nothing is remembered between calls beyond constant tables built on first use.
 */
#include "BlockDocumentMessages.hpp"

#include "JsonText.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vxdemo {

namespace {

// ---- a JSON value with the page's semantics ------------------------------------
//
// The rules below are written against the page's JavaScript: members keep
// their order, a number is a double whatever its text, an absent member and
// a null one are told apart. Poco's values do not keep these apart, so the
// document is read into this small tree first.

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The depth argument for parseJson. fromPoco, write and Value's copy constructor recurse once per
// level of nesting, so a larger limit means a deeper stack in all of them.
constexpr std::size_t kMaxDepth = 200;

// Only the field that matches `type` has a meaning. In an object keys[i] names items[i], so the
// two vectors must grow and shrink together; in an array keys stays empty.
struct Value {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool flag = false;
    double number = 0;
    std::string text;
    std::vector<std::string> keys;             // an object's member names
    std::vector<std::unique_ptr<Value>> items;  // array elements, or the members' values
    // Children are held by pointer so that a pointer to one stays valid while
    // its parent grows, as a JavaScript reference does.

    Value() = default;
    // A deep copy: each child is cloned in turn, so editing the copy cannot reach the original.
    // applyDocumentMessage needs this to compare the edited document with the one it started from.
    Value(const Value& o) : type(o.type), flag(o.flag), number(o.number), text(o.text), keys(o.keys) {
        items.reserve(o.items.size());
        for (const auto& i : o.items) items.push_back(std::make_unique<Value>(*i));
    }
    Value& operator=(const Value& o) {
        // The copy is finished before the old children are released, so `o` may be a part of this
        // very value, and an exception while copying leaves the target as it was.
        if (this != &o) {
            Value copy(o);
            *this = std::move(copy);
        }
        return *this;
    }
    // Moving hands over the child pointers themselves, so a Value* to a child still points to the
    // same child under its new parent.
    Value(Value&&) = default;
    Value& operator=(Value&&) = default;

    static Value number_(double n) {
        Value v;
        v.type = Type::Number;
        v.number = n;
        return v;
    }
    static Value string_(std::string s) {
        Value v;
        v.type = Type::String;
        v.text = std::move(s);
        return v;
    }
    static Value array_() {
        Value v;
        v.type = Type::Array;
        return v;
    }
    static Value object_() {
        Value v;
        v.type = Type::Object;
        return v;
    }

    bool isObject() const { return type == Type::Object; }
    bool isArray() const { return type == Type::Array; }

    /// The member `key`, or nullptr when absent (JavaScript's undefined).
    Value* get(const std::string& key) {
        // Anything but an object has no members, so callers may ask any value for a name and
        // simply get nullptr. A member that is present but null gives a pointer to a Null value
        // instead.
        if (type != Type::Object) return nullptr;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return items[i].get();
        return nullptr;
    }
    // The cast is sound because the non-const overload changes nothing; it exists so that callers
    // with a mutable tree can edit what they find.
    const Value* get(const std::string& key) const { return const_cast<Value*>(this)->get(key); }
    /// Sets a member: an existing one keeps its place.
    Value* set(const std::string& key, Value v) {
        // Call this on objects only: get finds nothing in other types, so each call would append
        // another entry. `v` comes by value and may therefore be built from the member it
        // replaces. The pointer returned stays valid while further members are added.
        if (Value* existing = get(key)) {
            *existing = std::move(v);
            return existing;
        }
        keys.push_back(key);
        items.push_back(std::make_unique<Value>(std::move(v)));
        return items.back().get();
    }
    void push(Value v) { items.push_back(std::make_unique<Value>(std::move(v))); }
};

using Type = Value::Type;

bool isObj(const Value* v) { return v && v->isObject(); }
bool nullish(const Value* v) { return !v || v->type == Type::Null; }
/// `a ?? b`
const Value* coalesce(const Value* a, const Value* b) { return nullish(a) ? b : a; }
// The type has to match as well as the text: the number 1 is not the string "1".
bool isString(const Value* v, const char* s) { return v && v->type == Type::String && v->text == s; }

// Converts recursively. A type that none of the tests recognises ends as Null, the same as an
// empty var.
Value fromPoco(const Poco::Dynamic::Var& var) {
    if (var.isEmpty()) return Value();
    if (var.type() == typeid(Poco::JSON::Object::Ptr)) {
        Value out = Value::object_();
        const auto o = var.extract<Poco::JSON::Object::Ptr>();
        for (const std::string& k : o->getNames()) out.set(k, fromPoco(o->get(k)));
        return out;
    }
    if (var.type() == typeid(Poco::JSON::Array::Ptr)) {
        Value out = Value::array_();
        const auto a = var.extract<Poco::JSON::Array::Ptr>();
        for (std::size_t i = 0; i < a->size(); ++i) out.push(fromPoco(a->get(static_cast<unsigned>(i))));
        return out;
    }
    if (var.isBoolean()) {
        Value out;
        out.type = Type::Bool;
        out.flag = var.extract<bool>();
        return out;
    }
    if (var.isString()) return Value::string_(var.extract<std::string>());
    // Integers and fractions alike become a double, because the page has a single number type.
    if (var.isNumeric()) return Value::number_(var.convert<double>());
    return Value();
}

/// JSON.parse: the value, or nothing for a malformed text.
std::optional<Value> parseJs(const std::string& text) {
    // Whatever parseJson or fromPoco throws becomes an empty optional. The text "null" is well
    // formed and gives a Value of type Null, so callers that cannot use null have to test for it
    // separately.
    try {
        return fromPoco(parseJson(text, kMaxDepth, true));
    } catch (...) {
        return std::nullopt;
    }
}

// ---- numbers and texts as JavaScript has them ------------------------------------

bool finite(double x) { return std::isfinite(x); }

// The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
// return, the codes 9 to 13.
bool isJsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// String.prototype.trim (white space of the ASCII range and U+00A0, U+FEFF).
std::string trim(const std::string& s) {
    // b and e bound the part that is kept. U+00A0 and U+FEFF take two and three bytes in UTF-8, so
    // they are compared as whole sequences; the length tests keep each comparison inside the
    // window and stop the ends from crossing. A text of nothing but space ends with b == e and
    // gives "".
    std::size_t b = 0, e = s.size();
    for (;;) {
        if (b < e && isJsSpace(static_cast<unsigned char>(s[b]))) {
            ++b;
        } else if (e - b >= 2 && s.compare(b, 2, "\xC2\xA0") == 0) {
            b += 2;
        } else if (e - b >= 3 && s.compare(b, 3, "\xEF\xBB\xBF") == 0) {
            b += 3;
        } else {
            break;
        }
    }
    for (;;) {
        if (e > b && isJsSpace(static_cast<unsigned char>(s[e - 1]))) {
            --e;
        } else if (e - b >= 2 && s.compare(e - 2, 2, "\xC2\xA0") == 0) {
            e -= 2;
        } else if (e - b >= 3 && s.compare(e - 3, 3, "\xEF\xBB\xBF") == 0) {
            e -= 3;
        } else {
            break;
        }
    }
    return s.substr(b, e - b);
}

// Changes ASCII letters only, so the bytes of UTF-8 characters pass untouched and the locale has
// no influence.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Defined for negative char values too, which std::isdigit is not.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// Number(text) for a text already trimmed and not empty.
double stringToNumber(const std::string& t) {
    // Infinity counts in exactly this spelling. Forms such as "inf" or "nan", which
    // std::from_chars would accept, fail the grammar check further down and give NaN.
    if (t == "Infinity" || t == "+Infinity") return kInf;
    if (t == "-Infinity") return -kInf;
    if (t.size() > 2 && t[0] == '0') {
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "0X1F" and "0x1f" read
        // alike. A signed form such as "-0x10" does not start with '0', goes to the decimal
        // grammar and ends as NaN.
        const char p = static_cast<char>(t[1] | 0x20);
        const int base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
        if (base) {
            double v = 0;
            for (std::size_t i = 2; i < t.size(); ++i) {
                const char c = static_cast<char>(t[i] | 0x20);
                // 99 exceeds every base, so a character that is no digit at all fails the same
                // test as a digit too large for the base, such as the 8 in "0o8".
                const int d = isDigit(t[i]) ? t[i] - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
                if (d >= base) return kNaN;
                // Accumulates in a double, so a long text loses precision instead of wrapping
                // round. "0x1F" gives 1, then 1 * 16 + 15 = 31.
                v = v * base + d;
            }
            return v;
        }
    }
    // [+-] (digits [. digits] | . digits) [e [+-] digits]
    std::size_t i = 0;
    // Reads t[0] without a length check, which is why the text must not be empty.
    if (t[i] == '+' || t[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" are numbers while
    // "." and "+" are not.
    if (digits == 0) return kNaN;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < t.size() && isDigit(t[i])) ++i, ++exp;
        if (exp == 0) return kNaN;
    }
    // The whole text has to be used up: "12px" is NaN here, as with Number() and unlike
    // parseFloat().
    if (i != t.size()) return kNaN;
    // std::from_chars rejects a leading '+' but takes a leading '-', so just the plus is skipped.
    const std::size_t from = t[0] == '+' ? 1 : 0;
    double v = 0;
    const auto r = std::from_chars(t.data() + from, t.data() + t.size(), v);
    // from_chars leaves v alone when the result is out of range, which would read as 0. strtod
    // tells the two cases apart: "1e400" becomes infinity and "1e-400" becomes 0.
    if (r.ec == std::errc::result_out_of_range) return std::strtod(t.c_str(), nullptr);
    return v;
}

/// The page's toNumber: numbers, numeric texts and booleans; NaN otherwise.
double toNumber(const Value* v) {
    // Differs from Number() on purpose of use: null and blank text give NaN, not 0, so a missing
    // or empty member is treated as not given and the finite() checks of the callers catch it.
    if (!v) return kNaN;
    switch (v->type) {
        case Type::Number:
            return v->number;
        case Type::Bool:
            return v->flag ? 1 : 0;
        case Type::String: {
            const std::string t = trim(v->text);
            return t.empty() ? kNaN : stringToNumber(t);
        }
        default:
            return kNaN;
    }
}
// Lets the text of a message go through the same trimming and blank check as a string member of
// the document.
double toNumber(const std::string& text) {
    const Value v = Value::string_(text);
    return toNumber(&v);
}

/// Number.prototype.toString(): the shortest digits that read back, in
/// the fixed or exponent form the language chooses.
std::string numberString(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    // Covers negative zero as well, which JavaScript also prints as "0".
    if (v == 0) return "0";
    char buf[64];
    // Without a precision argument to_chars gives the shortest digits that read back to the same
    // double, independent of the locale. The text, such as "1.25e+01", is then taken apart into
    // sign, digits and exponent.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, r.ptr);
    std::string sign;
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const std::size_t e = sci.find('e');
    std::string digits = sci.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    // n is how many digits stand before the decimal point, k how many digits there are. 12.5 comes
    // as "1.25e+01": the digits are "125", so k = 3 and n = 1 + 1 = 2.
    const int n = std::atoi(sci.c_str() + e + 1) + 1;  // the decimal point's place
    const int k = static_cast<int>(digits.size());
    std::string out;
    // Whole numbers of up to 21 digits are padded with zeros: 1500 has the digits "15" and n = 4,
    // so two zeros follow. 1e21 has n = 22 and falls through to the exponent form.
    if (k <= n && n <= 21) {
        out = digits + std::string(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // 0.00125 comes as "1.25e-03", so n = -2 and two zeros go between "0." and "125". For
        // 1.25e-7 n is -6, which just misses this case, and the text becomes "1.25e-7".
        out = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    } else {
        const int x = n - 1;
        out = digits.substr(0, 1) + (k > 1 ? "." + digits.substr(1) : "") + "e" + (x < 0 ? "-" : "+") +
              std::to_string(std::abs(x));
    }
    return sign + out;
}

/// The page's numberText: what a number reads as, "NaN" when not finite.
std::string numberText(double v) { return finite(v) ? numberString(v) : "NaN"; }

/// String(x) as the page's `str` has it: '' for null and undefined.
std::string str(const Value* v) {
    // An absent value and a null both give "", also inside an array, whose elements are joined by
    // commas as JavaScript does: [1, null, 2] reads "1,,2".
    if (!v) return std::string();
    switch (v->type) {
        case Type::Null:
            return std::string();
        case Type::Bool:
            return v->flag ? "true" : "false";
        case Type::Number:
            return numberString(v->number);
        case Type::String:
            return v->text;
        case Type::Array: {
            std::string out;
            for (std::size_t i = 0; i < v->items.size(); ++i) {
                if (i) out += ',';
                out += str(v->items[i].get());
            }
            return out;
        }
        case Type::Object:
            return "[object Object]";
    }
    return std::string();
}

// Narrower than JavaScript's own truth: the number 2 and the text "yes" are false here. Case
// matters, so a caller that wants "True" to count lowers the text first, as applyLegacyToScale
// does.
bool truthy(const Value* v) {
    if (!v) return false;
    if (v->type == Type::Bool) return v->flag;
    if (v->type == Type::Number) return v->number == 1;
    if (v->type == Type::String) return v->text == "1" || v->text == "true" || v->text == "on";
    return false;
}

/// Math.round: halves go up.
double jsRound(double x) {
    // -2.5 has the floor -3 and a remainder of 0.5, so it gives -2, where std::round would give
    // -3. Comparing the remainder, instead of taking floor(x + 0.5), keeps a value just below 0.5
    // from being rounded up by the addition. NaN and the infinities pass through.
    if (!finite(x)) return x;
    const double f = std::floor(x);
    return x - f >= 0.5 ? f + 1 : f;
}

/// Math.max / Math.min with NaN winning, as in JavaScript.
double jsMax(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::max(a, b); }
// Every comparison with NaN is false, so without the test std::min and std::max would return one
// or the other argument depending on their order.
double jsMin(double a, double b) { return std::isnan(a) || std::isnan(b) ? kNaN : std::min(a, b); }

void appendQuoted(std::string& out, const std::string& s) {
    out += '"';
    // The byte has to be unsigned: as a negative char, a UTF-8 byte would pass the `< 0x20` test
    // below and index the hex table out of range.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

/// JSON.stringify; with `sorted` members are in name order (the page's
/// `canonical`, which compares documents).
void write(std::string& out, const Value& v, bool sorted) {
    switch (v.type) {
        case Type::Null:
            out += "null";
            return;
        case Type::Bool:
            out += v.flag ? "true" : "false";
            return;
        case Type::Number:
            // JSON has no NaN or infinity; JSON.stringify writes null for them too.
            out += finite(v.number) ? numberString(v.number) : "null";
            return;
        case Type::String:
            appendQuoted(out, v.text);
            return;
        case Type::Array:
            out += '[';
            for (std::size_t i = 0; i < v.items.size(); ++i) {
                if (i) out += ',';
                write(out, *v.items[i], sorted);
            }
            out += ']';
            return;
        case Type::Object: {
            // A list of positions is sorted, not the members, so the const tree keeps its order
            // and each name stays with its value. With `sorted`, {"b":1,"a":2} and {"a":2,"b":1}
            // give the same text. Array elements are not reordered, since their order has a
            // meaning.
            std::vector<std::size_t> order(v.keys.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            if (sorted) std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v.keys[a] < v.keys[b]; });
            out += '{';
            for (std::size_t i = 0; i < order.size(); ++i) {
                if (i) out += ',';
                appendQuoted(out, v.keys[order[i]]);
                out += ':';
                write(out, *v.items[order[i]], sorted);
            }
            out += '}';
            return;
        }
    }
}

std::string canonical(const Value* v) {
    // JSON text cannot begin with the character 1, so an absent value differs from everything
    // write produces, null included. The length 10 counts that character and the nine letters
    // after it.
    if (!v) return std::string("\x01undefined", 10);
    std::string out;
    write(out, *v, true);
    return out;
}

// Keeps the members in document order. This is the text handed back for storing, while canonical
// serves for comparing.
std::string compact(const Value& v) {
    std::string out;
    write(out, v, false);
    return out;
}

// ---- colours and bands (web/src/blocks/scale.js) --------------------------------

using Color = std::array<double, 3>;

Value colorValue(const Color& c) {
    Value a = Value::array_();
    for (double x : c) a.push(Value::number_(x));
    return a;
}

// Declared early because the two functions call each other: a string may hold a JSON array, and a
// JSON value may be a string. It ends after one step, since a text starting with '[' can only
// parse to an array, whose elements are read as plain numbers.
std::optional<Color> parseColor(const Value* c);

std::optional<Color> parseColorText(const std::string& text) {
    const std::string s = lower(trim(text));
    const auto hex = [](char ch) { return isDigit(ch) || (ch >= 'a' && ch <= 'f'); };
    const auto hexByte = [](const std::string& two) { return static_cast<double>(std::strtol(two.c_str(), nullptr, 16)); };
    // Each digit of the short form is doubled: "#9ec" reads as 99, ee, cc, which is 153, 238, 204.
    if (s.size() == 4 && s[0] == '#' && hex(s[1]) && hex(s[2]) && hex(s[3]))
        return Color{hexByte(std::string(2, s[1])), hexByte(std::string(2, s[2])), hexByte(std::string(2, s[3]))};
    // In the nine-character form the last two digits are checked as hex but then left out, so an
    // alpha value is accepted and ignored.
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#' &&
        std::all_of(s.begin() + 1, s.end(), [&](char ch) { return hex(ch); }))
        return Color{hexByte(s.substr(1, 2)), hexByte(s.substr(3, 2)), hexByte(s.substr(5, 2))};
    // rgb( or rgba(, then three runs of digits and dots between commas.
    std::size_t i = s.compare(0, 4, "rgb(") == 0 ? 4 : s.compare(0, 5, "rgba(") == 0 ? 5 : 0;
    // i is the length of the prefix found, and 0 when there is none, so it serves both as the flag
    // and as the place to read on from.
    if (i) {
        Color out{};
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            while (i < s.size() && isJsSpace(static_cast<unsigned char>(s[i]))) ++i;
            const std::size_t from = i;
            while (i < s.size() && (isDigit(s[i]) || s[i] == '.')) ++i;
            if (i == from) {
                ok = false;
                break;
            }
            // Fractions are rounded and large values held at 255: "rgb(300, 12.5, 0)" gives 255,
            // 13, 0. What follows the third number, be it a bracket or an alpha value, is not
            // examined.
            out[static_cast<std::size_t>(k)] = jsMax(0, jsMin(255, jsRound(toNumber(s.substr(from, i - from)))));
            if (k < 2) {
                while (i < s.size() && isJsSpace(static_cast<unsigned char>(s[i]))) ++i;
                if (i >= s.size() || s[i] != ',') ok = false;
                ++i;
            }
        }
        if (ok) return out;
    }
    // Covers an array sent as text, such as "[0, 0.8, 0.2]". It then follows the same 0..1 or
    // 0..255 rule as an array in the document.
    if (!s.empty() && s[0] == '[') {
        const std::optional<Value> v = parseJs(s);
        return v ? parseColor(&*v) : std::nullopt;
    }
    static const std::pair<const char*, Color> named[] = {
        {"red", {255, 0, 0}},       {"green", {0, 128, 0}},     {"lime", {0, 255, 0}},     {"blue", {0, 0, 255}},
        {"black", {0, 0, 0}},       {"white", {255, 255, 255}}, {"yellow", {255, 255, 0}}, {"orange", {255, 165, 0}},
        {"gray", {128, 128, 128}},  {"grey", {128, 128, 128}}};
    for (const auto& n : named)
        if (s == n.first) return n.second;
    return std::nullopt;
}

/// [r,g,b] 0..255 from [r,g,b] (0..1 or 0..255), "#rgb", "#rrggbb", "rgb(...)" or a name.
std::optional<Color> parseColor(const Value* c) {
    if (!c) return std::nullopt;
    if (c->isArray() && c->items.size() >= 3) {
        Color n{};
        // The first three elements have to be finite numbers or the whole colour is rejected;
        // further elements are ignored.
        for (std::size_t i = 0; i < 3; ++i) {
            n[i] = toNumber(c->items[i].get());
            if (!finite(n[i])) return std::nullopt;
        }
        // One component above 1 marks the whole colour as 0..255; otherwise all are taken as
        // fractions and multiplied by 255. [0.6, 0.6, 0.6] becomes 153 three times, [0, 114, 189]
        // stays as it is, and [1, 0, 0] reads as full red.
        const double k = std::any_of(n.begin(), n.end(), [](double x) { return x > 1; }) ? 1 : 255;
        for (double& x : n) x = jsMax(0, jsMin(255, jsRound(x * k)));
        return n;
    }
    if (c->type == Type::String) return parseColorText(c->text);
    return std::nullopt;
}

// Back from 0..255 to 0..1, the form in which a lamp's colours are kept: 153 becomes 0.6.
Color unitColor(const Color& c) {
    Color out{};
    for (std::size_t i = 0; i < 3; ++i) out[i] = jsMax(0, jsMin(255, c[i])) / 255;
    return out;
}

// min and max keep the direction they were given in, which may be reversed; lo and hi are the same
// two ends in ascending order.
struct Range {
    double min, max, lo, hi;
};

// Fills in whichever end is not finite. Neither end gives 0..100; an upper end of 50 alone gives
// 0..50; a lower end of 20 alone gives 20..120.
Range sanitizeRange(double a, double b) {
    if (!finite(a) && !finite(b)) {
        a = 0;
        b = 100;
    } else if (!finite(a)) {
        a = jsMin(0, b);
    } else if (!finite(b)) {
        b = jsMax(a, a + 100);
    }
    return {a, b, jsMin(a, b), jsMax(a, b)};
}

/// The page's bands in the document's own form: the bands read from any of
/// the forms in circulation, kept when they meet the range, sorted by where
/// they are drawn from. The page calls this with an unbounded range, which
/// its sanitizeRange reads as 0..100: bands outside 0..100 are dropped.
Value bandsToDoc(const Value& given) {
    // Points into `given`, which outlives the list. A single object counts as a list of one band,
    // and any other type yields an empty result.
    std::vector<const Value*> list;
    if (given.isArray()) {
        for (const auto& b : given.items) list.push_back(b.get());
    } else if (given.isObject()) {
        list.push_back(&given);
    }
    const Range r = sanitizeRange(-kInf, kInf);
    struct Band {
        double lo, hi, drawMin;
        Color color;
    };
    std::vector<Band> out;
    for (const Value* b : list) {
        if (!b->isObject() && !b->isArray()) continue;
        double lo = toNumber(coalesce(b->get("min"), b->get("Min")));
        double hi = toNumber(coalesce(b->get("max"), b->get("Max")));
        const std::optional<Color> color = parseColor(coalesce(b->get("color"), b->get("Color")));
        // A band that lacks a readable limit or colour is left out by itself; the rest of the list
        // is still used.
        if (!finite(lo) || !finite(hi) || !color) continue;
        if (lo > hi) std::swap(lo, hi);
        // The limits cut to the range decide whether the band is kept and where it sorts; the
        // record keeps the uncut ones. -20..30 is cut to 0..30 and stays with its min of -20,
        // while 120..150 would run from 120 to 100 and is dropped.
        const double cl = std::max(lo, r.lo);
        const double ch = std::min(hi, r.hi);
        if (ch < cl) continue;
        out.push_back({lo, hi, cl, *color});
    }
    // Bands that are drawn from the same place keep the order they were sent in. After cutting,
    // bands that begin at -20 and at 0 both start at 0.
    std::stable_sort(out.begin(), out.end(), [](const Band& a, const Band& b) { return a.drawMin < b.drawMin; });
    Value doc = Value::array_();
    for (const Band& b : out) {
        // Each record is built anew with the three lower-case members, so "Min" becomes "min" and
        // other members are not carried over.
        Value rec = Value::object_();
        rec.set("min", Value::number_(b.lo));
        rec.set("max", Value::number_(b.hi));
        rec.set("color", colorValue(b.color));
        doc.push(std::move(rec));
    }
    return doc;
}

/// A tick interval: a positive number, or nothing for automatic.
std::optional<double> parseTickInterval(const std::string& t) {
    // Expects trimmed text. "auto" and unusable text both return nothing, so a caller that must
    // refuse bad text has to look at the text itself, as the TickInterval message does.
    if (t == "auto") return std::nullopt;
    const double n = toNumber(t);
    if (finite(n) && n > 0) return n;
    return std::nullopt;
}

// ---- the document (web/src/blocks/model.js) -------------------------------------

enum class Family { Circular, Linear, Switch, Rotary, Button, Lamp, Unknown };

// Finer than the document's "type": a gauge and a slider share "LinearGauge" and differ only in
// their settings. It is worked out anew from the document by kindOf and not stored.
enum class Kind {
    CircularGauge, Knob, HorizontalGauge, VerticalGauge, HorizontalSlider, VerticalSlider,
    Switch, RotarySwitch, PushButton, CallbackButton, Lamp, Unknown
};

Kind kindOf(const Value& doc) {
    const Value* settings = doc.get("settings");
    // Stands in for settings that are missing or not an object, so every test below finds nothing
    // and the fallback applies. A "CircularGauge" without settings is therefore a knob, and a
    // "LinearGauge" without them a vertical slider.
    const Value empty = Value::object_();
    const Value& s = isObj(settings) ? *settings : empty;
    const bool signal = isString(s.get("BindingType"), "signal");
    const Value* type = doc.get("type");
    if (!type || type->type != Type::String) return Kind::Unknown;
    const std::string& t = type->text;
    if (t == "LinearGauge") {
        const bool horizontal = isString(s.get("orientation"), "horizontal");
        if (horizontal) return signal ? Kind::HorizontalGauge : Kind::HorizontalSlider;
        return signal ? Kind::VerticalGauge : Kind::VerticalSlider;
    }
    if (t == "CircularGauge") return signal ? Kind::CircularGauge : Kind::Knob;
    if (t == "Switch") return isString(s.get("variant"), "rotarySwitch") ? Kind::RotarySwitch : Kind::Switch;
    if (t == "RotarySwitch") return Kind::RotarySwitch;
    if (t == "Button") return isString(s.get("variant"), "callback") ? Kind::CallbackButton : Kind::PushButton;
    if (t == "Lamp") return Kind::Lamp;
    return Kind::Unknown;
}

Family familyOf(Kind k) {
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when a Kind is added.
    switch (k) {
        case Kind::CircularGauge:
        case Kind::Knob:
            return Family::Circular;
        case Kind::HorizontalGauge:
        case Kind::VerticalGauge:
        case Kind::HorizontalSlider:
        case Kind::VerticalSlider:
            return Family::Linear;
        case Kind::Switch:
            return Family::Switch;
        case Kind::RotarySwitch:
            return Family::Rotary;
        case Kind::PushButton:
        case Kind::CallbackButton:
            return Family::Button;
        case Kind::Lamp:
            return Family::Lamp;
        case Kind::Unknown:
            break;
    }
    return Family::Unknown;
}

// The settings a component record starts with when a message creates it
// (the page's COMPONENT_DEFAULTS).
const char* const kComponentDefaults = R"({
"CircularScaleComponent": {
  "bounds": {"min": 0, "max": 100, "tickInterval": "auto"}, "direction": "cw", "internalTickHeightScaleFactor": 1,
  "flipLimits": 0, "innerRadius": 0.75, "labelRadius": 0.36,
  "labelFont": {"font": "Arial", "fontSize": 12}, "labelTransparency": 1, "minorTickHeightScaleFactor": 0.2,
  "needleOffset": [0.14, 0], "needleOrientation": -45, "needleRotation": 180, "needleSize": {"height": 0.13, "width": 0.41},
  "outerRadius": 0.9, "position": [0.05, 0.05, 0.9, 0.9], "scaleAngle": 270, "scaleAngleOffset": 135, "scaleColors": [],
  "scaleColorsSize": 0.2, "scalePosition": [0, 0, 1, 1], "showLabels": 1, "showMinorTicks": 1, "showSpanLine": 1,
  "showTicks": 1, "tickTransparency": 1, "valueBarColor": [0, 114, 189],
  "valueBarPosition": [0, 0, 1, 1], "valueBarSize": 0.2, "valueBarTransparency": 1, "scaleType": "linear", "showValue": 1},
"LinearScaleComponent": {
  "bounds": {"min": 0, "max": 100, "tickInterval": "auto"}, "flipLimits": 0,
  "labelFont": {"font": "Arial", "fontSize": 12}, "labelTransparency": 1, "position": [0.04, 0.04, 0.92, 0.92],
  "scaleColors": [], "scaleColorsSize": 0.25, "showLabels": 1, "showMinorTicks": 1, "showTicks": 1, "showValue": 1,
  "tickTransparency": 1, "valueBarColor": [0, 114, 189], "valueBarTransparency": 1, "scaleType": "linear"},
"SwitchComponent": {"offValue": 0, "onValue": 1, "offLabel": "Off", "onLabel": "On", "onColor": [0, 153, 76], "offColor": [150, 150, 150]},
"RotarySwitchComponent": {
  "states": [{"label": "Off", "value": 0}, {"label": "Low", "value": 1}, {"label": "High", "value": 2}],
  "scaleAngle": 270, "scaleAngleOffset": 135, "knobColor": [90, 96, 110]},
"ButtonComponent": {
  "buttonText": "Press", "buttonType": "momentary", "onValue": 1, "offValue": 0, "pressDelay": 0, "repeatInterval": 0,
  "clickFcn": "", "pressFcn": "", "color": [0, 114, 189], "textColor": [255, 255, 255], "shape": "rounded"},
"LampComponent": {
  "states": [{"value": 0, "color": [0.6, 0.6, 0.6]}, {"value": 1, "color": [0, 0.8, 0.2]}],
  "defaultColor": [0.85, 0.1, 0.1], "shape": "round", "showLabel": 0, "label": ""},
"BackgroundImageComponent": {"image": {"size": [0, 0], "src": ""}, "position": [0, 0, 1, 1], "scaleMode": "0"},
"ForegroundImageComponent": {"image": {"size": [0, 0], "src": "default"}, "isForeground": 1, "position": [0, 0, 1, 1], "scaleMode": "0"}
})";

const Value& componentDefaults() {
    // Parsed once, on the first call. The optional is dereferenced without a check, so
    // kComponentDefaults has to remain valid JSON.
    static const Value defaults = *parseJs(kComponentDefaults);
    return defaults;
}

/// The settings of the component record `name`, created with its defaults
/// when missing; nullptr only when `doc` is not an object.
Value* component(Value& doc, const std::string& name) {
    Value* list = doc.get("components");
    // A "components" member that is not an array is replaced by an empty one, losing its content,
    // because records could not be appended to it.
    if (!list || !list->isArray()) list = doc.set("components", Value::array_());
    Value* rec = nullptr;
    for (const auto& c : list->items) {
        // The first record with the name is used, and a later one of the same name is not touched.
        if (c->isObject() && isString(c->get("name"), name.c_str())) {
            rec = c.get();
            break;
        }
    }
    if (!rec) {
        Value fresh = Value::object_();
        fresh.set("name", Value::string_(name));
        // The defaults are copied into the record, so later edits do not reach the shared table.
        // They are given at creation only: a record that already exists is not filled up with
        // members it lacks. A name without defaults starts with empty settings.
        const Value* d = componentDefaults().get(name);
        fresh.set("settings", d ? *d : Value::object_());
        list->push(std::move(fresh));
        rec = list->items.back().get();
    }
    Value* settings = rec->get("settings");
    if (!isObj(settings)) settings = rec->set("settings", Value::object_());
    return settings;
}

/// doc.settings, made an object when it is not one.
Value* blockSettings(Value& doc) {
    Value* s = doc.get("settings");
    return isObj(s) ? s : doc.set("settings", Value::object_());
}

const char* scaleComponentName(Kind kind) {
    // nullptr says that the kind has no scale. setScale then reports no change, and the ScaleType
    // message is refused.
    switch (familyOf(kind)) {
        case Family::Circular:
            return "CircularScaleComponent";
        case Family::Linear:
            return "LinearScaleComponent";
        default:
            return nullptr;
    }
}

// An empty optional leaves its member as it is. The tick interval needs the extra flag because
// there an empty value has a meaning of its own: setTicks with empty ticks writes "auto".
struct ScalePatch {
    std::optional<double> min, max;
    bool setTicks = false;
    std::optional<double> ticks;  // empty: "auto"
    std::optional<Value> bands;
};

/// Writes the scale members given; true when the scale changed.
bool setScale(Value& doc, const ScalePatch& patch) {
    const char* name = scaleComponentName(kindOf(doc));
    if (!name) return false;
    Value* s = component(doc, name);
    Value* b = s->get("bounds");
    // Missing bounds are created in full first, so a patch that sets just one end still leaves a
    // complete record.
    if (!isObj(b)) {
        Value fresh = Value::object_();
        fresh.set("min", Value::number_(0));
        fresh.set("max", Value::number_(100));
        fresh.set("tickInterval", Value::string_("auto"));
        b = s->set("bounds", std::move(fresh));
    }
    // Taken after the bounds have been filled in, so that step does not count as a change. If a
    // message then writes 0, 100 and "auto" into bounds just created, the answer is false.
    const std::string before = canonical(s);
    if (patch.min) b->set("min", Value::number_(*patch.min));
    if (patch.max) b->set("max", Value::number_(*patch.max));
    if (patch.setTicks) b->set("tickInterval", patch.ticks ? Value::number_(*patch.ticks) : Value::string_("auto"));
    if (patch.bands) s->set("scaleColors", *patch.bands);
    // Compares texts instead of tracking each write, so setting a member to the value it already
    // has is no change, and members in a different order are equal.
    return canonical(s) != before;
}

bool usesEnum(const Value& doc) {
    // Kinds other than the rotary switch answer false whatever their settings say.
    if (kindOf(doc) != Kind::RotarySwitch) return false;
    const Value* s = doc.get("settings");
    return isObj(s) && truthy(s->get("useEnumDataType"));
}

/// The state list the document keeps for its kind (created when missing), or nullptr.
Value* stateList(Value& doc) {
    const Kind kind = kindOf(doc);
    Value* s = nullptr;
    const char* key = "states";
    if (kind == Kind::Lamp) {
        s = component(doc, "LampComponent");
    } else if (kind == Kind::RotarySwitch) {
        // The states taken from an enum are kept under a key of their own, so switching between
        // the two sources does not overwrite the other list.
        const bool fromEnum = usesEnum(doc);
        s = component(doc, "RotarySwitchComponent");
        if (fromEnum) key = "enumStates";
    } else {
        return nullptr;
    }
    Value* list = s->get(key);
    // A member of the wrong type is replaced by an empty list. The list may thus be added to `doc`
    // even if the message is refused afterwards; the caller then discards the tree.
    return list && list->isArray() ? list : s->set(key, Value::array_());
}

// A state as read from a record in either casing; the colour is in 0..255 whatever form the record
// used.
struct State {
    double value;
    std::string label;
    std::optional<Color> color;
};

/// The page's normaliseStates for one record: numbers and objects with a
/// finite value; anything else is dropped.
std::optional<State> normaliseState(const Value& st) {
    // A bare number is a state labelled with its own text: 3 gives the value 3 and the label "3".
    if (st.type == Type::Number) return State{st.number, numberText(st.number), std::nullopt};
    if (!st.isObject()) return std::nullopt;
    const double v = toNumber(coalesce(st.get("value"), st.get("Value")));
    if (!finite(v)) return std::nullopt;
    const Value* label = coalesce(st.get("label"), st.get("Label"));
    return State{v, label ? str(label) : numberText(v), parseColor(coalesce(st.get("color"), st.get("Color")))};
}

/// A state record in the document's form from a message's record (any casing).
std::optional<Value> stateRecord(Value x, Kind kind) {
    const double asNumber = toNumber(&x);
    // Turns a bare number, or text that reads as one, into an object with a value. A bare `true`
    // converts to 1 too, but is not let in by this test and is rejected by normaliseState.
    if (x.type == Type::Number || (x.type == Type::String && finite(asNumber))) {
        Value o = Value::object_();
        o.set("value", Value::number_(asNumber));
        x = std::move(o);
    }
    const std::optional<State> st = normaliseState(x);
    if (!st) return std::nullopt;
    Value rec = Value::object_();
    rec.set("value", Value::number_(st->value));
    // A rotary switch state is given a label in every case, by default the text of its value.
    // Other kinds get one when the message had it.
    if (kind == Kind::RotarySwitch || x.get("label") || x.get("Label")) rec.set("label", Value::string_(st->label));
    if (st->color) {
        // Lamp colours are stored as fractions and the others as 0..255, so the same "#00ff00" is
        // written as [0, 1, 0] for a lamp and as [0, 255, 0] elsewhere.
        rec.set("color", colorValue(kind == Kind::Lamp ? unitColor(*st->color) : *st->color));
    } else if (kind == Kind::Lamp) {
        // Makes sure that each lamp state carries a colour: a mid grey if none could be read.
        rec.set("color", colorValue({0.5, 0.5, 0.5}));
    }
    return rec;
}

// Also rules out NaN and the infinities. The callers need this before they cast an index to an
// integer type.
bool isInteger(double i) { return finite(i) && std::floor(i) == i; }

// ---- the earlier gauge's settings ("legacySettings") ----------------------------

const std::pair<const char*, const char*> kLegacyInitial[] = {
    {"GaugeValue", "0"},          {"CenterOffsetX", "0"},          {"CenterOffsetY", "0"},
    {"NeedleImage", ""},          {"NeedleXPos", "0.45"},          {"NeedleYPos", "0.45"},
    {"NeedleHeight", "0.125"},    {"NeedleWidth", "0.125"},        {"NeedleInitialRotation", "0"},
    {"BackgroundImage", ""},      {"GaugeMin", "0"},               {"GaugeMax", "100"},
    {"GaugeArcDefined", "true"},  {"GaugeArcRadius", "0.125"},     {"GaugeArcStrokeWidth", "0.05"},
    {"GaugeArcColor", "#9ec0f7"}, {"GaugeArcRotation", "0"},       {"GaugeArcRatio", "1"},
    {"GaugeArcTransparency", "1"}, {"ValueArcTransparency", "1"},  {"ValueArcColor", "#002d77"},
    {"GaugeTickVisible", "true"}, {"GaugeTickTransparency", "1"},  {"GaugeTickColor", "#6D6E70"},
    {"ScaleColorsJSON", ""}};

// Doubles as the test for whether a name is a legacy key at all: nullptr means that it is not in
// the table.
const char* legacyInitial(const std::string& key) {
    for (const auto& p : kLegacyInitial)
        if (key == p.first) return p.second;
    return nullptr;
}

/// A data URL from a data URL, a URL, or bare Base64 (image type sniffed); '' for nothing usable.
std::string imageSource(const std::string& text) {
    const std::string t = trim(text);
    if (t.empty() || t == "default") return std::string();
    // A text that starts with one of these prefixes is returned as it is, without any Base64
    // check.
    for (const char* prefix : {"data:", "http:", "https:", "/", "./"})
        if (t.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) return t;
    std::string bare;
    for (char c : t) {
        const bool base64 = isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '+' || c == '/' ||
                            c == '=';
        // White space is skipped before the character test, so Base64 broken over several lines is
        // joined. One character outside the alphabet makes the whole text unusable.
        if (isJsSpace(static_cast<unsigned char>(c))) continue;
        if (!base64) return std::string();
        bare += c;
    }
    const char* type = t.compare(0, 5, "iVBOR") == 0    ? "png"
                       : t.compare(0, 4, "/9j/") == 0   ? "jpeg"
                       : t.compare(0, 6, "R0lGOD") == 0 ? "gif"
                                                        : "svg+xml";
    return std::string("data:image/") + type + ";base64," + bare;
}

/// `{...old, src}`: an object's members carried over, "src" set.
Value withSource(const Value* old, const std::string& src) {
    // Works on a copy, so members next to "src", such as the size, survive when the caller stores
    // the result in place of the old image.
    Value out = isObj(old) ? *old : Value::object_();
    out.set("src", Value::string_(src));
    return out;
}

/// Writes a legacy setting that has a counterpart in a scale component.
void applyLegacyToScale(Value& s, const std::string& key, const std::string& t) {
    // NaN for a text that is no number. Each numeric branch decides for itself what that means:
    // the limits ignore it, the transparencies fall back.
    const double n = toNumber(t);
    if (key == "GaugeMin" || key == "GaugeMax") {
        if (!finite(n)) return;
        const Value* bounds = s.get("bounds");
        // Changes a copy of the bounds, so the other end and the tick interval are kept; if there
        // are no bounds, an object with just this end is stored.
        Value b = isObj(bounds) ? *bounds : Value::object_();
        b.set(key == "GaugeMin" ? "min" : "max", Value::number_(n));
        s.set("bounds", std::move(b));
    } else if (key == "GaugeTickVisible") {
        // Lowered first because truthy knows only the small spelling, so "True" shows the ticks
        // too. The flag is stored as 1 or 0, like those in the component defaults.
        const Value v = Value::string_(lower(t));
        s.set("showTicks", Value::number_(truthy(&v) ? 1 : 0));
    } else if (key == "GaugeTickColor" || key == "ValueArcColor") {
        const Value v = Value::string_(t);
        if (const std::optional<Color> c = parseColor(&v))
            s.set(key == "GaugeTickColor" ? "tickColor" : "valueBarColor", colorValue(*c));
    } else if (key == "GaugeTickTransparency" || key == "ValueArcTransparency") {
        // Text that is no number gives 1, which is also the initial text of both settings.
        s.set(key == "GaugeTickTransparency" ? "tickTransparency" : "valueBarTransparency",
              Value::number_(finite(n) ? n : 1));
    } else if (key == "ScaleColorsJSON") {
        const std::optional<Value> v = parseJs(t);
        // The list is rewritten in the document's band form. Text that does not parse to an array
        // or object leaves the present bands in place.
        if (v && (v->isArray() || v->isObject())) s.set("scaleColors", bandsToDoc(*v));
    } else if (key == "NeedleImage") {
        if (!t.empty()) s.set("needleImage", withSource(s.get("needleImage"), imageSource(t)));
    }
}

// These keys have to match the branches of applyLegacyToScale. The test comes before component()
// is called, so a legacy key without a counterpart does not cause a scale record to be created.
bool hasLegacyWriter(const std::string& key) {
    static const char* const keys[] = {"GaugeMin", "GaugeMax", "GaugeTickVisible", "GaugeTickColor",
                                       "GaugeTickTransparency", "ValueArcColor", "ValueArcTransparency",
                                       "ScaleColorsJSON", "NeedleImage"};
    return std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
}

/// Applies the legacy settings that changed since they were last applied
/// (settings.appliedLegacySettings; an untracked one counts as applied
/// while it holds its initial text).
void applyLegacySettings(Value& doc) {
    Value* legacy = doc.get("legacySettings");
    if (!isObj(legacy)) return;
    const char* scale = scaleComponentName(kindOf(doc));
    // The pointers kept from here on survive the records that component() adds to `doc` in the
    // loop, since Value holds its children by pointer.
    Value* settings = blockSettings(doc);
    Value* tracked = settings->get("appliedLegacySettings");
    Value fresh = Value::object_();
    // Without a tracking record a local one is filled, and it is attached at the end only if
    // something was applied.
    Value* applied = isObj(tracked) ? tracked : &fresh;
    bool changed = false;
    const std::vector<std::string> keys = legacy->keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i];
        const std::string t = str(legacy->items[i].get());
        const Value* last = applied->get(key);
        // An untracked GaugeMax of "100" equals its initial text and is skipped; "250" is applied
        // and noted, and skipped the next time. Without this note, a limit set later by a ScaleMax
        // message would be overwritten by the old setting on the following message.
        if (last ? (last->type == Type::String && last->text == t) : (legacyInitial(key) && t == legacyInitial(key)))
            continue;
        // Noted before the text is looked at, so a setting that has no writer or cannot be read is
        // not tried again until its text changes.
        applied->set(key, Value::string_(t));
        changed = true;
        if (key == "BackgroundImage") {
            const std::string src = imageSource(t);
            // Text that yields no usable image keeps the present background.
            if (!src.empty()) {
                Value* bg = component(doc, "BackgroundImageComponent");
                bg->set("image", withSource(bg->get("image"), src));
            }
        } else if (scale && hasLegacyWriter(key)) {
            applyLegacyToScale(*component(doc, scale), key, t);
        }
    }
    // When a tracking record was found, the loop has already written into the document through
    // `applied`, and nothing has to be attached.
    if (changed && applied == &fresh) settings->set("appliedLegacySettings", std::move(fresh));
}

// ---- the messages -----------------------------------------------------------------

using Outcome = DocumentMessageResult::Outcome;

// The message name on the left, the member of the component's settings on the right.
const char* const kButtonKeys[][2] = {{"ButtonType", "buttonType"},     {"ButtonText", "buttonText"},
                                      {"OnValue", "onValue"},           {"ClickFcn", "clickFcn"},
                                      {"PressFcn", "pressFcn"},         {"PressDelay", "pressDelay"},
                                      {"RepeatInterval", "repeatInterval"}};

const char* buttonKey(const std::string& name) {
    for (const auto& k : kButtonKeys)
        if (name == k[0]) return k[1];
    return nullptr;
}

/// Whether a value changed the document: the page's own answer.
Outcome changedIf(bool changed) { return changed ? Outcome::Changed : Outcome::Unchanged; }

// The type counts as well: a member that holds the text "5" differs from the number 5, so
// replacing one by the other is reported as a change.
bool strictEquals(const Value* v, const std::string& s) { return v && v->type == Type::String && v->text == s; }
bool strictEquals(const Value* v, double n) { return v && v->type == Type::Number && v->number == n; }

// The tree may have been edited even when the answer is Refused or Unchanged, for instance by a
// component created on the way. The caller must therefore use `doc` only after Changed.
Outcome apply(Value& doc, const std::string& name, const std::string& text) {
    const Kind kind = kindOf(doc);
    if (name == "Limits") {
        const std::optional<Value> o = parseJs(text);
        // Both limits are required, in either casing, and are checked before anything is written,
        // so a bad message cannot set just one end.
        if (!o || !o->isObject()) return Outcome::Refused;
        const double min = toNumber(coalesce(o->get("Min"), o->get("min")));
        const double max = toNumber(coalesce(o->get("Max"), o->get("max")));
        if (!finite(min) || !finite(max)) return Outcome::Refused;
        const Value* ticks = coalesce(o->get("Ticks"), o->get("ticks"));
        const double t = nullish(ticks) ? -1 : toNumber(ticks);
        ScalePatch p;
        p.min = min;
        p.max = max;
        // Set even if the message has no ticks, so Limits without them puts the interval back to
        // "auto". Zero, a negative number and unreadable text do the same, as none of them passes
        // `t > 0`.
        p.setTicks = true;
        if (t > 0) p.ticks = t;
        return changedIf(setScale(doc, p));
    }
    if (name == "ScaleMin" || name == "ScaleMax") {
        const double n = toNumber(text);
        if (!finite(n)) return Outcome::Refused;
        ScalePatch p;
        (name == "ScaleMin" ? p.min : p.max) = n;
        return changedIf(setScale(doc, p));
    }
    if (name == "TickInterval") {
        const std::string t = trim(text);
        const std::optional<double> ticks = parseTickInterval(t);
        // Automatic can be asked for by "auto", by empty text or by any number up to 0. The
        // comparison is negated so that NaN is refused: for "abc" `<= 0` is false. "Infinity" is
        // refused as well.
        if (!ticks && t != "auto" && t != "-1" && !t.empty() && !(toNumber(text) <= 0)) return Outcome::Refused;
        ScalePatch p;
        p.setTicks = true;
        p.ticks = ticks;
        return changedIf(setScale(doc, p));
    }
    if (name == "ScaleColors") {
        const std::optional<Value> v = parseJs(text);
        // Only the outer shape is checked here. A list without one usable band is taken and clears
        // the colours.
        if (!v || (!v->isArray() && !v->isObject())) return Outcome::Refused;
        ScalePatch p;
        p.bands = bandsToDoc(*v);
        return changedIf(setScale(doc, p));
    }
    if (name == "ScaleType") {
        const char* scale = scaleComponentName(kind);
        if (!scale) return Outcome::Refused;
        Value* s = component(doc, scale);
        // Everything other than "log" selects the linear scale; an unknown word is not refused.
        const std::string t = lower(trim(text)) == "log" ? "log" : "linear";
        const bool changed = !strictEquals(s->get("scaleType"), t);
        s->set("scaleType", Value::string_(t));
        return changedIf(changed);
    }
    if (name == "States") {
        Value* list = stateList(doc);
        const std::optional<Value> v = parseJs(text);
        if (!list || !v || !v->isArray()) return Outcome::Refused;
        Value recs = Value::array_();
        // Entries that cannot be read as a state are skipped, so the list stored may be shorter
        // than the one sent, or empty.
        for (const auto& x : v->items)
            if (std::optional<Value> rec = stateRecord(*x, kind)) recs.push(std::move(*rec));
        // Compared with the list after the write, so sending the same states again is no change.
        // The assignment replaces the content in place, which keeps `list` valid.
        const std::string before = canonical(list);
        *list = std::move(recs);
        return changedIf(canonical(list) != before);
    }
    if (name == "AddState") {
        Value* list = stateList(doc);
        if (!list) return Outcome::Refused;
        std::optional<Value> v = parseJs(text);
        // Text that is not JSON is passed on as a string: "0x10" is no JSON number but reads as a
        // state with the value 16, whereas "Low" is refused. The text "null" takes the same way.
        std::optional<Value> rec = stateRecord(v && v->type != Type::Null ? std::move(*v) : Value::string_(text), kind);
        if (!rec) return Outcome::Refused;
        // Appended without looking for a state of the same value.
        list->push(std::move(*rec));
        return Outcome::Changed;
    }
    if (name == "RemoveState") {
        Value* list = stateList(doc);
        if (!list) return Outcome::Refused;
        const std::optional<Value> v = parseJs(text);
        double i = kNaN;
        if (v && v->type == Type::Number) {
            i = v->number;
        } else if (v && v->isObject()) {
            // An index takes precedence; the value is searched for only if no usable index was
            // given.
            i = toNumber(coalesce(v->get("index"), v->get("Index")));
            const double value = toNumber(coalesce(v->get("value"), v->get("Value")));
            if (!finite(i) && finite(value)) {
                // An index into the readable states, as the page finds it.
                i = -1;
                double k = 0;
                for (const auto& x : list->items) {
                    const std::optional<State> st = normaliseState(*x);
                    if (!st) continue;
                    if (st->value == value) {
                        i = k;
                        break;
                    }
                    ++k;
                }
            }
        }
        // NaN from an unreadable message, the -1 of a search without a match and fractions such as
        // 1.5 all end here. With three states the indexes 0 to 2 are allowed. The cast below
        // depends on these checks.
        if (!isInteger(i) || i < 0 || i >= static_cast<double>(list->items.size())) return Outcome::Refused;
        list->items.erase(list->items.begin() + static_cast<std::ptrdiff_t>(i));
        return Outcome::Changed;
    }
    if (name == "UpdateState") {
        Value* list = stateList(doc);
        const std::optional<Value> v = parseJs(text);
        if (!list || !v || !v->isObject()) return Outcome::Refused;
        const double i = toNumber(coalesce(v->get("index"), v->get("Index")));
        if (!isInteger(i) || i < 0 || i >= static_cast<double>(list->items.size())) return Outcome::Refused;
        Value& old = *list->items[static_cast<std::size_t>(i)];
        // Starts from a copy of the old record, so members that the message leaves out keep their
        // values, and a refused update leaves the list as it was. For a lamp,
        // {"index":1,"value":3} changes the value and keeps the colour.
        Value merged = old.isObject() ? old : Value::object_();
        for (std::size_t k = 0; k < v->keys.size(); ++k)
            if (lower(v->keys[k]) != "index") merged.set(v->keys[k], *v->items[k]);
        std::optional<Value> rec = stateRecord(std::move(merged), kind);
        if (!rec) return Outcome::Refused;
        old = std::move(*rec);
        return Outcome::Changed;
    }
    if (name == "DefaultColor") {
        if (kind != Kind::Lamp) return Outcome::Refused;
        const std::optional<Value> v = parseJs(text);
        // Accepts JSON such as [255, 0, 0] as well as plain text such as #f00 or red, which is not
        // JSON and goes to parseColor as a string.
        const Value given = v && v->type != Type::Null ? *v : Value::string_(text);
        const std::optional<Color> c = parseColor(&given);
        if (!c) return Outcome::Refused;
        Value* s = component(doc, "LampComponent");
        const std::string before = canonical(s->get("defaultColor"));
        // Stored as fractions like the lamp's other colours: "#f00" becomes [1, 0, 0].
        const Value* now = s->set("defaultColor", colorValue(unitColor(*c)));
        return changedIf(canonical(now) != before);
    }
    if (name == "useEnumDataType" || name == "enumDataType") {
        // The block stores these members itself; the front end only follows.
        return kind == Kind::RotarySwitch ? Outcome::Unchanged : Outcome::Refused;
    }
    // Just checks that the text is a whole number; nothing is written to the document.
    if (name == "SelectedStateIndex") return isInteger(toNumber(text)) ? Outcome::Unchanged : Outcome::Refused;
    if (name == "fixedAspectRatio") {
        Value* s = blockSettings(doc);
        // Kept as the text that was sent, so "1" and "true" count as different values.
        const bool changed = !strictEquals(s->get("fixedAspectRatio"), text);
        s->set("fixedAspectRatio", Value::string_(text));
        return changedIf(changed);
    }
    if (const char* key = buttonKey(name)) {
        // OnValue is the one button message that a plain switch takes too, and there it goes into
        // the switch's own component.
        const bool onSwitch = name == "OnValue" && kind == Kind::Switch;
        if (familyOf(kind) != Family::Button && !onSwitch) return Outcome::Refused;
        Value* s = component(doc, kind == Kind::Switch ? "SwitchComponent" : "ButtonComponent");
        const std::string member = kind == Kind::Switch ? "onValue" : key;
        // These members are held as numbers and need finite text; the others are stored word for
        // word.
        const bool numeric = member == "onValue" || member == "pressDelay" || member == "repeatInterval";
        if (numeric) {
            const double n = toNumber(text);
            if (!finite(n)) return Outcome::Refused;
            const bool changed = !strictEquals(s->get(member), n);
            s->set(member, Value::number_(n));
            return changedIf(changed);
        }
        const bool changed = !strictEquals(s->get(member), text);
        s->set(member, Value::string_(text));
        return changedIf(changed);
    }
    if (legacyInitial(name)) {
        // An earlier gauge key sent by name: recorded, then applied like a legacy setting.
        Value* legacy = doc.get("legacySettings");
        // The table of initial texts is written in full, so the keys that were not sent hold their
        // initial text and count as applied. Only the key set below then has an effect on the
        // scale.
        if (!isObj(legacy)) {
            Value initial = Value::object_();
            for (const auto& p : kLegacyInitial) initial.set(p.first, Value::string_(p.second));
            legacy = doc.set("legacySettings", std::move(initial));
        }
        legacy->set(name, Value::string_(text));
        applyLegacySettings(doc);
        return Outcome::Changed;
    }
    return Outcome::Refused;
}

/// The page's parseDocument: a JSON object without the members a sender attaches.
std::optional<Value> parseDocument(const std::string& text) {
    std::optional<Value> doc = parseJs(text);
    if (!doc || !doc->isObject()) return std::nullopt;
    // These members describe how the document was sent, not the block, so they must neither be
    // stored nor count as a difference between two documents.
    for (const char* transient : {"msgId", "isDialogUpdate", "silentUpdate"}) {
        for (std::size_t i = 0; i < doc->keys.size(); ++i) {
            if (doc->keys[i] != transient) continue;
            // The name and its value are removed together to keep keys and items in step. One
            // match is enough, because set does not add a name twice.
            doc->keys.erase(doc->keys.begin() + static_cast<std::ptrdiff_t>(i));
            doc->items.erase(doc->items.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return doc;
}

}  // namespace

// Button and legacy names come from the tables that apply uses, so a new entry there is recognised
// here too; other names have to be added to the list by hand. Names that apply at most
// acknowledges, such as SelectedStateIndex, are not included.
bool isDocumentMessage(const std::string& name) {
    // Asked for every message a block sends (its "Value" many times a second).
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> n = {"Limits",      "ScaleMin",    "ScaleMax",     "TickInterval",
                                             "ScaleColors", "ScaleType",   "States",       "AddState",
                                             "RemoveState", "UpdateState", "DefaultColor", "fixedAspectRatio",
                                             "updateConfig"};
        for (const auto& k : kButtonKeys) n.insert(k[0]);
        for (const auto& p : kLegacyInitial) n.insert(p.first);
        return n;
    }();
    return names.count(name) != 0;
}

DocumentMessageResult applyDocumentMessage(const std::string& documentText, const std::string& name,
                                           const std::string& value) {
    DocumentMessageResult result;
    try {
        // Already without the sender's members, so the comparison at the end is not disturbed by
        // them. Text that is no JSON object returns the default result.
        const std::optional<Value> original = parseDocument(documentText);
        if (!original) return result;
        Value doc = *original;
        Outcome outcome;
        if (name == "updateConfig") {
            // A script's whole document: taken as the page takes it, its
            // legacy settings applied.
            std::optional<Value> given = parseDocument(value);
            if (!given) return result;
            // The given document replaces the old one entirely; the old one is then used just for
            // the comparison.
            doc = std::move(*given);
            applyLegacySettings(doc);
            outcome = Outcome::Changed;
        } else {
            // The page's document has the block's legacy settings applied
            // (the library stores those without telling anyone): so does the
            // document a message changes.
            applyLegacySettings(doc);
            outcome = apply(doc, name, value);
        }
        // Taken but equal to what was there: nothing to store.
        if (outcome == Outcome::Changed && canonical(&doc) == canonical(&*original)) outcome = Outcome::Unchanged;
        result.outcome = outcome;
        // The text is filled in for Changed alone. Otherwise the edited tree is dropped, along
        // with any records or legacy settings that were added on the way.
        if (outcome == Outcome::Changed) result.document = compact(doc);
    } catch (const std::exception&) {
        // Starts afresh, so no half-filled result leaves the function after an exception.
        result = DocumentMessageResult();
    }
    return result;
}

// Works on the text without parsing it, so the rest of the document stays byte for byte the same;
// parseDocument removes the member again. {"type":"Lamp"} becomes
// {"silentUpdate":true,"type":"Lamp"}. Text without a '{' is returned unchanged.
std::string withSilentUpdate(const std::string& documentText) {
    const std::size_t open = documentText.find('{');
    if (open == std::string::npos) return documentText;
    const std::size_t next = documentText.find_first_not_of(" \t\r\n", open + 1);
    // An object without members must not get a comma after the new one, or the result would not be
    // valid JSON.
    const bool empty = next != std::string::npos && documentText[next] == '}';
    return documentText.substr(0, open + 1) + "\"silentUpdate\":true" + (empty ? "" : ",") +
           documentText.substr(open + 1);
}

}  // namespace vxdemo
