// Value texts, UTF conversion, the colour and limits arrays, and the
// enumerated-type engine call.
#include "main/Utils.hpp"

#include "host/engine.hpp"
#include "host/kx_array.hpp"
#include "host/test_support.hpp"

#include <boost/lexical_cast.hpp>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cwb = vorlic_webblocks_customwebblocks;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a real 1-by-n double array. An empty vector skips the copy, since it has no elements and
// its data() may be null; the result is then a 1-by-0 array, which the "no elements" limits case
// relies on.
KxArrayPtr row(const std::vector<double>& values) {
    KxArrayPtr a(kxCreateDoubleMatrix(1, values.size(), kxREAL));
    if (!values.empty()) std::memcpy(kxGetPr(a.get()), values.data(), values.size() * sizeof(double));
    return a;
}

// Fills only the real parts, so the elements look like an acceptable row and a rejection can only
// come from the array being complex. There is no guard for an empty vector, so pass at least one
// value.
KxArrayPtr complexRow(const std::vector<double>& values) {
    const std::size_t dims[] = {1, values.size()};
    KxArrayPtr a(kxCreateNumericArray(2, dims, kxDOUBLE_CLASS, kxCOMPLEX));
    std::memcpy(kxGetPr(a.get()), values.data(), values.size() * sizeof(double));
    return a;
}

// Copies the floats byte for byte, so the array class has to be single and the size has to count
// sizeof(float). With a double class the same bytes would be read as different numbers.
KxArrayPtr singleRow(const std::vector<float>& values) {
    const std::size_t dims[] = {1, values.size()};
    KxArrayPtr a(kxCreateNumericArray(2, dims, kxSINGLE_CLASS, kxREAL));
    std::memcpy(kxGetData(a.get()), values.data(), values.size() * sizeof(float));
    return a;
}

// Indent 0 gives compact text on one line, which lets the tests compare a whole array with a
// literal such as "[0,128,255]".
std::string stringify(const Poco::Dynamic::Var& v) {
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(v, out, 0);
    return out.str();
}

/// Expected outcome of a text-to-double conversion.
struct Expect {
    // Fails means that the strict conversion throws and the lenient one returns not-a-number. NaN
    // means that both succeed and return not-a-number.
    enum Kind { Value, NaN, Fails } kind;
    double value = 0;
    bool negative = false;  ///< sign bit (values and not-a-number)
};
// Takes the sign bit from the number itself, so value(-0.0) expects a negative zero. Comparing
// with == could not tell it from 0.
Expect value(double v) { return {Expect::Value, v, std::signbit(v)}; }
// The sign is passed separately because the comparison of a not-a-number looks only at isnan and
// the sign bit, as for "-nan".
Expect nan(bool negative = false) { return {Expect::NaN, 0, negative}; }
Expect fails() { return {Expect::Fails, 0, false}; }

struct TextCase {
    const char* text;
    Expect expect;
};

// The strict conversion's rules: whole text, sign, nan/inf words, classic decimals.
const TextCase kStrictCases[] = {
    {"0", value(0)},
    {"-0", value(-0.0)},
    {"42", value(42)},
    {"+7", value(7)},
    {"-2.5", value(-2.5)},
    {"1e5", value(100000)},
    {"1E-3", value(0.001)},
    {"1.5e+3", value(1500)},
    {".5", value(0.5)},
    {"5.", value(5)},
    {"0.1", value(0.1)},
    {"1e-400", value(0)},
    {"nan", nan()},
    {"NaN", nan()},
    {"nAN", nan()},
    {"-nan", nan(true)},
    {"+nan", nan()},
    {"nan(123)", nan()},
    {"nan(abc)", nan()},
    {"nan()", nan()},
    {"-nan(x)", nan(true)},
    {"inf", value(kInf)},
    {"Inf", value(kInf)},
    {"INFINITY", value(kInf)},
    {"infinity", value(kInf)},
    {"-Infinity", value(-kInf)},
    {"+inf", value(kInf)},
    {"", fails()},
    {" 5", fails()},
    {"5 ", fails()},
    {"1e", fails()},
    {"1E", fails()},
    {"1e-", fails()},
    {"1e+", fails()},
    {"2+", fails()},
    {"2-", fails()},
    {"0x10", fails()},
    {"1,5", fails()},
    {"1.000,5", fails()},
    {"1 000", fails()},
    {"infin", fails()},
    {"infinit", fails()},
    {"nan(", fails()},
    {"nan(1", fails()},
    {"nanx", fails()},
    {"in", fails()},
    {"-", fails()},
    {"+", fails()},
    {".", fails()},
    {"abc", fails()},
    {"1e400", fails()},
    {"-1e400", fails()},
    {"--1", fails()},
    {"1.#INF", fails()},
};

// Compares exactly, without a tolerance: value and sign bit for numbers, isnan and sign bit for
// not-a-number. A Fails expectation is reported as a failure here, because reaching this point
// means a number was returned; callers must handle Fails before calling.
void checkExpect(const Expect& expect, double actual, const std::string& text) {
    SCOPED_TRACE("text '" + text + "'");
    switch (expect.kind) {
        case Expect::Value:
            EXPECT_EQ(actual, expect.value);
            // Needed beside the equality check because -0.0 == 0.0 holds: without it "-0" could
            // come back as plain zero unnoticed.
            EXPECT_EQ(std::signbit(actual), expect.negative);
            break;
        case Expect::NaN:
            EXPECT_TRUE(std::isnan(actual));
            EXPECT_EQ(std::signbit(actual), expect.negative);
            break;
        case Expect::Fails:
            ADD_FAILURE() << "conversion was expected to fail";
            break;
    }
}

// Runs one table entry through both conversions. They must agree on every text that converts and
// differ only on failure, where the strict one throws and the lenient one returns not-a-number.
void checkStrict(const TextCase& c) {
    if (c.expect.kind == Expect::Fails) {
        try {
            // The result is dropped on purpose: the next line is reached only if nothing was
            // thrown.
            cwb::textToDoubleStrict(c.text);
            ADD_FAILURE() << "'" << c.text << "' was converted";
        } catch (const boost::bad_lexical_cast& e) {
            EXPECT_STREQ(e.what(), "bad lexical cast: source type value could not be interpreted as target");
        }
        EXPECT_TRUE(std::isnan(cwb::textToDoubleLenient(c.text))) << c.text;
        // Must leave here, since checkExpect counts a Fails expectation as an error.
        return;
    }
    checkExpect(c.expect, cwb::textToDoubleStrict(c.text), c.text);
    checkExpect(c.expect, cwb::textToDoubleLenient(c.text), c.text);
}

/// A locale of our own making: ',' as decimal point, '.' grouping thousands.
class CommaNumpunct : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string holds one char of value 3, not the digit '3': groups of three digits, repeated. A
    // stream using this locale writes 1234567 as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

/// Installs the comma locale as the global C++ locale for one test.
class CommaGlobalLocale {
public:
    // The new locale owns the facet and deletes it with its last copy, so there is no delete here.
    // std::locale::global returns the locale it replaces, which is kept for the destructor. Only
    // streams constructed afterwards pick up the comma locale.
    CommaGlobalLocale() : previous(std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct))) {}
    // Restoring in the destructor also covers a test that leaves early through an ASSERT, so the
    // comma locale cannot leak into later tests of the same process.
    ~CommaGlobalLocale() { std::locale::global(previous); }

private:
    std::locale previous;
};

}  // namespace

// ---- text to double ----------------------------------------------------------

TEST(TextToDouble, FollowsTheConversionRules) {
    for (const TextCase& c : kStrictCases) checkStrict(c);
}

// Uses boost::lexical_cast as the reference: both conversions must accept the same texts and
// return the same value and sign. This also checks the expectations in the table against an
// independent implementation.
TEST(TextToDouble, AgreesWithBoostInTheClassicLocale) {
    for (const TextCase& c : kStrictCases) {
        SCOPED_TRACE(c.text);
        // Stays empty when Boost throws, so a refused text is distinct from every number,
        // including not-a-number.
        std::optional<double> boostResult;
        try {
            boostResult = boost::lexical_cast<double>(std::string(c.text));
        } catch (const boost::bad_lexical_cast&) {
        }
        double ours = 0;
        bool oursOk = true;
        try {
            ours = cwb::textToDoubleStrict(c.text);
        } catch (const boost::bad_lexical_cast&) {
            oursOk = false;
        }
        // Has to come before the results are compared: once both sides agree and the failures are
        // skipped, boostResult surely holds a value and may be dereferenced.
        ASSERT_EQ(oursOk, boostResult.has_value());
        if (!oursOk) continue;
        // Two not-a-numbers never compare equal, so they need their own branch; the sign check
        // after it covers both branches.
        if (std::isnan(*boostResult)) {
            EXPECT_TRUE(std::isnan(ours));
        } else {
            EXPECT_EQ(ours, *boostResult);
        }
        EXPECT_EQ(std::signbit(ours), std::signbit(*boostResult));
    }
}

TEST(TextToDouble, IgnoresACommaDecimalGlobalLocale) {
    CommaGlobalLocale comma;
    // The locale really is in force: a default stream now reads "1,5" as 1.5.
    {
        // The stream has to be built after the comma locale is installed, because it takes the
        // global locale at construction. If the probe did not read 1.5, the checks below would
        // prove nothing.
        std::istringstream probe("1,5");
        double d = 0;
        probe >> d;
        ASSERT_EQ(d, 1.5);
    }
    for (const TextCase& c : kStrictCases) checkStrict(c);
    EXPECT_EQ(cwb::stringToDouble("1234.5"), 1234.5);
    // This is 1234.5 as the comma locale would write it. It still has to be refused, so the global
    // locale neither breaks classic texts nor lets local ones in.
    EXPECT_TRUE(std::isnan(cwb::stringToDouble("1.234,5")));
}

namespace {

/// The double's bits, or "throws": equal results print equal outcomes.
std::string strictOutcome(double (*convert)(const ustring&), const ustring& text) {
    try {
        const double value = convert(text);
        std::uint64_t bits = 0;
        // Comparing bits instead of doubles makes two identical not-a-numbers equal and keeps -0.0
        // apart from 0, neither of which == would do.
        std::memcpy(&bits, &value, sizeof bits);
        return std::to_string(bits);
    } catch (const boost::bad_lexical_cast& e) {
        return std::string("throws: ") + e.what();
    }
}

// These two wrappers have the one signature that strictOutcome takes. The first hands over the
// UTF-16 text directly, the second converts it to UTF-8 before the same strict conversion.
double strictOfUtf16(const ustring& text) { return cwb::textToDoubleStrict(text); }
double strictThroughUtf8(const ustring& text) { return cwb::textToDoubleStrict(cwb::utf16ToUtf8(text)); }

}  // namespace

// Checks that the direct UTF-16 route and the route through UTF-8 give the same bits or the same
// exception text, for the whole strict table and for texts chosen around buffer length and
// non-ASCII units.
TEST(TextToDouble, AUtf16TextConvertsAsItsUtf8Text) {
    std::vector<ustring> texts;
    for (const TextCase& c : kStrictCases) texts.push_back(cwb::utf8ToUtf16(c.text));
    // "0." plus 61 ones is 63 units. Appending "2" gives 64 and "23" gives 65, one past the
    // buffer, and the form with sign and exponent has 1 + 63 + 5 = 69.
    const std::string digits63 = "0." + std::string(61, '1');  // 63 and 64 units fit the stack buffer
    for (const std::string& t : {digits63, digits63 + "2", digits63 + "23", "-" + digits63 + "e-300",
                                 std::string(70, '9'), std::string(64, ' ')})
        texts.push_back(cwb::utf8ToUtf16(t));
    // The explicit length 2 keeps the NUL in the text. Built from the pointer alone, the string
    // would end before it and be a plain "1".
    texts.push_back(ustring(u"1\0", 2));           // a NUL inside
    texts.push_back(u"\u0660");                    // Arabic-Indic zero
    texts.push_back(u"\uFF11");                    // fullwidth one
    texts.push_back(u"5\u00A0");                   // no-break space after the number
    texts.push_back(u"\u007F1");                   // the last ASCII unit
    texts.push_back(u"\u00801");                   // the first that is not
    texts.push_back(u"\u0131");                    // its low byte is "1"
    texts.push_back(u"1\u012E5");                  // its low bytes are "1.5"
    texts.push_back(ustring(1, char16_t(0xD800)));  // a lone surrogate
    // The non-ASCII unit stands at index 71, behind a long run of valid digits, so a long text has
    // to be examined to its end.
    texts.push_back(u"1" + ustring(70, u'0') + u"\u00E9");
    for (const ustring& text : texts) {
        SCOPED_TRACE(cwb::utf16ToUtf8(text));
        EXPECT_EQ(strictOutcome(strictOfUtf16, text), strictOutcome(strictThroughUtf8, text));
    }
    // Fixed results, because the loop above would also pass if both routes were wrong in the same
    // way.
    EXPECT_EQ(cwb::textToDoubleStrict(ustring(u"3.1415926535897931")), 3.1415926535897931);
    EXPECT_THROW(cwb::textToDoubleStrict(ustring(u"\uFF11")), boost::bad_lexical_cast);
}

// Seventeen significant digits are enough to read any finite double back unchanged. The price is
// visible in the table: 0.1 becomes "0.10000000000000001".
TEST(DoubleToText, FormatsWithSeventeenSignificantDigits) {
    const std::pair<double, const char*> cases[] = {
        {100, "100"},   {-1, "-1"}, {0.1, "0.10000000000000001"}, {0.5, "0.5"},
        {1e300, "1.0000000000000001e+300"}, {1e-7, "9.9999999999999995e-08"}, {0, "0"},
        {kInf, "inf"},  {-kInf, "-inf"}, {kNaN, "nan"}, {-kNaN, "-nan"},
    };
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(cwb::doubleToText(number), text);
        // Boost is the reference for finite numbers only; the texts for infinities and
        // not-a-number are pinned by the table alone.
        if (std::isfinite(number)) {
            EXPECT_EQ(cwb::doubleToText(number), boost::lexical_cast<std::string>(number));
        }
    }
}

TEST(DoubleToText, FixedFormatHasSixDecimals) {
    const std::pair<double, const char*> cases[] = {
        {2.5, "2.500000"}, {0, "0.000000"}, {-1.25, "-1.250000"}, {1e-7, "0.000000"},
        {123456789.123456789, "123456789.123457"}, {1e20, "100000000000000000000.000000"},
        {kInf, "inf"}, {kNaN, "nan"},
    };
    for (const auto& [number, text] : cases) EXPECT_EQ(cwb::doubleToFixedText(number), text);
    // The largest double has 309 digits before the point; with the point and six decimals that
    // makes 309 + 1 + 6 = 316 characters. A fixed buffer has to hold at least this, plus a sign
    // for the negative counterpart.
    EXPECT_EQ(cwb::doubleToFixedText(std::numeric_limits<double>::max()).size(), 316u);
}

TEST(DoubleToText, IgnoresACommaDecimalGlobalLocale) {
    CommaGlobalLocale comma;
    EXPECT_EQ(cwb::doubleToText(0.1), "0.10000000000000001");
    // Long enough to show grouping as well as the decimal point: the comma locale would turn it
    // into "1.234.567,5".
    EXPECT_EQ(cwb::doubleToText(1234567.5), "1234567.5");
    EXPECT_EQ(cwb::doubleToFixedText(1234567.5), "1234567.500000");
    // JSON numbers that the system writes keep '.' too.
    Poco::JSON::Array::Ptr a = cwb::makeColorArray(0.5, 1234.25, 1);
    EXPECT_EQ(stringify(a), "[0.5,1234.25,1]");
}

// "1.#INF" is refused by the strict conversion but means infinity here. "-1.#QNAN" gives a
// not-a-number with a clear sign bit, while "-nan" keeps its sign. Text that is no number gives
// not-a-number, not an exception.
TEST(StringToDouble, SpecialTextsThenTheLenientConversion) {
    const TextCase cases[] = {
        {"1.#INF", value(kInf)},   {"-1.#INF", value(-kInf)}, {"inf", value(kInf)},  {"-inf", value(-kInf)},
        {"1.#QNAN", nan()},        {"-1.#QNAN", nan()},       {"NaN", nan()},        {"nan(abc)", nan()},
        {"-nan", nan(true)},       {"INFINITY", value(kInf)}, {"Inf", value(kInf)},  {"-Infinity", value(-kInf)},
        {"+7", value(7)},          {"1e5", value(100000)},    {"-3.25", value(-3.25)},
        {"infin", nan()},          {"", nan()},               {" 5", nan()},         {"5 ", nan()},
        {"1e", nan()},             {"2+", nan()},             {"0x10", nan()},       {"1.#IND", nan()},
    };
    // The table has no Fails entries, because checkExpect would report them as errors; unreadable
    // texts are listed as nan() instead.
    for (const TextCase& c : cases) checkExpect(c.expect, cwb::stringToDouble(c.text), c.text);
}

TEST(IsFiniteNumber, RejectsOnlyNaNAndInfinities) {
    EXPECT_TRUE(cwb::isFiniteNumber(0));
    // This and the next line are the edges that must still count as finite: the largest magnitude
    // and the smallest subnormal.
    EXPECT_TRUE(cwb::isFiniteNumber(-std::numeric_limits<double>::max()));
    EXPECT_TRUE(cwb::isFiniteNumber(std::numeric_limits<double>::denorm_min()));
    EXPECT_FALSE(cwb::isFiniteNumber(kInf));
    EXPECT_FALSE(cwb::isFiniteNumber(-kInf));
    EXPECT_FALSE(cwb::isFiniteNumber(kNaN));
}

// ---- UTF conversion ----------------------------------------------------------

TEST(Utf, RoundTripsNonAsciiText) {
    // Covers sequences of two, three and four UTF-8 bytes. The last one becomes a surrogate pair
    // in UTF-16, so a conversion working unit by unit would fail the return trip.
    const std::string utf8 = "Grad \xC2\xB0, \xE2\x82\xAC und \xF0\x9F\x98\x80";
    const ustring utf16 = u"Grad \u00B0, \u20AC und \U0001F600";
    EXPECT_EQ(cwb::utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(cwb::utf16ToUtf8(utf16), utf8);
    EXPECT_EQ(cwb::utf8ToUtf16(""), u"");
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
    // The literal is split after \xFF because 'b' is a hex digit and would otherwise join the
    // escape. The invalid byte alone is replaced; its neighbours survive.
    EXPECT_EQ(cwb::utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
    // A high surrogate without its partner has no UTF-8 form. The expected three bytes encode
    // U+FFFD, the replacement character.
    EXPECT_EQ(cwb::utf16ToUtf8(ustring(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// ---- JSON numbers ------------------------------------------------------------

TEST(JsonNumber, NonFiniteValuesAreWrittenAsNull) {
    // JSON has no notation for not-a-number or infinity. Writing null keeps the text parseable and
    // the other elements at their positions, as reading it back below confirms.
    Poco::JSON::Array::Ptr a = new Poco::JSON::Array;
    for (double d : {255.0, 128 / 255.0, -1.0, kNaN, kInf, -kInf, 1e300}) a->add(cwb::jsonNumber(d));
    const std::string text = stringify(a);
    EXPECT_EQ(text, "[255,0.5019607843137255,-1,null,null,null,1e+300]");
    Poco::JSON::Parser parser;
    Poco::JSON::Array::Ptr parsed = parser.parse(text).extract<Poco::JSON::Array::Ptr>();
    ASSERT_EQ(parsed->size(), 7u);
    EXPECT_TRUE(parsed->isNull(3));
    EXPECT_TRUE(parsed->isNull(5));
    // Compared exactly: the digits written for 128/255 have to be enough to restore the same
    // double.
    EXPECT_EQ(parsed->getElement<double>(1), 128 / 255.0);
}

// ---- limits ------------------------------------------------------------------

namespace {

// The three numbers are compared only when valid is true; in the rejected cases they are just
// fillers.
struct LimitsCase {
    const char* name;
    std::vector<double> values;
    bool valid;
    double minimum, maximum, tick;
};

// Two values mean minimum and maximum, three put the tick between them. A tick that is zero,
// negative or not finite is reported as -1 and does not reject the array. A usable tick has to be
// smaller than the range and give at most 150 marks, counting both ends: 149 / 1 + 1 = 150 passes,
// 150 / 1 + 1 = 151 does not. In the last two cases 1e300 / 1e-300 and the range 2e308 both exceed
// the largest double.
const LimitsCase kLimitsCases[] = {
    {"min max", {0, 100}, true, 0, 100, -1},
    {"min tick max", {0, 10, 100}, true, 0, 100, 10},
    {"negative tick", {0, -5, 100}, true, 0, 100, -1},
    {"zero tick", {0, 0, 100}, true, 0, 100, -1},
    {"NaN tick", {0, kNaN, 100}, true, 0, 100, -1},
    {"infinite tick", {0, kInf, 100}, true, 0, 100, -1},
    {"150 ticks", {0, 1, 149}, true, 0, 149, 1},
    {"151 ticks", {0, 1, 150}, false, 0, 0, 0},
    {"201 ticks", {0, 0.5, 100}, false, 0, 0, 0},
    {"tick equal to range", {0, 100, 100}, false, 0, 0, 0},
    {"tick equal to empty range", {0, 5, 5}, false, 0, 0, 0},
    {"tick above range", {0, 200, 100}, false, 0, 0, 0},
    {"equal limits", {5, 5}, true, 5, 5, -1},
    {"negative range", {-50, 5, 50}, true, -50, 50, 5},
    {"min above max", {100, 0}, false, 0, 0, 0},
    {"min above max with tick", {100, 10, 0}, false, 0, 0, 0},
    {"NaN min", {kNaN, 100}, false, 0, 0, 0},
    {"NaN max", {0, kNaN}, false, 0, 0, 0},
    {"infinite max", {0, kInf}, false, 0, 0, 0},
    {"infinite min", {-kInf, 0}, false, 0, 0, 0},
    {"one element", {5}, false, 0, 0, 0},
    {"four elements", {0, 1, 2, 3}, false, 0, 0, 0},
    {"no elements", {}, false, 0, 0, 0},
    {"quotient past every integer", {0, 1e-300, 1e300}, false, 0, 0, 0},
    {"quotient past every double", {-1e308, 1e-308, 1e308}, false, 0, 0, 0},
};

}  // namespace

TEST(ReadLimits, CaseTable) {
    for (const LimitsCase& c : kLimitsCases) {
        SCOPED_TRACE(c.name);
        const KxArrayPtr a = row(c.values);
        // No valid case expects minimum 1, maximum 2 or tick 3, so an output that was never
        // written shows up as a mismatch.
        double minimum = 1, maximum = 2, tick = 3;
        ASSERT_EQ(cwb::readLimits(a.get(), minimum, maximum, tick), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(tick, c.tick);
    }
}

// The complex and single rows hold 0 and 100, which readLimits accepts in a real double row, and
// the cell has two elements. Their rejection therefore depends on the kind of array and not on its
// content or size.
TEST(ReadLimits, RejectsArraysOfOtherKinds) {
    double minimum, maximum, tick;
    EXPECT_FALSE(cwb::readLimits(nullptr, minimum, maximum, tick));
    EXPECT_FALSE(cwb::readLimits(complexRow({0, 100}).get(), minimum, maximum, tick));
    EXPECT_FALSE(cwb::readLimits(singleRow({0, 100}).get(), minimum, maximum, tick));
    const KxArrayPtr text(kxCreateString("0 100"));
    EXPECT_FALSE(cwb::readLimits(text.get(), minimum, maximum, tick));
    const KxArrayPtr cell(kxCreateCellMatrix(1, 2));
    EXPECT_FALSE(cwb::readLimits(cell.get(), minimum, maximum, tick));
}

// A 3-by-1 array stores its elements in the same order as a 1-by-3 one, so the element count
// matters and the orientation does not.
TEST(ReadLimits, ReadsAColumnLikeARow) {
    KxArrayPtr column(kxCreateDoubleMatrix(3, 1, kxREAL));
    const double values[] = {-10, 5, 10};
    std::memcpy(kxGetPr(column.get()), values, sizeof values);
    double minimum, maximum, tick;
    ASSERT_TRUE(cwb::readLimits(column.get(), minimum, maximum, tick));
    EXPECT_EQ(minimum, -10);
    EXPECT_EQ(tick, 5);
    EXPECT_EQ(maximum, 10);
}

// A tick that is not finite is stored as -1, the same value readLimits reports for an unusable
// tick. A finite negative tick such as -5 and a not-a-number minimum are stored unchanged:
// building the array does not validate it.
TEST(MakeLimitsArray, OrdersMinimumTickMaximum) {
    struct Case {
        double minimum, maximum, tick;
        double expected[3];
    };
    const Case cases[] = {
        {0, 100, kNaN, {0, -1, 100}},
        {0, 100, kInf, {0, -1, 100}},
        {0, 100, 10, {0, 10, 100}},
        {0, 100, -5, {0, -5, 100}},
        {kNaN, 100, 10, {kNaN, 10, 100}},
    };
    for (const Case& c : cases) {
        const KxArrayPtr a(cwb::makeLimitsArray(c.minimum, c.maximum, c.tick));
        ASSERT_TRUE(kxIsDouble(a.get()));
        ASSERT_EQ(kxGetM(a.get()), 1u);
        ASSERT_EQ(kxGetN(a.get()), 3u);
        const double* data = kxGetPr(a.get());
        for (int i = 0; i < 3; ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(data[i]));
            } else {
                EXPECT_EQ(data[i], c.expected[i]) << "element " << i;
            }
        }
    }
}

// ---- colours -----------------------------------------------------------------

TEST(ReadColor, AcceptsThreeComponentsWithinTheLargest) {
    struct Case {
        const char* name;
        KxArrayPtr array;
        double largest;
        bool valid;
    };
    // Both ends of the range 0 to largest are allowed. Single precision and complex rows are
    // refused even though their values would fit.
    Case cases[] = {
        {"in range", row({0, 0.5, 1}), 1, true},
        {"above largest", row({0, 1.5, 0}), 1, false},
        {"negative", row({0, -0.1, 0}), 1, false},
        {"NaN", row({kNaN, 0, 0}), 1, false},
        {"four elements", row({0, 0, 0, 0}), 1, false},
        {"two elements", row({0, 0}), 1, false},
        {"single precision", singleRow({0, 0.5f, 1}), 1, false},
        {"complex", complexRow({0, 0.5, 1}), 1, false},
        {"0 to 255", row({0, 128, 255}), 255, true},
        {"missing", nullptr, 1, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // -7 lies outside both tested ranges, so no accepted colour can produce it. In {0, 1.5, 0}
        // the bad component follows a good one, which also catches an output written before all
        // three were checked.
        double out[3] = {-7, -7, -7};
        ASSERT_EQ(cwb::readColor(c.array.get(), c.largest, out), c.valid);
        if (c.valid) {
            const double* data = kxGetPr(c.array.get());
            for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], data[i]);
        } else {
            for (double d : out) EXPECT_EQ(d, -7);  // output untouched
        }
    }
}

TEST(MakeColorArray, ThreeNumbersInOrder) {
    EXPECT_EQ(stringify(cwb::makeColorArray(0, 128, 255)), "[0,128,255]");
    // Components that are not finite become null in their own place, so the array keeps three
    // elements.
    EXPECT_EQ(stringify(cwb::makeColorArray(kNaN, 0.25, kInf)), "[null,0.25,null]");
}

TEST(IsJsonArray, TrueOnlyForArrays) {
    Poco::JSON::Parser parser;
    Poco::JSON::Object::Ptr o =
        parser.parse("{\"a\":[1,2],\"o\":{},\"s\":\"[1]\",\"n\":1,\"z\":null}").extract<Poco::JSON::Object::Ptr>();
    EXPECT_TRUE(cwb::isJsonArray(o->get("a")));
    EXPECT_FALSE(cwb::isJsonArray(o->get("o")));
    // The string "[1]" looks like an array but is only text; the type held decides, not the
    // spelling.
    EXPECT_FALSE(cwb::isJsonArray(o->get("s")));
    EXPECT_FALSE(cwb::isJsonArray(o->get("n")));
    EXPECT_FALSE(cwb::isJsonArray(o->get("z")));
    EXPECT_FALSE(cwb::isJsonArray(o->get("missing")));
    // A null array pointer has the right type but no array behind it, so it counts as none. An
    // array held by value, on the next line, counts just like the pointer form the parser
    // produces.
    EXPECT_FALSE(cwb::isJsonArray(Poco::Dynamic::Var(Poco::JSON::Array::Ptr())));
    EXPECT_TRUE(cwb::isJsonArray(Poco::Dynamic::Var(Poco::JSON::Array())));
}

// ---- the enumerated-type engine call -----------------------------------------

namespace {

// Runs getEnumDefinition against an engine double. A test first sets the double's types, result
// mode, error or printed texts, then makes the call, then checks the definition and what the
// recorder saw.
class EnumEngineCall : public ::testing::Test {
protected:
    EnumEngineCall() : engine(host::testing::installEnumEngineDouble()) {
        previous.typeName = u"Previous";
        previous.values = {42};
        previous.labels = {u"Kept"};
    }

    /// Runs the call and expects it to fail with `text`, leaving `previous` as it was.
    void expectFailure(const std::string& name, const std::string& text) {
        // Works on a copy, so previous remains the reference for the comparison after the
        // exception.
        cwb::EnumDefinition definition = previous;
        try {
            cwb::getEnumDefinition(cwb::utf8ToUtf16(name), definition);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
        expectUnchanged(definition);
    }

    void expectUnchanged(const cwb::EnumDefinition& definition) {
        EXPECT_EQ(definition.typeName, previous.typeName);
        EXPECT_EQ(definition.values, previous.values);
        EXPECT_EQ(definition.labels, previous.labels);
    }

    // Members are initialised in declaration order, so the recorder exists before the constructor
    // installs the engine double. Keep it first.
    host::testing::Recorder recorder;
    host::testing::EnumEngineDouble& engine;
    cwb::EnumDefinition previous;
};

}  // namespace

TEST_F(EnumEngineCall, ValidTypeFillsTheDefinition) {
    // Starting from a filled definition shows that the call replaces the old content: the value 42
    // and the label "Kept" must be gone afterwards.
    cwb::EnumDefinition definition = previous;
    ASSERT_TRUE(cwb::getEnumDefinition(u"TrafficLight", definition));
    EXPECT_EQ(definition.typeName, u"TrafficLight");
    EXPECT_EQ(definition.values, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(definition.labels, (std::vector<ustring>{u"Red", u"Yellow", u"Green"}));

    const auto calls = recorder.engineCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "vorlic.hmi.getEnumDefintionForValidType");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"TrafficLight"}));
    EXPECT_TRUE(recorder.infos().empty());
}

// An unknown type and an empty name are ordinary answers: the call returns false without throwing
// and leaves the definition alone.
TEST_F(EnumEngineCall, InvalidTypeLeavesTheDefinition) {
    cwb::EnumDefinition definition = previous;
    EXPECT_FALSE(cwb::getEnumDefinition(u"NoSuchType", definition));
    expectUnchanged(definition);
    EXPECT_FALSE(cwb::getEnumDefinition(u"", definition));
    expectUnchanged(definition);
}

TEST_F(EnumEngineCall, NonAsciiNameReachesTheEngine) {
    // The double is keyed by UTF-8 text, while the call takes UTF-16. The literal is split before
    // "ch" because 'c' would extend the hex escape.
    engine.types["Stufe\xC3\xA9"] = {{"Niedrig", "H\xC3\xB6" "ch"}, {0, 1}};
    cwb::EnumDefinition definition;
    ASSERT_TRUE(cwb::getEnumDefinition(u"Stufe\u00E9", definition));
    EXPECT_EQ(definition.labels, (std::vector<ustring>{u"Niedrig", u"H\u00F6ch"}));
    ASSERT_EQ(recorder.engineCalls().size(), 1u);
    EXPECT_EQ(recorder.engineCalls()[0].args[0], "Stufe\xC3\xA9");
}

// Three labels with two values give two pairs, and one label with three values gives one. The
// second call reuses the definition, so leftovers of the first would show.
TEST_F(EnumEngineCall, ListsOfDifferentLengthsPairUpToTheShorter) {
    engine.types["MoreLabels"] = {{"A", "B", "C"}, {10, 20}};
    engine.types["MoreValues"] = {{"A"}, {10, 20, 30}};
    cwb::EnumDefinition definition;
    ASSERT_TRUE(cwb::getEnumDefinition(u"MoreLabels", definition));
    EXPECT_EQ(definition.values, (std::vector<double>{10, 20}));
    EXPECT_EQ(definition.labels, (std::vector<ustring>{u"A", u"B"}));
    ASSERT_TRUE(cwb::getEnumDefinition(u"MoreValues", definition));
    EXPECT_EQ(definition.values, (std::vector<double>{10}));
    EXPECT_EQ(definition.labels, (std::vector<ustring>{u"A"}));
}

// Values in a cell and labels in nested cells yield the full lists. Labels given as one char text
// count as a single label, so the four values are cut to the first, 0 with "Park".
TEST_F(EnumEngineCall, AcceptedAlternativeResultForms) {
    struct Case {
        const char* mode;
        std::vector<double> values;
        std::vector<ustring> labels;
    };
    const Case cases[] = {
        {"valuesAsCell", {0, 1, 2, 3}, {u"Park", u"Reverse", u"Neutral", u"Drive"}},
        {"nestedLabelCells", {0, 1, 2, 3}, {u"Park", u"Reverse", u"Neutral", u"Drive"}},
        {"labelsAsChar", {0}, {u"Park"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        engine.resultMode = c.mode;
        cwb::EnumDefinition definition;
        ASSERT_TRUE(cwb::getEnumDefinition(u"Gear", definition));
        EXPECT_EQ(definition.values, c.values);
        EXPECT_EQ(definition.labels, c.labels);
    }
}

// Each mode makes the double return a result that cannot be read. The message has to match
// exactly, and expectFailure also checks that no partly read result reached the definition.
TEST_F(EnumEngineCall, MistypedOrMissingResultsFailWithTheirText) {
    const std::pair<const char*, const char*> cases[] = {
        {"cellValid", "kxArray contained cell but expected boolean"},
        {"structValues", "kxArray contained struct but expected double"},
        {"missingLabels", "feval returned null."},
        {"missingLabelCell", "feval returned null."},
    };
    for (const auto& [mode, text] : cases) {
        SCOPED_TRACE(mode);
        engine.resultMode = mode;
        expectFailure("OnOff", text);
    }
}

TEST_F(EnumEngineCall, EngineErrorPropagates) {
    engine.failWith = "Undefined function for input arguments of type 'char'.";
    expectFailure("OnOff", "Undefined function for input arguments of type 'char'.");
}

// The texts contain %s, %d and %n, so using them as a format string would consume arguments that
// do not exist. They have to arrive unchanged, with the output stream ahead of the error stream.
TEST_F(EnumEngineCall, PrintedOutputIsReportedLiterallyOutputFirst) {
    engine.printOut = u"checking %s of 100% %d\n";
    engine.printErr = u"warning: %n deprecated\n";
    cwb::EnumDefinition definition;
    ASSERT_TRUE(cwb::getEnumDefinition(u"OnOff", definition));
    EXPECT_EQ(recorder.infos(), (std::vector<ustring>{u"checking %s of 100% %d\n", u"warning: %n deprecated\n"}));
}

TEST_F(EnumEngineCall, PrintedOutputIsReportedEvenWhenTheCallFails) {
    const char* modes[] = {"fail", "cellValid", "missingLabels"};
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        // The recorder collects across iterations; without clearing it, the second mode would find
        // four messages instead of two.
        recorder.clear();
        // "fail" is no result mode of the double but a marker of this loop: it selects an engine
        // error through failWith. The other two let the engine answer and fail while its result is
        // read.
        engine.resultMode = std::strcmp(mode, "fail") == 0 ? "" : mode;
        engine.failWith = std::strcmp(mode, "fail") == 0 ? "engine stopped" : "";
        engine.printOut = u"out %s";
        engine.printErr = u"err %d";
        cwb::EnumDefinition definition = previous;
        EXPECT_ANY_THROW(cwb::getEnumDefinition(u"OnOff", definition));
        expectUnchanged(definition);
        EXPECT_EQ(recorder.infos(), (std::vector<ustring>{u"out %s", u"err %d"}));
    }
}

// A stream that printed nothing adds no empty message, and the report is made even though the type
// is unknown and the call returns false.
TEST_F(EnumEngineCall, OnlyTheStreamsThatPrintedAreReported) {
    engine.printErr = u"only the error stream";
    cwb::EnumDefinition definition;
    EXPECT_FALSE(cwb::getEnumDefinition(u"Unknown", definition));
    EXPECT_EQ(recorder.infos(), (std::vector<ustring>{u"only the error stream"}));
}
