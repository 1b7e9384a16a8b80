// The model file: what it accepts, what it refuses (naming the place), and
// that writing and reading give the same model back.
#include "EmbeddedFiles.hpp"
#include "ModelFile.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <map>

namespace {

using vxdemo::ModelFileError;
using vxdemo::parseModelFile;

// One refused file. The label names the generated test, the text is what the parser gets, and the
// message is compared whole, so a change of wording in the parser needs a change here too.
struct BadFile {
    const char* label;
    std::string text;
    std::string message;  // the whole error text
};

// GoogleTest finds this overload through the argument's type and prints the label for a failing
// case.
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.label; }

class RefusedModelFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(RefusedModelFiles, NameThePlace) {
    try {
        // Returning normally means the file was accepted, which FAIL() reports. An exception of
        // another type is not caught here and fails the test as well.
        parseModelFile(GetParam().text);
        FAIL() << "accepted";
    } catch (const ModelFileError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// Members without the enclosing braces, so the helpers below can add their own. It declares one
// name of each sort: parameter p, variable v and signal s, a lag that reads p. The unit and
// binding cases refer to these names.
const std::string kSignals =
    "\"parameters\":{\"p\":1},\"variables\":{\"v\":0},\"signals\":[{\"name\":\"s\",\"kind\":\"lag\",\"input\":\"p\","
    "\"timeConstant\":1}]";

// The given text becomes the content of the blocks array, so a single block is reported as
// blocks[0]. There is no format member, and such a file is read by the version 1 rules, without
// pages.
std::string withBlock(const std::string& block) { return "{" + kSignals + ",\"blocks\":[" + block + "]}"; }
// The units text is inserted as it stands, so a case can also pass something that is not an
// object, such as an array.
std::string withUnits(const std::string& units) { return "{" + kSignals + ",\"units\":" + units + "}"; }
// Sixteen characters of two bytes each.
const std::string kSixteenDegrees = [] {
    // The sign takes two bytes in UTF-8, so the text is 16 characters but 32 bytes long. It is
    // accepted as a unit, while the same text with a "C" after it, 17 characters, is refused: the
    // limit counts characters and not bytes.
    std::string s;
    for (int i = 0; i < 16; ++i) s += "\u00b0";
    return s;
}();

// Each message starts with the path to the fault, made of member names and zero-based indexes: the
// second label of enum type E is enumTypes.E.labels[1], and the fourth block is blocks[3]. A name
// that is empty or holds the separator is put in quotes, so that the path stays readable. The
// lists of expected members and known kinds are part of the compared text, so a new member or kind
// has to be added in each case that quotes the list.
INSTANTIATE_TEST_SUITE_P(
    ModelFile, RefusedModelFiles,
    ::testing::Values(
        BadFile{"top-level array", "[]", "(file): a model file must hold one JSON object"},
        BadFile{"unknown member", "{\"blocs\":[]}",
                "blocs: unknown member (expected format, name, rate, parameters, variables, enumTypes, signals, units, pages, "
                "blocks, mqtt, alarms, trends, items, devices)"},
        BadFile{"unknown member with an empty name", "{\"format\":\"vx-demo-model/1\",\"\":1}",
                "\"\": unknown member (expected format, name, rate, parameters, variables, enumTypes, signals, units, "
                "pages, blocks, mqtt, alarms, trends, items, devices)"},
        BadFile{"unknown member whose name holds the separator", "{\"format\":\"vx-demo-model/1\",\": me\":1}",
                "\": me\": unknown member (expected format, name, rate, parameters, variables, enumTypes, signals, "
                "units, pages, blocks, mqtt, alarms, trends, items, devices)"},
        BadFile{"unknown member with an empty name in a block", withBlock("{\"name\":\"b\",\"\":1}"),
                "blocks[0].\"\": unknown member (expected name, kind, binding, layout, configuration, parameters, "
                "storedValues)"},
        BadFile{"format", "{\"format\":\"other/2\"}", "format: unsupported format 'other/2' (expected 'vx-demo-model/2' or 'vx-demo-model/1')"},
        BadFile{"version 2 without pages", "{\"format\":\"vx-demo-model/2\"}", "pages: missing"},
        BadFile{"no pages", "{\"format\":\"vx-demo-model/2\",\"pages\":[]}", "pages: a model needs at least one page"},
        BadFile{"page used twice", "{\"format\":\"vx-demo-model/2\",\"pages\":[\"A\",\"A\"]}",
                "pages[1]: the page name 'A' is used twice"},
        BadFile{"page name", "{\"format\":\"vx-demo-model/2\",\"pages\":[\"\"]}", "pages[0]: a page name must not be empty"},
        BadFile{"pages in version 1", "{\"format\":\"vx-demo-model/1\",\"pages\":[\"A\"]}",
                "pages: pages need the format 'vx-demo-model/2'"},
        BadFile{"block on an unknown page",
                "{\"format\":\"vx-demo-model/2\",\"pages\":[\"A\"],\"blocks\":[{\"name\":\"b\",\"kind\":\"CustomWebBlock\","
                "\"layout\":{\"page\":\"B\"}}]}",
                "blocks[0].layout.page: no page 'B' in \"pages\""},
        BadFile{"page in a version 1 layout",
                "{\"blocks\":[{\"name\":\"b\",\"kind\":\"CustomWebBlock\",\"layout\":{\"page\":\"A\"}}]}",
                "blocks[0].layout.page: unknown member (expected x, y, w, h)"},
        BadFile{"rate", "{\"rate\":0}", "rate: must be from 1 to 1000 steps per second"},
        BadFile{"parameter not a number", "{\"parameters\":{\"p\":\"1\"}}", "parameters.p: must be a number"},
        BadFile{"name used twice", "{\"parameters\":{\"x\":1},\"variables\":{\"x\":2}}",
                "variables.x: the name 'x' is used twice"},
        BadFile{"bad name", "{\"parameters\":{\"two words\":1}}",
                "parameters.two words: 'two words' is not a valid name (letters, digits, '_')"},
        BadFile{"enum lengths", "{\"enumTypes\":{\"E\":{\"labels\":[\"a\",\"b\"],\"values\":[1]}}}",
                "enumTypes.E.values: must have as many entries as labels (2)"},
        BadFile{"enum label", "{\"enumTypes\":{\"E\":{\"labels\":[\"a\",3]}}}", "enumTypes.E.labels[1]: must be a text"},
        BadFile{"signal kind", "{\"signals\":[{\"name\":\"s\",\"kind\":\"pid\"}]}",
                "signals[0].kind: unknown signal kind 'pid' (known: lag, sine, threshold, linear, mqtt, modbus)"},
        BadFile{"signal input name", "{\"signals\":[{\"name\":\"s\",\"kind\":\"lag\",\"input\":\"q\",\"timeConstant\":1}]}",
                "signals[0].input: unknown name 'q' (not a parameter, variable or signal)"},
        BadFile{"signal input missing", "{\"signals\":[{\"name\":\"s\",\"kind\":\"threshold\",\"input\":1}]}",
                "signals[0].threshold: missing (a 'threshold' signal needs it)"},
        BadFile{"signal foreign input", "{\"signals\":[{\"name\":\"s\",\"kind\":\"linear\",\"input\":1,\"amplitude\":2}]}",
                "signals[0].amplitude: not an input of a 'linear' signal"},
        BadFile{"time constant", "{\"signals\":[{\"name\":\"s\",\"kind\":\"lag\",\"input\":1,\"timeConstant\":0}]}",
                "signals[0].timeConstant: must be above 0"},
        BadFile{"unknown block kind", withBlock("{\"name\":\"a\",\"kind\":\"Foo\"}"),
                "blocks[0].kind: unknown block kind 'Foo' (known: CustomWebBlock, CustomTuningWebBlock, "
                "CustomStandaloneWebBlock, CustomGaugeWebBlock)"},
        BadFile{"fourth block", withBlock("{\"name\":\"a\",\"kind\":\"CustomWebBlock\"},{\"name\":\"b\",\"kind\":\"CustomWebBlock\"},"
                                          "{\"name\":\"c\",\"kind\":\"CustomWebBlock\"},{\"name\":\"d\",\"kind\":\"Foo\"}"),
                "blocks[3].kind: unknown block kind 'Foo' (known: CustomWebBlock, CustomTuningWebBlock, "
                "CustomStandaloneWebBlock, CustomGaugeWebBlock)"},
        BadFile{"block name twice", withBlock("{\"name\":\"a\",\"kind\":\"CustomWebBlock\"},{\"name\":\"a\",\"kind\":\"CustomWebBlock\"}"),
                "blocks[1].name: the block name 'a' is used twice"},
        BadFile{"block without kind", withBlock("{\"name\":\"a\"}"), "blocks[0].kind: missing"},
        BadFile{"binding kind", withBlock("{\"name\":\"a\",\"kind\":\"CustomWebBlock\",\"binding\":{\"kind\":\"wire\"}}"),
                "blocks[0].binding.kind: unknown binding kind 'wire' (known: none, signal, parameter, variable)"},
        BadFile{"binding not allowed",
                withBlock("{\"name\":\"a\",\"kind\":\"CustomTuningWebBlock\",\"binding\":{\"kind\":\"signal\",\"target\":\"s\"}}"),
                "blocks[0].binding.kind: a CustomTuningWebBlock cannot be bound to a signal"},
        BadFile{"binding target",
                withBlock("{\"name\":\"a\",\"kind\":\"CustomTuningWebBlock\",\"binding\":{\"kind\":\"variable\",\"target\":\"p\"}}"),
                "blocks[0].binding.target: unknown variable 'p'"},
        BadFile{"layout", withBlock("{\"name\":\"a\",\"kind\":\"CustomWebBlock\",\"layout\":{\"w\":0}}"),
                "blocks[0].layout.w: must be above 0"},
        BadFile{"configuration kind", withBlock("{\"name\":\"a\",\"kind\":\"CustomWebBlock\",\"configuration\":[1]}"),
                "blocks[0].configuration: must be a JSON object (the configuration document)"},
        BadFile{"gauge configuration", withBlock("{\"name\":\"a\",\"kind\":\"CustomGaugeWebBlock\",\"configuration\":{}}"),
                "blocks[0].configuration: a CustomGaugeWebBlock has no configuration document (use parameters)"},
        BadFile{"parameter value", withBlock("{\"name\":\"a\",\"kind\":\"CustomWebBlock\",\"parameters\":{\"ScaleMin\":null}}"),
                "blocks[0].parameters.ScaleMin: must be a text, a number or a logical"},
        BadFile{"configuration as parameter",
                withBlock("{\"name\":\"a\",\"kind\":\"CustomWebBlock\",\"parameters\":{\"Configuration\":\"{}\"}}"),
                "blocks[0].parameters.Configuration: give the document as the block's \"configuration\""},
        BadFile{"units not an object", withUnits("[\"m\"]"), "units: must be a JSON object"},
        BadFile{"unit of an unknown name", withUnits("{\"s\":\"m\",\"foo\":\"m\"}"),
                "units.foo: no signal, parameter or variable has this name"},
        BadFile{"unit of a block", "{" + kSignals + ",\"units\":{\"a\":\"m\"},\"blocks\":[{\"name\":\"a\",\"kind\":\"CustomWebBlock\"}]}",
                "units.a: no signal, parameter or variable has this name"},
        BadFile{"unit not a text", withUnits("{\"p\":3}"), "units.p: must be a text"},
        BadFile{"empty unit", withUnits("{\"v\":\"\"}"), "units.v: must not be empty (leave the name out for no unit)"},
        BadFile{"unit too long", withUnits("{\"s\":\"" + kSixteenDegrees + "C\"}"),
                "units.s: give a text of at most 16 characters"},
        BadFile{"unit with a control character", withUnits("{\"s\":\"m\\ns\"}"),
                "units.s: must not hold control characters"}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
        // GoogleTest takes letters, digits and underscores in a test name, so "top-level array"
        // becomes top_level_array. Two labels that differ only in punctuation would give the same
        // name, which GoogleTest rejects.
        std::string n;
        // The cast is needed because isalnum is undefined for negative values other than EOF, and
        // a plain char may be negative.
        for (char c : std::string(info.param.label)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

TEST(ModelFile, MalformedJsonIsRefusedWithTheParsersReason) {
    try {
        parseModelFile("{\"blocks\": [");
        FAIL() << "accepted";
    } catch (const ModelFileError& e) {
        // Only the prefix is compared, since the rest is the JSON library's own wording. Finding
        // it at position 0 means that the text starts with it.
        EXPECT_EQ(std::string(e.what()).rfind("(file): malformed JSON: ", 0), 0u) << e.what();
    }
}

// Guards the demo model's coverage: the sets are compared for equality, so the test fails when a
// kind of block or a type of control disappears from the model and also when a new one is added
// without being listed.
TEST(ModelFile, TheEmbeddedDemoModelHasEveryKindOfBlock) {
    vxdemo::ModelDescription m = parseModelFile(vxdemo::embeddedDemoModelText());
    EXPECT_EQ(m.name, "demo");
    EXPECT_EQ(m.rate, 50);
    std::set<std::string> kinds, types;
    for (const vxdemo::BlockDefinition& b : m.blocks) {
        kinds.insert(b.kind);
        // A block without a configuration document, such as a CustomGaugeWebBlock, counts for its
        // kind but has no type to collect.
        if (!b.hasConfiguration) continue;
        Poco::JSON::Parser parser;
        Poco::JSON::Object::Ptr doc = parser.parse(b.configuration).extract<Poco::JSON::Object::Ptr>();
        types.insert(doc->getValue<std::string>("type"));
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"CustomWebBlock", "CustomTuningWebBlock", "CustomStandaloneWebBlock",
                                            "CustomGaugeWebBlock"}));
    EXPECT_EQ(types, (std::set<std::string>{"CircularGauge", "LinearGauge", "Lamp", "Switch", "RotarySwitch", "Button"}));
}

TEST(ModelFile, TheEmbeddedDemoModelGivesItsSignalsAndParametersUnits) {
    vxdemo::ModelDescription m = parseModelFile(vxdemo::embeddedDemoModelText());
    // The parsed units are a list of pairs in file order; the map is for lookup by name. A missing
    // name read through operator[] gives an empty text, which then fails the comparison.
    std::map<std::string, std::string> units(m.units.begin(), m.units.end());
    EXPECT_EQ(units["speed"], "km/h");
    EXPECT_EQ(units["level"], "%");
    EXPECT_EQ(units["throttle"], "%");
    EXPECT_EQ(units["engineTemp"], "\u00b0C");
    // count() is used because operator[] would add the entry it is asked about.
    EXPECT_FALSE(units.count("pumpOn")) << "a switch's state has no unit";
}

TEST(ModelFile, UnitsRoundTripInTheirOrderAndAFileWithoutThemWritesNone) {
    // The order v, s, p is neither the order in which the names are declared (p, v, s) nor the
    // alphabetical one (p, s, v), so sorting or regrouping along the way would show.
    const std::string text = withUnits("{\"v\":\"bar\",\"s\":\"" + kSixteenDegrees + "\",\"p\":\"km/h\"}");
    vxdemo::ModelDescription m = parseModelFile(text);
    using U = std::vector<std::pair<std::string, std::string>>;
    // The pairs are compared as a list, so their order counts too.
    EXPECT_EQ(m.units, (U{{"v", "bar"}, {"s", kSixteenDegrees}, {"p", "km/h"}})) << "sixteen characters are allowed";
    const std::string written = vxdemo::writeModelFile(m);
    vxdemo::ModelDescription back = parseModelFile(written);
    EXPECT_EQ(back.units, m.units);
    // Writing what was read back gives the same text again, so repeated saving does not alter the
    // file.
    EXPECT_EQ(vxdemo::writeModelFile(back), written);
    // A file without units loads as before and is written without the member.
    vxdemo::ModelDescription plain = parseModelFile("{" + kSignals + "}");
    EXPECT_TRUE(plain.units.empty());
    // The search includes the quotes, so it looks for the member's name and not for the word
    // within some other text.
    EXPECT_EQ(vxdemo::writeModelFile(plain).find("\"units\""), std::string::npos);
}

// Changes the demo model in places that are hard to write, sends it through the writer and the
// parser, and compares the result as text and field by field.
TEST(ModelFile, WritingAndReadingGiveTheSameModel) {
    vxdemo::ModelDescription m = parseModelFile(vxdemo::embeddedDemoModelText());
    // 0.1 has no exact binary form. The later comparison is exact, so the writer must give enough
    // digits for the parser to reach the same double.
    m.parameters[0].second = 0.1;  // a value that needs every digit
    // These values look like JSON but are texts. They must come back as texts, with the inner
    // quotes escaped in the file and restored on reading.
    m.blocks[0].parameters = {{"BackgroundColor", "[1,0,0]"}, {"CustomBackgroundColor", "{\"color\":[1,0,0],\"show\":true}"}};
    m.blocks[0].storedValues = {{"SelectedStateIndex", "2"}};
    const std::string text = vxdemo::writeModelFile(m);
    vxdemo::ModelDescription back = parseModelFile(text);
    // Equal texts alone would not reveal a member that the writer leaves out, because it would be
    // absent from both. The field comparisons below cover that.
    EXPECT_EQ(vxdemo::writeModelFile(back), text);
    EXPECT_EQ(back.parameters[0].second, 0.1);
    EXPECT_EQ(back.units, m.units);
    // The loop indexes both lists by the size of the first, so differing sizes must end the test
    // here.
    ASSERT_EQ(back.blocks.size(), m.blocks.size());
    for (std::size_t i = 0; i < m.blocks.size(); ++i) {
        SCOPED_TRACE(m.blocks[i].name);
        EXPECT_EQ(back.blocks[i].name, m.blocks[i].name);
        EXPECT_EQ(back.blocks[i].kind, m.blocks[i].kind);
        EXPECT_EQ(back.blocks[i].binding.target, m.blocks[i].binding.target);
        EXPECT_EQ(back.blocks[i].configuration, m.blocks[i].configuration);
        EXPECT_EQ(back.blocks[i].parameters, m.blocks[i].parameters);  // order kept
        EXPECT_EQ(back.blocks[i].storedValues, m.blocks[i].storedValues);
    }
}

TEST(ModelFile, AVersionOneFileIsUpgradedToOnePageHoldingEveryBlock) {
    // The embedded demo model is a version 1 file.
    const std::string v1 = vxdemo::embeddedDemoModelText();
    // Checks the premise: if the embedded file were already version 2, the rest would no longer
    // test an upgrade.
    ASSERT_NE(v1.find("\"vx-demo-model/1\""), std::string::npos);
    vxdemo::ModelDescription m = parseModelFile(v1);
    // The version 1 file names no page, so the parser supplies the single page "Main" and puts
    // each block on it.
    EXPECT_EQ(m.pages, std::vector<std::string>{"Main"});
    for (const vxdemo::BlockDefinition& b : m.blocks) EXPECT_EQ(b.layout.page, "Main") << b.name;
    // Written back, it is a version 2 file naming its pages.
    const std::string v2 = vxdemo::writeModelFile(m);
    // The writer uses the version 2 format even for a model that was read from version 1.
    EXPECT_NE(v2.find("\"vx-demo-model/2\""), std::string::npos);
    EXPECT_EQ(parseModelFile(v2).pages, m.pages);
}

TEST(ModelFile, PagesAndEachBlocksPageRoundTrip) {
    vxdemo::ModelDescription m = parseModelFile(
        "{\"format\":\"vx-demo-model/2\",\"pages\":[\"Pumps\",\"Tanks\"],\"blocks\":["
        "{\"name\":\"a\",\"kind\":\"CustomWebBlock\",\"layout\":{\"x\":1,\"y\":2,\"w\":3,\"h\":2,\"page\":\"Tanks\"}},"
        "{\"name\":\"b\",\"kind\":\"CustomWebBlock\"}]}");
    // The order of the pages matters, because the first one is where a block without a page goes.
    EXPECT_EQ(m.pages, (std::vector<std::string>{"Pumps", "Tanks"}));
    EXPECT_EQ(m.blocks[0].layout.page, "Tanks");
    EXPECT_EQ(m.blocks[1].layout.page, "Pumps");  // no page: the first
    // Block b had no page in the source text. After the round trip it must still be on "Pumps",
    // whether the writer names that page or leaves it out.
    vxdemo::ModelDescription back = parseModelFile(vxdemo::writeModelFile(m));
    EXPECT_EQ(back.pages, m.pages);
    EXPECT_EQ(back.blocks[0].layout.page, "Tanks");
    EXPECT_EQ(back.blocks[0].layout.w, 3);
    EXPECT_EQ(back.blocks[1].layout.page, "Pumps");
}

TEST(ModelFile, ParameterValuesMayBeNumbersOrLogicals) {
    vxdemo::ModelDescription m = parseModelFile(
        withBlock("{\"name\":\"a\",\"kind\":\"CustomWebBlock\",\"parameters\":{\"ScaleMin\":-2.5,\"ShowLabel\":false,"
                  "\"LabelText\":\"x\"}}"));
    using P = std::vector<std::pair<std::string, std::string>>;
    // Parameters are held as texts whatever their JSON type: the number -2.5 becomes "-2.5" and
    // the logical false becomes "off", while a text is kept as it is.
    EXPECT_EQ(m.blocks[0].parameters, (P{{"ScaleMin", "-2.5"}, {"ShowLabel", "off"}, {"LabelText", "x"}}));
}

// An input name is checked against the whole list of signals and not just those read so far;
// otherwise "b" would be refused here as an unknown name, like "q" in the refused files.
TEST(ModelFile, ASignalMayReadASignalDeclaredAfterIt) {
    vxdemo::ModelDescription m = parseModelFile(
        "{\"signals\":[{\"name\":\"a\",\"kind\":\"linear\",\"input\":\"b\"},{\"name\":\"b\",\"kind\":\"sine\","
        "\"amplitude\":1,\"frequency\":1}]}");
    ASSERT_EQ(m.signals.size(), 2u);
    // The inputs are keyed by their role, here "input", and the entry holds the name of the signal
    // it reads.
    EXPECT_EQ(m.signals[0].inputs.at("input").name, "b");
}

}  // namespace
