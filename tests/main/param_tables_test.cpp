// The parameter tables: descriptor order, kinds, prompts, attribute sets and
// the accessors each parameter gets.
#include "block_fixture.hpp"

#include "main/CustomParameterTuningWebBlockParamDescs.hpp"
#include "main/CustomSignalVisualizationWebBlockParamDescs.hpp"
#include "main/CustomWebBlockParamDescs.hpp"
#include "main/DefaultConfiguration.hpp"

#include "host/dashboard_params.hpp"
#include "host/json_helper.hpp"

#include <Poco/JSON/Array.h>

#include <initializer_list>

namespace {

using namespace blockfixture;
using cwb::CustomParameterTuningWebBlockParamDescs;
using cwb::CustomSignalVisualizationWebBlockParamDescs;
using cwb::CustomWebBlockParamDescs;

// The sets are compared as a whole, so a missing or an extra attribute fails. kA adds 6 to this
// one, and kA7 adds 7 to kA.
const VXPrmAttributes kConfigurationBits = makePrmAttributes({0, 4, 12, 15, 25, 30, 31, 32});
const VXPrmAttributes kA = makePrmAttributes({0, 4, 6, 12, 15, 25, 30, 31, 32});
const VXPrmAttributes kA7 = makePrmAttributes({0, 4, 6, 7, 12, 15, 25, 30, 31, 32});

/// S: string (set A), S7: string (set A7), C: a common-table string with its
/// own set, K: engine array, B: boolean, T: backed string.
enum class Kind { S, S7, C, K, B, T };

// Expected properties of one descriptor. `bits` may be left out for every kind except C, because
// the other string kinds use a fixed set and the remaining kinds are checked by their flags.
struct Row {
    const char* name;
    Kind kind;
    const char* prompt;
    VXPrmAttributes bits = {};  // Kind::C only
};

// Compares a run of descriptors with `rows`, beginning at index `first` of the table. An ASSERT in
// here only leaves this helper, so the calling test goes on with its own checks.
void expectRows(const VXPrmDescList& table, int first, const std::vector<Row>& rows) {
    // The table may continue after the rows, so only a lower bound is checked here, which keeps
    // the index in range. The callers compare the exact length.
    ASSERT_GE(table.getLength(), first + static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const VXPrmDesc* desc = table.at(first + static_cast<int>(i));
        ASSERT_NE(desc, nullptr);
        EXPECT_EQ(desc->getName(), row.name);
        EXPECT_EQ(utf8(desc->getPrompt()), row.prompt);
        EXPECT_EQ(desc->getCategory(), 14);
        ASSERT_NE(desc->getView(), nullptr);
        EXPECT_EQ(desc->getView()->type(), 2);
        EXPECT_FALSE(desc->getOptions().hasDefault());
        switch (row.kind) {
        case Kind::S:
        case Kind::S7:
        case Kind::C:
            EXPECT_NE(dynamic_cast<const VXStringPrmDesc*>(desc), nullptr);
            // S and S7 stand for the two shared sets, and C takes the set from its own row.
            // Attributes are compared for these three string kinds only.
            EXPECT_EQ(desc->getAttributes(), row.kind == Kind::S ? kA : row.kind == Kind::S7 ? kA7 : row.bits);
            break;
        case Kind::K: {
            const auto* k = dynamic_cast<const vx_hmi::DashboardBlockKxArrayParameter*>(desc);
            // An ASSERT is needed because the pointer is used on the next lines, whereas the
            // string case reads only through the base descriptor and can go on.
            ASSERT_NE(k, nullptr);
            EXPECT_TRUE(k->flag(0));
            EXPECT_TRUE(k->flag(1));
            EXPECT_FALSE(k->flag(2));
            break;
        }
        case Kind::B: {
            const auto* b = dynamic_cast<const vx_hmi::DashboardBlockBooleanParameter*>(desc);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->flag(0) && b->flag(1) && b->flag(2));
            break;
        }
        case Kind::T: {
            const auto* t = dynamic_cast<const vx_hmi::DashboardBlockStringParameter*>(desc);
            ASSERT_NE(t, nullptr);
            EXPECT_TRUE(t->flag(0) && t->flag(1) && t->flag(2));
            EXPECT_FALSE(t->trailingFlag());
            break;
        }
        }
    }
}

// The six parameters that both variant tables share. They differ slightly in their sets:
// fixedAspectRatio is kA without 12, and CustomType has 1 in place of 0 and lacks 32.
const std::vector<Row>& commonRows() {
    static const std::vector<Row> rows = {
        {"Configuration", Kind::C, "Configuration:", kConfigurationBits},
        {"updateConfig", Kind::C, "updateConfiguration:", kA},
        {"dlgMetadata", Kind::C, "dialogMetadata:", kA7},
        {"fixedAspectRatio", Kind::C, "fixedAspectRatio", makePrmAttributes({0, 4, 6, 15, 25, 30, 31, 32})},
        {"CustomType", Kind::C, "CustomType:", makePrmAttributes({1, 4, 6, 12, 15, 25, 30, 31})},
        {"CustomBackgroundColor", Kind::C, "CustomBackgroundColor:", kConfigurationBits},
    };
    return rows;
}

// The order is part of the contract, and other tests index into it. Entries 7 to 31, from
// GaugeValue to ScaleColorsJSON, are the 25 legacy parameters. The prompts are compared exactly,
// including the trailing space that some of them have.
const std::vector<Row> kSignalRows = {
    {"ScaleMin", Kind::S, "ScaleMin"},
    {"ScaleMax", Kind::S, "ScaleMax"},
    {"TickInterval", Kind::S, "TickInterval"},
    {"ScaleColors", Kind::K, "ScaleColors"},
    {"Limits", Kind::K, "Limits"},
    {"States", Kind::K, "States"},
    {"DefaultColor", Kind::K, "DefaultColor"},
    {"GaugeValue", Kind::S, "GaugeValue:"},
    {"CenterOffsetX", Kind::S, "Center Offset X: "},
    {"CenterOffsetY", Kind::S, "Center Offset Y: "},
    {"NeedleImage", Kind::S, "Needle Image: "},
    {"NeedleXPos", Kind::S, "Needle X Position:"},
    {"NeedleYPos", Kind::S, "Needle Y Position:"},
    {"NeedleHeight", Kind::S, "Needle Height:"},
    {"NeedleWidth", Kind::S, "Needle Width:"},
    {"NeedleInitialRotation", Kind::S, "Needle Initial Rotation:"},
    {"BackgroundImage", Kind::S, "Background Image: "},
    {"GaugeMin", Kind::S, "Gauge Minimum Value:"},
    {"GaugeMax", Kind::S, "Gauge Maximum Value:"},
    {"GaugeArcDefined", Kind::S, "Gauge Arc Defined:"},
    {"GaugeArcRadius", Kind::S, "Gauge Arc Radius:"},
    {"GaugeArcStrokeWidth", Kind::S, "Gauge Arc Stroke Width:"},
    {"GaugeArcColor", Kind::S, "Gauge Arc Color:"},
    {"GaugeArcRotation", Kind::S, "Gauge Arc Rotation:"},
    {"GaugeArcRatio", Kind::S, "Gauge Arc Ratio:"},
    {"GaugeArcTransparency", Kind::S, "Gauge Arc Transparency: "},
    {"ValueArcTransparency", Kind::S, "Value Arc Transparency: "},
    {"ValueArcColor", Kind::S, "Value Arc Color: "},
    {"GaugeTickVisible", Kind::S, "Gauge Tick Visible: "},
    {"GaugeTickTransparency", Kind::S, "Gauge Tick Transparency: "},
    {"GaugeTickColor", Kind::S, "Gauge Tick Color: "},
    {"ScaleColorsJSON", Kind::S, "Scale Colors:"},
    {"isLinearGauge", Kind::S7, "isLinearGauge:"},
    {"gaugeTrackLeft", Kind::S7, "gaugeTrackLeft:"},
    {"gaugeTrackTop", Kind::S7, "gaugeTrackTop:"},
    {"gaugeTrackHeight", Kind::S7, "gaugeTrackHeight:"},
    {"gaugeTrackWidth", Kind::S7, "gaugeTrackWidth:"},
    {"gaugeTrackRotation", Kind::S7, "gaugeTrackRotation:"},
};

// States is a plain string here but an engine array in the signal table, while Limits is an engine
// array in both. The last two rows are the only ones of the boolean and the backed string kind.
const std::vector<Row> kTuningRows = {
    {"ScaleMin", Kind::S, "ScaleMin"},
    {"ScaleMax", Kind::S, "ScaleMax"},
    {"TickInterval", Kind::S, "TickInterval"},
    {"Limits", Kind::K, "Limits"},
    {"ScaleType", Kind::S, "ScaleType"},
    {"States", Kind::S, "States"},
    {"AddState", Kind::S, "AddState"},
    {"RemoveState", Kind::S, "RemoveState"},
    {"UpdateState", Kind::S, "UpdateState"},
    {"SelectedStateIndex", Kind::S7, "SelectedStateIndex"},
    {"ButtonType", Kind::S, "ButtonType"},
    {"ButtonText", Kind::S, "ButtonText"},
    {"OnValue", Kind::S, "OnValue"},
    {"ClickFcn", Kind::S, "ClickFcn"},
    {"PressFcn", Kind::S, "PressFcn"},
    {"PressDelay", Kind::S, "PressDelay"},
    {"RepeatInterval", Kind::S, "RepeatInterval"},
    {"UseEnumeratedDataType", Kind::B, "UseEnumeratedDataType"},
    {"EnumeratedDataType", Kind::T, "EnumeratedDataType"},
};

constexpr int kHost = vx_hmi::DashboardBlockPrmDescs::kBaseParameterCount;
// Index of the first parameter that belongs to a variant: the host's parameters come first, then
// the common ones, then the variant's own.
constexpr int kOwn = kHost + CustomWebBlockParamDescs::kCommonParameterCount;

// ---- shape of the tables ---------------------------------------------------------------

TEST(ParamTables, CommonTableFollowsTheHostParameters) {
    const CustomWebBlockParamDescs common;
    EXPECT_EQ(common.at(0)->getName(), "BindingVariant");
    expectRows(common, kHost, commonRows());
    EXPECT_EQ(common.getLength(), kOwn);
    // The common table by itself has no binding type. The two variant tables report "signal" and
    // "param".
    EXPECT_EQ(common.getBindingType(), "");
    // The named members must point at the very descriptors held in the table, so addresses are
    // compared and not names.
    EXPECT_EQ(common.Configuration, common.at(kHost));
    EXPECT_EQ(common.CustomBackgroundColor, common.at(kHost + 5));
}

TEST(ParamTables, SignalVisualisationTable) {
    const CustomSignalVisualizationWebBlockParamDescs* table = CustomSignalVisualizationWebBlockParamDescs::getInstance();
    expectRows(*table, kHost, commonRows());
    expectRows(*table, kOwn, kSignalRows);
    // There are 38 own parameters, so the last one sits at kOwn + 37.
    EXPECT_EQ(table->getLength(), kOwn + 38);
    EXPECT_EQ(table->getBindingType(), "signal");
    EXPECT_EQ(table->ScaleMin, table->at(kOwn));
    EXPECT_EQ(table->gaugeTrackRotation, table->at(kOwn + 37));
}

TEST(ParamTables, TuningTableSharedByTuningAndStandalone) {
    const CustomParameterTuningWebBlockParamDescs* table = CustomParameterTuningWebBlockParamDescs::getInstance();
    expectRows(*table, kHost, commonRows());
    expectRows(*table, kOwn, kTuningRows);
    EXPECT_EQ(table->getLength(), kOwn + 19);
    EXPECT_EQ(table->getBindingType(), "param");
    // Both variants point at the same table object, so a change to the tuning table also affects
    // standalone blocks.
    EXPECT_EQ(prototype(Variant::Tuning)->getParameterList(), table);
    EXPECT_EQ(prototype(Variant::Standalone)->getParameterList(), table);
    EXPECT_EQ(table->EnumeratedDataType, table->at(kOwn + 18));
}

TEST(ParamTables, EachTableIsMadeOnce) {
    EXPECT_EQ(CustomSignalVisualizationWebBlockParamDescs::getInstance(),
              CustomSignalVisualizationWebBlockParamDescs::getInstance());
    EXPECT_EQ(CustomParameterTuningWebBlockParamDescs::getInstance(),
              CustomParameterTuningWebBlockParamDescs::getInstance());
}

// ---- Configuration -----------------------------------------------------------------------

struct ConfigurationCase {
    const char* given;
    // For an accepted row this is the text after the transient keys are taken out, written anew in
    // compact form.
    const char* stored;  // null: refused, nothing stored or sent
};

class ConfigurationSetter : public BlockTest, public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(ConfigurationSetter, StripsTransientKeysAndEchoesTheGivenText) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // The seed is stored without a message. The refused rows rely on this, since they expect
    // nothing sent and the recorder is not cleared in between.
    store(b, "Configuration", R"({"type":"Lamp"})");
    const vxsvDiagnostic d = set(b, "Configuration", GetParam().given);
    // A refused text must leave three traces: a diagnostic with the right identifier, the seed
    // still in place, and no message.
    if (!GetParam().stored) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->messageID().catalog, "CustomWebBlocks:messages");
        EXPECT_EQ(d->messageID().id, "InvalidConfigurationText");
        EXPECT_EQ(stored(b, "Configuration"), R"({"type":"Lamp"})");
        EXPECT_TRUE(sent().empty());
        return;
    }
    EXPECT_EQ(d, nullptr);
    // Only keys at the top level are removed. In the second row the outer msgId disappears, while
    // the msgId inside "settings" stays.
    EXPECT_EQ(stored(b, "Configuration"), GetParam().stored);
    // The message repeats the given text with its transient keys. In the first row the front end
    // still gets msgId "m1", although only the type is stored.
    EXPECT_EQ(sentTexts("Configuration"), (std::vector<std::string>{GetParam().given}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationSetter,
    ::testing::Values(
        ConfigurationCase{R"({"isDialogUpdate":true,"msgId":"m1","silentUpdate":true,"type":"Knob"})",
                          R"({"type":"Knob"})"},
        ConfigurationCase{R"({"msgId":7, "settings" : {"msgId":1}})", R"({"settings":{"msgId":1}})"},
        ConfigurationCase{R"({"type":"Knob"})", R"({"type":"Knob"})"},
        ConfigurationCase{"{}", "{}"},
        // The empty text stands for the default document.
        ConfigurationCase{"", ""},
        ConfigurationCase{"not json", nullptr}, ConfigurationCase{"[1,2]", nullptr},
        ConfigurationCase{"42", nullptr}, ConfigurationCase{R"({"type":)", nullptr}));

// ---- CustomBackgroundColor ---------------------------------------------------------------

struct BackgroundCase {
    const char* given;
    // The empty error covers text that yields no colour at all: unparsable, no "color" key, null
    // or an empty text. The invalid error covers a colour that is present but unusable, such as
    // "red", 5 or [255,0,0].
    const char* error;  // null: accepted
    double red;         // accepted: the block's new colour's red
};

class BackgroundColorSetter : public BlockTest, public ::testing::WithParamInterface<BackgroundCase> {};

TEST_P(BackgroundColorSetter, ValidatesTheColourAndStoresTheTextUnchanged) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    // A starting red of 0.25 differs from that of every accepted row, so both an unchanged and a
    // changed colour can be recognised.
    ASSERT_EQ(set(b, "BackgroundColor", "[0.25,0.25,0.25]"), nullptr);
    // Setting BackgroundColor itself sends a message, which must not be counted with those of the
    // call under test.
    recorder.clear();
    const std::string before = stored(b, "CustomBackgroundColor");
    const vxsvDiagnostic d = set(b, "CustomBackgroundColor", GetParam().given);
    if (GetParam().error) {
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->messageID().catalog, "CustomWebBlocks:messages");
        EXPECT_EQ(d->messageID().id, GetParam().error);
        EXPECT_TRUE(d->arguments().empty());
        EXPECT_EQ(stored(b, "CustomBackgroundColor"), before);
        // A refused colour must not reach the block either, so validation has to finish before
        // anything is applied.
        EXPECT_EQ(b.getBackgroundColor()->r, 0.25);
        EXPECT_TRUE(sent().empty());
    } else {
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(stored(b, "CustomBackgroundColor"), GetParam().given);
        // Arrays and hex texts end up in the same scale: [0.5, 0, 1] gives a red of 0.5, and
        // "#ff0000" gives 1.
        EXPECT_EQ(b.getBackgroundColor()->r, GetParam().red);
        // The text is sent as given, with its spaces and its key order.
        EXPECT_EQ(sentTexts("CustomBackgroundColor"), (std::vector<std::string>{GetParam().given}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BackgroundColorSetter,
    ::testing::Values(BackgroundCase{"", "EmptyCustomBackgroundColorError", 0},
                      BackgroundCase{"{}", "EmptyCustomBackgroundColorError", 0},
                      BackgroundCase{"not json", "EmptyCustomBackgroundColorError", 0},
                      BackgroundCase{R"({"color":"","show":true})", "EmptyCustomBackgroundColorError", 0},
                      BackgroundCase{R"({"color":null})", "EmptyCustomBackgroundColorError", 0},
                      BackgroundCase{R"({"color":"red"})", "InvalidCustomBackgroundColorError", 0},
                      BackgroundCase{R"({"color":[255,0,0]})", "InvalidCustomBackgroundColorError", 0},
                      BackgroundCase{R"({"color":5})", "InvalidCustomBackgroundColorError", 0},
                      BackgroundCase{R"({"color":[1,0,0],"show":false})", nullptr, 1},
                      BackgroundCase{R"({"show":true, "color": [0.5, 0, 1]})", nullptr, 0.5},
                      BackgroundCase{R"({"color":"#ff0000"})", nullptr, 1}));

// ---- cached, legacy, notifying and stored accessors ---------------------------------------

std::vector<const char*> namesWithCachedGetter(Variant variant) {
    if (variant == Variant::SingleSignal) {
        std::vector<const char*> names = {"fixedAspectRatio", "ScaleMin", "ScaleMax", "TickInterval"};
        // Adds the 25 legacy parameters by their position in kSignalRows. The bounds must be
        // adjusted when rows are inserted before or among them.
        for (std::size_t i = 7; i < 32; ++i) names.push_back(kSignalRows[i].name);
        return names;
    }
    return {"fixedAspectRatio", "ScaleMin",  "ScaleMax", "TickInterval", "ScaleType", "States",   "ButtonType",
            "ButtonText",       "OnValue",   "ClickFcn", "PressFcn",     "PressDelay", "RepeatInterval"};
}

// Goes through three stages for each variant: nothing reported reads as empty, a report is read
// until the user sets a text, and a second report does not displace that text.
TEST_F(BlockTest, CachedParametersReadTheFrontEndUntilTheUserSetsThem) {
    for (Variant variant : {Variant::SingleSignal, Variant::Tuning}) {
        cwb::CustomWebBlock& b = makeBlock(variant);
        const auto names = namesWithCachedGetter(variant);
        std::string cached = "{";
        for (const char* name : names) {
            EXPECT_EQ(get(b, name), "") << name << ": nothing reported yet";
            // The comma goes before every entry except the first, when the text holds only the
            // opening brace. Each value is the name with "c-" in front, so a getter that reads
            // another parameter's entry is caught.
            cached += std::string(cached.size() > 1 ? "," : "") + "\"" + name + "\":\"c-" + name + "\"";
        }
        b.paramUpdated("cachedValues", utf16(cached + "}"));
        for (const char* name : names) {
            EXPECT_EQ(get(b, name), std::string("c-") + name);
            ASSERT_EQ(set(b, name, "u"), nullptr) << name;
            EXPECT_EQ(get(b, name), "u") << name << ": the user's text wins";
        }
        b.paramUpdated("cachedValues", utf16(cached + "}"));
        for (const char* name : names) {
            // fixedAspectRatio alone takes every report into its stored text.
            const bool copied = std::string(name) == "fixedAspectRatio";
            // After the second report fixedAspectRatio reads the reported text again, while the
            // others keep the user's "u".
            EXPECT_EQ(get(b, name), copied ? "c-fixedAspectRatio" : "u") << name;
        }
    }
}

TEST_F(BlockTest, CachedParametersReadAnyKindAsText) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    // The front end may report numbers, booleans and arrays as well as texts. The getter turns
    // each into text, so -2.5 reads as "-2.5".
    b.paramUpdated("cachedValues", u"{\"ScaleMin\":-2.5,\"ButtonText\":true,\"States\":[{\"value\":1}]}");
    EXPECT_EQ(get(b, "ScaleMin"), "-2.5");
    EXPECT_EQ(get(b, "ButtonText"), "true");
    // The library's own text form of an array (not necessarily compact).
    const Poco::Dynamic::Var states = WebBlockPocoHelper::parseJsonValue(get(b, "States"));
    ASSERT_EQ(states.type(), typeid(Poco::JSON::Array::Ptr));
    EXPECT_EQ(states.extract<Poco::JSON::Array::Ptr>()->getObject(0)->getValue<int>("value"), 1);
}

TEST_F(BlockTest, LegacyParameterGoesIntoLegacySettingsWithoutMessages) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // The block starts without a document, so the first legacy setting has to create the default
    // one before it can write into it.
    ASSERT_EQ(stored(b, "Configuration"), "");
    ASSERT_EQ(set(b, "GaugeMin", "5"), nullptr);
    EXPECT_EQ(stored(b, "GaugeMin"), "5");
    EXPECT_TRUE(sent().empty());
    const Poco::JSON::Object::Ptr document = configurationObject();
    ASSERT_FALSE(document.isNull());
    EXPECT_EQ(document->getValue<std::string>("type"), "CircularGauge") << "the default document";
    const Poco::JSON::Object::Ptr legacy = document->getObject("legacySettings");
    ASSERT_FALSE(legacy.isNull());
    // All 25 legacy parameters are present after a single one was set, because the default
    // document brings values for the others, such as "100" for GaugeMax.
    EXPECT_EQ(legacy->size(), 25u);
    EXPECT_EQ(legacy->getValue<std::string>("GaugeMin"), "5");
    EXPECT_EQ(legacy->getValue<std::string>("GaugeMax"), "100");

    // A second setting keeps the first and the rest of the document.
    ASSERT_EQ(set(b, "ScaleColorsJSON", "[]"), nullptr);
    const Poco::JSON::Object::Ptr again = configurationObject();
    EXPECT_EQ(again->getObject("legacySettings")->getValue<std::string>("GaugeMin"), "5");
    EXPECT_EQ(again->getObject("legacySettings")->getValue<std::string>("ScaleColorsJSON"), "[]");
    EXPECT_EQ(again->getObject("settings")->getValue<std::string>("BindingType"), "signal");
}

TEST_F(BlockTest, EveryLegacyParameterWritesItsOwnMember) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // Starting with an empty legacySettings object means that each member found later was written
    // by a setter and not supplied by the default document.
    store(b, "Configuration", R"({"legacySettings":{},"type":"Lamp"})");
    // Each parameter gets its own name as its value, so two setters that write to each other's
    // member would be noticed.
    for (std::size_t i = 7; i < 32; ++i) ASSERT_EQ(set(b, kSignalRows[i].name, kSignalRows[i].name), nullptr);
    const Poco::JSON::Object::Ptr legacy = configurationObject()->getObject("legacySettings");
    // Exactly 25 members also rules out a setter that writes a second, unexpected key.
    ASSERT_EQ(legacy->size(), 25u);
    for (std::size_t i = 7; i < 32; ++i)
        EXPECT_EQ(legacy->getValue<std::string>(kSignalRows[i].name), kSignalRows[i].name);
}

TEST_F(BlockTest, NotifyingParametersAreStoredAndSentByName) {
    const std::pair<Variant, std::vector<const char*>> cases[] = {
        {Variant::SingleSignal,
         {"updateConfig", "dlgMetadata", "fixedAspectRatio", "ScaleMin", "ScaleMax", "TickInterval", "isLinearGauge",
          "gaugeTrackLeft", "gaugeTrackTop", "gaugeTrackHeight", "gaugeTrackWidth", "gaugeTrackRotation"}},
        {Variant::Tuning,
         {"ScaleMin", "ScaleMax", "TickInterval", "ScaleType", "States", "AddState", "RemoveState", "UpdateState",
          "SelectedStateIndex", "ButtonType", "ButtonText", "OnValue", "ClickFcn", "PressFcn", "PressDelay",
          "RepeatInterval"}}};
    for (const auto& [variant, names] : cases) {
        cwb::CustomWebBlock& b = makeBlock(variant);
        // The document is kept for comparison after the loop: these parameters send messages,
        // unlike the legacy ones, and must not write into the configuration.
        const std::string configuration = stored(b, "Configuration");
        for (const char* name : names) {
            recorder.clear();
            ASSERT_EQ(set(b, name, std::string("t-") + name), nullptr) << name;
            EXPECT_EQ(sentTexts(name), (std::vector<std::string>{std::string("t-") + name}));
            // The message with the parameter's own name must be the only one, so a setter with a
            // further side message would fail here.
            EXPECT_EQ(sent().size(), 1u) << name;
            EXPECT_EQ(get(b, name), std::string("t-") + name);
        }
        EXPECT_EQ(stored(b, "Configuration"), configuration) << "no legacy settings";
    }
}

TEST_F(BlockTest, StoredParametersStartEmptyAndReadBackTheLastText) {
    struct Case {
        Variant variant;
        std::vector<const char*> names;
    };
    const std::vector<Case> cases = {
        {Variant::SingleSignal,
         {"isLinearGauge", "gaugeTrackLeft", "gaugeTrackTop", "gaugeTrackHeight", "gaugeTrackWidth",
          "gaugeTrackRotation", "updateConfig", "dlgMetadata"}},
        {Variant::Tuning, {"AddState", "RemoveState", "UpdateState", "SelectedStateIndex", "updateConfig", "dlgMetadata"}},
    };
    for (const Case& c : cases) {
        // A fresh clone is used because the first check needs parameters that have not been set.
        BlockPtr b = clone(c.variant);
        // The front end reports every one of them: a stored parameter must not read it.
        Poco::JSON::Object::Ptr report = new Poco::JSON::Object;
        for (const char* name : c.names) report->set(name, std::string("cached"));
        b->paramUpdated("cachedValues", WebBlockPocoHelper::stringifyJsonObjUString(report));
        for (const char* name : c.names) {
            // The report above contains a value for each name, so an empty text proves that the
            // getter looks at the stored parameter alone.
            EXPECT_EQ(get(*b, name), "") << name;
            ASSERT_EQ(set(*b, name, "x"), nullptr) << name;
            EXPECT_EQ(get(*b, name), "x") << name;
        }
    }
}

TEST_F(BlockTest, PrototypeReadsCachedParametersEmptyAndOnlyStoresLegacyOnes) {
    BlockPtr proto(new cwb::CustomWebBlock("CustomWebBlock", &context));
    // This block is constructed directly and not cloned, so the parameter list is attached by hand
    // before parameters are looked up by name.
    proto->getDialogInfo()->setParameterList(CustomSignalVisualizationWebBlockParamDescs::getInstance());
    EXPECT_EQ(get(*proto, "GaugeValue"), "");
    ASSERT_EQ(set(*proto, "GaugeMin", "5"), nullptr);
    EXPECT_EQ(stored(*proto, "GaugeMin"), "5");
    // On a cloned block the same call would create the default document. A prototype stores the
    // parameter's text and leaves the configuration empty.
    EXPECT_EQ(stored(*proto, "Configuration"), "");
    EXPECT_EQ(KxArrayPtr(proto->getParamArrayByName("Limits")), nullptr);
}

TEST_F(BlockTest, EngineArrayParametersOfTheSignalTableReachTheConfigurationInterface) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // The array holds minimum, tick interval and maximum in this order, so [0 10 100] becomes Min
    // 0, Ticks 10 and Max 100. The message lists its keys by name.
    ASSERT_EQ(b.setParamByName("Limits", u"[0 10 100]"), nullptr);
    EXPECT_EQ(sentTexts("Limits"), (std::vector<std::string>{R"({"Max":100,"Min":0,"Ticks":10})"}));
    EXPECT_EQ(stored(b, "Limits"), "") << "nothing stored in the parameter";
    // Two elements are not enough for limits, so the setter answers with a diagnostic.
    ASSERT_NE(b.setParamByName("Limits", u"[100 0]"), nullptr);
    ASSERT_EQ(b.setParamByName("DefaultColor", u"[0 255 0]"), nullptr);
    // The colour is given in the range up to 255 and sent in the range up to 1, so 255 becomes 1.
    EXPECT_EQ(sentTexts("DefaultColor"), (std::vector<std::string>{"[0,1,0]"}));
}

TEST_F(BlockTest, TuningLimitsAndStateEditing) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    // Before the front end has reported a scale there is nothing to build the array from, so the
    // getter returns null.
    EXPECT_EQ(KxArrayPtr(b.getParamArrayByName("Limits")), nullptr);
    // The interval comes as a number and the other two as texts. Both forms are accepted, and the
    // interval lands at index 1 of the array.
    b.paramUpdated("cachedValues", u"{\"ScaleMin\":\"0\",\"ScaleMax\":\"100\",\"TickInterval\":10}");
    const KxArrayPtr limits(b.getParamArrayByName("Limits"));
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(kxGetPr(limits.get())[1], 10);
    recorder.clear();
    // Adding a state only stores the text and passes it on as a message. The list changes when the
    // front end reports new States.
    ASSERT_EQ(set(b, "AddState", R"({"value":3})"), nullptr);
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"AddState"}));
    EXPECT_EQ(get(b, "States"), "") << "the cached States are untouched";
}

}  // namespace
