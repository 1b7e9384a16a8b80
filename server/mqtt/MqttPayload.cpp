#include "MqttPayload.hpp"

#include "JsonText.hpp"

#include <Poco/JSON/Object.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace vxdemo {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/// The whole of [begin, end) as a decimal number. std::from_chars knows no
/// locale and no leading '+'; infinities and NaN spelled out are read and
/// then refused by the caller as not finite.
///
/// The rule is the JSON reader's, for a bare number and a field alike: a
/// number too small for a double reads as 0 (its nearest double), one too
/// large is out of range, a long integer is its nearest double.
bool readNumber(const char* begin, const char* end, double& out, bool& outOfRange) {
    if (begin == end) return false;
    // A JSON-style "0x..." is not a number here; from_chars in general
    // format does not read hexadecimal anyway.
    const std::from_chars_result r = std::from_chars(begin, end, out, std::chars_format::general);
    if (r.ptr != end) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars says the same of 1e-400 and 1e400; strtod tells them
        // apart (0 or a subnormal, or infinity), in the C locale.
        static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        const std::string text(begin, end);
        const double v = ::strtod_l(text.c_str(), nullptr, c);
        if (std::isfinite(v)) {
            out = v;
            return true;
        }
        outOfRange = true;
        return true;
    }
    return r.ec == std::errc();
}

}  // namespace

PayloadValue parseMqttPayload(const std::string& payload, const std::string& field) {
    PayloadValue result;
    auto refuse = [&](PayloadRefusal r) {
        result.refusal = r;
        return result;
    };
    if (payload.size() > kMaxMqttPayloadBytes) return refuse(PayloadRefusal::TooLarge);
    if (!isValidUtf8(payload)) return refuse(PayloadRefusal::InvalidUtf8);
    const char* begin = payload.data();
    const char* end = begin + payload.size();
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    if (begin == end) return refuse(PayloadRefusal::NotANumber);

    if (*begin != '{') {
        double v = 0;
        bool outOfRange = false;
        if (!readNumber(begin, end, v, outOfRange)) return refuse(PayloadRefusal::NotANumber);
        if (outOfRange || !std::isfinite(v)) return refuse(PayloadRefusal::NotFinite);
        result.value = v;
        return result;
    }
    if (field.empty()) return refuse(PayloadRefusal::MissingField);
    Poco::Dynamic::Var doc;
    try {
        doc = parseJson(std::string(begin, end), 64);
    } catch (const JsonNumberError&) {
        return refuse(PayloadRefusal::NotFinite);  // "1e400"
    } catch (const JsonTextError&) {
        return refuse(PayloadRefusal::NotANumber);
    }
    if (doc.type() != typeid(Poco::JSON::Object::Ptr)) return refuse(PayloadRefusal::NotANumber);
    const Poco::JSON::Object::Ptr o = doc.extract<Poco::JSON::Object::Ptr>();
    if (!o->has(field)) return refuse(PayloadRefusal::MissingField);
    const Poco::Dynamic::Var member = o->get(field);
    if (member.isEmpty() || !member.isNumeric() || member.isBoolean()) return refuse(PayloadRefusal::FieldNotANumber);
    double v = 0;
    try {
        v = member.convert<double>();
    } catch (const Poco::Exception&) {
        return refuse(PayloadRefusal::FieldNotANumber);
    }
    if (!std::isfinite(v)) return refuse(PayloadRefusal::NotFinite);
    result.value = v;
    return result;
}

const char* payloadRefusalText(PayloadRefusal refusal) {
    switch (refusal) {
        case PayloadRefusal::None: return "accepted";
        case PayloadRefusal::TooLarge: return "larger than 64 KiB";
        case PayloadRefusal::InvalidUtf8: return "not valid UTF-8";
        case PayloadRefusal::NotANumber: return "not a number";
        case PayloadRefusal::NotFinite: return "not a finite number";
        case PayloadRefusal::MissingField: return "the JSON object has no such field";
        case PayloadRefusal::FieldNotANumber: return "the field is not a number";
    }
    return "refused";
}

}  // namespace vxdemo
