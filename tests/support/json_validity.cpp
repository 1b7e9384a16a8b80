/*
 * Judges whether a text is JSON that both POCO and nlohmann accept, and turns a refusal into a
 * test failure. UTF-16 input is first converted without repair, then takes the same path as UTF-8.
 * The verdict is a string: empty means accepted, otherwise it holds the first problem found. The
 * gtest wrappers add a non-fatal failure with that problem and an escaped excerpt; defining
 * VX_JSON_VALIDITY_NO_GTEST leaves only the checks.
 */
#include "support/json_validity.hpp"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>

#include <nlohmann/json.hpp>

#ifndef VX_JSON_VALIDITY_NO_GTEST
#include <gtest/gtest.h>
#endif

namespace testsupport {

namespace {

/// Exact UTF-16 to UTF-8; false on a lone surrogate (no repair here: the
/// point is to see what was stored).
bool exactUtf8(const ustring& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // ++i consumes the low half, which would otherwise be refused as lone on the next
            // turn.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(in[++i]) - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return true;
}

}  // namespace

std::string jsonValidityProblem(const std::string& utf8) {
    // Checked by hand because nlohmann's lexer skips a leading mark and would accept the text.
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) return "starts with a byte-order mark";
    try {
        Poco::JSON::Parser parser;
        parser.parse(utf8);
    } catch (const Poco::Exception& e) {
        return "POCO: " + e.displayText();
    } catch (const std::exception& e) {
        return std::string("POCO: ") + e.what();
    }
    // Strict by default: one value, nothing after it, no comments; the lexer
    // rejects invalid UTF-8, lone surrogate escapes and raw control characters.
    try {
        const nlohmann::json parsed = nlohmann::json::parse(utf8);
        (void)parsed;
    } catch (const nlohmann::json::exception& e) {
        return std::string("standard parser: ") + e.what();
    }
    return {};
}

std::string jsonValidityProblem(const ustring& utf16) {
    std::string utf8;
    if (!exactUtf8(utf16, utf8)) return "holds a lone surrogate";
    return jsonValidityProblem(utf8);
}

#ifndef VX_JSON_VALIDITY_NO_GTEST
namespace {

std::string shown(const std::string& text) {
    static const std::size_t kMax = 200;
    std::string out;
    // The cut counts bytes and may split a character; that does no harm, since each non-ASCII byte
    // is printed as hex, 0xE9 as \xe9.
    for (const char ch : text.substr(0, kMax)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    if (text.size() > kMax) out += "...";
    return out;
}

}  // namespace

void expectParsesEverywhere(const std::string& utf8) {
    const std::string problem = jsonValidityProblem(utf8);
    if (!problem.empty()) ADD_FAILURE() << "not valid JSON everywhere (" << problem << "): " << shown(utf8);
}

void expectParsesEverywhere(const ustring& utf16) {
    const std::string problem = jsonValidityProblem(utf16);
    std::string utf8;
    // The result is ignored on purpose: after a lone surrogate, utf8 holds what was converted
    // before it, so the excerpt ends where the problem is.
    exactUtf8(utf16, utf8);
    if (!problem.empty()) ADD_FAILURE() << "not valid JSON everywhere (" << problem << "): " << shown(utf8);
}
#endif

}  // namespace testsupport
