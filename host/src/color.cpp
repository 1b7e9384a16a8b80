/*
 * Parses color text into a newly allocated vxColor with components from 0 to 1. Text starting with
 * '#' goes to the hexadecimal parser, anything else to the JSON array parser. Refused text gives
 * null; a color that is returned goes back through vxuReleaseColor.
 */
#include "host/color.hpp"

#include "host/json_helper.hpp"

#include <Poco/JSON/Array.h>

#include <string>

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Needs '#' and exactly six digits: "#FF8000" gives 1, 128/255 (about 0.502) and 0. The color is
// written only after all digits pass.
bool parseHex(const std::string& text, vxColor& color) {
    if (text.size() != 7 || text[0] != '#') return false;
    double parts[3];
    for (int k = 0; k < 3; ++k) {
        const int hi = hexValue(text[1 + 2 * k]), lo = hexValue(text[2 + 2 * k]);
        if (hi < 0 || lo < 0) return false;
        parts[k] = (hi * 16 + lo) / 255.0;
    }
    color = {parts[0], parts[1], parts[2]};
    return true;
}

bool parseArray(const std::string& text, vxColor& color) {
    try {
        const Poco::Dynamic::Var v = WebBlockPocoHelper::parseJsonValue(text);
        if (v.type() != typeid(Poco::JSON::Array::Ptr)) return false;
        const Poco::JSON::Array::Ptr a = v.extract<Poco::JSON::Array::Ptr>();
        if (!a || a->size() != 3) return false;
        double parts[3];
        for (unsigned k = 0; k < 3; ++k) {
            const Poco::Dynamic::Var& e = a->get(k);
            // Numbers only: no booleans, no numeric texts.
            if (!e.isNumeric() || e.isBoolean() || e.type() == typeid(char)) return false;
            const double d = e.convert<double>();
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused too.
            if (!(d >= 0.0 && d <= 1.0)) return false;
            parts[k] = d;
        }
        color = {parts[0], parts[1], parts[2]};
        return true;
    } catch (...) {
        // Malformed JSON and failed conversions throw; here they become an ordinary refusal.
        return false;
    }
}

}  // namespace

vxColor* vxuStringToColor(const ustring& text, bool /*allowAlpha*/) {
    const std::string utf8 = fl::i18n::to_utf8(text);
    vxColor color;
    if (!utf8.empty() && utf8[0] == '#') {
        if (!parseHex(utf8, color)) return nullptr;
    } else if (!parseArray(utf8, color)) {
        return nullptr;
    }
    return new vxColor(color);
}

void vxuReleaseColor(vxColor* color) { delete color; }
