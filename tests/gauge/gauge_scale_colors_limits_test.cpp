// The gauge's engine-array parameters ScaleColors and Limits, set and read
// through the host's descriptor path.
#include "GaugeTestSupport.hpp"

#include "gauge/GaugeScaleColorsAndLimits.hpp"
#include "support/json_validity.hpp"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace gauge_test;

namespace {

// Inputs for the non-finite cases. NaN is unequal even to itself, so results expected to be NaN
// are checked with std::isnan and not with EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Builds a real double matrix of one row, owned by the returned pointer. Code that puts it into a
// struct field has to release it, as bands does.
KxArrayPtr row(std::vector<double> values) {
    KxArrayPtr a(kxCreateDoubleMatrix(1, values.size(), kxREAL));
    for (std::size_t i = 0; i < values.size(); ++i) kxGetPr(a.get())[i] = values[i];
    return a;
}

// color can have any length, so that the refusal cases can build bands with two or four
// components.
struct Band {
    double min, max;
    std::vector<double> color;
};

// Builds a 1-by-n struct array with one element per band and the fields in the order Min, Max,
// Color. An empty list gives a 1-by-0 struct array that still has its fields.
KxArrayPtr bands(const std::vector<Band>& list) {
    const char* fields[] = {"Min", "Max", "Color"};
    KxArrayPtr s(kxCreateStructMatrix(1, list.size(), 3, fields));
    for (std::size_t i = 0; i < list.size(); ++i) {
        kxSetField(s.get(), i, "Min", kxCreateDoubleScalar(list[i].min));
        kxSetField(s.get(), i, "Max", kxCreateDoubleScalar(list[i].max));
        // release hands the row over to the struct. Left in the temporary pointer, it would be
        // freed at the end of this statement while the struct still referred to it.
        kxSetField(s.get(), i, "Color", row(list[i].color).release());
    }
    return s;
}

// Copies the elements out as doubles, so the array has to be a real double one. The shape is lost,
// which is why callers check rows and columns separately.
std::vector<double> values(const kxArray* a) {
    const double* pr = kxGetPr(a);
    return std::vector<double>(pr, pr + kxGetNumberOfElements(a));
}

class ScaleColorsTest : public GaugeFixture {
protected:
    // Goes through the host's call by name, so the parameter's descriptor and setter both take
    // part. Null means success.
    vxsvDiagnostic set(const KxArrayPtr& a) { return block->setParamArrayByName("ScaleColors", a.get()); }
    // The caller owns the array that is returned, so the pointer frees it. An empty pointer means
    // that there was no array to read.
    KxArrayPtr get() { return KxArrayPtr(block->getParamArrayByName("ScaleColors")); }
};

// The struct array is turned into JSON text, which is stored in ScaleColorsJSON and sent as
// scaleColors. The keys come out sorted, Color, Max, Min, although the struct's fields are in the
// order Min, Max, Color.
TEST_F(ScaleColorsTest, OneBandIsStoredAsCompactSortedJsonAndSent) {
    ASSERT_EQ(set(bands({{0, 50, {0, 1, 0}}})), nullptr);
    const std::string expected = R"([{"Color":[0,1,0],"Max":50,"Min":0}])";
    EXPECT_EQ(text("ScaleColorsJSON"), expected);
    EXPECT_EQ(sent(), (std::vector<std::pair<std::string, std::string>>{{"scaleColors", expected}}));

    // Parses the expected text and not the stored one; the comparison above has already tied the
    // two together.
    const auto parsed = Poco::JSON::Parser().parse(expected).extract<Poco::JSON::Array::Ptr>();
    ASSERT_EQ(parsed->size(), 1u);
    const auto band = parsed->getObject(0);
    EXPECT_EQ(band->getValue<double>("Min"), 0.0);
    EXPECT_EQ(band->getValue<double>("Max"), 50.0);
    EXPECT_EQ(band->getArray("Color")->getElement<double>(1), 1.0);
}

// Bands need not adjoin: the second covers only 0 and the third starts at 1e-7. They keep their
// element order, and a component such as 0.25 is written as given. The form of a number depends on
// its size: 1e21 is written as 1e+21, but 1e-7 as 0.0000001.
TEST_F(ScaleColorsTest, SeveralBandsInElementOrderWithUnscaledComponents) {
    ASSERT_EQ(set(bands({{-10.5, 0, {0.25, 0.5, 1}}, {0, 0, {1, 0, 0}}, {1e-7, 1e21, {0, 0, 0.125}}})), nullptr);
    EXPECT_EQ(text("ScaleColorsJSON"), R"([{"Color":[0.25,0.5,1],"Max":0,"Min":-10.5},)"
                                       R"({"Color":[1,0,0],"Max":0,"Min":0},)"
                                       R"({"Color":[0,0,0.125],"Max":1e+21,"Min":0.0000001}])");
    EXPECT_TRUE(testsupport::parsesEverywhere(text("ScaleColorsJSON")));
    EXPECT_NO_THROW(Poco::JSON::Parser().parse(text("ScaleColorsJSON")));
}

// An empty struct array is valid input and clears the bands. The text "[]" reads back as a struct
// array without elements that still has its three fields, unlike an empty text, which reads as no
// array at all.
TEST_F(ScaleColorsTest, NoBandsIsAnEmptyListThatReadsAsZeroByOne) {
    ASSERT_EQ(set(bands({})), nullptr);
    EXPECT_EQ(text("ScaleColorsJSON"), "[]");
    EXPECT_EQ(sent(), (std::vector<std::pair<std::string, std::string>>{{"scaleColors", "[]"}}));
    const KxArrayPtr a = get();
    ASSERT_TRUE(a);
    ASSERT_TRUE(kxIsStruct(a.get()));
    EXPECT_EQ(kxGetM(a.get()), 0u);
    EXPECT_EQ(kxGetN(a.get()), 1u);
    ASSERT_EQ(kxGetNumberOfFields(a.get()), 3);
    EXPECT_STREQ(kxGetFieldNameByNumber(a.get(), 0), "Min");
    EXPECT_STREQ(kxGetFieldNameByNumber(a.get(), 1), "Max");
    EXPECT_STREQ(kxGetFieldNameByNumber(a.get(), 2), "Color");
}

// The bands go in as 1-by-n and come back as n-by-1, so the round trip keeps values and order but
// not the shape. The second band, at index 1, is the one checked, which covers the order too.
TEST_F(ScaleColorsTest, SetThenReadGivesTheBandsBack) {
    ASSERT_EQ(set(bands({{0, 50, {0, 1, 0}}, {50, 100, {1, 0.5, 0}}})), nullptr);
    const KxArrayPtr a = get();
    ASSERT_TRUE(a);
    EXPECT_EQ(kxGetM(a.get()), 2u);
    EXPECT_EQ(kxGetN(a.get()), 1u);
    EXPECT_EQ(kxGetScalar(kxGetField(a.get(), 1, "Min")), 50.0);
    EXPECT_EQ(kxGetScalar(kxGetField(a.get(), 1, "Max")), 100.0);
    const kxArray* color = kxGetField(a.get(), 1, "Color");
    EXPECT_EQ(kxGetM(color), 1u);
    EXPECT_EQ(kxGetN(color), 3u);
    EXPECT_EQ(values(color), (std::vector<double>{1, 0.5, 0}));
}

// make is a function, not a finished array, so that each array is built inside the test that uses
// it and freed there.
struct RejectCase {
    const char* what;
    std::function<KxArrayPtr()> make;
};

// Prints the name of the case, as the stored function has no readable form.
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.what; }

class ScaleColorsRejectTest : public GaugeFixture, public ::testing::WithParamInterface<RejectCase> {};

// A refused array must leave no trace: the old text stays, nothing is sent and the parameter is
// not marked as changed by the user. The cases share one diagnostic without arguments or extra
// text, so it does not tell which rule was broken.
TEST_P(ScaleColorsRejectTest, InvalidArraysChangeNothing) {
    // Puts a known band in place first, so that a partial write or a cleared text would show.
    store("ScaleColorsJSON", R"([{"Color":[1,1,1],"Max":1,"Min":0}])");
    const KxArrayPtr a = GetParam().make();
    const vxsvDiagnostic d = block->setParamArrayByName("ScaleColors", a.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->messageID().fullId(), "VorlicHMI:errors:InvalidConfiguration");
    EXPECT_TRUE(d->arguments().empty());
    EXPECT_EQ(d->extraText(), u"");
    EXPECT_EQ(text("ScaleColorsJSON"), R"([{"Color":[1,1,1],"Max":1,"Min":0}])");
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(block->getGrPrmChangedByUser(block->prmId("ScaleColors")));
}

// Replaces one field of one band and leaves the rest as built by bands. The callers pass a valid
// list, so a refusal can only come from the new value, which passes to the struct.
KxArrayPtr withField(std::vector<Band> list, std::size_t index, const char* field, kxArray* value) {
    KxArrayPtr s = bands(list);
    kxSetField(s.get(), index, field, value);
    return s;
}

// Builds one band whose struct lacks the named field altogether. The field count of 2 relies on
// missing being exactly Min, Max or Color; another name would leave three entries in fields.
KxArrayPtr withoutField(const char* missing) {
    std::vector<const char*> fields;
    for (const char* f : {"Min", "Max", "Color"})
        if (std::string(f) != missing) fields.push_back(f);
    KxArrayPtr s(kxCreateStructMatrix(1, 1, 2, fields.data()));
    kxSetField(s.get(), 0, "Min", kxCreateDoubleScalar(0));
    kxSetField(s.get(), 0, "Max", kxCreateDoubleScalar(1));
    kxSetField(s.get(), 0, "Color", row({0, 0, 0}).release());
    return s;
}

// The value 0 is a valid Min, so only the storage flags can be the reason for the refusal.
KxArrayPtr flagged(unsigned flags) {
    KxArrayPtr min(kxCreateDoubleScalar(0));
    kxSetStorageFlags(min.get(), flags);
    return withField({{0, 1, {0, 0, 0}}}, 0, "Min", min.release());
}

// The matrix has the right size, 1-by-3, so the case turns on its being complex.
KxArrayPtr complexColor() {
    KxArrayPtr c(kxCreateDoubleMatrix(1, 3, kxCOMPLEX));
    return withField({{0, 1, {0, 0, 0}}}, 0, "Color", c.release());
}

// One element, as Min needs, but in single precision instead of double.
KxArrayPtr singleMin() {
    const std::size_t dims[] = {1, 1};
    return withField({{0, 1, {0, 0, 0}}}, 0, "Min", kxCreateNumericArray(2, dims, kxSINGLE_CLASS, kxREAL));
}

// Together the cases give the rules for a band: Min and Max are finite, real double scalars in
// plain storage with Max not below Min, and Color has exactly three real components from 0 to 1.
// In SecondBandBad the first band is valid and the second runs from 60 to 50, which catches a
// setter that stores bands while still checking them.
const RejectCase kRejects[] = {
    {"MaxBelowMin", [] { return bands({{10, 9, {0, 0, 0}}}); }},
    {"ComponentAboveOne", [] { return bands({{0, 1, {0, 1.5, 0}}}); }},
    {"NegativeComponent", [] { return bands({{0, 1, {0, -0.1, 0}}}); }},
    {"NaNComponent", [] { return bands({{0, 1, {kNaN, 0, 0}}}); }},
    {"TwoComponents", [] { return bands({{0, 1, {0, 1}}}); }},
    {"FourComponents", [] { return bands({{0, 1, {0, 1, 0, 0}}}); }},
    {"ComplexColor", complexColor},
    {"MinIsARow", [] { return withField({{0, 1, {0, 0, 0}}}, 0, "Min", row({0, 1}).release()); }},
    {"MaxIsText", [] { return withField({{0, 1, {0, 0, 0}}}, 0, "Max", kxCreateString("5")); }},
    {"MinIsSingle", singleMin},
    {"MinNotPlain", [] { return flagged(kxSTORAGE_SPARSE); }},
    {"MinNaN", [] { return bands({{kNaN, 1, {0, 0, 0}}}); }},
    {"MaxNaN", [] { return bands({{0, kNaN, {0, 0, 0}}}); }},
    {"MaxInfinite", [] { return bands({{0, kInf, {0, 0, 0}}}); }},
    {"MinMinusInfinite", [] { return bands({{-kInf, 0, {0, 0, 0}}}); }},
    {"NoMinField", [] { return withoutField("Min"); }},
    {"NoMaxField", [] { return withoutField("Max"); }},
    {"NoColorField", [] { return withoutField("Color"); }},
    {"UnsetColor", [] {
         // Built by hand because bands would fill Color. Here the field exists but holds nothing,
         // unlike in NoColorField, where the struct does not have it.
         const char* fields[] = {"Min", "Max", "Color"};
         KxArrayPtr s(kxCreateStructMatrix(1, 1, 3, fields));
         kxSetField(s.get(), 0, "Min", kxCreateDoubleScalar(0));
         kxSetField(s.get(), 0, "Max", kxCreateDoubleScalar(1));
         return s;
     }},
    {"SecondBandBad", [] { return bands({{0, 50, {0, 1, 0}}, {60, 50, {0, 1, 0}}}); }},
    {"NotAStructure", [] { return row({0, 50, 0, 1, 0}); }},
};

// what becomes part of the test name, so each has to be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Arrays, ScaleColorsRejectTest, ::testing::ValuesIn(kRejects),
                         [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.what); });

// The edge of the MaxBelowMin rule: 10 to 9 is refused, 10 to 10 passes.
TEST_F(ScaleColorsTest, EqualLimitsAreAccepted) {
    ASSERT_EQ(set(bands({{10, 10, {0, 0, 1}}})), nullptr);
    EXPECT_EQ(text("ScaleColorsJSON"), R"([{"Color":[0,0,1],"Max":10,"Min":10}])");
}

// The text can also come from the front end unchecked, so reading takes more forms than the setter
// writes. A single object counts as one band, a Color that is missing or not a list reads as three
// zeros, the text "3" is converted to the number 3, and components after the third are dropped.
TEST_F(ScaleColorsTest, ReadsEveryStoredForm) {
    struct Case {
        const char* stored;
        std::vector<Band> expected;
    };
    const Case cases[] = {
        {R"({"Min":0,"Max":50,"Color":[0,1,0]})", {{0, 50, {0, 1, 0}}}},  // a single band object
        {R"([{"Min":1,"Max":2}])", {{1, 2, {0, 0, 0}}}},                   // no "Color"
        {R"([{"Min":1,"Max":2,"Color":"red"}])", {{1, 2, {0, 0, 0}}}},     // "Color" not a list
        {R"([{"Min":"3","Max":4.5,"Color":[0.5,0.25,1,9]}])", {{3, 4.5, {0.5, 0.25, 1}}}},
        {R"([{"Color":[0,1,0],"Max":50,"Min":0},{"Color":[1,0,0],"Max":100,"Min":50}])",
         {{0, 50, {0, 1, 0}}, {50, 100, {1, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        store("ScaleColorsJSON", c.stored);
        const KxArrayPtr a = get();
        ASSERT_TRUE(a);
        ASSERT_TRUE(kxIsStruct(a.get()));
        // Has to stop the test on a mismatch, since the loop below indexes the array by the
        // expected count.
        ASSERT_EQ(kxGetM(a.get()), c.expected.size());
        EXPECT_EQ(kxGetN(a.get()), 1u);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const kxArray* min = kxGetField(a.get(), i, "Min");
            const kxArray* max = kxGetField(a.get(), i, "Max");
            const kxArray* color = kxGetField(a.get(), i, "Color");
            ASSERT_TRUE(min && max && color);
            EXPECT_TRUE(kxIsDouble(min) && kxIsScalar(min));
            EXPECT_EQ(kxGetScalar(min), c.expected[i].min);
            EXPECT_EQ(kxGetScalar(max), c.expected[i].max);
            EXPECT_EQ(kxGetM(color), 1u);
            EXPECT_EQ(values(color), c.expected[i].color);
        }
    }
}

// A text that the parser refuses gives an empty pointer and no exception. This differs from a text
// that parses but holds a band that cannot be converted, which raises an error in the next test.
TEST_F(ScaleColorsTest, EmptyOrNonJsonTextReadsAsNoArray) {
    // The JSON library's parser also refuses a scalar at the top level.
    for (const char* stored : {"", "not json", "[{\"Min\":1", "{]", "7", "\"band\"", "null"}) {
        SCOPED_TRACE(stored);
        store("ScaleColorsJSON", stored);
        EXPECT_FALSE(get());
    }
}

// These texts are valid JSON lists, but something in them cannot be converted, and the library's
// exception passes through to the caller. Min and Max have to be there and not null. A Color list
// needs at least three elements once it is present, although leaving Color out altogether is
// accepted.
TEST_F(ScaleColorsTest, UnreadableBandsRaiseTheConversionError) {
    struct Case {
        const char* stored;
        const char* message;  // null: any conversion error of the JSON library
    };
    const Case cases[] = {
        {R"([{"Max":2}])", "Can not convert empty value."},
        {R"([{"Min":1}])", "Can not convert empty value."},
        {R"([{"Min":null,"Max":1}])", "Can not convert empty value."},
        {R"([{"Min":0,"Max":1,"Color":[0,1]}])", "Can not convert empty value."},
        {R"([5])", nullptr},
        {R"([[{"Min":0,"Max":1}]])", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        store("ScaleColorsJSON", c.stored);
        try {
            KxArrayPtr a(block->getParamArrayByName("ScaleColors"));
            // Reached only when the read returns normally; without it a missing exception would go
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const Poco::Exception& e) {
            if (c.message) {
                EXPECT_EQ(e.message(), c.message);
            }
        }
    }
}

// ---- Limits -----------------------------------------------------------------

class LimitsTest : public GaugeFixture {
protected:
    vxsvDiagnostic set(const KxArrayPtr& a) { return block->setParamArrayByName("Limits", a.get()); }
    // Reads Limits in the order minimum, tick, maximum and checks the 1-by-3 shape on the way.
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a missing array
    // is reported by EXPECT and then answered with an empty vector.
    std::vector<double> get() {
        KxArrayPtr a(block->getParamArrayByName("Limits"));
        EXPECT_TRUE(a);
        if (!a) return {};
        EXPECT_TRUE(kxIsDouble(a.get()));
        EXPECT_EQ(kxGetM(a.get()), 1u);
        EXPECT_EQ(kxGetN(a.get()), 3u);
        return values(a.get());
    }
    // In the order minimum, maximum, tick, which is not the array's order of minimum, tick,
    // maximum.
    std::vector<std::string> texts() const { return {text("GaugeMin"), text("GaugeMax"), text("TickInterval")}; }
};

// Two elements are minimum and maximum; three are minimum, tick and maximum. A tick that is left
// out, zero or negative is stored as "-1" and reads back as -1. Seventeen significant digits are
// enough to get the same double back, which is why 0.1 is stored as "0.10000000000000001".
TEST_F(LimitsTest, AcceptedArraysAreStoredAsPrecision17TextsAndSentInOrder) {
    struct Case {
        std::vector<double> in;
        std::vector<std::string> stored;
        std::vector<double> readBack;
    };
    const Case cases[] = {
        {{0, 100}, {"0", "100", "-1"}, {0, -1, 100}},
        {{0, 10, 100}, {"0", "100", "10"}, {0, 10, 100}},
        {{5, 5}, {"5", "5", "-1"}, {5, -1, 5}},
        {{0.1, 0.1, 1}, {"0.10000000000000001", "1", "0.10000000000000001"}, {0.1, 0.1, 1}},
        {{-2.5, -5, 1e20}, {"-2.5", "1e+20", "-1"}, {-2.5, -1, 1e20}},  // a negative tick is ignored
        {{0, 0, 100}, {"0", "100", "-1"}, {0, -1, 100}},
        {{0, 1, 149}, {"0", "149", "1"}, {0, 1, 149}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored[0] + " " + c.stored[1] + " " + c.stored[2]);
        recorder.clear();
        ASSERT_EQ(set(row(c.in)), nullptr);
        EXPECT_EQ(texts(), c.stored);
        // The order of the messages counts too. All three go out even if a text stays the same, as
        // with 0 and 100 in the first case, which are also the defaults.
        EXPECT_EQ(sent(), (std::vector<std::pair<std::string, std::string>>{
                              {"gaugeMin", c.stored[0]}, {"gaugeMax", c.stored[1]}, {"gaugeTickInterval", c.stored[2]}}));
        EXPECT_EQ(get(), c.readBack);
    }
}

// A tick has to be smaller than the range, so 100 within 0 to 100 is refused. The number of ticks
// is limited too: 0 to 150 in steps of 1 makes 151 and is refused, while 0 to 149 makes 150 and
// passes in the test above. The minimum must not exceed the maximum, and only two or three
// elements are taken.
TEST_F(LimitsTest, RejectedArraysChangeNothing) {
    struct Case {
        const char* what;
        std::function<KxArrayPtr()> make;
    };
    const Case cases[] = {
        {"tick equals range", [] { return row({0, 100, 100}); }},
        {"200 intervals", [] { return row({0, 0.5, 100}); }},
        {"151 ticks", [] { return row({0, 1, 150}); }},
        {"minimum above maximum", [] { return row({100, 10, 0}); }},
        {"two, reversed", [] { return row({100, 0}); }},
        {"one element", [] { return row({5}); }},
        {"four elements", [] { return row({0, 1, 2, 3}); }},
        {"not-a-number limit", [] { return row({kNaN, 100}); }},
        {"infinite limit", [] { return row({0, kInf}); }},
        {"complex", [] { return KxArrayPtr(kxCreateDoubleMatrix(1, 2, kxCOMPLEX)); }},
        {"text", [] { return KxArrayPtr(kxCreateString("[0 100]")); }},
    };
    // With "auto" in place, a setter that wrote "-1" for a missing tick before finishing its
    // checks would be caught, for example by the reversed pair.
    store("TickInterval", "auto");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vxsvDiagnostic d = set(c.make());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->messageID().fullId(), "VorlicHMI:dialogs:InvalidLimitsParam");
        EXPECT_TRUE(d->arguments().empty());
        EXPECT_EQ(texts(), (std::vector<std::string>{"0", "100", "auto"}));
        EXPECT_TRUE(sent().empty());
    }
}

// Reading converts each text separately and applies none of the setter's range rules. A limit that
// is not a number from first to last character reads as NaN, so the space in " 1" or "2 " is
// enough, while infinities are kept. A tick that is not a finite number, such as "auto", "inf" or
// "5x", reads as -1.
TEST_F(LimitsTest, ReadsTheThreeTexts) {
    struct Case {
        const char *min, *max, *tick;
        std::vector<double> expected;  // NaN compared by isnan
    };
    const Case cases[] = {
        {"0", "100", "auto", {0, -1, 100}},
        {"abc", "100", "auto", {kNaN, -1, 100}},
        {"", "1e3", "10", {kNaN, 10, 1000}},
        {"-inf", "Infinity", "nan", {-kInf, -1, kInf}},
        {"NaN", "7", "Auto", {kNaN, -1, 7}},
        {"0.5", "1", "inf", {0.5, -1, 1}},
        {"-3", "3", "0.25", {-3, 0.25, 3}},
        {" 1", "2 ", "5x", {kNaN, -1, kNaN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.min) + "|" + c.max + "|" + c.tick);
        store("GaugeMin", c.min);
        store("GaugeMax", c.max);
        store("TickInterval", c.tick);
        const std::vector<double> got = get();
        // get returns an empty vector when there is no array, so the size has to be right before
        // got is indexed.
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            // A plain comparison with NaN would fail even for the right result.
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(got[i])) << i;
            } else {
                EXPECT_EQ(got[i], c.expected[i]) << i;
            }
        }
    }
    // Neither storing through the helper nor reading the array may send anything to the front end.
    EXPECT_TRUE(sent().empty());
}

TEST_F(LimitsTest, UnsetTextsReadAsNotANumber) {
    // A gauge block whose texts were never stored (not made by the prototype creator).
    vorlic_webblocks_customwebblocks::CustomGaugeWebBlock bare("CustomGaugeWebBlock", &context);
    // Attached by hand, as this gauge comes straight from the constructor and its parameters are
    // looked up by name below.
    bare.getDialogInfo()->setParameterList(&CustomGaugeWebBlockPrmDescs::getInstance());
    KxArrayPtr a(bare.getParamArrayByName("Limits"));
    ASSERT_TRUE(a);
    const std::vector<double> got = values(a.get());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(std::isnan(got[0]));
    // An unset tick reads as -1, just like "auto", while the unset limits around it read as NaN.
    EXPECT_EQ(got[1], -1.0);
    EXPECT_TRUE(std::isnan(got[2]));
    // An unset ScaleColorsJSON reads like an empty text: no array.
    EXPECT_FALSE(KxArrayPtr(bare.getParamArrayByName("ScaleColors")));
}

// The text is read as an array in the order minimum, tick, maximum, so 25 is the tick and is
// expected last in texts. The second text asks for 200 intervals and is refused by the same rule
// as an array, so the first values stay.
TEST_F(LimitsTest, TextFormGoesThroughTheSameSetter) {
    ASSERT_EQ(block->setParamByName("Limits", u"[0 25 100]"), nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"0", "100", "25"}));
    ASSERT_NE(block->setParamByName("Limits", u"[0 0.5 100]"), nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"0", "100", "25"}));
}

// Calls the accessors directly, without the host's call by name, to pass a null array or a null
// block. The setters answer with a diagnostic and the getters with null.
TEST_F(LimitsTest, AccessorsCalledWithoutArrayOrBlockFail) {
    namespace cwb = vorlic_webblocks_customwebblocks;
    const VXPrmDesc* colors = table().findByName("ScaleColors");
    const VXPrmDesc* limits = table().findByName("Limits");
    // Valid limits, so the refusal with a null block cannot be due to the array.
    const KxArrayPtr good = row({0, 100});
    const vxsvDiagnostic noColors = cwb::setGaugeScaleColors(block.get(), nullptr, colors);
    ASSERT_NE(noColors, nullptr);
    EXPECT_EQ(noColors->messageID().fullId(), "VorlicHMI:errors:InvalidConfiguration");
    const vxsvDiagnostic noLimits = cwb::setGaugeLimits(block.get(), nullptr, limits);
    ASSERT_NE(noLimits, nullptr);
    EXPECT_EQ(noLimits->messageID().fullId(), "VorlicHMI:dialogs:InvalidLimitsParam");
    EXPECT_NE(cwb::setGaugeLimits(nullptr, good.get(), limits), nullptr);
    EXPECT_EQ(cwb::getGaugeLimits(nullptr, limits), nullptr);
    EXPECT_EQ(cwb::getGaugeScaleColors(nullptr, colors), nullptr);
    EXPECT_TRUE(sent().empty());
}

}  // namespace
