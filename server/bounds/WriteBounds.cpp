/*
 * Reads a block's JSON configuration into a small description of what may be written, and then
 * judges values and state indexes against it. The document's type picks the component whose
 * settings count, and missing or unusable settings fall back to defaults, so reading ends in a
 * result rather than an error. The two refusal functions work only on that result and answer with
 * an empty text for acceptance or a sentence for the operator. Numbers in those sentences pass
 * through one formatter that prefers the shorter of plain and exponent notation.
 */
#include "WriteBounds.hpp"

#include "FiniteNumber.hpp"
#include "JsonText.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
/// Deeper documents are no documents the page draws either.
constexpr std::size_t kMaxDocumentDepth = 64;

// The type is compared first because Var::extract throws on a mismatch. An empty value or another
// JSON type gives null, which memberOf accepts, so lookups can be chained without checks in
// between.
Object::Ptr objectOf(const Var& v) {
    if (v.type() == typeid(Object::Ptr)) return v.extract<Object::Ptr>();
    return nullptr;
}

Array::Ptr arrayOf(const Var& v) {
    if (v.type() == typeid(Array::Ptr)) return v.extract<Array::Ptr>();
    return nullptr;
}

/// The member, or an empty value when it is missing (null reads the same,
/// as the page's `??` does).
Var memberOf(const Object::Ptr& o, const std::string& name) {
    if (!o || !o->has(name)) return Var();
    return o->get(name);
}

/// The page's toNumber: a number, a numeric text, a logical as 0 or 1;
/// anything else is NaN.
double toNumber(const Var& v) {
    if (v.isEmpty()) return kNaN;
    // Logicals are tested ahead of numbers, so that true becomes 1 here whether or not Poco also
    // counts it as numeric.
    if (v.isBoolean()) return v.extract<bool>() ? 1 : 0;
    if (v.isNumeric()) return v.convert<double>();
    if (v.isString()) {
        double d = 0;
        return parseFiniteNumber(v.extract<std::string>(), d) ? d : kNaN;
    }
    return kNaN;
}

// The fallback covers a missing member, null and unreadable text alike: an onValue of "abc" with
// fallback 1 gives 1.
double numberOr(const Var& v, double fallback) {
    const double d = toNumber(v);
    return std::isfinite(d) ? d : fallback;
}

// Stricter than C++ truth: of the numbers only 1 counts, so 2 is false, and of the texts only the
// three spelled out below, in lower case.
bool truthy(const Var& v) {
    if (v.isEmpty()) return false;
    if (v.isBoolean()) return v.extract<bool>();
    if (v.isNumeric()) return v.convert<double>() == 1;
    if (v.isString()) {
        const std::string s = v.extract<std::string>();
        return s == "1" || s == "true" || s == "on";
    }
    return false;
}

/// The settings of the document's first component named `name`; null when
/// there is none (the component's defaults apply then).
Object::Ptr componentSettings(const Object::Ptr& doc, const std::string& name) {
    Array::Ptr list = arrayOf(memberOf(doc, "components"));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < list->size(); ++i) {
        Object::Ptr rec = objectOf(list->get(static_cast<unsigned>(i)));
        if (!rec) continue;
        const Var n = memberOf(rec, "name");
        if (!n.isString() || n.extract<std::string>() != name) continue;
        Object::Ptr settings = objectOf(memberOf(rec, "settings"));
        // A component that is present without a settings object yields an empty one. The search
        // still ends here, so a later component of the same name is not consulted.
        return settings ? settings : Object::Ptr(new Object);
    }
    return nullptr;
}

/// A component setting, or empty when the component does not set it (its
/// default is then the caller's).
Var settingOf(const Object::Ptr& settings, const std::string& name) {
    if (!settings || !settings->has(name)) return Var();
    return settings->get(name);
}

/// The page's normaliseStates: the finite values of a state list.
std::vector<double> stateValues(const Var& list) {
    std::vector<double> out;
    Array::Ptr a = arrayOf(list);
    if (!a) return out;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const Var st = a->get(static_cast<unsigned>(i));
        double v = kNaN;
        // A list entry is either a bare number or an object carrying one. Bare logicals and bare
        // texts stay NaN and are dropped, although the same value inside an object would go
        // through toNumber.
        if (st.isNumeric() && !st.isBoolean()) {
            v = st.convert<double>();
        } else if (Object::Ptr o = objectOf(st)) {
            Var value = memberOf(o, "value");
            // The capitalised spelling is read only when "value" is missing or null; a "value"
            // that is present but not a number drops the entry.
            v = toNumber(value.isEmpty() ? memberOf(o, "Value") : value);
        }
        // Dropped entries leave no gap, so indexes count the kept states: 0, "x", 5 becomes {0,
        // 5}, and index 1 means 5.
        if (std::isfinite(v)) out.push_back(v);
    }
    return out;
}

WriteBounds scaleBounds(const Object::Ptr& doc, const char* component) {
    WriteBounds b;
    b.kind = WriteBounds::Kind::Scale;
    b.owner = "scale";
    Object::Ptr settings = componentSettings(doc, component);
    // Without a "bounds" member the component's default 0..100 applies.
    Object::Ptr range = settings && settings->has("bounds") ? objectOf(settings->get("bounds")) : nullptr;
    const Var lo = memberOf(range, "min"), hi = memberOf(range, "max");
    // Missing and null ends get their default here, so NaN below means an end that is present but
    // unreadable.
    double a = lo.isEmpty() ? 0 : toNumber(lo);
    double c = hi.isEmpty() ? 100 : toNumber(hi);
    if (!std::isfinite(a) && !std::isfinite(c)) {
        a = 0;
        c = 100;
    } else if (!std::isfinite(a)) {
        a = std::min(0.0, c);
    } else if (!std::isfinite(c)) {
        // An unreadable maximum puts the end 100 above the minimum: a minimum of 50 gives 50..150.
        c = std::max(a, a + 100);
    }
    // Ends may arrive reversed, either as written or through a default: a minimum of 200 without a
    // maximum gives 200 and 100, stored as 100..200. valueRefusal depends on min not exceeding
    // max.
    b.min = std::min(a, c);
    b.max = std::max(a, c);
    return b;
}

WriteBounds rotaryBounds(const Object::Ptr& doc, const Object::Ptr& blockSettings) {
    WriteBounds b;
    b.kind = WriteBounds::Kind::States;
    b.owner = "switch";
    Object::Ptr s = componentSettings(doc, "RotarySwitchComponent");
    // Until the enumerated type's states arrive, the hand-entered ones hold.
    if (truthy(memberOf(blockSettings, "useEnumDataType"))) b.values = stateValues(settingOf(s, "enumStates"));
    if (b.values.empty()) {
        // The default 0, 1, 2 applies only when "states" is absent. A list that is present but has
        // no finite value stays empty, and both refusal functions then report that there are no
        // states.
        b.values = s && s->has("states") ? stateValues(s->get("states")) : std::vector<double>{0, 1, 2};
    }
    return b;
}

WriteBounds twoValues(const Object::Ptr& doc, const char* component, WriteBounds::Kind kind, const char* owner) {
    WriteBounds b;
    b.kind = kind;
    b.owner = owner;
    Object::Ptr s = componentSettings(doc, component);
    // Off comes before on, so for a switch index 0 is the off state and index 1 the on state.
    b.values = {numberOr(settingOf(s, "offValue"), 0), numberOr(settingOf(s, "onValue"), 1)};
    return b;
}

bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v; }

/// "(0..3)" for consecutive whole numbers, else "(0 or 1)", "(0, 5, 9)".
std::string listText(const std::vector<double>& values) {
    // Two values are never written as a range: {0, 1} reads "(0 or 1)", while {0, 1, 2} reads
    // "(0..2)". A descending run such as 3, 2, 1 is listed one by one.
    bool consecutive = values.size() >= 3;
    for (std::size_t i = 0; consecutive && i < values.size(); ++i) {
        consecutive = isWhole(values[i]) && values[i] == values[0] + static_cast<double>(i);
    }
    if (consecutive) return "(" + shortNumberText(values.front()) + ".." + shortNumberText(values.back()) + ")";
    std::string out = "(";
    // At most 12 values are spelled out, which keeps a refusal readable for a long state list.
    const std::size_t shown = std::min<std::size_t>(values.size(), 12);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) out += values.size() == 2 ? " or " : ", ";
        out += shortNumberText(values[i]);
    }
    if (shown < values.size()) out += ", ...";
    return out + ")";
}

std::string statesText(const WriteBounds& b) {
    return std::to_string(b.values.size()) + (b.values.size() == 1 ? " state " : " states ") + listText(b.values);
}

std::string shortText(const std::string& text) {
    return text.size() <= 32 ? text : text.substr(0, 32) + "...";
}

}  // namespace

WriteBounds readWriteBounds(const std::string& documentText) {
    Object::Ptr doc;
    try {
        doc = objectOf(parseJson(documentText, kMaxDocumentDepth));
    } catch (const std::exception&) {
        // The default result is of kind Open: valueRefusal then accepts values, but
        // stateIndexRefusal still refuses an index.
        return {};
    }
    if (!doc) return {};
    Object::Ptr settings = objectOf(memberOf(doc, "settings"));
    const Var typeVar = memberOf(doc, "type");
    const std::string type = typeVar.isString() ? typeVar.extract<std::string>() : std::string();
    if (type == "CircularGauge") return scaleBounds(doc, "CircularScaleComponent");
    if (type == "LinearGauge") return scaleBounds(doc, "LinearScaleComponent");
    if (type == "RotarySwitch") return rotaryBounds(doc, settings);
    if (type == "Switch") {
        const Var variant = memberOf(settings, "variant");
        // A plain switch can be shown as a rotary one; its states then come from the rotary
        // component's settings instead of the off and on values.
        if (variant.isString() && variant.extract<std::string>() == "rotarySwitch") return rotaryBounds(doc, settings);
        return twoValues(doc, "SwitchComponent", WriteBounds::Kind::States, "switch");
    }
    if (type == "Button") return twoValues(doc, "ButtonComponent", WriteBounds::Kind::Values, "button");
    return {};
}

std::string valueRefusal(const WriteBounds& b, const std::string& name, double value) {
    const std::string v = shortNumberText(value);
    switch (b.kind) {
    case WriteBounds::Kind::Open:
        return {};
    case WriteBounds::Kind::Scale:
        // Both ends belong to the scale: with 0..100, the values 0 and 100 pass.
        if (value < b.min) return name + ": " + v + " is below the scale's minimum " + shortNumberText(b.min);
        if (value > b.max) return name + ": " + v + " is above the scale's maximum " + shortNumberText(b.max);
        return {};
    case WriteBounds::Kind::States:
    case WriteBounds::Kind::Values:
        for (double allowed : b.values) {
            // Exact equality with no tolerance: a state of 0.3 does not admit 0.30000000000000004.
            if (allowed == value) return {};
        }
        if (b.values.empty()) return name + ": the " + b.owner + " has no states";
        if (b.kind == WriteBounds::Kind::Values) {
            return name + ": " + v + " is not one of the button's values " + listText(b.values);
        }
        return name + ": " + v + " is not one of the " + b.owner + "'s " + statesText(b);
    }
    return {};
}

// Checks run from the coarsest to the finest, so the message names the first thing wrong: the kind
// of block, the text as a number, the presence of states, wholeness, then range.
std::string stateIndexRefusal(const WriteBounds& b, const std::string& name, const std::string& indexText) {
    if (b.kind != WriteBounds::Kind::States) return name + ": this block has no states to select";
    double index = 0;
    if (!parseFiniteNumber(indexText, index)) {
        return name + ": state index \"" + shortText(indexText) + "\" is not a number";
    }
    const std::string i = shortNumberText(index);
    // Must come before the range text: size() - 1 on an empty list would wrap to a huge unsigned
    // number.
    if (b.values.empty()) return name + ": the " + b.owner + " has no states";
    const std::string range = "(0.." + std::to_string(b.values.size() - 1) + ")";
    const std::string count = std::to_string(b.values.size()) + (b.values.size() == 1 ? " state " : " states ");
    if (!isWhole(index)) return name + ": state index " + i + " is not a whole number; the " + b.owner + " has " + count + range;
    // Compared as doubles, so an index like 1e300 is refused without being cast to an integer
    // type. With 4 states, 3 passes and 4 does not.
    if (index < 0 || index >= static_cast<double>(b.values.size())) {
        return name + ": state index " + i + " is not one of the " + b.owner + "'s " + count + range;
    }
    return {};
}

std::string shortNumberText(double v) {
    const std::string plain = formatNumber(v);
    // NaN equals nothing, itself included, so the read-back test below could not succeed for it;
    // infinities have no exponent form either.
    if (!std::isfinite(v)) return plain;
    // The shortest exponent form that reads back, without "+" or leading
    // zeros in the exponent.
    std::string exp;
    // Tries ever more digits until the text reads back as exactly `v`. The last try has 17
    // significant digits, which is enough for any finite double.
    for (int digits = 0; digits <= 16; ++digits) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.*e", digits, v);
        if (std::strtod(buf, nullptr) != v) continue;
        exp = buf;
        break;
    }
    const std::size_t e = exp.find('e');
    if (e == std::string::npos) return plain;
    std::string mantissa = exp.substr(0, e), power = exp.substr(e + 1);
    const bool negative = !power.empty() && power[0] == '-';
    // The sign is taken off before the zeros, since it would otherwise shield them: "-09" becomes
    // "9" and gets its minus back below. The loop after it leaves one digit, so "+00" ends as "0".
    if (!power.empty() && (power[0] == '+' || power[0] == '-')) power.erase(0, 1);
    while (power.size() > 1 && power[0] == '0') power.erase(0, 1);
    exp = mantissa + "e" + (negative ? "-" : "") + power;
    // Plain digits unless the exponent saves three characters; never
    // printf's own "1e-09" or "1.5e+300".
    const bool plainHasExponent = plain.find('e') != std::string::npos;
    // 100000 and "1e5" differ by three characters, so the exponent form wins; 10000 against "1e4"
    // saves only two and stays plain.
    return plainHasExponent || exp.size() + 3 <= plain.size() ? exp : plain;
}

}  // namespace vxdemo
