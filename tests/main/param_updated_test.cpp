// Named values from the front end, host parameter changes forwarded to the
// front end, and the engine-array accessors.
#include "block_fixture.hpp"

#include "support/json_validity.hpp"

#include "main/ParamAccessors.hpp"

#include "host/dashboard_params.hpp"
#include "host/json_helper.hpp"

#include <Poco/JSON/Parser.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace blockfixture;
using host::testing::EngineCall;

// Gives the text the recorder holds for a block handle, so a test can compare it with the first
// argument of a recorded set_param. Seventeen significant digits are enough to tell any two
// doubles apart, and the longest such text (sign, digits, point, exponent) is 24 characters, so 32
// bytes hold it.
std::string handleText(const cwb::CustomWebBlock& b) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", b.getHandle());
    return text;
}

// ---- every name first reaches the host ----------------------------------------------

TEST_F(BlockTest, EveryNamedValueFirstReachesTheHostsHandling) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    // The list mixes names the block acts on with "Anything", which it does not know. The recorded
    // pair must be the same in both cases, so the host's handling cannot depend on the block
    // recognising the name.
    for (const char* name : {"cachedValues", "Configuration", "Orientation", "SelectedStateIndex", "Anything"}) {
        b.paramUpdated(name, u"{}");
        EXPECT_EQ(b.lastClientUpdate(), (std::pair<std::string, ustring>{name, u"{}"}));
    }
}

// Hooks the two points where the block's own action becomes visible, the set_param evaluation and
// the value sent to the front end, and notes at each which pair the host had last recorded. Had
// the block acted first, the entry would be the previous pair, not the current one.
TEST_F(BlockTest, TheHostsHandlingRunsBeforeTheBlocksOwn) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    // What the host had recorded at the moment the block acted on the pair.
    std::vector<std::pair<std::string, ustring>> seenWhenActing;
    // Declared before the assignment because the lambda captures it by reference, while its value
    // is known only once the setter returns the observer it replaced.
    host::EvaluationObserver previousObserver;
    previousObserver = host::setEvaluationObserver(
        [&](const std::string& name, int nrhs, const kxArray* const inputs[]) {
            if (name == "set_param") seenWhenActing.push_back(b.lastClientUpdate());
            // Passing the call on keeps the replaced observer working while this one is installed;
            // it may be empty, hence the check.
            if (previousObserver) previousObserver(name, nrhs, inputs);
        });
    host::FrontEndSink previousSink = host::getFrontEndSink();
    host::setFrontEndSink([&](WebBlock* block, const std::string& name, const host::FrontEndValue& value) {
        // Filtering by block and name keeps other front-end traffic out of the list, which must
        // end with exactly one entry per update.
        if (block == &b && name == "SelectedStateIndex") seenWhenActing.push_back(b.lastClientUpdate());
        if (previousSink) previousSink(block, name, value);
    });

    // Text that does not parse cannot ask for a silent update, so it takes the set_param route and
    // reaches the observer. A silent configuration would be stored without any evaluation and
    // leave no entry.
    b.paramUpdated("Configuration", u"not an object");
    b.paramUpdated("Orientation", u"vertical");
    b.paramUpdated("SelectedStateIndex", u"2");

    // Both hooks refer to locals of this test, so they must be put back before it returns or a
    // later call would use dead references.
    host::setFrontEndSink(previousSink);
    host::setEvaluationObserver(previousObserver);
    EXPECT_EQ(seenWhenActing, (std::vector<std::pair<std::string, ustring>>{
                                  {"Configuration", u"not an object"},
                                  {"Orientation", u"vertical"},
                                  {"SelectedStateIndex", u"2"}}));
}

TEST_F(BlockTest, AnOtherNameDoesNothingMore) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    const std::string before = stored(b, "Configuration");
    // ScaleMin has a meaning inside a cachedValues report, but as a name of its own it is neither
    // stored, sent nor turned into an engine call.
    b.paramUpdated("ScaleMin", u"5");
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(recorder.engineCalls().empty());
    EXPECT_EQ(stored(b, "ScaleMin"), "");
    EXPECT_EQ(stored(b, "Configuration"), before);
}

// ---- cachedValues -------------------------------------------------------------------------

TEST_F(BlockTest, CachedValuesAreKeptAndFixedAspectRatioIsCopied) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    b.paramUpdated("cachedValues", u"{\"fixedAspectRatio\":\"on\",\"ScaleMin\":-5}");
    EXPECT_EQ(stored(b, "fixedAspectRatio"), "on");
    // The JSON number -5 is read back as the text "-5".
    EXPECT_EQ(get(b, "ScaleMin"), "-5");
    // A report without it empties the parameter.
    b.paramUpdated("cachedValues", u"{\"ScaleMin\":1}");
    EXPECT_EQ(stored(b, "fixedAspectRatio"), "");
    // The values came from the front end, so neither report is sent back to it.
    EXPECT_TRUE(sent().empty());
}

TEST_F(BlockTest, APrototypeIgnoresCachedValues) {
    BlockPtr proto(new cwb::CustomWebBlock("CustomWebBlock", &context));
    // Borrowing the fixture prototype's parameter list gives this object a fixedAspectRatio
    // parameter to store into.
    proto->getDialogInfo()->setParameterList(prototype(Variant::SingleSignal)->getParameterList());
    // "kept" differs both from the reported "off" and from the empty text, so copying the value
    // and clearing it would each be noticed.
    store(*proto, "fixedAspectRatio", "kept");
    proto->paramUpdated("cachedValues", u"{\"fixedAspectRatio\":\"off\"}");
    EXPECT_EQ(stored(*proto, "fixedAspectRatio"), "kept");
    EXPECT_EQ(get(*proto, "ScaleMin"), "");
}

// ---- Configuration ------------------------------------------------------------------------

TEST_F(BlockTest, SilentConfigurationIsStoredDirectlyAndEchoedWithItsKeys) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // The keys stand in alphabetical order, so the exact text comparisons below also hold when the
    // object is parsed and written out again with sorted keys.
    const std::string text = R"({"msgId":4,"settings":{"BindingType":"signal"},"silentUpdate":true,"type":"Lamp"})";
    b.paramUpdated("Configuration", utf16(text));
    EXPECT_TRUE(recorder.engineCalls().empty());
    // msgId and silentUpdate belong to the message, not to the configuration: they are dropped
    // from the stored text but remain in the echo.
    EXPECT_EQ(stored(b, "Configuration"), R"({"settings":{"BindingType":"signal"},"type":"Lamp"})");
    EXPECT_EQ(sentTexts("Configuration"), (std::vector<std::string>{text}));
    // Stored directly: not a user change.
    EXPECT_FALSE(b.getGrPrmChangedByUser(b.prmId("Configuration")));
}

// One row of the routing table: the payload, and whether it must bypass set_param.
struct ConfigurationRoute {
    const char* text;
    bool silent;
};

class ConfigurationRoutes : public BlockTest, public ::testing::WithParamInterface<ConfigurationRoute> {};

TEST_P(ConfigurationRoutes, SilentOnlyWhenSilentUpdateConvertsToTrue) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    b.paramUpdated("Configuration", utf16(GetParam().text));
    const std::vector<EngineCall> calls = recorder.engineCalls();
    if (GetParam().silent) {
        EXPECT_TRUE(calls.empty());
    } else {
        // Must be an ASSERT, since the lines after it index the first call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].function, "set_param");
        // set_param receives the payload exactly as it arrived, with silentUpdate still in it;
        // message keys are removed later, when the value is stored.
        EXPECT_EQ(calls[0].args, (std::vector<std::string>{handleText(b), "Configuration", GetParam().text}));
    }
}

// The rows cover true and false as boolean, number and string, then values with no plain truth
// value, then payloads without a usable flag. An array around an object with silentUpdate true
// still goes through set_param, because the flag counts only at the top level of an object.
INSTANTIATE_TEST_SUITE_P(Table, ConfigurationRoutes,
                         ::testing::Values(ConfigurationRoute{R"({"silentUpdate":true,"type":"Lamp"})", true},
                                           ConfigurationRoute{R"({"silentUpdate":1,"type":"Lamp"})", true},
                                           ConfigurationRoute{R"({"silentUpdate":"true","type":"Lamp"})", true},
                                           ConfigurationRoute{R"({"silentUpdate":false,"type":"Lamp"})", false},
                                           ConfigurationRoute{R"({"silentUpdate":"false","type":"Lamp"})", false},
                                           ConfigurationRoute{R"({"silentUpdate":0,"type":"Lamp"})", false},
                                           // Unconvertible counts as false.
                                           ConfigurationRoute{R"({"silentUpdate":null,"type":"Lamp"})", false},
                                           ConfigurationRoute{R"({"silentUpdate":{},"type":"Lamp"})", false},
                                           // The library's conversion: a non-empty array is true.
                                           ConfigurationRoute{R"({"silentUpdate":[true],"type":"Lamp"})", true},
                                           ConfigurationRoute{R"({"silentUpdate":[],"type":"Lamp"})", false},
                                           ConfigurationRoute{R"({"type":"Lamp"})", false},
                                           ConfigurationRoute{"not json", false},
                                           ConfigurationRoute{R"([{"silentUpdate":true}])", false},
                                           ConfigurationRoute{"", false}));

// The counterpart of the silent case: isDialogUpdate is likewise removed from the stored text and
// kept in the echo, but going through set_param marks the parameter as changed by the user.
TEST_F(BlockTest, ConfigurationThroughSetParamIsCleanedStoredAndEchoedAsAUserChange) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    const std::string text = R"({"isDialogUpdate":true,"settings":{"BindingType":"param"},"type":"Knob"})";
    b.paramUpdated("Configuration", utf16(text));
    EXPECT_EQ(stored(b, "Configuration"), R"({"settings":{"BindingType":"param"},"type":"Knob"})");
    EXPECT_EQ(sentTexts("Configuration"), (std::vector<std::string>{text}));
    EXPECT_TRUE(b.getGrPrmChangedByUser(b.prmId("Configuration")));
}

TEST_F(BlockTest, ConfigurationThatIsNoObjectChangesNothing) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    store(b, "Configuration", R"({"type":"Lamp"})");
    // Plain text, an array, a string and a truncated object: two are valid JSON but not objects,
    // two do not parse at all. Each must leave the earlier Lamp configuration in place.
    for (const char* text : {"not json", "[1,2]", "\"text\"", "{\"a\":"}) {
        b.paramUpdated("Configuration", utf16(text));
        EXPECT_EQ(stored(b, "Configuration"), R"({"type":"Lamp"})") << text;
    }
    // The recorder is not cleared after the initial store, so a count of four also shows that the
    // store helper makes no engine call.
    EXPECT_EQ(recorder.engineCalls().size(), 4u) << "each went through set_param";
    EXPECT_TRUE(sentTexts("Configuration").empty());
}

// ---- Orientation and SelectedStateIndex --------------------------------------------------

TEST_F(BlockTest, OrientationGoesThroughSetParam) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    b.paramUpdated("Orientation", u"horizontal");
    const auto calls = recorder.engineCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "set_param");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{handleText(b), "Orientation", "horizontal"}));
    EXPECT_EQ(b.getOrientationAsString(), "horizontal");
    // A failing command leaves no trace.
    b.paramUpdated("Orientation", u"diagonal");
    EXPECT_EQ(b.getOrientationAsString(), "horizontal");
    // The rejected value still reached set_param, so the second call is recorded even though the
    // orientation did not change.
    EXPECT_EQ(recorder.engineCalls().size(), 2u);
}

TEST_F(BlockTest, SelectedStateIndexIsStoredInTuningTablesAndAlwaysEchoed) {
    // The flag says whether the variant has a SelectedStateIndex parameter at all. Without one
    // there is nowhere to store the value, yet the echo is still expected.
    const std::pair<Variant, bool> cases[] = {
        {Variant::Tuning, true}, {Variant::Standalone, true}, {Variant::SingleSignal, false}};
    for (const auto& [variant, storedHere] : cases) {
        // Without this, the echo from the previous variant would still be recorded and the
        // single-element comparison would fail on the second pass.
        recorder.clear();
        cwb::CustomWebBlock& b = makeBlock(variant);
        b.paramUpdated("SelectedStateIndex", u"2");
        EXPECT_EQ(sentTexts("SelectedStateIndex"), (std::vector<std::string>{"2"}));
        EXPECT_EQ(b.prmId("SelectedStateIndex") > 0, storedHere);
        if (storedHere) {
            EXPECT_EQ(get(b, "SelectedStateIndex"), "2");
        }
    }
}

// ---- host parameter changes ----------------------------------------------------------------

TEST_F(BlockTest, ForegroundColourIsForwardedWithTheWidgetId) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    ASSERT_EQ(set(b, "ForegroundColor", "[1,0.5,0]"), nullptr);
    // The colour is embedded as a JSON array, not as a quoted string, next to the id of the block
    // it belongs to.
    EXPECT_EQ(sentTexts("ForegroundColor"),
              (std::vector<std::string>{R"({"ForegroundColor":[1,0.5,0],"WidgetID":")" + b.getWebBlockId() + "\"}"}));
}

TEST_F(BlockTest, BackgroundColourBecomesTheShownCustomBackground) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // Fixes the starting point, black and not shown, so that the later "show":true can only come
    // from setting BackgroundColor.
    ASSERT_EQ(stored(b, "CustomBackgroundColor"), R"({"color":[0,0,0],"show":false})");
    ASSERT_EQ(set(b, "BackgroundColor", "#0080ff"), nullptr);
    // Each hex pair is divided by 255: 00 gives 0, 80 is 128 and gives 0.5019607843137255, ff
    // gives 1.
    const std::string expected = R"({"color":[0,0.5019607843137255,1],"show":true})";
    EXPECT_EQ(stored(b, "CustomBackgroundColor"), expected);
    EXPECT_EQ(sentTexts("CustomBackgroundColor"), (std::vector<std::string>{expected}));
    testsupport::expectParsesEverywhere(expected);
    Poco::JSON::Parser parser;
    const auto parsed = parser.parse(expected).extract<Poco::JSON::Object::Ptr>();
    EXPECT_TRUE(parsed->getValue<bool>("show"));
    EXPECT_EQ(parsed->getArray("color")->size(), 3u);
}

// Each pass sets just one flag on a new block, so either flag must be enough by itself.
// Suppression covers the derived CustomBackgroundColor as well as the messages: it keeps its
// initial value.
TEST_F(BlockTest, EitherSuppressionFlagStopsTheForwarding) {
    for (int flag = 0; flag < 2; ++flag) {
        recorder.clear();
        cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
        (flag == 0 ? b.setUpdatingFromWebContent(true) : b.setSuppressingParamNotifications(true));
        ASSERT_EQ(set(b, "ForegroundColor", "[1,1,1]"), nullptr);
        ASSERT_EQ(set(b, "BackgroundColor", "[1,0,0]"), nullptr);
        EXPECT_TRUE(sent().empty()) << flag;
        EXPECT_EQ(stored(b, "CustomBackgroundColor"), R"({"color":[0,0,0],"show":false})");
        // The host's own handling still ran.
        EXPECT_EQ(b.getBackgroundColor()->r, 1);
    }
}

// Both changes succeed, so the empty list shows they were not forwarded rather than that they were
// refused.
TEST_F(BlockTest, OtherParameterChangesAreNotForwarded) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    ASSERT_EQ(set(b, "FontName", "Courier"), nullptr);
    ASSERT_EQ(set(b, "Orientation", "vertical"), nullptr);
    EXPECT_TRUE(sent().empty());
}

// ---- engine-array accessors -----------------------------------------------------------------

KxArrayPtr row(std::initializer_list<double> values) {
    // Builds a real 1-by-n matrix owned by the returned pointer, so a temporary row lives until
    // the end of the full expression that uses it.
    KxArrayPtr a(kxCreateDoubleMatrix(1, values.size(), kxREAL));
    std::copy(values.begin(), values.end(), kxGetPr(a.get()));
    return a;
}

// Creates a descriptor on the first request for a name and returns the same one afterwards. The
// accessors receive only the block and the descriptor, so the name given here decides which
// operation they run.
vx_hmi::DashboardBlockKxArrayParameter& arrayDescriptor(const char* name) {
    // Descriptors outlive every block that might be set through them.
    static std::map<std::string, std::unique_ptr<vx_hmi::DashboardBlockKxArrayParameter>> made;
    auto& slot = made[name];
    if (!slot)
        slot = std::make_unique<vx_hmi::DashboardBlockKxArrayParameter>(
            name, vxsvStringOrID(name), true, true, false, &cwb::EngineArrayParamSetter, &cwb::EngineArrayParamGetter);
    return *slot;
}

TEST_F(BlockTest, EngineArraySetterDispatchesByDescriptorName) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // A two-element limits row carries no tick interval, so Ticks becomes -1. Colour components
    // are scaled from 0..255 to 0..1, so 255 is sent as 1.
    const std::pair<const char*, const char*> cases[] = {{"Limits", R"({"Max":100,"Min":0,"Ticks":-1})"},
                                                         {"DefaultColor", "[1,0,0]"}};
    const KxArrayPtr limits = row({0, 100});
    const KxArrayPtr color = row({255, 0, 0});
    EXPECT_EQ(cwb::EngineArrayParamSetter(&b, limits.get(), &arrayDescriptor("Limits")), nullptr);
    EXPECT_EQ(cwb::EngineArrayParamSetter(&b, color.get(), &arrayDescriptor("DefaultColor")), nullptr);
    for (const auto& [name, text] : cases) EXPECT_EQ(sentTexts(name), (std::vector<std::string>{text})) << name;
    // The operation's diagnostic is returned unchanged.
    const vxsvDiagnostic bad = cwb::EngineArrayParamSetter(&b, row({100, 0}).get(), &arrayDescriptor("Limits"));
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->messageID().id, "InvalidLimitsParam");
    const vxsvDiagnostic badColors =
        cwb::EngineArrayParamSetter(&b, row({1}).get(), &arrayDescriptor("ScaleColors"));
    ASSERT_NE(badColors, nullptr);
    EXPECT_EQ(badColors->messageID().id, "GaugeScaleColorsPropertyType");
}

TEST_F(BlockTest, EngineArrayGetterDispatchesByDescriptorName) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // Before any cachedValues report there are no limits to return, so the result is null, whereas
    // ScaleColors yields an empty struct array. The returned array is wrapped at once because the
    // caller owns it.
    EXPECT_EQ(KxArrayPtr(cwb::EngineArrayParamGetter(&b, &arrayDescriptor("Limits"))), nullptr);
    const KxArrayPtr bands(cwb::EngineArrayParamGetter(&b, &arrayDescriptor("ScaleColors")));
    ASSERT_NE(bands, nullptr);
    EXPECT_TRUE(kxIsStruct(bands.get()));
    EXPECT_EQ(kxGetNumberOfElements(bands.get()), 0u);

    b.paramUpdated("cachedValues", u"{\"ScaleMin\":0,\"ScaleMax\":100,\"TickInterval\":\"auto\","
                                   u"\"DefaultColor\":[1,0,0],\"States\":[]}");
    const KxArrayPtr limits(cwb::EngineArrayParamGetter(&b, &arrayDescriptor("Limits")));
    ASSERT_NE(limits, nullptr);
    // The getter's order is minimum, tick interval, maximum, with "auto" given as -1.
    EXPECT_EQ(std::vector<double>(kxGetPr(limits.get()), kxGetPr(limits.get()) + 3), (std::vector<double>{0, -1, 100}));
    const KxArrayPtr color(cwb::EngineArrayParamGetter(&b, &arrayDescriptor("DefaultColor")));
    ASSERT_NE(color, nullptr);
    // The reverse of the setter's scaling: the cached component 1 comes back as 255.
    EXPECT_EQ(kxGetPr(color.get())[0], 255);
    const KxArrayPtr states(cwb::EngineArrayParamGetter(&b, &arrayDescriptor("States")));
    ASSERT_NE(states, nullptr);
    // An empty list of states still gives a cell array, not null.
    EXPECT_TRUE(kxIsCell(states.get()));
}

TEST_F(BlockTest, EngineArrayAccessorsIgnoreOtherNamesAndPrototypes) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // With complete limits cached, a null result for "Ticks" can only be due to the name.
    b.paramUpdated("cachedValues", u"{\"ScaleMin\":0,\"ScaleMax\":1,\"TickInterval\":\"auto\"}");
    const KxArrayPtr limits = row({0, 10});
    EXPECT_EQ(KxArrayPtr(cwb::EngineArrayParamGetter(&b, &arrayDescriptor("Ticks"))), nullptr);
    // An unknown name is not an error: the setter returns no diagnostic and sends nothing.
    EXPECT_EQ(cwb::EngineArrayParamSetter(&b, limits.get(), &arrayDescriptor("Ticks")), nullptr);
    EXPECT_TRUE(sent().empty());

    cwb::CustomWebBlock* proto = prototype(Variant::SingleSignal);
    EXPECT_EQ(KxArrayPtr(cwb::EngineArrayParamGetter(proto, &arrayDescriptor("Limits"))), nullptr);
    EXPECT_EQ(KxArrayPtr(cwb::EngineArrayParamGetter(proto, &arrayDescriptor("ScaleColors"))), nullptr);
    // These limits are in order, so the null result is not a matter of bad input; on a prototype
    // the setter reports no error and, as the next check shows, sends nothing.
    EXPECT_EQ(cwb::EngineArrayParamSetter(proto, limits.get(), &arrayDescriptor("Limits")), nullptr);
    EXPECT_TRUE(sent().empty());
}

}  // namespace
