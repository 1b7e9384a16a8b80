/*
 * Turns parameter values into booleans and readable text, and builds the diagnostics for rejected
 * parameters. Engine arrays are read element by element through one helper that hides the storage
 * class, and numbers are written by the locale-independent formatter. The boolean readers return
 * false for input they cannot interpret and then leave the output unchanged.
 */
#include "param_text.hpp"

#include "number_text.hpp"

#include <cmath>
#include <cstdint>

namespace host {
namespace detail {

namespace {

// Trims only spaces and tabs and lowers only A to Z, so the result does not depend on a locale.
std::u16string lowerTrimmed(const ustring& text) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t')) ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t')) --e;
    std::u16string out = text.substr(b, e - b);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

std::string sizeText(const kxArray* a) {
    return std::to_string(kxGetM(a)) + "x" + std::to_string(kxGetN(a));
}

/// Element i of a numeric or logical array as a real and an imaginary part.
bool elementAt(const kxArray* a, std::size_t i, double& re, double& im) {
    // Cleared first because callers reuse the variable from one element to the next.
    im = 0;
    switch (kxGetClassID(a)) {
        case kxDOUBLE_CLASS:
            re = kxGetPr(a)[i];
            if (const double* pi = kxGetPi(a)) im = pi[i];
            return true;
        case kxSINGLE_CLASS:
            re = static_cast<const float*>(kxGetData(a))[i];
            return true;
        case kxINT32_CLASS:
            re = static_cast<const std::int32_t*>(kxGetData(a))[i];
            return true;
        case kxLOGICAL_CLASS:
            re = static_cast<const bool*>(kxGetData(a))[i] ? 1 : 0;
            return true;
        default:
            return false;
    }
}

std::string elementText(double re, double im, bool complex) {
    std::string text = formatShortest(re);
    if (complex) {
        // The sign of the imaginary part becomes the joining sign: 1 and -2 give "1-2i". The
        // signbit test catches negative zero, which would otherwise come out as "+-0i".
        const bool negative = im < 0 || (im == 0 && std::signbit(im));
        text += negative ? "-" : "+";
        text += formatShortest(negative ? -im : im);
        text += "i";
    }
    return text;
}

}  // namespace

bool parseBooleanText(const ustring& text, bool& out) {
    const std::u16string t = lowerTrimmed(text);
    if (t == u"on" || t == u"true" || t == u"1") {
        out = true;
        return true;
    }
    if (t == u"off" || t == u"false" || t == u"0") {
        out = false;
        return true;
    }
    return false;
}

bool arrayToBoolean(const kxArray* value, bool& out) {
    if (!value) return false;
    if (kxIsChar(value)) return parseBooleanText(kxGetUString(value), out);
    // A complex scalar is refused here whatever its imaginary part holds.
    if (!kxIsScalar(value) || kxIsComplex(value)) return false;
    if (!kxIsLogical(value) && !kxIsNumeric(value)) return false;
    double re = 0, im = 0;
    // NaN counts as neither true nor false, so it is rejected and not read as non-zero.
    if (!elementAt(value, 0, re, im) || std::isnan(re)) return false;
    out = re != 0;
    return true;
}

std::string formatArrayText(const kxArray* a) {
    if (!a) return std::string();
    switch (kxGetClassID(a)) {
        case kxCHAR_CLASS:
            return "'" + kxGetUtf8String(a) + "'";
        case kxSTRUCT_CLASS:
            return "<" + sizeText(a) + " struct>";
        case kxCELL_CLASS:
            return "{" + sizeText(a) + " cell}";
        case kxDOUBLE_CLASS:
        case kxSINGLE_CLASS:
        case kxINT32_CLASS:
        case kxLOGICAL_CLASS:
            break;
        default:
            return "<" + sizeText(a) + " " + kxGetClassName(a) + ">";
    }
    const std::size_t m = kxGetM(a), n = kxGetN(a);
    const bool complex = kxIsComplex(a);
    const bool logical = kxIsLogical(a);
    // Comes after the class switch, so only empty numeric and logical arrays read "[]"; an empty
    // char array has already given "''".
    if (m == 0 || n == 0) return "[]";
    double re = 0, im = 0;
    if (m == 1 && n == 1) {
        // The switch above lets through only the four classes elementAt can read, so its result
        // needs no check here or in the loop.
        elementAt(a, 0, re, im);
        // Only a logical scalar is spelled out; the elements of a larger logical array appear as 1
        // and 0.
        if (logical) return re != 0 ? "true" : "false";
        return elementText(re, im, complex);
    }
    std::string text = "[";
    // Walks row by row over column-major data: a 2x2 array stored as 1, 3, 2, 4 is read at indexes
    // 0, 2, 1, 3 and gives "[1 2;3 4]".
    for (std::size_t r = 0; r < m; ++r) {
        if (r > 0) text += ";";
        for (std::size_t c = 0; c < n; ++c) {
            if (c > 0) text += " ";
            elementAt(a, r + c * m, re, im);  // column-major
            text += elementText(re, im, complex);
        }
    }
    return text + "]";
}

vxsvDiagnostic readOnlyParameter(const std::string& name) {
    // The name fills the {0} placeholder of the catalog text.
    return vxsvCreateDiagnosticFromMessageID("VxHost:params", "ReadOnlyParameter", {fl::i18n::to_utf16(name)});
}

vxsvDiagnostic invalidParameterValue(const std::string& name) {
    return vxsvCreateDiagnosticFromMessageID("VxHost:params", "InvalidValue", {fl::i18n::to_utf16(name)});
}

}  // namespace detail
}  // namespace host
