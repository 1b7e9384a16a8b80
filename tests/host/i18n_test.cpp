/*
 * Tests the conversion between UTF-8 and UTF-16 text in both directions. Fixed tables pin the
 * exact result for valid, malformed and truncated input, and two random tests then check general
 * properties on thousands of generated texts. Malformed text is never refused: its invalid parts
 * turn into replacement characters, so the output is well formed. Only asking a Converter for
 * another encoding raises an exception.
 */
#include "host/ustring.hpp"

#include "support/json_validity.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <stdexcept>

namespace {

using fl::i18n::to_utf16;
using fl::i18n::to_utf8;

// U+FFFD, the replacement character. In UTF-8 it is the three bytes EF BF BD, which the expected
// texts for the other direction spell out.
const char16_t R = 0xFFFD;

struct Utf8Case {
    const char* label;
    std::string utf8;
    ustring utf16;
};

class Utf8ToUtf16 : public ::testing::TestWithParam<Utf8Case> {};

// A sequence cut short counts as one error, so E2 82 gives one replacement. Bytes that cannot
// belong together count singly: C0 can never start a character, so C0 80 gives two, and ED A0 80
// gives three because A0 may not follow ED.
TEST_P(Utf8ToUtf16, ConvertsWithOneReplacementPerMaximalInvalidSubpart) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(to_utf16(c.utf8), c.utf16) << c.label;
}

// The last case splits as 61, F1 80 80, E1 80, C2, 62, 80, 63, 80, BF, 64. The three truncated
// sequences become one replacement each, and so does each of the three stray continuation bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToUtf16,
    ::testing::Values(
        Utf8Case{"ascii", "abc", u"abc"},
        Utf8Case{"empty", "", u""},
        Utf8Case{"embedded nul", std::string("a\0b", 3), ustring(u"a\0b", 3)},
        Utf8Case{"two bytes", "\xC3\xA9", u"\u00E9"},
        Utf8Case{"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        Utf8Case{"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
        Utf8Case{"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        Utf8Case{"stray continuation", "a\x80z", ustring{u'a', R, u'z'}},
        Utf8Case{"two stray continuations", "\x80\xBF", ustring{R, R}},
        Utf8Case{"overlong nul C0 80", "\xC0\x80", ustring{R, R}},
        Utf8Case{"overlong C1 BF", "\xC1\xBF", ustring{R, R}},
        Utf8Case{"overlong three bytes E0 80 80", "\xE0\x80\x80", ustring{R, R, R}},
        Utf8Case{"overlong four bytes F0 80 80 80", "\xF0\x80\x80\x80", ustring{R, R, R, R}},
        Utf8Case{"encoded surrogate ED A0 80", "\xED\xA0\x80", ustring{R, R, R}},
        Utf8Case{"encoded low surrogate ED BF BF", "\xED\xBF\xBF", ustring{R, R, R}},
        Utf8Case{"past U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", ustring{R, R, R, R}},
        Utf8Case{"F5 lead", "\xF5\x80", ustring{R, R}},
        Utf8Case{"FF and FE", "\xFF\xFE", ustring{R, R}},
        Utf8Case{"truncated two of three", "\xE2\x82", ustring{R}},
        Utf8Case{"truncated three of four", "\xF0\x9F\x98", ustring{R}},
        Utf8Case{"truncated then ascii", "\xF0\x9F\x98z", ustring{R, u'z'}},
        Utf8Case{"truncated then valid", "\xE2\x82\xC3\xA9", ustring{R, u'\u00E9'}},
        // The example of the Unicode standard for maximal subparts.
        Utf8Case{"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                 ustring{u'a', R, R, R, u'b', R, u'c', R, R, u'd'}}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) {
        std::string name;
        // Test names may hold only letters, digits and underscores, and must be unique, so labels
        // have to differ in more than punctuation. The cast matters because isalnum is undefined
        // for negative char values.
        for (const char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

struct Utf16Case {
    const char* label;
    ustring utf16;
    std::string utf8;
};

TEST(Utf16ToUtf8, ReplacesEveryLoneSurrogate) {
    // In "two highs then low" the first high surrogate is alone and is replaced, while the second
    // pairs with the low one to give U+1F600. A converter that dropped both highs would lose a
    // valid character.
    const Utf16Case cases[] = {
        {"bmp", u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high at end", ustring{u'a', char16_t(0xD800)}, "a\xEF\xBF\xBD"},
        {"lone high before text", ustring{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},
        {"lone low", ustring{char16_t(0xDC00)}, "\xEF\xBF\xBD"},
        {"reversed pair", ustring{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"two highs then low", ustring{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)},
         "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"nul", ustring(u"\0", 1), std::string("\0", 1)},
    };
    for (const Utf16Case& c : cases) EXPECT_EQ(to_utf8(c.utf16), c.utf8) << c.label;
}

TEST(I18n, ValidTextRoundTripsBothWays) {
    // The last text holds the two ends of the one-byte range, 00 and 7F; its explicit length keeps
    // the nul.
    const std::string texts[] = {"", "plain", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
                                 std::string("\0\x7F", 2)};
    for (const std::string& t : texts) {
        EXPECT_EQ(to_utf8(to_utf16(t)), t);
        EXPECT_EQ(to_utf16(to_utf8(to_utf16(t))), to_utf16(t));
    }
}

TEST(I18n, AnyBytesGiveTextThatIsStableAndValidUtf8) {
    // A fixed seed makes a failing round repeat on the next run with the same standard library.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 24);
    for (int round = 0; round < 5000; ++round) {
        std::string bytes;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) {
            const int b = byte(rng);
            // Quotes, backslashes and control characters would break the JSON string built below,
            // so they become x. A parse failure can then only come from bad UTF-8.
            bytes += static_cast<char>(b == '"' || b == '\\' || b < 0x20 ? 'x' : b);
        }
        const ustring once = to_utf16(bytes);
        const std::string repaired = to_utf8(once);
        ASSERT_EQ(to_utf16(repaired), once);  // repairing is idempotent
        ASSERT_TRUE(testsupport::parsesEverywhere("{\"k\":\"" + repaired + "\"}")) << repaired;
    }
}

TEST(I18n, AnyUnitsGiveValidUtf8) {
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> pick(0, 5), unit(0, 0xFFFF);
    for (int round = 0; round < 5000; ++round) {
        ustring text;
        for (int k = 0; k < 12; ++k) {
            const int p = pick(rng);
            // One pick in six forces a high surrogate, D800 to DBFF, and one in six a low one,
            // DC00 to DFFF. Purely random units would be surrogates only once in 32, so lone,
            // paired and reversed ones would seldom meet.
            char16_t u = p == 0 ? char16_t(0xD800 + unit(rng) % 0x400)
                         : p == 1 ? char16_t(0xDC00 + unit(rng) % 0x400)
                                  : char16_t(unit(rng));
            if (u < 0x20 || u == u'"' || u == u'\\') u = u'x';
            text += u;
        }
        ASSERT_TRUE(testsupport::parsesEverywhere("{\"k\":\"" + to_utf8(text) + "\"}"));
    }
}

TEST(I18n, ConverterAcceptsOnlyUtf8) {
    const fl::i18n::Converter utf8("UTF-8");
    EXPECT_EQ(utf8.encoding(), "UTF-8");
    EXPECT_EQ(fl::i18n::to_string(u"\u00E9", utf8), "\xC3\xA9");
    EXPECT_EQ(fl::i18n::to_ustring("\xC3\xA9", utf8), u"\u00E9");
    // The refusal comes from the constructor, before there is any text to convert.
    EXPECT_THROW(fl::i18n::Converter("ISO-8859-1"), std::invalid_argument);
}

}  // namespace
