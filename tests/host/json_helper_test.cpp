/*
 * Tests the JSON helper in both directions: which texts its parser accepts or refuses, and which
 * text its writer gives for POCO objects. The parser tests pass UTF-8 or UTF-16 text and read an
 * empty pointer or an empty Var as refusal. The writer tests build Object and Array trees and
 * compare the result with exact strings. Several tests join the two, writing back what was parsed
 * or parsing what was written. No state is shared between the tests.
 */
#include "host/json_helper.hpp"

#include "support/json_validity.hpp"

#include <Poco/Dynamic/Struct.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <random>

namespace {

using Poco::JSON::Array;
using Poco::JSON::Object;

// Puts depth copies of open before core and depth copies of close after it: nested(2, "[", "]",
// "1") gives [[1]]. Depth counts these wrappers only, so a caller that adds an object around the
// result has one level more.
std::string nested(int depth, const std::string& open, const std::string& close, const std::string& core) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += core;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

using testsupport::expectParsesEverywhere;

// The label serves as failure message and, after cleaning, as test name, so two labels must still
// differ once their punctuation has become underscores.
struct BadText {
    const char* label;
    std::string text;
};

class GetJsonObjRejects : public ::testing::TestWithParam<BadText> {};

TEST_P(GetJsonObjRejects, WithAnEmptyPointer) {
    EXPECT_FALSE(WebBlockPocoHelper::getJsonObj(GetParam().text)) << GetParam().label;
    // The UTF-16 overload gets the same text, so both entry points have to refuse alike.
    EXPECT_FALSE(WebBlockPocoHelper::getJsonObj(fl::i18n::to_utf16(GetParam().text))) << GetParam().label;
}

// The boundary cases lie one step outside what AcceptsObjectsAtTheLimits takes:
// 18446744073709551616 is one more than the largest unsigned 64-bit integer, -9223372036854775809
// is one less than the smallest signed one, and 129 levels is one more than 128. When a limit
// moves, both lists have to move together.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetJsonObjRejects,
    ::testing::Values(
        BadText{"empty", ""}, BadText{"spaces", "   "}, BadText{"unterminated", "{\"a\":1"},
        BadText{"missing value", "{\"a\":}"}, BadText{"trailing comma", "{\"a\":1,}"},
        BadText{"single quotes", "{'a':1}"}, BadText{"trailing text", "{\"a\":1} x"},
        BadText{"two objects", "{}{}"}, BadText{"comment", "{\"a\":1 /*c*/}"}, BadText{"NaN literal", "{\"a\":NaN}"},
        BadText{"byte order mark", "\xEF\xBB\xBF{}"}, BadText{"top-level number", "42"},
        BadText{"top-level string", "\"text\""}, BadText{"top-level null", "null"}, BadText{"top-level true", "true"},
        BadText{"top-level array", "[1,2]"}, BadText{"top-level empty array", "[]"},
        BadText{"double overflow", "{\"a\":1e400}"}, BadText{"negative double overflow", "{\"a\":-1e400}"},
        BadText{"double just past max", "{\"a\":1.8e308}"},
        BadText{"huge integer", "{\"a\":123456789012345678901234567890}"},
        BadText{"integer 2^64", "{\"a\":18446744073709551616}"},
        BadText{"integer below int64 min", "{\"a\":-9223372036854775809}"},
        BadText{"huge integer in array", "{\"a\":[1,99999999999999999999]}"},
        BadText{"129 nested objects", nested(129, "{\"a\":", "}", "1")},
        BadText{"200 nested objects", nested(200, "{\"a\":", "}", "1")},
        BadText{"200 nested arrays in an object", "{\"a\":" + nested(200, "[", "]", "1") + "}"},
        BadText{"escaped lone high surrogate", "{\"a\":\"\\ud800\"}"},
        BadText{"escaped lone low surrogate", "{\"a\":\"\\udc00\"}"},
        BadText{"raw control character", std::string("{\"a\":\"x\x01y\"}")},
        // The JSON library cuts a key at an escaped NUL: the stored document would differ.
        BadText{"escaped NUL in a key", "{\"foo\\u0000bar\": 42}"},
        BadText{"two keys equal up to an escaped NUL", "{\"a\\u0000x\":1,\"a\\u0000y\":2}"},
        BadText{"escaped NUL in a nested key", "{\"a\":[{\"\\u0000\" :1}]}"}),
    [](const ::testing::TestParamInfo<BadText>& info) {
        std::string name;
        // GoogleTest allows only letters, digits and underscores here, so "integer 2^64" becomes
        // integer_2_64. The cast is needed because isalnum is undefined for a negative char.
        for (const char ch : std::string(info.param.label)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(GetJsonObj, AcceptsObjectsAtTheLimits) {
    // The compact member is what the writer must return for the parsed text: no spaces, and the
    // names sorted.
    struct Good {
        std::string text, compact;
    };
    // Comparing strings shows that 18446744073709551615 survives digit by digit, which a double
    // could not hold. Underflow is treated unlike overflow: 1e-400 is accepted and becomes 0. The
    // texts with a backslash or an escaped quote check where a string ends; taking the quote after
    // an escaped backslash for an escaped one would hide the number that follows.
    const Good cases[] = {
        {"{}", "{}"},
        {" {\"b\" : [1, 2.5, \"x\"], \"a\" : {\"c\": null}} ", "{\"a\":{\"c\":null},\"b\":[1,2.5,\"x\"]}"},
        {"{\"a\":18446744073709551615}", "{\"a\":18446744073709551615}"},
        {"{\"a\":-9223372036854775808}", "{\"a\":-9223372036854775808}"},
        {"{\"a\":1.7976931348623157e308}", "{\"a\":1.7976931348623157e+308}"},
        {"{\"a\":1e-400}", "{\"a\":0}"},
        // Digits inside texts are not numbers.
        {"{\"s\":\"123456789012345678901234567890\"}", "{\"s\":\"123456789012345678901234567890\"}"},
        {"{\"s\":\"\\\\\",\"n\":18446744073709551615}", "{\"n\":18446744073709551615,\"s\":\"\\\\\"}"},
        {"{\"s\":\"\\\"18446744073709551616\"}", "{\"s\":\"\\\"18446744073709551616\"}"},
        {"{\"a\":\"\\ud83d\\ude00\"}", "{\"a\":\"\xF0\x9F\x98\x80\"}"},
        // An escaped NUL in a value is kept whole; so is a key that only looks like one.
        {"{\"a\":\"x\\u0000y\"}", "{\"a\":\"x\\u0000y\"}"},
        {"{\"k\\\\u0000\":1}", "{\"k\\\\u0000\":1}"},
    };
    for (const Good& c : cases) {
        const Object::Ptr o = WebBlockPocoHelper::getJsonObj(c.text);
        ASSERT_TRUE(o) << c.text;
        EXPECT_EQ(WebBlockPocoHelper::stringifyJsonObj(o), c.compact);
    }
    // Together with the refused 129 levels this fixes the depth limit at exactly 128.
    EXPECT_TRUE(WebBlockPocoHelper::getJsonObj(nested(128, "{\"a\":", "}", "1")));
}

TEST(GetJsonObj, AFailedParseNeverSpoilsTheNext) {
    // A reused POCO parser would splice the second text into the first.
    const std::string bad[] = {"{\"a\":[1,2", "{\"a\":1e400}", nested(200, "{\"a\":", "}", "1"), "[1,", "42"};
    // The bad texts fail at different points: inside an open array, at a number, at the depth
    // limit, and after a complete value of the wrong kind. A leftover "a" or bracket from any of
    // them would show in the exact text expected for the good object.
    for (const std::string& b : bad) {
        EXPECT_FALSE(WebBlockPocoHelper::getJsonObj(b));
        const Object::Ptr good = WebBlockPocoHelper::getJsonObj(std::string("{\"b\":2}"));
        ASSERT_TRUE(good);
        EXPECT_EQ(WebBlockPocoHelper::stringifyJsonObj(good), "{\"b\":2}");
    }
}

TEST(GetJsonObj, RepairsInvalidTextToReplacementCharacters) {
    // UTF-16 with a lone surrogate, and UTF-8 with bad bytes, both by the
    // one conversion rule.
    const ustring lone = u"{\"a\":\"x" + ustring(1, char16_t(0xD800)) + u"y\"}";
    // The raw unit 0xD800 is replaced by U+FFFD, bytes EF BF BD, and the text is accepted. The
    // same surrogate written as an escape is refused in the cases above.
    const Object::Ptr fromUtf16 = WebBlockPocoHelper::getJsonObj(lone);
    ASSERT_TRUE(fromUtf16);
    EXPECT_EQ(fromUtf16->getValue<std::string>("a"), "x\xEF\xBF\xBDy");

    // C0 can never start a valid sequence, so C0 and 80 are replaced one by one and give two
    // U+FFFD. The name FF is repaired as well and must be looked up in its repaired form.
    const Object::Ptr fromUtf8 = WebBlockPocoHelper::getJsonObj(std::string("{\"a\":\"\xC0\x80z\",\"\xFF\":1}"));
    ASSERT_TRUE(fromUtf8);
    EXPECT_EQ(fromUtf8->getValue<std::string>("a"), "\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_TRUE(fromUtf8->has("\xEF\xBF\xBD"));
}

TEST(ParseJsonValue, GivesAnyValueOrNothing) {
    // Unlike getJsonObj, this call takes an array at the top level; the type held by the Var tells
    // the caller which kind came.
    EXPECT_TRUE(WebBlockPocoHelper::parseJsonValue("[1]").type() == typeid(Array::Ptr));
    EXPECT_EQ(WebBlockPocoHelper::parseJsonValue("{\"a\":1}").type(), typeid(Object::Ptr));
    // The integer limit holds here too, and refusal is an empty Var instead of an empty pointer.
    EXPECT_TRUE(WebBlockPocoHelper::parseJsonValue("[18446744073709551616]").isEmpty());
    EXPECT_TRUE(WebBlockPocoHelper::parseJsonValue("[").isEmpty());
}

TEST(Stringify, WritesCompactSortedGoldenText) {
    // The names are set out of order on purpose: a plain Object keeps its members sorted, so
    // "alpha" must come out first.
    Object::Ptr o = new Object;
    o->set("zeta", 1);
    o->set("alpha", std::string("x"));
    Array::Ptr a = new Array;
    a->add(true);
    // An empty Var is how a JSON null is put into a tree.
    a->add(Poco::Dynamic::Var());
    a->add(2.5);
    o->set("mid", a);
    Object::Ptr inner = new Object;
    inner->set("k", -3);
    o->set("inner", inner);
    const std::string text = WebBlockPocoHelper::stringifyJsonObj(o);
    EXPECT_EQ(text, "{\"alpha\":\"x\",\"inner\":{\"k\":-3},\"mid\":[true,null,2.5],\"zeta\":1}");
    EXPECT_EQ(WebBlockPocoHelper::stringifyJsonObjUString(o), fl::i18n::to_utf16(text));
    expectParsesEverywhere(text);
    // A null pointer gives an empty text, not "null" or "{}", so the result is not JSON in that
    // case.
    EXPECT_EQ(WebBlockPocoHelper::stringifyJsonObjUString(nullptr), u"");
}

TEST(Stringify, KeepsTheJsonLibraryNumberFormsAndWritesNonFiniteAsNull) {
    struct Case {
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Whole numbers lose their fraction, negative zero loses its sign, and 1e-7 is spelled out
    // while 1e21 keeps an exponent. JSON has no form for NaN or infinity, hence null for both
    // signs of each.
    const Case cases[] = {
        {100.0, "100"}, {-1.0, "-1"}, {0.1, "0.1"}, {-0.0, "0"}, {1e-7, "0.0000001"}, {1e21, "1e+21"},
        {1.0 / 3, "0.3333333333333333"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"}, {-std::numeric_limits<double>::quiet_NaN(), "null"},
        {inf, "null"}, {-inf, "null"},
    };
    for (const Case& c : cases) {
        Object::Ptr o = new Object;
        o->set("v", c.value);
        Array::Ptr a = new Array;
        a->add(c.value);
        a->add(static_cast<float>(c.value));
        o->set("a", a);
        const std::string text = WebBlockPocoHelper::stringifyJsonObj(o);
        // The texts for doubles are fixed, but the one for the float element comes from POCO's own
        // conversion, since a float has other digits than the double it came from. Finiteness is
        // tested after the cast, because a value that is finite as a double can be infinite as a
        // float.
        EXPECT_EQ(text, std::string("{\"a\":[") + c.text + "," +
                            (std::isfinite(static_cast<float>(c.value)) ? Poco::Dynamic::Var(static_cast<float>(c.value)).convert<std::string>() : "null") +
                            "],\"v\":" + c.text + "}");
        expectParsesEverywhere(text);
    }
}

TEST(Stringify, EscapesControlsAndRepairsInvalidUtf8InValuesAndNames) {
    Object::Ptr o = new Object;
    o->set("ctl", std::string("a\x01\x1F\n\t\"\\/b", 9));
    // The length is given because the constructor from a plain C string would stop at the NUL and
    // store just "a".
    o->set("nul", std::string("a\0b", 3));
    // Each bad byte is replaced separately: three for FF C0 80, and three more for ED A0 80, which
    // is a surrogate encoded in UTF-8 and therefore invalid.
    o->set("bad", std::string("x\xFF\xC0\x80y\xED\xA0\x80z"));
    o->set(std::string("k\xFE"), 1);
    o->set("uni", std::string("\xC3\xA9\xF0\x9F\x98\x80"));
    const std::string text = WebBlockPocoHelper::stringifyJsonObj(o);
    const std::string R = "\xEF\xBF\xBD";
    EXPECT_EQ(text, "{\"bad\":\"x" + R + R + R + "y" + R + R + R + "z\",\"ctl\":\"a\\u0001\\u001F\\n\\t\\\"\\\\/b\",\"k" + R +
                        "\":1,\"nul\":\"a\\u0000b\",\"uni\":\"\xC3\xA9\xF0\x9F\x98\x80\"}");
    expectParsesEverywhere(text);
}

TEST(Stringify, WritesOtherContainersAsValidJson) {
    Object::Ptr o = new Object;
    // A vector and a DynamicStruct sit in the Var directly, not as Array or Object, yet the same
    // repair and null rules must reach the values inside them.
    std::vector<Poco::Dynamic::Var> list{1, std::string("two\xFF"), std::numeric_limits<double>::infinity()};
    o->set("list", list);
    Poco::DynamicStruct st;
    st.insert("x", 1);
    st.insert("y", std::numeric_limits<double>::quiet_NaN());
    o->set("struct", st);
    o->set("char", 'c');
    o->set("null", Object::Ptr());
    const std::string text = WebBlockPocoHelper::stringifyJsonObj(o);
    EXPECT_EQ(text, "{\"char\":\"c\",\"list\":[1,\"two\xEF\xBF\xBD\",null],\"null\":null,\"struct\":{\"x\":1,\"y\":null}}");
    expectParsesEverywhere(text);
}

TEST(Stringify, RefusesAValueThatContainsItself) {
    Object::Ptr o = new Object;
    Array::Ptr a = new Array;
    a->add(1);
    a->add(a);  // a cycle: there is no finite text for it
    o->set("a", a);
    // The expected exception is caught here, so control still arrives at the clear below.
    EXPECT_THROW(WebBlockPocoHelper::stringifyJsonObj(o), Poco::JSON::JSONException);
    a->clear();  // break the cycle so that the array is released
}

TEST(Stringify, KeepsAPreservedInsertionOrder) {
    // This option makes the Object remember the order of insertion, and the writer must follow the
    // object instead of sorting.
    Object::Ptr o = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("b", 1);
    o->set("a", 2);
    EXPECT_EQ(WebBlockPocoHelper::stringifyJsonObj(o), "{\"b\":1,\"a\":2}");
}

TEST(Stringify, RandomObjectsAlwaysGiveStandardJson) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(4242);
    std::uniform_int_distribution<int> kind(0, 6), byte(0, 255), len(0, 8);
    // Gives 0 to 8 arbitrary bytes, so invalid UTF-8, controls and NULs all turn up in the values.
    const auto randomText = [&] {
        std::string s;
        for (int n = len(rng), k = 0; k < n; ++k) s += static_cast<char>(byte(rng));
        return s;
    };
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -0.0, 1e-300, 5e-324, 1e300, -2.5};
    for (int round = 0; round < 500; ++round) {
        Object::Ptr o = new Object;
        Array::Ptr a = new Array;
        for (int m = 0; m < 6; ++m) {
            Poco::Dynamic::Var v;
            // Kind 6 falls to the default and leaves v empty, which covers null.
            switch (kind(rng)) {
            case 0: v = randomText(); break;
            case 1: v = specials[static_cast<std::size_t>(byte(rng)) % 7]; break;
            case 2: v = byte(rng) - 128; break;
            case 3: v = byte(rng) % 2 == 0; break;
            case 4: v = static_cast<float>(specials[static_cast<std::size_t>(byte(rng)) % 7]); break;
            case 5: {
                Array::Ptr inner = new Array;
                inner->add(randomText());
                inner->add(specials[static_cast<std::size_t>(byte(rng)) % 7]);
                v = inner;
                break;
            }
            default: break;
            }
            a->add(v);
            // Keys never hold NUL: the helper refuses a text with an escaped NUL
            // in a key (the JSON library would cut the key there).
            std::string key = randomText();
            for (char& ch : key) if (ch == '\0') ch = '0';
            // A repeated key, such as the empty one, replaces the earlier value, so a round may
            // end with fewer than six members.
            o->set(key, v);
        }
        const std::string text = WebBlockPocoHelper::stringifyJsonObj(o);
        // Validity is checked before the helper reads the text back, so a failure tells a writer
        // fault from a text that only the helper refuses.
        ASSERT_TRUE(testsupport::parsesEverywhere(text)) << testsupport::jsonValidityProblem(text);
        ASSERT_TRUE(WebBlockPocoHelper::getJsonObj(text)) << text;
    }
}

}  // namespace
