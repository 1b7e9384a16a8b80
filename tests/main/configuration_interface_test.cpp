// The configuration interface of a block: cached values, legacy settings and
// the four engine-array parameters.
#include "block_fixture.hpp"

#include "main/DefaultConfiguration.hpp"
#include "support/json_validity.hpp"

#include "host/diagnostic.hpp"
#include "host/kx_array.hpp"

#include <Poco/Exception.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace blockfixture;
using Poco::JSON::Array;
using Poco::JSON::Object;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

/// An m-by-n real double matrix from its elements column by column.
KxArrayPtr doubles(std::size_t m, std::size_t n, const std::vector<double>& columnMajor) {
    // Element (r, c) lies at r + c * m. For example doubles(2, 3, {255,0,0,255,0,0}) has the rows
    // {255,0,0} and {0,255,0}. The vector must hold exactly m * n values, because the copy length
    // comes from the vector and not from the matrix.
    KxArrayPtr a(kxCreateDoubleMatrix(m, n, kxREAL));
    // The data pointer of an empty vector may be null, which memcpy does not accept even for zero
    // bytes.
    if (!columnMajor.empty()) std::memcpy(kxGetPr(a.get()), columnMajor.data(), columnMajor.size() * sizeof(double));
    return a;
}
KxArrayPtr row(const std::vector<double>& values) { return doubles(1, values.size(), values); }

// Copies the elements out in column order, so the result stays valid after the array is freed.
// Tests rely on this when they pass the pointer of a temporary, which lives until the end of the
// full expression. The array must hold real doubles.
std::vector<double> elements(const kxArray* a) {
    const double* data = kxGetPr(a);
    return std::vector<double>(data, data + kxGetNumberOfElements(a));
}

/// One band of a scale-colour structure array; a null field is left unset.
struct Band {
    KxArrayPtr min, max, color;
};
// Checks nothing on purpose: the rejection tests use it to build bands with a reversed range, NaN
// or a colour of the wrong length.
Band band(double min, double max, std::vector<double> color) {
    return {KxArrayPtr(kxCreateDoubleScalar(min)), KxArrayPtr(kxCreateDoubleScalar(max)), row(color)};
}

// Builds a 1-by-n structure array and moves the arrays of the bands into it. Ownership passes with
// release(), so the bands are empty afterwards and the structure frees the arrays. An empty vector
// gives a 1-by-0 structure that still has its three fields.
KxArrayPtr scaleColors(std::vector<Band> bands) {
    const char* fields[] = {"Min", "Max", "Color"};
    KxArrayPtr s(kxCreateStructMatrix(1, bands.size(), 3, fields));
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (bands[i].min) kxSetField(s.get(), i, "Min", bands[i].min.release());
        if (bands[i].max) kxSetField(s.get(), i, "Max", bands[i].max.release());
        if (bands[i].color) kxSetField(s.get(), i, "Color", bands[i].color.release());
    }
    return s;
}

/// The engine-array form of States: {values, colours}.
KxArrayPtr states(KxArrayPtr values, KxArrayPtr colors) {
    // Ownership of both arrays passes to the cell array. A null argument leaves its cell unset,
    // which is how the tests build a value with a missing half.
    KxArrayPtr c(kxCreateCellMatrix(1, 2));
    if (values) kxSetCell(c.get(), 0, values.release());
    if (colors) kxSetCell(c.get(), 1, colors.release());
    return c;
}

/// Parses a JSON object text; fails the test when it is not one.
Object::Ptr parseObject(const std::string& text) {
    Poco::JSON::Parser parser;
    const Poco::Dynamic::Var v = parser.parse(text);
    // This expectation does not stop the function, but extract throws on any other type, so a
    // wrong document cannot reach the caller as an object.
    EXPECT_EQ(v.type(), typeid(Object::Ptr)) << text;
    return v.extract<Object::Ptr>();
}

// Indent 0 gives compact text, and a Poco object that does not preserve insertion order writes its
// members sorted by key. Two documents can therefore be compared as text whatever order they were
// written in.
std::string stringify(const Poco::Dynamic::Var& v) {
    std::ostringstream out;
    Poco::JSON::Stringifier::stringify(v, out, 0);
    return out.str();
}

/// A diagnostic of "VorlicHMI:dialogs" with `id` and no arguments.
void expectDiagnostic(const vxsvDiagnostic& d, const char* catalog, const char* id) {
    // A fatal assertion may only stand in a function returning void, and it leaves just this
    // helper. It guards the dereferences below; the calling test carries on.
    ASSERT_NE(d, nullptr) << "expected " << id;
    EXPECT_EQ(d->messageID().catalog, catalog);
    EXPECT_EQ(d->messageID().id, id);
    EXPECT_TRUE(d->arguments().empty());
}

void expectDialogsDiagnostic(const vxsvDiagnostic& d, const char* id) { expectDiagnostic(d, "VorlicHMI:dialogs", id); }

/// Shape errors of the default colour and the states are the library's own messages.
void expectShapeDiagnostic(const vxsvDiagnostic& d, const char* id) {
    expectDiagnostic(d, "CustomWebBlocks:messages", id);
}

/// The exception that `f` throws must be of type E with text `what` (empty: any text).
template <class E, class F>
void expectThrows(F f, const std::string& what = {}) {
    // An exception of an unrelated type is not caught here and fails the test through the
    // framework. A class derived from E is accepted, because the handler catches by reference.
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        if (!what.empty()) {
            // Poco keeps the specific text in message(); its what() returns only the name of the
            // exception class.
            EXPECT_EQ(e.message(), what);
        }
    }
}

class ConfigurationInterfaceTest : public BlockTest {
protected:
    // Creates the block before the test body runs, so that configuration() has a block to work on.
    ConfigurationInterfaceTest() { makeBlock(Variant::SingleSignal); }

    // Passes raw text instead of a parsed object, which lets tests also report broken JSON and
    // values that are not objects.
    void report(const std::string& cachedValues) { configuration().setCachedValues(cwb::utf8ToUtf16(cachedValues)); }

    /// The only message sent, which must be named `name`; also checks that it is strict JSON.
    std::string onlyMessage(const std::string& name) {
        // Counts everything sent since the recorder was last cleared, so a test that sends
        // repeatedly must call recorder.clear() before each use of this helper.
        const auto messages = sent();
        EXPECT_EQ(messages.size(), 1u);
        // The size expectation above does not stop the function, so an empty list has to return
        // here before element 0 is read.
        if (messages.empty()) return {};
        EXPECT_EQ(messages[0].name, name);
        EXPECT_FALSE(messages[0].isBoolean());
        const std::string text = messages[0].text();
        testsupport::expectParsesEverywhere(text);
        return text;
    }
};

}  // namespace

// ---- cached values -----------------------------------------------------------------

TEST_F(ConfigurationInterfaceTest, BeforeTheFirstReportNothingIsCached) {
    EXPECT_EQ(KxArrayPtr(configuration().getDefaultColor()), nullptr);
    EXPECT_EQ(KxArrayPtr(configuration().getLimits()), nullptr);
    EXPECT_EQ(KxArrayPtr(configuration().getStates()), nullptr);
    for (const char* key : {"ScaleMin", "fixedAspectRatio", "States", ""}) {
        EXPECT_EQ(configuration().getCachedValue(key), u"") << key;
    }
    // Scale colours differ from the other three parameters: with nothing cached they read as a
    // 0-by-1 structure array with its fields in place, not as null.
    const KxArrayPtr bands(configuration().getScaleColors());
    ASSERT_NE(bands, nullptr);
    EXPECT_TRUE(kxIsStruct(bands.get()));
    EXPECT_EQ(kxGetM(bands.get()), 0u);
    EXPECT_EQ(kxGetN(bands.get()), 1u);
    ASSERT_EQ(kxGetNumberOfFields(bands.get()), 3);
    EXPECT_STREQ(kxGetFieldNameByNumber(bands.get(), 0), "Min");
    EXPECT_STREQ(kxGetFieldNameByNumber(bands.get(), 1), "Max");
    EXPECT_STREQ(kxGetFieldNameByNumber(bands.get(), 2), "Color");
    // setCachedValue has nothing to write into.
    configuration().setCachedValue("ScaleMin", u"5");
    // The write is dropped; it does not create an object to hold the value.
    EXPECT_EQ(configuration().getCachedValue("ScaleMin"), u"");
}

TEST_F(ConfigurationInterfaceTest, CachedValuesReadAsText) {
    report(R"({"ScaleMin":"0","count":10,"ratio":0.5,"on":true,"none":null,"empty":"",)"
           R"("unicode":"Gr\u00e4dient \u20ac"})");
    // Numbers and booleans are turned into text. A null, an empty string and a missing key all
    // read as empty text, so a caller of getCachedValue cannot tell them apart.
    const std::pair<const char*, ustring> cases[] = {
        {"ScaleMin", u"0"},  {"count", u"10"},   {"ratio", u"0.5"}, {"on", u"true"},
        {"none", u""},       {"empty", u""},     {"missing", u""},
        {"unicode", u"Gr\u00E4dient \u20AC"},
    };
    for (const auto& [key, text] : cases) EXPECT_EQ(configuration().getCachedValue(key), text) << key;
}

TEST_F(ConfigurationInterfaceTest, EachReportReplacesTheCachedValuesWhole) {
    report(R"({"ScaleMin":"0","ScaleMax":"100"})");
    report(R"({"ScaleMax":"50"})");
    // A merge of the two reports would still give "0" here.
    EXPECT_EQ(configuration().getCachedValue("ScaleMin"), u"");
    EXPECT_EQ(configuration().getCachedValue("ScaleMax"), u"50");
    for (const char* notAnObject : {"", "[1,2]", "{\"a\":", "42", "\"text\""}) {
        // A good report goes first in every round, so that the bad text has something to clear.
        // Without it the value would already be empty from the round before, and the check would
        // prove nothing.
        report(R"({"ScaleMax":"50"})");
        report(notAnObject);
        EXPECT_EQ(configuration().getCachedValue("ScaleMax"), u"") << notAnObject;
        EXPECT_EQ(KxArrayPtr(configuration().getLimits()), nullptr);
    }
}

TEST_F(ConfigurationInterfaceTest, SetCachedValueWritesAString) {
    // States starts as an array, so the write has to change the kind of the member as well as its
    // content.
    report(R"({"States":[1]})");
    configuration().setCachedValue("States", u"[{\"Label\":\"\u00D6l\"}]");
    configuration().setCachedValue("New", u"x");
    EXPECT_EQ(configuration().getCachedValue("States"), u"[{\"Label\":\"\u00D6l\"}]");
    // The new text looks like JSON but is stored as a plain string and not parsed. The type needs
    // its own check, since getCachedValue returns text for other kinds too.
    EXPECT_TRUE(configuration().cachedValuesObject()->get("States").isString());
    EXPECT_EQ(configuration().getCachedValue("New"), u"x");
}

TEST_F(ConfigurationInterfaceTest, ACopyOfABlockDoesNotShareTheCachedValues) {
    report(R"({"ScaleMin":"7"})");
    // The test owns the clone. The last check makes sure that cloning did not empty the original's
    // cached values either.
    std::unique_ptr<cwb::CustomWebBlock> copy(dynamic_cast<cwb::CustomWebBlock*>(block->cloneBlock()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getConfigurationInterface()->getCachedValue("ScaleMin"), u"");
    EXPECT_EQ(configuration().getCachedValue("ScaleMin"), u"7");
}

// ---- legacy settings ---------------------------------------------------------------

namespace {

/// Every member of `document` except "legacySettings", as compact sorted text.
std::string withoutLegacySettings(Object::Ptr document) {
    // Both pointers would otherwise share one object, and the removal would take the member out of
    // the caller's document. A shallow copy is enough because only a top-level member is removed.
    Object::Ptr copy = new Object(*document);
    copy->remove("legacySettings");
    return stringify(copy);
}

}  // namespace

TEST_F(ConfigurationInterfaceTest, LegacySettingOnAnEmptyConfigurationStartsFromTheDefault) {
    configuration().setLegacySetting("GaugeMin", u"5");
    const Object::Ptr stored = configurationObject();
    // Comparing without "legacySettings" shows that the rest of the stored document is exactly the
    // default configuration.
    EXPECT_EQ(withoutLegacySettings(stored), stringify(parseObject(cwb::defaultConfigurationText())));

    const Object::Ptr legacy = stored->getObject("legacySettings");
    ASSERT_FALSE(legacy.isNull());
    const Object::Ptr seed = cwb::makeInitialLegacySettings();
    // The count rules out extra members and the loop rules out missing or altered ones. GaugeMin
    // is already among the 25, so setting it replaces a value and adds none.
    EXPECT_EQ(legacy->size(), 25u);
    for (const std::string& name : seed->getNames()) {
        EXPECT_EQ(legacy->getValue<std::string>(name),
                  name == "GaugeMin" ? std::string("5") : seed->getValue<std::string>(name))
            << name;
    }
    EXPECT_TRUE(sent().empty());  // the document changes; nothing goes to the front end
}

TEST_F(ConfigurationInterfaceTest, LegacySettingsAccumulate) {
    configuration().setLegacySetting("GaugeMin", u"5");
    configuration().setLegacySetting("GaugeMin", u"6");
    configuration().setLegacySetting("NotASeedMember", u"\u00B0C");
    configuration().setLegacySetting("NeedleImage", u"needle.png");
    const Object::Ptr legacy = configurationObject()->getObject("legacySettings");
    // The seed's 25 members plus NotASeedMember. GaugeMin and NeedleImage are in the seed, so they
    // overwrite their entries, and the second write of GaugeMin replaces the first.
    EXPECT_EQ(legacy->size(), 26u);
    EXPECT_EQ(legacy->getValue<std::string>("GaugeMin"), "6");
    // The degree sign arrives as UTF-16 and is stored as the UTF-8 bytes C2 B0. The literal is
    // split because C is a hexadecimal digit and would otherwise be read as part of the escape
    // before it.
    EXPECT_EQ(legacy->getValue<std::string>("NotASeedMember"), "\xC2\xB0" "C");
    EXPECT_EQ(legacy->getValue<std::string>("NeedleImage"), "needle.png");
    EXPECT_EQ(legacy->getValue<std::string>("GaugeMax"), "100");
}

TEST_F(ConfigurationInterfaceTest, LegacySettingInAFilledConfigurationKeepsTheRest) {
    const std::string document =
        R"({"components":[{"name":"X","settings":{"a":1.5}}],"settings":{"BindingType":"signal"},"type":"Lamp"})";
    setConfiguration(document);
    configuration().setLegacySetting("GaugeTickColor", u"#000000");
    const Object::Ptr stored = configurationObject();
    // Both sides are parsed and written again, so the comparison covers content, including the
    // nested 1.5, and not spacing or member order.
    EXPECT_EQ(withoutLegacySettings(stored), stringify(parseObject(document)));
    // A filled document without "legacySettings" gets the full seed too, just like an empty one.
    EXPECT_EQ(stored->getObject("legacySettings")->size(), 25u);
    EXPECT_EQ(stored->getObject("legacySettings")->getValue<std::string>("GaugeTickColor"), "#000000");

    // An existing "legacySettings" is extended, not re-seeded.
    setConfiguration(R"({"legacySettings":{"Mine":"1"},"type":"Lamp"})");
    configuration().setLegacySetting("GaugeMin", u"2");
    // Only GaugeMin joins the existing member; none of the other seed names appear.
    EXPECT_EQ(configurationText(), R"({"legacySettings":{"GaugeMin":"2","Mine":"1"},"type":"Lamp"})");
}

TEST_F(ConfigurationInterfaceTest, LegacySettingFailsOnAnUnreadableDocument) {
    // The first two documents are not JSON objects. In the other two the document is an object,
    // but "legacySettings" is of another kind and cannot take a member.
    const char* documents[] = {"not json", "[1,2]", R"({"legacySettings":"text"})", R"({"legacySettings":[1]})"};
    for (const char* document : documents) {
        SCOPED_TRACE(document);
        setConfiguration(document);
        expectThrows<Poco::NullPointerException>([&] { configuration().setLegacySetting("GaugeMin", u"5"); });
        // The call must fail before it stores anything, so the unreadable text stays as it was.
        EXPECT_EQ(configurationText(), document);
    }
}

// ---- default colour ----------------------------------------------------------------

TEST_F(ConfigurationInterfaceTest, DefaultColorIsSentDividedBy255) {
    EXPECT_EQ(configuration().setDefaultColor(row({255, 128, 0}).get()), nullptr);
    // Components come in from 0 to 255 and go out from 0 to 1: 255 / 255 is written as 1, and 128
    // / 255 with enough digits to read back the same double.
    EXPECT_EQ(onlyMessage("DefaultColor"), "[1,0.5019607843137255,0]");
    EXPECT_EQ(KxArrayPtr(configuration().getDefaultColor()), nullptr);  // no cached values to update

    recorder.clear();
    EXPECT_EQ(configuration().setDefaultColor(row({255, 0, 0, 99}).get()), nullptr);  // the first three count
    EXPECT_EQ(onlyMessage("DefaultColor"), "[1,0,0]");
}

TEST_F(ConfigurationInterfaceTest, DefaultColorReadsBackAtOnceFromTheCachedValues) {
    // An empty report is enough to create the cached object. With it in place the setter also
    // updates the cache, so the getter answers without waiting for another report.
    report("{}");
    ASSERT_EQ(configuration().setDefaultColor(row({255, 128, 0}).get()), nullptr);
    const KxArrayPtr color(configuration().getDefaultColor());
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(kxGetM(color.get()), 1u);
    EXPECT_EQ(kxGetN(color.get()), 3u);
    EXPECT_EQ(elements(color.get()), (std::vector<double>{255, 128, 0}));

    for (int k = 0; k <= 255; ++k) {  // every whole component survives / 255, * 255, floor
        // Reading back floors, so a product that landed just below a whole number would come back
        // one too small. The loop proves that none of the 256 values does.
        ASSERT_EQ(configuration().setDefaultColor(row({double(k), double(k), double(k)}).get()), nullptr);
        const KxArrayPtr back(configuration().getDefaultColor());
        ASSERT_EQ(kxGetPr(back.get())[0], k);
    }
}

TEST_F(ConfigurationInterfaceTest, DefaultColorRejectsOtherShapes) {
    const std::size_t dims[] = {1, 3};
    // The complex and the single array have the accepted size of 1 by 3, so their element type is
    // the sole reason for refusing them.
    KxArrayPtr complex(kxCreateNumericArray(2, dims, kxDOUBLE_CLASS, kxCOMPLEX));
    KxArrayPtr single(kxCreateNumericArray(2, dims, kxSINGLE_CLASS, kxREAL));
    KxArrayPtr text(kxCreateString("red"));
    KxArrayPtr cell(kxCreateCellMatrix(1, 3));
    KxArrayPtr twoElements = row({255, 0});
    KxArrayPtr empty = doubles(0, 0, {});
    const kxArray* rejected[] = {nullptr, complex.get(), single.get(), text.get(), cell.get(), twoElements.get(),
                                 empty.get()};
    // Gives the refused calls a cached object they could write to; the last check then shows that
    // no DefaultColor was added.
    report("{}");
    for (const kxArray* value : rejected) {
        expectShapeDiagnostic(configuration().setDefaultColor(value), "InvalidDefaultColorParam");
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(configuration().cachedValuesObject()->has("DefaultColor"));
}

TEST_F(ConfigurationInterfaceTest, NonFiniteDefaultColorComponentsAreSentAsNull) {
    ASSERT_EQ(configuration().setDefaultColor(row({kNaN, kInf, 51}).get()), nullptr);
    const std::string text = onlyMessage("DefaultColor");
    // NaN and infinity cannot be written in JSON and become null, each in its own place, so the
    // third component stays third: 51 / 255 is 0.2.
    EXPECT_EQ(text, "[null,null,0.2]");
    Poco::JSON::Parser parser;
    const Array::Ptr parsed = parser.parse(text).extract<Array::Ptr>();
    EXPECT_TRUE(parsed->isNull(0));
    EXPECT_TRUE(parsed->isNull(1));
    EXPECT_EQ(parsed->getElement<double>(2), 0.2);
}

TEST_F(ConfigurationInterfaceTest, NonFiniteValuesReadBackAsSetWhileTheMessageCarriesNull) {
    report("{}");
    ASSERT_EQ(configuration().setDefaultColor(row({kNaN, 255, 0}).get()), nullptr);
    const std::vector<double> color = elements(KxArrayPtr(configuration().getDefaultColor()).get());
    ASSERT_EQ(color.size(), 3u);
    // NaN is unequal to itself, so it needs isnan instead of a comparison. The cache keeps the
    // number as set, although the message carried null.
    EXPECT_TRUE(std::isnan(color[0]));
    EXPECT_EQ(color[1], 255);

    KxArrayPtr value(kxCreateCellMatrix(1, 2));
    // The cell array takes ownership of each row through release().
    kxSetCell(value.get(), 0, row({kNaN}).release());
    kxSetCell(value.get(), 1, row({255, 0, 0}).release());
    ASSERT_EQ(configuration().setStates(value.get()), nullptr);
    EXPECT_EQ(sentTexts("States").back(), R"([{"color":[1,0,0],"value":null}])");
    KxArrayPtr states(configuration().getStates());
    ASSERT_NE(states, nullptr);
    EXPECT_TRUE(std::isnan(kxGetPr(kxGetCell(states.get(), 0))[0]));
    EXPECT_EQ(elements(kxGetCell(states.get(), 1)), (std::vector<double>{255, 0, 0}));
}

TEST_F(ConfigurationInterfaceTest, DefaultColorFromReportedValues) {
    report(R"({"DefaultColor":[1,0,0.5]})");
    // Reading multiplies by 255 and rounds down: 0.5 gives 127.5 and so 127. The report below has
    // its numbers as text, and they are converted first, "0.2" becoming 51.
    EXPECT_EQ(elements(KxArrayPtr(configuration().getDefaultColor()).get()), (std::vector<double>{255, 0, 127}));
    report(R"({"DefaultColor":["1","0.2","0"]})");
    EXPECT_EQ(elements(KxArrayPtr(configuration().getDefaultColor()).get()), (std::vector<double>{255, 51, 0}));

    report(R"({"DefaultColor":"red"})");
    // A value that is not an array fails with a null pointer, while an array that is too short
    // fails below on converting its missing third element.
    expectThrows<Poco::NullPointerException>([&] { KxArrayPtr(configuration().getDefaultColor()); });
    report(R"({"DefaultColor":[1,0]})");
    expectThrows<Poco::InvalidAccessException>([&] { KxArrayPtr(configuration().getDefaultColor()); },
                                               "Can not convert empty value.");
}

// ---- limits ------------------------------------------------------------------------

TEST_F(ConfigurationInterfaceTest, AcceptedLimitsAreSent) {
    // The input is [minimum maximum] or [minimum tick maximum]. Without a tick, or with a negative
    // one such as -5, the message carries -1. Equal limits are accepted, and the tick need not be
    // whole: 0.5 over the range from -1.5 to 2.5 makes 8 steps.
    const std::pair<std::vector<double>, const char*> cases[] = {
        {{0, 100}, R"({"Max":100,"Min":0,"Ticks":-1})"},
        {{0, 10, 100}, R"({"Max":100,"Min":0,"Ticks":10})"},
        {{5, 5}, R"({"Max":5,"Min":5,"Ticks":-1})"},
        {{-1.5, 0.5, 2.5}, R"({"Max":2.5,"Min":-1.5,"Ticks":0.5})"},
        {{0, -5, 100}, R"({"Max":100,"Min":0,"Ticks":-1})"},
        {{0, 1, 149}, R"({"Max":149,"Min":0,"Ticks":1})"},
        {{1e-7, 1e300}, R"({"Max":1e+300,"Min":0.0000001,"Ticks":-1})"},
    };
    for (const auto& [values, text] : cases) {
        // onlyMessage expects a single message, so the one from the previous case has to go.
        recorder.clear();
        EXPECT_EQ(configuration().setLimits(row(values).get()), nullptr) << text;
        EXPECT_EQ(onlyMessage("Limits"), text);
    }
}

TEST_F(ConfigurationInterfaceTest, RejectedLimitsSendNothing) {
    // In order: a tick as large as the whole range, a tick that would make 200 steps, a minimum
    // above the maximum, four elements, one element, and two values that are not finite. A tick of
    // 0.5 is not refused as such, since it passes over a range of 4 in the accepted cases.
    const std::vector<double> cases[] = {{0, 100, 100}, {0, 0.5, 100}, {100, 10, 0}, {0, 1, 2, 3}, {1}, {kNaN, 1},
                                         {0, kInf}};
    for (const auto& values : cases) {
        expectDialogsDiagnostic(configuration().setLimits(row(values).get()), "InvalidLimitsParam");
    }
    KxArrayPtr text(kxCreateString("[0 100]"));
    expectDialogsDiagnostic(configuration().setLimits(text.get()), "InvalidLimitsParam");
    expectDialogsDiagnostic(configuration().setLimits(nullptr), "InvalidLimitsParam");
    EXPECT_TRUE(sent().empty());
}

TEST_F(ConfigurationInterfaceTest, SettingLimitsLeavesTheCachedLimits) {
    report(R"({"ScaleMin":"0","ScaleMax":"100","TickInterval":"auto"})");
    ASSERT_EQ(configuration().setLimits(row({10, 5, 20}).get()), nullptr);
    // Unlike the default colour and the states, limits are sent without touching the cache. The
    // getter keeps returning the reported 0 and 100, with "auto" read as -1, until a new report
    // arrives.
    EXPECT_EQ(elements(KxArrayPtr(configuration().getLimits()).get()), (std::vector<double>{0, -1, 100}));
}

TEST_F(ConfigurationInterfaceTest, LimitsFromReportedValues) {
    struct Case {
        const char* cached;
        std::vector<double> limits;  // [minimum tick maximum]
    };
    // Limits may be numbers or text. A tick that gives no finite number ("auto" in any case,
    // "Infinity", "1e") reads as -1, but a negative one keeps its value, so -5 stays -5 here
    // although setLimits would send -1. A minimum or maximum that is not entirely a number becomes
    // NaN; the leading space in " 1" is enough for that.
    const Case cases[] = {
        {R"({"ScaleMin":"0","ScaleMax":"100","TickInterval":"auto"})", {0, -1, 100}},
        {R"({"ScaleMin":"0","ScaleMax":"100","TickInterval":10})", {0, 10, 100}},
        {R"({"ScaleMin":"0","ScaleMax":"100","TickInterval":"-5"})", {0, -5, 100}},
        {R"({"ScaleMin":-2.5,"ScaleMax":1e3,"TickInterval":"0.5"})", {-2.5, 0.5, 1000}},
        {R"({"ScaleMin":"0","ScaleMax":"100","TickInterval":"AUTO"})", {0, -1, 100}},
        {R"({"ScaleMin":"0","ScaleMax":"100","TickInterval":"Infinity"})", {0, -1, 100}},
        {R"({"ScaleMin":"abc","ScaleMax":" 1","TickInterval":"1e"})", {kNaN, -1, kNaN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cached);
        report(c.cached);
        const KxArrayPtr limits(configuration().getLimits());
        ASSERT_NE(limits, nullptr);
        ASSERT_EQ(kxGetM(limits.get()), 1u);
        ASSERT_EQ(kxGetN(limits.get()), 3u);
        const std::vector<double> got = elements(limits.get());
        for (int i = 0; i < 3; ++i) {
            // An expected NaN cannot be compared with EXPECT_EQ, because NaN equals nothing.
            if (std::isnan(c.limits[i])) {
                EXPECT_TRUE(std::isnan(got[i])) << i;
            } else {
                EXPECT_EQ(got[i], c.limits[i]) << i;
            }
        }
    }
}

TEST_F(ConfigurationInterfaceTest, LimitsNeedAllThreeCachedTexts) {
    // Only a missing ScaleMin means that there are no limits and gives null. Once that key is
    // present, even holding null, all three values are needed and an absent or null one throws.
    report(R"({"ScaleMax":"100","TickInterval":"auto"})");
    EXPECT_EQ(KxArrayPtr(configuration().getLimits()), nullptr);
    for (const char* cached : {R"({"ScaleMin":"0","TickInterval":"auto"})", R"({"ScaleMin":"0","ScaleMax":"1"})",
                               R"({"ScaleMin":null,"ScaleMax":"1","TickInterval":"auto"})"}) {
        report(cached);
        expectThrows<Poco::InvalidAccessException>([&] { KxArrayPtr(configuration().getLimits()); },
                                                   "Can not convert empty value.");
    }
}

// ---- scale colours -----------------------------------------------------------------

TEST_F(ConfigurationInterfaceTest, AcceptedScaleColorsAreSentAsIntegers) {
    struct Case {
        const char* name;
        std::vector<Band> bands;
        const char* text;
    };
    // Here the scales run the other way from the default colour: components come in from 0 to 1
    // and go out as whole numbers from 0 to 255. The half in the third case is 0.5 * 255 = 127.5,
    // sent as 128.
    std::vector<Case> cases;
    cases.push_back({"one green band", {}, R"([{"Color":[0,255,0],"Max":50,"Min":0}])"});
    // Bands are added after the case is built, because an initializer list would have to copy the
    // owning pointers inside them.
    cases.back().bands.push_back(band(0, 50, {0, 1, 0}));
    cases.push_back({"Max equal to Min", {}, R"([{"Color":[255,255,255],"Max":5,"Min":5}])"});
    cases.back().bands.push_back(band(5, 5, {1, 1, 1}));
    cases.push_back({"halves away from zero", {}, R"([{"Color":[0,128,255],"Max":1,"Min":-1.5}])"});
    cases.back().bands.push_back(band(-1.5, 1, {0, 0.5, 1}));
    // 2.5 exactly: away from zero gives 3 where rounding to even would give 2.
    cases.push_back({"exact half below the middle", {}, R"([{"Color":[3,0,0],"Max":1,"Min":0}])"});
    cases.back().bands.push_back(band(0, 1, {2.5 / 255.0, 0, 0}));
    cases.push_back({"two bands in order", {}, R"([{"Color":[255,0,0],"Max":10,"Min":0},)"
                                               R"({"Color":[0,0,255],"Max":20,"Min":10}])"});
    cases.back().bands.push_back(band(0, 10, {1, 0, 0}));
    cases.back().bands.push_back(band(10, 20, {0, 0, 1}));
    // A structure array with no elements is a valid value and sends an empty list, which differs
    // from sending nothing.
    cases.push_back({"no bands", {}, "[]"});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        // Moving the bands out uses up the case, which is why the loop takes it by non-const
        // reference.
        const KxArrayPtr value = scaleColors(std::move(c.bands));
        EXPECT_EQ(configuration().setScaleColors(value.get()), nullptr);
        EXPECT_EQ(onlyMessage("ScaleColors"), c.text);
    }
}

TEST_F(ConfigurationInterfaceTest, RejectedScaleColorsSendNothing) {
    struct Case {
        const char* name;
        std::vector<Band> bands;
    };
    std::vector<Case> cases;
    // Takes the band by value and moves it into a new case, so a caller with a named band must
    // pass it with std::move.
    auto add = [&cases](const char* name, Band b) {
        cases.push_back({name, {}});
        cases.back().bands.push_back(std::move(b));
    };
    add("Max below Min", band(10, 5, {0, 0, 0}));
    add("colour above 1", band(0, 1, {0, 1.5, 0}));
    add("colour of two elements", band(0, 1, {0, 1}));
    add("colour of four elements", band(0, 1, {0, 1, 0, 1}));
    add("NaN colour", band(0, 1, {kNaN, 0, 0}));
    add("NaN Min", band(kNaN, 1, {0, 0, 0}));
    add("NaN Max", band(0, kNaN, {0, 0, 0}));
    add("infinite Max", band(0, kInf, {0, 0, 0}));
    add("infinite Min", band(-kInf, 0, {0, 0, 0}));
    // From here on, cases start from a valid band and spoil one field, so that field alone can be
    // the reason for the refusal.
    Band wideMin = band(0, 1, {0, 0, 0});
    wideMin.min = row({0, 1});
    add("Min of two elements", std::move(wideMin));
    Band textMax = band(0, 1, {0, 0, 0});
    textMax.max.reset(kxCreateString("1"));
    add("Max as text", std::move(textMax));
    Band logicalMin = band(0, 1, {0, 0, 0});
    // False would count as 0, a fitting minimum; the logical class is what must be refused.
    logicalMin.min.reset(kxCreateLogicalScalar(false));
    add("Min as logical", std::move(logicalMin));
    Band sharedMin = band(0, 1, {0, 0, 0});
    // The array still holds a valid 0. Only its storage flag differs, so the check has to look
    // beyond class, size and value.
    kxSetStorageFlags(sharedMin.min.get(), kxSTORAGE_SHARED);
    add("Min not a plain array", std::move(sharedMin));
    Band noColor = band(0, 1, {0, 0, 0});
    noColor.color.reset();
    add("Color missing", std::move(noColor));
    Band noMin = band(0, 1, {0, 0, 0});
    noMin.min.reset();
    add("Min missing", std::move(noMin));
    // One bad band refuses the whole value: the valid first band must not be sent by itself.
    cases.push_back({"a bad second band", {}});
    cases.back().bands.push_back(band(0, 1, {0, 0, 0}));
    cases.back().bands.push_back(band(2, 1, {0, 0, 0}));

    // Puts a known band in the cache, so that the final check can show that no refused value
    // changed it.
    report(R"({"ScaleColors":[{"min":0,"max":1,"color":[0,0,0]}]})");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxArrayPtr value = scaleColors(std::move(c.bands));
        expectDialogsDiagnostic(configuration().setScaleColors(value.get()), "GaugeScaleColorsPropertyType");
    }
    // Not a structure array at all.
    expectDialogsDiagnostic(configuration().setScaleColors(row({0, 1, 0, 0, 0}).get()),
                            "GaugeScaleColorsPropertyType");
    KxArrayPtr cell(kxCreateCellMatrix(1, 1));
    expectDialogsDiagnostic(configuration().setScaleColors(cell.get()), "GaugeScaleColorsPropertyType");
    expectDialogsDiagnostic(configuration().setScaleColors(nullptr), "GaugeScaleColorsPropertyType");
    // A structure without the fields.
    const char* otherField = "Lower";
    // A structure array is not enough; the expected field names have to be there.
    KxArrayPtr other(kxCreateStructMatrix(1, 1, 1, &otherField));
    kxSetField(other.get(), 0, "Lower", kxCreateDoubleScalar(0));
    expectDialogsDiagnostic(configuration().setScaleColors(other.get()), "GaugeScaleColorsPropertyType");

    EXPECT_TRUE(sent().empty());
    // Reported bands use the lower-case names min, max and color, while the messages and the
    // engine structure use Min, Max and Color.
    EXPECT_EQ(stringify(configuration().cachedValuesObject()->get("ScaleColors")),
              R"([{"color":[0,0,0],"max":1,"min":0}])");
}

TEST_F(ConfigurationInterfaceTest, SettingScaleColorsLeavesTheCachedBands) {
    report(R"({"ScaleColors":[]})");
    // The vector is filled inside a lambda because bands are moved in one at a time and cannot
    // come from an initializer list.
    const KxArrayPtr value = scaleColors([] {
        std::vector<Band> b;
        b.push_back(band(0, 1, {0, 0, 0}));
        return b;
    }());
    ASSERT_EQ(configuration().setScaleColors(value.get()), nullptr);
    // The cache still holds the empty list from the report, so the band just sent is not read
    // back.
    EXPECT_EQ(kxGetNumberOfElements(KxArrayPtr(configuration().getScaleColors()).get()), 0u);
}

TEST_F(ConfigurationInterfaceTest, ScaleColorsFromReportedValuesOnEitherScale) {
    // A reported colour may run from 0 to 255 or from 0 to 1. Both reports describe the same green
    // and must read as {0, 1, 0}.
    for (const char* cached : {R"({"ScaleColors":[{"min":0,"max":50,"color":[0,255,0]}]})",
                               R"({"ScaleColors":[{"min":0,"max":50,"color":[0,1,0]}]})"}) {
        SCOPED_TRACE(cached);
        report(cached);
        const KxArrayPtr bands(configuration().getScaleColors());
        ASSERT_TRUE(kxIsStruct(bands.get()));
        ASSERT_EQ(kxGetM(bands.get()), 1u);
        ASSERT_EQ(kxGetN(bands.get()), 1u);
        EXPECT_STREQ(kxGetFieldNameByNumber(bands.get(), 0), "Min");
        EXPECT_STREQ(kxGetFieldNameByNumber(bands.get(), 1), "Max");
        EXPECT_STREQ(kxGetFieldNameByNumber(bands.get(), 2), "Color");
        const kxArray* min = kxGetField(bands.get(), 0, "Min");
        ASSERT_TRUE(kxIsScalar(min));
        EXPECT_EQ(kxGetScalar(min), 0);
        EXPECT_EQ(kxGetScalar(kxGetField(bands.get(), 0, "Max")), 50);
        const kxArray* color = kxGetField(bands.get(), 0, "Color");
        EXPECT_EQ(kxGetM(color), 1u);
        EXPECT_EQ(kxGetN(color), 3u);
        EXPECT_EQ(elements(color), (std::vector<double>{0, 1, 0}));
    }

    // The scale is chosen band by band: the first colour is already within 0 to 1 and stays, while
    // the second is divided by 255, so 51 becomes 0.2. One choice for the whole list would get one
    // of them wrong.
    report(R"({"ScaleColors":[{"min":0,"max":1,"color":[0.5,0,1]},{"min":1,"max":2,"color":[51,0,255]}]})");
    const KxArrayPtr bands(configuration().getScaleColors());
    // Bands read back as an n-by-1 column, in line with the 0-by-1 array for no cached values,
    // whereas the helper above builds them as a 1-by-n row.
    ASSERT_EQ(kxGetM(bands.get()), 2u);
    ASSERT_EQ(kxGetN(bands.get()), 1u);
    EXPECT_EQ(elements(kxGetField(bands.get(), 0, "Color")), (std::vector<double>{0.5, 0, 1}));
    EXPECT_EQ(elements(kxGetField(bands.get(), 1, "Color")), (std::vector<double>{0.2, 0, 1}));
    EXPECT_EQ(kxGetScalar(kxGetField(bands.get(), 1, "Min")), 1);
}

TEST_F(ConfigurationInterfaceTest, ScaleColorsOfTheWrongKindPropagate) {
    // The getter does not replace malformed reports with a default. A list, band or colour that is
    // absent or of the wrong kind throws a null pointer exception; a missing number inside a
    // proper band or colour throws the conversion error below.
    for (const char* cached : {R"({"ScaleColors":"none"})", R"({"ScaleColors":[5]})",
                               R"({"ScaleColors":[{"min":0,"max":1}]})"}) {
        report(cached);
        expectThrows<Poco::NullPointerException>([&] { KxArrayPtr(configuration().getScaleColors()); });
    }
    for (const char* cached : {R"({"ScaleColors":[{"max":1,"color":[0,0,0]}]})",
                               R"({"ScaleColors":[{"min":0,"max":1,"color":[0,0]}]})"}) {
        report(cached);
        expectThrows<Poco::InvalidAccessException>([&] { KxArrayPtr(configuration().getScaleColors()); },
                                                   "Can not convert empty value.");
    }
}

// ---- states ------------------------------------------------------------------------

TEST_F(ConfigurationInterfaceTest, StatesAreSentAndReadBack) {
    report("{}");
    // The colours are given column by column, so the rows are {255,0,0} for the value 0 and
    // {0,255,0} for the value 1. The message pairs each value with its row and divides by 255.
    const KxArrayPtr value = states(doubles(2, 1, {0, 1}), doubles(2, 3, {255, 0, 0, 255, 0, 0}));
    EXPECT_EQ(configuration().setStates(value.get()), nullptr);
    EXPECT_EQ(onlyMessage("States"), R"([{"color":[1,0,0],"value":0},{"color":[0,1,0],"value":1}])");

    const KxArrayPtr back(configuration().getStates());
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(kxIsCell(back.get()));
    ASSERT_EQ(kxGetM(back.get()), 1u);
    ASSERT_EQ(kxGetN(back.get()), 2u);
    const kxArray* values = kxGetCell(back.get(), 0);
    const kxArray* colors = kxGetCell(back.get(), 1);
    EXPECT_EQ(kxGetM(values), 2u);
    // Reading back turns the list of states into columns again: two values as 2 by 1 and the
    // colours as 2 by 3, on the scale from 0 to 255 that the setter takes.
    EXPECT_EQ(kxGetN(values), 1u);
    EXPECT_EQ(elements(values), (std::vector<double>{0, 1}));
    EXPECT_EQ(kxGetM(colors), 2u);
    EXPECT_EQ(kxGetN(colors), 3u);
    EXPECT_EQ(elements(colors), (std::vector<double>{255, 0, 0, 255, 0, 0}));
}

TEST_F(ConfigurationInterfaceTest, StatesWithoutCachedValuesAreOnlySent) {
    const KxArrayPtr value = states(row({7}), doubles(1, 3, {0, 51, 255}));
    EXPECT_EQ(configuration().setStates(value.get()), nullptr);
    EXPECT_EQ(onlyMessage("States"), R"([{"color":[0,0.2,1],"value":7}])");
    // No report has come yet, so there is no cached object to update, although the message went
    // out.
    EXPECT_EQ(KxArrayPtr(configuration().getStates()), nullptr);
}

TEST_F(ConfigurationInterfaceTest, NoStatesAndNonFiniteStates) {
    // Zero values with zero colour rows agree in count and are accepted; the colour array still
    // has to have its three columns.
    const KxArrayPtr none = states(doubles(0, 0, {}), doubles(0, 3, {}));
    EXPECT_EQ(configuration().setStates(none.get()), nullptr);
    EXPECT_EQ(onlyMessage("States"), "[]");

    recorder.clear();
    const KxArrayPtr odd = states(row({kNaN}), doubles(1, 3, {kInf, 0, 255}));
    EXPECT_EQ(configuration().setStates(odd.get()), nullptr);
    const std::string text = onlyMessage("States");
    // A value that is not finite does not refuse the states, in contrast to limits and scale
    // colours. Each one is sent as null in its place.
    EXPECT_EQ(text, R"([{"color":[null,0,1],"value":null}])");
    Poco::JSON::Parser parser;
    const Object::Ptr state = parser.parse(text).extract<Array::Ptr>()->getObject(0);
    EXPECT_TRUE(state->isNull("value"));
    EXPECT_TRUE(state->getArray("color")->isNull(0));
}

TEST_F(ConfigurationInterfaceTest, StatesRejectOtherShapes) {
    struct Case {
        const char* name;
        KxArrayPtr value;
    };
    std::vector<Case> cases;
    // Holds values and colours in one plain matrix, which is refused because the two must come in
    // separate cells.
    cases.push_back({"not a cell", doubles(2, 3, {0, 1, 255, 0, 0, 255})});
    KxArrayPtr oneCell(kxCreateCellMatrix(1, 1));
    kxSetCell(oneCell.get(), 0, row({0}).release());
    cases.push_back({"one cell", std::move(oneCell)});
    cases.push_back({"values missing", states(nullptr, doubles(1, 3, {0, 0, 0}))});
    cases.push_back({"colours missing", states(row({0}), nullptr)});
    cases.push_back({"values as text", states(KxArrayPtr(kxCreateString("a")), doubles(1, 3, {0, 0, 0}))});
    cases.push_back({"colours of two columns", states(row({0, 1}), doubles(2, 2, {0, 0, 0, 0}))});
    // Six elements would be the right number for two states, so the check must look at rows and
    // columns and not at the element count.
    cases.push_back({"colours transposed", states(row({0, 1}), doubles(3, 2, {0, 0, 0, 0, 0, 0}))});
    cases.push_back({"fewer colour rows", states(row({0, 1, 2}), doubles(2, 3, {0, 0, 0, 0, 0, 0}))});
    cases.push_back({"more colour rows", states(row({0}), doubles(2, 3, {0, 0, 0, 0, 0, 0}))});
    const std::size_t dims[] = {1, 3};
    cases.push_back({"complex colours",
                     states(row({0}), KxArrayPtr(kxCreateNumericArray(2, dims, kxDOUBLE_CLASS, kxCOMPLEX)))});
    // Three complex values meet three colour rows, so the counts agree and the complex type is the
    // only reason left.
    cases.push_back({"complex values",
                     states(KxArrayPtr(kxCreateNumericArray(2, dims, kxDOUBLE_CLASS, kxCOMPLEX)),
                            doubles(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0}))});
    cases.push_back({"single colours",
                     states(row({0}), KxArrayPtr(kxCreateNumericArray(2, dims, kxSINGLE_CLASS, kxREAL)))});
    // A third dimension has to be refused by itself, since the first two sizes, 1 by 3, would fit
    // a single state.
    const std::size_t dims3[] = {1, 3, 2};
    cases.push_back({"colours of three dimensions",
                     states(row({0}), KxArrayPtr(kxCreateNumericArray(3, dims3, kxDOUBLE_CLASS, kxREAL)))});
    // The counterpart of the accepted empty case: no values, but one colour row.
    cases.push_back({"no states with colours", states(doubles(0, 0, {}), doubles(1, 3, {0, 0, 0}))});

    report(R"({"States":[{"value":1,"color":[0,0,0]}]})");
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectShapeDiagnostic(configuration().setStates(c.value.get()), "InvalidStatesParam");
    }
    expectShapeDiagnostic(configuration().setStates(nullptr), "InvalidStatesParam");
    EXPECT_TRUE(sent().empty());
    // The reported state is still there unchanged, so none of the refused values reached the
    // cache.
    EXPECT_EQ(stringify(configuration().cachedValuesObject()->get("States")), R"([{"color":[0,0,0],"value":1}])");
}

TEST_F(ConfigurationInterfaceTest, StatesFromReportedValues) {
    report(R"({"States":[{"value":3,"color":[0.5,1,0]},{"value":-1,"color":[0,0,0.2]}]})");
    const KxArrayPtr back(configuration().getStates());
    // States keep the order of the report and are not sorted by value.
    EXPECT_EQ(elements(kxGetCell(back.get(), 0)), (std::vector<double>{3, -1}));
    // Column by column: reds, greens, blues.
    EXPECT_EQ(elements(kxGetCell(back.get(), 1)), (std::vector<double>{127, 0, 255, 0, 0, 51}));

    report(R"({"States":[]})");
    // An empty list is not the same as nothing cached: it gives a cell array with no values and a
    // colour array that keeps its three columns.
    const KxArrayPtr empty(configuration().getStates());
    EXPECT_EQ(kxGetNumberOfElements(kxGetCell(empty.get(), 0)), 0u);
    EXPECT_EQ(kxGetN(kxGetCell(empty.get(), 1)), 3u);

    // The text "[]" is not parsed as a list, so a string under States cannot be read back as
    // states.
    for (const char* cached : {R"({"States":"[]"})", R"({"States":[1]})", R"({"States":[{"value":1}]})"}) {
        report(cached);
        expectThrows<Poco::NullPointerException>([&] { KxArrayPtr(configuration().getStates()); });
    }
    for (const char* cached : {R"({"States":[{"color":[0,0,0]}]})", R"({"States":[{"value":1,"color":[0]}]})"}) {
        report(cached);
        expectThrows<Poco::InvalidAccessException>([&] { KxArrayPtr(configuration().getStates()); },
                                                   "Can not convert empty value.");
    }
}

// ---- variant -----------------------------------------------------------------------

TEST_F(ConfigurationInterfaceTest, VariantOfTheSettings) {
    // The variant comes from the stored document and not from the cached values, so this test
    // needs no report.
    setConfiguration(R"({"settings":{"variant":"rotarySwitch"},"type":"Switch"})");
    EXPECT_EQ(configuration().getVariant(), u"rotarySwitch");
    setConfiguration(R"({"settings":{},"type":"Switch"})");
    EXPECT_EQ(configuration().getVariant(), u"");
    // A null variant counts as a missing one; both give empty text.
    setConfiguration(R"({"settings":{"variant":null},"type":"Switch"})");
    EXPECT_EQ(configuration().getVariant(), u"");
    // A missing variant is allowed, but a missing or unusable "settings" object is not. An empty
    // document throws here too, whereas setLegacySetting starts from the default configuration in
    // that case.
    for (const char* document : {"", "nonsense", R"({"type":"Switch"})", R"({"settings":"x"})"}) {
        setConfiguration(document);
        expectThrows<Poco::NullPointerException>([&] { configuration().getVariant(); });
    }
}
