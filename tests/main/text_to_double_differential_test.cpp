// The text-to-double conversion against the stream reading that Boost's
// lexical_cast does (classic locale, whole text consumed): the same texts are
// accepted and give bit for bit the same double, for the number texts a front
// end or a user writes and for random texts over the characters of numbers.
#include "main/Utils.hpp"

#include <boost/lexical_cast.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace cwb = vorlic_webblocks_customwebblocks;

/// The reference: a classic-locale stream that must read the whole text, and
/// the refusal of a text ending in "e", "E", "+" or "-".
std::optional<double> streamReading(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    // Extraction skips leading blanks by default; with the flag cleared, " 1" is refused instead
    // of being read as 1.
    stream.unsetf(std::ios::skipws);
    double value = 0;
    if (!(stream >> value)) return std::nullopt;
    // get() reports end of file only when the number took up the whole text: "1,5" stops after the
    // 1 and leaves the comma, so it is refused.
    if (stream.get() != std::char_traits<char>::eof()) return std::nullopt;
    const char last = text.back();
    // Refused whatever the stream made of them, so the reference does not depend on how a standard
    // library reads "1e".
    if (last == 'e' || last == 'E' || last == '+' || last == '-') return std::nullopt;
    return value;
}

std::optional<double> strict(const std::string& text) {
    try {
        return cwb::textToDoubleStrict(text);
    } catch (const boost::bad_lexical_cast&) {
        return std::nullopt;
    }
}

// A fatal assertion returns from this helper only, so a calling loop goes on to its next text.
void expectSame(const std::string& text) {
    const std::optional<double> expected = streamReading(text);
    const std::optional<double> got = strict(text);
    ASSERT_EQ(got.has_value(), expected.has_value()) << '"' << text << '"';
    const double lenient = cwb::textToDoubleLenient(text);
    if (!expected) {
        ASSERT_TRUE(std::isnan(lenient)) << '"' << text << '"';
        return;
    }
    // The bits are compared because == calls 0 and -0 equal, so a sign lost from "-0" would go
    // unseen.
    std::uint64_t a, b, c;
    std::memcpy(&a, &*got, sizeof a);
    std::memcpy(&b, &*expected, sizeof b);
    std::memcpy(&c, &lenient, sizeof c);
    ASSERT_EQ(a, b) << '"' << text << '"';
    ASSERT_EQ(c, b) << '"' << text << '"';
}

TEST(TextToDoubleDifferential, EdgeTexts) {
    // 2.4703282292062327e-324 lies just under half the smallest subnormal and rounds to 0, while
    // the text ending in 8 lies just over and rounds up. 9007199254740993 is 2^53 + 1, a tie that
    // goes to the even 9007199254740992.
    const char* const texts[] = {
        "0", "-0", "+0", "00", "0.", ".0", ".", "-.", "+.", "5.", ".5", "-.5", "+.5", "1e5", "1E5", "1e+5", "1e-5",
        "1e05", "1e0005", "+1e5", "-1e-5", "1.5e3", "1.e3", ".5e3", ".e3", "e3", "1e", "1e+", "1e-", "2+", "--1", "+-1",
        "-+1", "++1", " 1", "1 ", "1,5", "0x10", "0x1p3", "1e400", "-1e400", "1e-400", "-1e-400", "4.9e-324",
        "2.4703282292062327e-324", "2.4703282292062328e-324", "1.7976931348623157e308", "1.7976931348623159e308",
        "2.2250738585072011e-308", "9007199254740993", "0.1000000000000000055511151231257827",
        "123456789012345678901234567890", "0.000000000000000000000000000001", "1e-5000000000", "1e5000000000",
        "1.2.3", "1e5.5", "1..2", "12e3e4", "-", "+", "e", "E"};
    for (const char* t : texts) expectSame(t);
}

TEST(TextToDoubleDifferential, PrintedDoubles) {
    std::mt19937_64 random(314159);
    const char* const formats[] = {"%.17g", "%g", "%.3e", "%.10f", "%a"};
    for (int i = 0; i < 20000; ++i) {
        double v;
        if (i % 2) {
            const std::uint64_t bits = random();
            std::memcpy(&v, &bits, sizeof v);
            // Infinities and NaNs print as words, which the strict conversion accepts and the
            // stream reading refuses, so they cannot be compared here.
            if (!std::isfinite(v)) continue;
        } else {
            v = static_cast<double>(random() % 1000000) / std::pow(10.0, static_cast<int>(random() % 9));
        }
        for (const char* format : formats) {
            // The longest text is %.10f of a value near the largest double: sign, 309 digits,
            // point and 10 decimals make 321 characters.
            char text[512];
            std::snprintf(text, sizeof text, format, v);
            expectSame(text);
        }
    }
}

TEST(TextToDoubleDifferential, RandomTextsOfNumberCharacters) {
    std::mt19937_64 random(271828);
    // Digits fill 40 of the 45 places, so on average eight characters in nine are digits; the "-
    // 1" below keeps the terminating null from being drawn.
    const char alphabet[] = "0123456789012345678901234567890123456789+-.eE";
    for (int i = 0; i < 50000; ++i) {
        std::string text;
        const std::size_t length = 1 + random() % 10;
        for (std::size_t j = 0; j < length; ++j) text += alphabet[random() % (sizeof alphabet - 1)];
        expectSame(text);
    }
}

}  // namespace
