/*
 * Converts between UTF-8 bytes and UTF-16 units, replacing malformed input with U+FFFD instead of
 * reporting an error. Each direction first tries a fast pass that handles ASCII alone, and starts
 * again from the beginning with a full decoder when that pass meets anything else. A Converter
 * only vets the encoding name when it is built; the conversion functions take one but do not read
 * it.
 */
#include "host/ustring.hpp"

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace fl {
namespace i18n {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Writes one to four bytes by the size of cp: U+20AC takes the third branch and becomes E2 82 AC.
// Surrogates are not filtered here, so the caller has to replace them first.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Above U+FFFF the value less 0x10000 is split into two ten-bit halves. U+1F600 leaves 0xF600,
// whose halves 0x3D and 0x200 give D83D DE00.
void appendUtf16(ustring& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

const Converter& utf8Converter() {
    static const Converter* converter = new Converter("UTF-8");
    return *converter;
}

// ASCII, by far the most common text, converts unit for unit.

/// Units of `text` narrowed to bytes while every one is ASCII; false (and
/// `out` unspecified) at the first that is not. Four units a step.
bool narrowAscii(const ustring& text, std::string& out) {
    const std::size_t n = text.size();
    out.assign(n, '\0');
    const char16_t* in = text.data();
    char* o = &out[0];
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t w;
        // memcpy reads the four units without demanding eight-byte alignment of the text.
        std::memcpy(&w, in + i, sizeof w);
        // Each 16-bit lane of the mask covers bits 7 to 15, so one test finds a unit of 0x80 or
        // more among four. The lanes are equal, which makes byte order irrelevant.
        if (w & 0xFF80FF80FF80FF80ull) return false;
        for (std::size_t k = 0; k < 4; ++k) o[i + k] = static_cast<char>(in[i + k]);
    }
    for (; i < n; ++i) {
        if (in[i] >= 0x80) return false;
        o[i] = static_cast<char>(in[i]);
    }
    return true;
}

/// Bytes of `text` widened to units while every one is ASCII; false at the
/// first that is not. Eight bytes a step.
bool widenAscii(const std::string& text, ustring& out) {
    const std::size_t n = text.size();
    out.assign(n, u'\0');
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    char16_t* o = &out[0];
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, in + i, sizeof w);
        // A byte is ASCII exactly when its top bit is clear; the mask tests that bit in eight
        // bytes at once.
        if (w & 0x8080808080808080ull) return false;
        for (std::size_t k = 0; k < 8; ++k) o[i + k] = in[i + k];
    }
    for (; i < n; ++i) {
        if (in[i] >= 0x80) return false;
        o[i] = in[i];
    }
    return true;
}

}  // namespace

Converter::Converter(const std::string& encoding) : fEncoding(encoding) {
    // The comparison is exact, so a lower-case "utf-8" is refused too.
    if (encoding != "UTF-8") throw std::invalid_argument("unsupported encoding: " + encoding);
}

std::string to_string(const ustring& text, const Converter&) {
    std::string out;
    if (narrowAscii(text, out)) return out;
    // The failed fast pass leaves `out` at full length and partly filled; without the clear, the
    // decoded text would follow that remainder.
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // A pair needs a high unit directly followed by a low one. D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200, which is U+1F600; the extra increment then skips the low unit.
        if (isHigh(u) && i + 1 < text.size() && isLow(text[i + 1])) {
            const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else if (isHigh(u) || isLow(u)) {
            // A lone surrogate has no valid UTF-8 form. Each one is replaced by itself, so two
            // high units in a row give two replacements.
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

ustring to_ustring(const std::string& text, const Converter&) {
    ustring out;
    if (widenAscii(text, out)) return out;
    out.clear();
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        // Number of continuation bytes and the allowed range of the first
        // one (which excludes overlong forms, surrogates and > U+10FFFF).
        int need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1; cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2; cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3; cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out += kReplacement;  // stray continuation byte, C0, C1, F5..FF
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            if (j >= n) { ok = false; break; }
            const unsigned char c = s[j];
            // Only the first continuation byte has the narrowed range; later ones may be anything
            // from 80 to BF.
            const unsigned char cl = k == 0 ? lo : 0x80, ch = k == 0 ? hi : 0xBF;
            if (c < cl || c > ch) { ok = false; break; }
            cp = (cp << 6) | (c & 0x3F);
        }
        if (ok) {
            appendUtf16(out, cp);
        } else {
            out += kReplacement;  // one per maximal invalid subpart
        }
        // On failure j stands at the offending byte, which is decoded afresh. E2 82 41 thus gives
        // one U+FFFD followed by the letter A, and no valid character is swallowed.
        i = j;
    }
    return out;
}

std::string to_utf8(const ustring& text) { return to_string(text, utf8Converter()); }
ustring to_utf16(const std::string& text) { return to_ustring(text, utf8Converter()); }

}  // namespace i18n
}  // namespace fl
