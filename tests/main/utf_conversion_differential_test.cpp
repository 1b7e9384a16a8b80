// The UTF-16/UTF-8 conversions against the host's converters: ASCII takes a
// shortcut, so texts with a non-ASCII unit or byte at every position of the
// shortcut's steps (and lone surrogates, invalid bytes) must still come out
// exactly as the host's conversions give them.
#include "main/Utils.hpp"

#include "host/json_helper.hpp"
#include "host/ustring.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;

TEST(UtfConversionDifferential, Utf16TextsWithAForeignUnitAnywhere) {
    const char16_t foreign[] = {0x7F, 0x80, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xFFFF};
    for (std::size_t length = 0; length < 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const char16_t unit : foreign) {
                ustring text(length, u'a');
                if (at < length) text[at] = unit;
                ASSERT_EQ(cwb::utf16ToUtf8(text), fl::i18n::to_utf8(text)) << length << " " << at;
            }
        }
    }
}

TEST(UtfConversionDifferential, Utf8TextsWithAForeignByteAnywhere) {
    const char* const foreign[] = {"\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\x80", "\xff", "\xc3"};
    for (std::size_t length = 0; length < 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const char* bytes : foreign) {
                std::string text(length, 'a');
                if (at < length) text.replace(at, 1, bytes);
                ASSERT_EQ(cwb::utf8ToUtf16(text), fl::i18n::to_utf16(text)) << length << " " << at;
            }
        }
    }
}

TEST(UtfConversionDifferential, RandomTextsAndTheJsonHelpers) {
    std::mt19937 random(1618);
    for (int i = 0; i < 3000; ++i) {
        ustring text;
        const std::size_t length = random() % 64;
        for (std::size_t j = 0; j < length; ++j)
            text += static_cast<char16_t>(random() % 8 ? u'0' + random() % 60 : random() % 0x10000);
        const std::string utf8 = fl::i18n::to_utf8(text);
        ASSERT_EQ(cwb::utf16ToUtf8(text), utf8);
        ASSERT_EQ(cwb::utf8ToUtf16(utf8), fl::i18n::to_utf16(utf8));
        // The helpers' own shortcut: a document holding the text reads back the same.
        const ustring document = u"{\"k\":\"" + text + u"\"}";
        const auto parsed = WebBlockPocoHelper::getJsonObj(document);
        const auto reference = WebBlockPocoHelper::getJsonObj(fl::i18n::to_utf8(document));
        ASSERT_EQ(parsed.isNull(), reference.isNull());
        if (!parsed.isNull()) {
            ASSERT_EQ(WebBlockPocoHelper::stringifyJsonObjUString(parsed),
                      fl::i18n::to_utf16(WebBlockPocoHelper::stringifyJsonObj(reference)));
        }
    }
}

}  // namespace
