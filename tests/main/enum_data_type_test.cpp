// Rotary switches whose states come from an enumerated data type: the gate,
// the two settings, the status table, model loading, the messages sent and
// the order of writes in both setters.
#include "block_fixture.hpp"

#include "main/EnumDataTypeAccessors.hpp"
#include "support/json_validity.hpp"

#include "host/message_catalog.hpp"
#include "host/web_block.hpp"

#include <Poco/Exception.h>

#include <limits>
#include <string>
#include <vector>

using namespace blockfixture;
using cwb::EnumDataTypeState;

namespace {

// Expected text of the States message for the type OnOff. It is compared character for character,
// so the entry order, the key order and the missing spaces all matter.
const char* const kOnOffStates = R"([{"Label":"Off","Value":0},{"Label":"On","Value":1}])";
const char* const kGearStates =
    R"([{"Label":"Park","Value":0},{"Label":"Reverse","Value":1},{"Label":"Neutral","Value":2},)"
    R"({"Label":"Drive","Value":3}])";

/// A rotary-switch document; `extra` is appended inside "settings".
std::string rotarySwitch(const std::string& extra = "") {
    // `extra` follows the variant's value directly, so it has to bring its own leading comma, as
    // in `,"useEnumDataType":true`. With an empty `extra` the document passes the gate but has
    // neither of the two settings.
    return R"({"settings":{"BindingType":"param","variant":"rotarySwitch")" + extra + R"(},"type":"RotarySwitch"})";
}

// Fixture with a block of the tuning variant and an engine double that answers the questions about
// enumerated types. Tests put a document in place, often force a status, call a setter or the
// reevaluation, and then compare the document, the status and the recorded messages.
class EnumDataTypeTest : public BlockTest {
protected:
    // The member initialiser runs before the constructor body, so the engine double is in place
    // before the block is made.
    EnumDataTypeTest() : engine(host::testing::installEnumEngineDouble()) { makeBlock(Variant::Tuning); }

    /// A rotary switch that uses an enumerated type named `name` (none when empty).
    void useEnumType(const std::string& name) {
        // The flag is on in every document made here. An empty name leaves the key out altogether,
        // which differs from storing an empty text. The name goes into the JSON unescaped, so it
        // must not contain quotes or backslashes.
        setConfiguration(rotarySwitch(R"(,"useEnumDataType":true)" +
                                      (name.empty() ? std::string() : R"(,"enumDataType":")" + name + "\"")));
    }

    // These two helpers call the accessor functions, which apply the gate and look after the
    // status and the affordance. Tests that only want the document written and the message sent
    // call the block's own setters instead.
    vxsvDiagnostic setFlag(bool flag) { return cwb::UseEnumDataTypeSetter(block.get(), flag); }
    vxsvDiagnostic setName(const std::string& name) {
        return cwb::EnumDataTypeSetter(block.get(), cwb::utf8ToUtf16(name));
    }

    Poco::JSON::Object::Ptr settings() { return configurationObject()->getObject("settings"); }
    int status() { return enumState().status; }
    // A running count, so tests take a snapshot first and compare the difference, usually one
    // update for each setter call.
    int affordanceUpdates() const { return block->affordanceUpdateCount(); }

    // Tests steer the next engine calls through this reference: `resultMode` picks a malformed
    // result, `printOut` and `printErr` give printed text, and `failWith` makes the call throw.
    host::testing::EnumEngineDouble& engine;
};

}  // namespace

// ---- the gate ----------------------------------------------------------------------

TEST_F(EnumDataTypeTest, OnlyRotarySwitchesHaveTheSettings) {
    // Both settings are present and name a known type, so only the gate can explain why the
    // accessors report nothing.
    const std::string enumSettings = R"("useEnumDataType":true,"enumDataType":"OnOff")";
    // The gate needs the type Switch or RotarySwitch together with the variant rotarySwitch. The
    // comparison is case-sensitive: the variant "RotarySwitch" on a Switch fails. A RotarySwitch
    // without a variant fails too, and so does the right variant on a Lamp, a Button or a
    // CircularGauge.
    const std::string documents[] = {
        R"({"settings":{"BindingType":"signal",)" + enumSettings + R"(},"type":"Lamp"})",
        R"({"settings":{"BindingType":"param","variant":"rotarySwitch",)" + enumSettings + R"(},"type":"Lamp"})",
        R"({"settings":{"BindingType":"param","variant":"push",)" + enumSettings + R"(},"type":"Button"})",
        R"({"settings":{"BindingType":"param","variant":"rotarySwitch",)" + enumSettings + R"(},"type":"Button"})",
        R"({"settings":{"BindingType":"param","variant":"toggle",)" + enumSettings + R"(},"type":"Switch"})",
        R"({"settings":{"BindingType":"param",)" + enumSettings + R"(},"type":"RotarySwitch"})",
        R"({"settings":{"BindingType":"param","variant":"RotarySwitch",)" + enumSettings + R"(},"type":"Switch"})",
        R"({"settings":{"BindingType":"param","variant":"rotarySwitch",)" + enumSettings +
            R"(},"type":"CircularGauge"})",
    };
    for (const std::string& document : documents) {
        SCOPED_TRACE(document);
        setConfiguration(document);
        recorder.clear();
        EXPECT_FALSE(cwb::UseEnumDataTypeGetter(block.get()));
        EXPECT_EQ(cwb::EnumDataTypeGetter(block.get()), u"");
        // Outside the gate a setter still returns null. The call is ignored and not refused with a
        // diagnostic, so a caller cannot tell the difference from the result.
        EXPECT_EQ(setFlag(false), nullptr);
        EXPECT_EQ(setName("Gear"), nullptr);
        EXPECT_EQ(setFlag(true), nullptr);
        // The text is the same to the last character, so the setters did not even rewrite the
        // document with equal content.
        EXPECT_EQ(configurationText(), document);
        EXPECT_TRUE(sentTexts("useEnumDataType").empty());
        EXPECT_TRUE(sentTexts("enumDataType").empty());
        EXPECT_TRUE(sentTexts("States").empty());
        EXPECT_TRUE(recorder.engineCalls().empty());
    }
}

// The type may be either of the two names as long as the variant is rotarySwitch. The two loop
// passes differ in the type alone.
TEST_F(EnumDataTypeTest, BothSwitchTypesPassTheGate) {
    for (const char* type : {"Switch", "RotarySwitch"}) {
        setConfiguration(R"({"settings":{"BindingType":"param","variant":"rotarySwitch","useEnumDataType":true,)"
                         R"("enumDataType":"Gear"},"type":")" + std::string(type) + "\"}");
        EXPECT_TRUE(block->getUseEnumDataType()) << type;
        EXPECT_EQ(block->getEnumDataType(), u"Gear") << type;
    }
}

TEST_F(EnumDataTypeTest, AnUnreadableDocumentFailsTheGate) {
    // Without "settings" the lookup yields a null object pointer, and Poco throws when it is
    // dereferenced. The accessors let this through and do not answer false.
    setConfiguration(R"({"type":"RotarySwitch"})");
    EXPECT_THROW(block->getUseEnumDataType(), Poco::NullPointerException);
    EXPECT_THROW(setName("OnOff"), Poco::NullPointerException);
    // A type name that is not known raises an internal error, while a known type that is no
    // switch, such as Lamp, merely fails the gate.
    setConfiguration(R"({"settings":{"BindingType":"param"},"type":"Dial"})");
    EXPECT_THROW(block->getEnumDataType(), VxInternalError);
    EXPECT_EQ(configurationText(), R"({"settings":{"BindingType":"param"},"type":"Dial"})");
}

// A prototype answers with the defaults, false and the empty text, and neither getter throws.
TEST_F(EnumDataTypeTest, APrototypeReadsFalseAndEmpty) {
    cwb::CustomWebBlock* proto = prototype(Variant::Tuning);
    EXPECT_FALSE(cwb::UseEnumDataTypeGetter(proto));
    EXPECT_EQ(cwb::EnumDataTypeGetter(proto), u"");
}

// ---- reading and writing the two settings -------------------------------------------

TEST_F(EnumDataTypeTest, FlagReadsAsABoolean) {
    // The flag need not be a JSON boolean. The text "true" and the number 1 count as on, while an
    // absent key, null, the empty text, "false" and 0 all count as off.
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {R"(,"useEnumDataType":true)", true},
        {R"(,"useEnumDataType":false)", false},
        {R"(,"useEnumDataType":"true")", true},
        {R"(,"useEnumDataType":"false")", false},
        {R"(,"useEnumDataType":1)", true},
        {R"(,"useEnumDataType":0)", false},
        {R"(,"useEnumDataType":null)", false},
        {R"(,"useEnumDataType":"")", false},
    };
    for (const auto& [extra, expected] : cases) {
        setConfiguration(rotarySwitch(extra));
        EXPECT_EQ(cwb::UseEnumDataTypeGetter(block.get()), expected) << extra;
    }
}

// A missing name and a null both read as the empty text, and a number is converted, so 5 reads as
// "5". The escape in the third row is decoded by the JSON parser, since the raw literal passes it
// on as written.
TEST_F(EnumDataTypeTest, NameReadsAsTextWithADefault) {
    const std::pair<const char*, ustring> cases[] = {
        {"", u""},
        {R"(,"enumDataType":"Gear")", u"Gear"},
        {R"(,"enumDataType":"Stufe\u00e9")", u"Stufe\u00E9"},
        {R"(,"enumDataType":null)", u""},
        {R"(,"enumDataType":5)", u"5"},
    };
    for (const auto& [extra, expected] : cases) {
        setConfiguration(rotarySwitch(extra));
        EXPECT_EQ(cwb::EnumDataTypeGetter(block.get()), expected) << extra;
    }
}

TEST_F(EnumDataTypeTest, WritingTheFlagStoresABooleanAndSendsIt) {
    // The flag starts as the text "no", and the document has an unrelated components list. The
    // write must replace the text with a real boolean and keep everything else.
    setConfiguration(R"({"components":[{"name":"Knob","settings":{"n":2}}],)"
                     R"("settings":{"BindingType":"param","variant":"rotarySwitch","useEnumDataType":"no"},)"
                     R"("type":"RotarySwitch"})");
    block->setUseEnumDataType(true);
    // The flag now stands before "variant" because Poco's JSON object orders its keys by name when
    // it is written out again.
    EXPECT_EQ(configurationText(),
              R"({"components":[{"name":"Knob","settings":{"n":2}}],)"
              R"("settings":{"BindingType":"param","useEnumDataType":true,"variant":"rotarySwitch"},)"
              R"("type":"RotarySwitch"})");
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].name, "useEnumDataType");
    // The message carries a boolean value and not the text "true", so the kind is checked before
    // the value is taken out of the variant.
    ASSERT_TRUE(messages[0].isBoolean());
    EXPECT_TRUE(std::get<bool>(messages[0].value));

    recorder.clear();
    block->setUseEnumDataType(false);
    // The stored type is checked by itself because `getValue<bool>` would also convert a text such
    // as "false" and so hide a wrongly stored kind.
    EXPECT_TRUE(settings()->get("useEnumDataType").type() == typeid(bool));
    EXPECT_FALSE(settings()->getValue<bool>("useEnumDataType"));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FALSE(std::get<bool>(sent()[0].value));
}

TEST_F(EnumDataTypeTest, WritingTheNameStoresTextAndSendsIt) {
    setConfiguration(rotarySwitch());
    block->setEnumDataType(u"Stufe\u00E9 \"2\"");
    // The UTF-8 bytes stand in an ordinary literal between two raw ones, since a raw literal does
    // not process hex escapes. In the document the quotes are escaped.
    EXPECT_EQ(configurationText(), R"({"settings":{"BindingType":"param","enumDataType":"Stufe)"
                                   "\xC3\xA9"
                                   R"( \"2\"","variant":"rotarySwitch"},"type":"RotarySwitch"})");
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"enumDataType"}));
    // The message carries the plain name, without the backslashes that the JSON document needs.
    EXPECT_EQ(sentTexts("enumDataType")[0], "Stufe\xC3\xA9 \"2\"");
}

// ---- the status table -------------------------------------------------------------

TEST_F(EnumDataTypeTest, ReevaluateWalksTheStatusTable) {
    // One row of the table: the document, the status forced before the call and the status
    // expected after it. The numbers are 0 for an invalid type, 1 for a type not set and 2 for
    // valid.
    struct Case {
        const char* name;
        std::string document;
        int from, to;
        bool sendsStates;
    };
    // The rows follow the order of the decision. If the type is not used, the result is valid
    // whatever the name is, so "Nope" with the flag absent goes from 0 to 2. If it is used, a
    // missing or empty name gives 1, an unknown name gives 0, and a known name gives 2 and sends
    // the states.
    const Case cases[] = {
        {"not using, from invalid", rotarySwitch(R"(,"enumDataType":"Nope")"), 0, 2, false},
        {"not using, from unset", rotarySwitch(), 1, 2, false},
        {"not a rotary switch", R"({"settings":{"BindingType":"param"},"type":"Lamp"})", 1, 2, false},
        {"no name, from valid", rotarySwitch(R"(,"useEnumDataType":true)"), 2, 1, false},
        {"empty name", rotarySwitch(R"(,"useEnumDataType":true,"enumDataType":"")"), 2, 1, false},
        {"invalid name", rotarySwitch(R"(,"useEnumDataType":true,"enumDataType":"Nope")"), 2, 0, false},
        {"valid name, from invalid", rotarySwitch(R"(,"useEnumDataType":true,"enumDataType":"OnOff")"), 0, 2,
         true},
        {"valid name, from unset", rotarySwitch(R"(,"useEnumDataType":true,"enumDataType":"OnOff")"), 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setConfiguration(c.document);
        // The start status is forced after the document is in place and differs from the expected
        // one in each row, so a reevaluation that did nothing would be noticed.
        enumState().status = c.from;
        recorder.clear();
        block->applyRebindingRulesInternal();
        EXPECT_EQ(status(), c.to);
        // The error state is not kept separately. It follows from the status, where everything
        // except valid counts as an error.
        EXPECT_EQ(block->isBlockInErrorStateInternal(), c.to != EnumDataTypeState::kValid);
        EXPECT_EQ(sentTexts("States").empty(), !c.sendsStates);
        EXPECT_EQ(configurationText(), c.document);  // reevaluate writes nothing
    }
}

TEST_F(EnumDataTypeTest, ReevaluateIgnoresModelLoading) {
    useEnumType("Gear");
    // Loading holds back the lookups of the two setters, but not the reevaluation: it still asks
    // the engine, corrects the status and sends the states.
    context.modelLoading = true;
    enumState().status = EnumDataTypeState::kInvalidType;
    block->applyRebindingRulesInternal();
    EXPECT_EQ(status(), EnumDataTypeState::kValid);
    EXPECT_EQ(sentTexts("States"), (std::vector<std::string>{kGearStates}));
}

TEST_F(EnumDataTypeTest, ErrorMessagesByStatus) {
    const std::pair<int, ustring> cases[] = {
        {EnumDataTypeState::kInvalidType, host::messageText("VorlicHMI:dialogs", "InvalidEnumDataType")},
        {EnumDataTypeState::kTypeNotSet, host::messageText("VorlicHMI:dialogs", "EnumDataTypeNotSet")},
        {EnumDataTypeState::kValid, u""},
    };
    // The state object and the block must give the same text for each status, and valid must give
    // an empty one.
    for (const auto& [code, text] : cases) {
        enumState().status = code;
        EXPECT_EQ(enumState().getErrorMessage(), text);
        EXPECT_EQ(block->getRebindingErrorMessage(), text);
    }
    // The expected texts above come from the same catalogue lookup as the actual ones. These
    // checks make sure that both entries exist and differ, since otherwise a missing entry could
    // match itself.
    EXPECT_TRUE(host::hasMessage("VorlicHMI:dialogs", "InvalidEnumDataType"));
    EXPECT_TRUE(host::hasMessage("VorlicHMI:dialogs", "EnumDataTypeNotSet"));
    EXPECT_NE(cases[0].second, cases[1].second);
}

TEST_F(EnumDataTypeTest, ReevaluateWithoutANameReportsNotSet) {
    useEnumType("");
    block->applyRebindingRulesInternal();
    EXPECT_EQ(status(), EnumDataTypeState::kTypeNotSet);
    // The affordance is refreshed explicitly before it is inspected. Its error flag and its
    // message both follow from the status set by the reevaluation.
    block->updateBlockAffordance();
    EXPECT_TRUE(block->lastAffordanceInError());
    EXPECT_EQ(block->lastAffordanceMessage(), host::messageText("VorlicHMI:dialogs", "EnumDataTypeNotSet"));
}

TEST_F(EnumDataTypeTest, AClonedBlockStartsValid) {
    enumState().status = EnumDataTypeState::kInvalidType;
    // The clone comes back as a pointer to a base class, so it is cast down before the unique
    // pointer takes ownership. Its enum state starts afresh, with the status valid and no type
    // name, although the source block is in error.
    std::unique_ptr<cwb::CustomWebBlock> copy(dynamic_cast<cwb::CustomWebBlock*>(block->cloneBlock()));
    EXPECT_EQ(copy->getEnumTypeState()->status, EnumDataTypeState::kValid);
    EXPECT_TRUE(copy->getEnumTypeState()->typeName.empty());
}

// ---- UseEnumDataTypeSetter ------------------------------------------------------------

TEST_F(EnumDataTypeTest, TurningOnWithAValidNameSendsStatesAndLeavesTheStatus) {
    setConfiguration(rotarySwitch(R"(,"enumDataType":"OnOff")"));
    block->setParamText("Value", u"1");
    // A name that is found does not touch the status here, whichever of the three values it has.
    // This differs from setting the name, which moves the status to valid.
    for (int from : {0, 1, 2}) {
        SCOPED_TRACE(from);
        enumState().status = from;
        recorder.clear();
        const int updates = affordanceUpdates();
        EXPECT_EQ(setFlag(true), nullptr);
        EXPECT_TRUE(settings()->getValue<bool>("useEnumDataType"));
        // The flag reaches the configuration (and the front end) first, so the
        // definition is applied with the flag already on.
        EXPECT_EQ(sentNames(), (std::vector<std::string>{"useEnumDataType", "States", "Value"}));
        EXPECT_EQ(sentTexts("States")[0], kOnOffStates);
        EXPECT_EQ(sentTexts("Value")[0], "1");
        EXPECT_EQ(status(), from);
        EXPECT_EQ(affordanceUpdates(), updates + 1);
        // The type name in the state object is filled by applying the definition, so this shows
        // that the definition was applied as well as sent.
        EXPECT_EQ(enumState().typeName, u"OnOff");
    }
}

TEST_F(EnumDataTypeTest, TurningOnWithAnInvalidNameIsAnError) {
    setConfiguration(rotarySwitch(R"(,"enumDataType":"Nope")"));
    // An unknown name is no failure of the setter. It returns null, the flag is stored and sent,
    // and the problem shows only in the status and the affordance.
    EXPECT_EQ(setFlag(true), nullptr);
    EXPECT_EQ(status(), EnumDataTypeState::kInvalidType);
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"useEnumDataType"}));
    EXPECT_TRUE(block->lastAffordanceInError());
    EXPECT_EQ(block->lastAffordanceMessage(), host::messageText("VorlicHMI:dialogs", "InvalidEnumDataType"));
}

// Without a name there is nothing to look up, so the engine is not called and the status stays
// valid. A reevaluation of the same document would report that the type is not set. The affordance
// is still refreshed once.
TEST_F(EnumDataTypeTest, TurningOnWithoutANameAsksNothing) {
    setConfiguration(rotarySwitch());
    const int updates = affordanceUpdates();
    EXPECT_EQ(setFlag(true), nullptr);
    EXPECT_TRUE(recorder.engineCalls().empty());
    EXPECT_EQ(status(), EnumDataTypeState::kValid);
    EXPECT_EQ(affordanceUpdates(), updates + 1);
}

TEST_F(EnumDataTypeTest, TurningOffClearsTheNameOnlyInError) {
    // Both error statuses behave alike: turning the flag off returns the block to valid and clears
    // the stored name.
    for (int from : {0, 1}) {
        SCOPED_TRACE(from);
        // The previous pass turned the flag off and emptied the name, so the document has to be
        // put back each time.
        useEnumType("Nope");
        enumState().status = from;
        recorder.clear();
        const int updates = affordanceUpdates();
        EXPECT_EQ(setFlag(false), nullptr);
        EXPECT_EQ(status(), EnumDataTypeState::kValid);
        EXPECT_FALSE(settings()->getValue<bool>("useEnumDataType"));
        EXPECT_EQ(settings()->getValue<std::string>("enumDataType"), "");
        // The flag is sent first and the emptied name second. The second message appears only
        // because the block was in error.
        EXPECT_EQ(sentNames(), (std::vector<std::string>{"useEnumDataType", "enumDataType"}));
        EXPECT_EQ(sentTexts("enumDataType")[0], "");
        EXPECT_EQ(affordanceUpdates(), updates + 1);
        EXPECT_FALSE(block->lastAffordanceInError());
    }

    // Now the block starts out valid. The name survives, so the user can turn the flag on again
    // without choosing the type once more.
    useEnumType("OnOff");
    enumState().status = EnumDataTypeState::kValid;
    recorder.clear();
    const int updates = affordanceUpdates();
    EXPECT_EQ(setFlag(false), nullptr);
    EXPECT_FALSE(settings()->getValue<bool>("useEnumDataType"));
    EXPECT_EQ(settings()->getValue<std::string>("enumDataType"), "OnOff");  // only the flag turns off
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"useEnumDataType"}));
    EXPECT_EQ(affordanceUpdates(), updates + 1);
    EXPECT_TRUE(recorder.engineCalls().empty());
}

// ---- EnumDataTypeSetter ------------------------------------------------------------------

TEST_F(EnumDataTypeTest, AValidNameIsAppliedBeforeItIsStored) {
    useEnumType("OnOff");
    block->setParamText("Value", u"2");
    enumState().status = EnumDataTypeState::kInvalidType;

    // Watch the stored name at the moment each message leaves.
    std::vector<std::pair<std::string, std::string>> seen;
    // The sink reads the document while a message is being sent, which reveals the order of
    // storing and sending that the recorder alone cannot show.
    host::setFrontEndSink([&](WebBlock*, const std::string& name, const host::FrontEndValue&) {
        seen.emplace_back(name, settings()->getValue<std::string>("enumDataType"));
    });
    const vxsvDiagnostic result = setName("Gear");
    // The sink holds references to locals of this test, so it is removed before they go out of
    // scope.
    host::setFrontEndSink(nullptr);

    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(status(), EnumDataTypeState::kValid);
    // The states and the value leave while the old name OnOff is still stored. The new name is
    // written next, and only then is it sent, so the third message already finds Gear in the
    // document.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"States", "OnOff"}, {"Value", "OnOff"}, {"enumDataType", "Gear"}}));
    EXPECT_EQ(settings()->getValue<std::string>("enumDataType"), "Gear");
    EXPECT_EQ(enumState().typeName, u"Gear");
    EXPECT_EQ(enumState().values, (std::vector<double>{0, 1, 2, 3}));
}

TEST_F(EnumDataTypeTest, AValidNameSendsStatesThenValue) {
    useEnumType("");
    block->setParamText("Value", u"3");
    const int updates = affordanceUpdates();
    EXPECT_EQ(setName("Gear"), nullptr);
    // The states go out before the value that selects one of them, and the name comes last.
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"States", "Value", "enumDataType"}));
    const std::string states = sentTexts("States")[0];
    EXPECT_EQ(states, kGearStates);
    testsupport::expectParsesEverywhere(states);
    EXPECT_EQ(sentTexts("Value")[0], "3");
    EXPECT_EQ(affordanceUpdates(), updates + 1);
}

TEST_F(EnumDataTypeTest, AnInvalidNameIsStoredAndLeavesTheBlockInError) {
    useEnumType("OnOff");
    // The unknown name is accepted and kept, with a null result, so the document shows what the
    // user entered while the status marks it as wrong.
    EXPECT_EQ(setName("Nope"), nullptr);
    EXPECT_EQ(settings()->getValue<std::string>("enumDataType"), "Nope");
    EXPECT_EQ(status(), EnumDataTypeState::kInvalidType);
    EXPECT_TRUE(sentTexts("States").empty());
    EXPECT_TRUE(block->isBlockInErrorStateInternal());
    EXPECT_TRUE(block->lastAffordanceInError());
    EXPECT_EQ(block->getRebindingErrorMessage(), host::messageText("VorlicHMI:dialogs", "InvalidEnumDataType"));
}

TEST_F(EnumDataTypeTest, AnEmptyNameEmptiesTheDefinitionAndKeepsTheStatus) {
    useEnumType("OnOff");
    // The reevaluation fills the definition with the two entries of OnOff. Without it the lists
    // would be empty from the start and the checks below would prove nothing.
    block->applyRebindingRulesInternal();
    ASSERT_EQ(enumState().labels.size(), 2u);
    for (int from : {0, 1, 2}) {
        enumState().status = from;
        recorder.clear();
        EXPECT_EQ(setName(""), nullptr);
        EXPECT_EQ(status(), from);
        EXPECT_TRUE(enumState().typeName.empty());
        EXPECT_TRUE(enumState().values.empty());
        EXPECT_TRUE(enumState().labels.empty());
        EXPECT_EQ(sentNames(), (std::vector<std::string>{"enumDataType"}));
        // An empty name is handled without asking the engine, and it does not set the status to
        // type not set. That is left to a reevaluation.
        EXPECT_TRUE(recorder.engineCalls().empty());
    }
}

TEST_F(EnumDataTypeTest, ANameWhileNotUsingTheTypeIsOnlyStored) {
    // The flag is absent, so the setter stores and sends the name but looks nothing up. The
    // definition is fetched later, when the flag is turned on.
    setConfiguration(rotarySwitch());
    enumState().status = EnumDataTypeState::kTypeNotSet;
    EXPECT_EQ(setName("OnOff"), nullptr);
    EXPECT_EQ(settings()->getValue<std::string>("enumDataType"), "OnOff");
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"enumDataType"}));
    EXPECT_TRUE(recorder.engineCalls().empty());
    EXPECT_EQ(status(), EnumDataTypeState::kTypeNotSet);
}

// ---- model loading ----------------------------------------------------------------

TEST_F(EnumDataTypeTest, WhileLoadingTheSettersOnlyWrite) {
    // While a model loads, the settings arrive one after another and may not fit together yet. The
    // setters therefore only write and send, with no lookup, status change or affordance update.
    context.modelLoading = true;
    setConfiguration(rotarySwitch(R"(,"enumDataType":"OnOff")"));
    enumState().status = EnumDataTypeState::kInvalidType;
    const int updates = affordanceUpdates();

    EXPECT_EQ(setFlag(true), nullptr);
    EXPECT_EQ(setName("Gear"), nullptr);
    EXPECT_EQ(setFlag(false), nullptr);  // in error, but loading: the name stays
    EXPECT_EQ(setFlag(true), nullptr);

    EXPECT_TRUE(settings()->getValue<bool>("useEnumDataType"));
    EXPECT_EQ(settings()->getValue<std::string>("enumDataType"), "Gear");
    EXPECT_EQ(status(), EnumDataTypeState::kInvalidType);
    EXPECT_TRUE(recorder.engineCalls().empty());
    EXPECT_TRUE(sentTexts("States").empty());
    EXPECT_EQ(affordanceUpdates(), updates);
    // Four setter calls give exactly four messages, one each, in the order of the calls.
    EXPECT_EQ(sentNames(),
              (std::vector<std::string>{"useEnumDataType", "enumDataType", "useEnumDataType", "useEnumDataType"}));
}

TEST_F(EnumDataTypeTest, TurningTheFlagOffWhileLoadingWithoutErrorOnlyWritesIt) {
    context.modelLoading = true;
    setConfiguration(rotarySwitch(R"(,"useEnumDataType":true,"enumDataType":"OnOff")"));
    // Guards the starting point: the test above covers loading in the error state, and this one
    // needs a block that is valid.
    ASSERT_EQ(status(), EnumDataTypeState::kValid);
    const int updates = affordanceUpdates();

    EXPECT_EQ(setFlag(false), nullptr);

    EXPECT_FALSE(settings()->getValue<bool>("useEnumDataType"));
    EXPECT_EQ(settings()->getValue<std::string>("enumDataType"), "OnOff");
    EXPECT_EQ(affordanceUpdates(), updates);
    EXPECT_EQ(sentNames(), (std::vector<std::string>{"useEnumDataType"}));
}

// ---- applyDefinition ---------------------------------------------------------------

TEST_F(EnumDataTypeTest, TheStatesParameterReadsTheAppliedDefinition) {
    useEnumType("OnOff");
    // The front end reports an empty list first, so the text read below can only come from the
    // applied definition.
    block->paramUpdated("cachedValues", u"{\"States\":\"[]\"}");
    block->applyRebindingRulesInternal();
    EXPECT_EQ(cwb::utf16ToUtf8(block->getParamByName("States")), kOnOffStates);
    // Applying a definition overwrites the cached value, which is where the States parameter is
    // read from.
    EXPECT_EQ(configuration().getCachedValue("States"), cwb::utf8ToUtf16(kOnOffStates));

    // A later report from the front end replaces the cached text again. The last writer wins,
    // whichever side it is.
    block->paramUpdated("cachedValues", u"{\"States\":\"[{\\\"Label\\\":\\\"X\\\",\\\"Value\\\":9}]\"}");
    EXPECT_EQ(block->getParamByName("States"), u"[{\"Label\":\"X\",\"Value\":9}]");
}

TEST_F(EnumDataTypeTest, ADefinitionIsOnlySentWhileTheTypeIsUsed) {
    cwb::EnumDefinition definition{u"OnOff", {0, 1}, {u"Off", u"On"}};
    setConfiguration(rotarySwitch());
    // The flag is off, so the definition is copied into the state object but not sent.
    enumState().applyDefinition(block.get(), definition);
    EXPECT_EQ(enumState().typeName, u"OnOff");  // copied all the same
    EXPECT_TRUE(sent().empty());

    useEnumType("OnOff");
    // The flag is on this time, but the definition has no type name, and that alone also keeps it
    // from being sent.
    enumState().applyDefinition(block.get(), cwb::EnumDefinition{u"", {0}, {u"A"}});
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(enumState().values, (std::vector<double>{0}));
}

TEST_F(EnumDataTypeTest, ADefinitionPairsLabelsAndValuesUpToTheShorterList) {
    useEnumType("T");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The shorter list sets the number of entries: values 1, 2, 3 with labels A, B give two
    // entries, and no values with one label give an empty array. JSON has no NaN, so such a value
    // is written as null.
    const std::pair<cwb::EnumDefinition, const char*> cases[] = {
        {{u"T", {1, 2, 3}, {u"A", u"B"}}, R"([{"Label":"A","Value":1},{"Label":"B","Value":2}])"},
        {{u"T", {1}, {u"A", u"B"}}, R"([{"Label":"A","Value":1}])"},
        {{u"T", {}, {u"A"}}, "[]"},
        {{u"T", {nan, 0.5}, {u"N\u00E4n \"q\"", u"Half"}}, R"([{"Label":"N)" "\xC3\xA4" R"(n \"q\"","Value":null},)"
                                                             R"({"Label":"Half","Value":0.5}])"},
    };
    for (const auto& [definition, text] : cases) {
        recorder.clear();
        enumState().applyDefinition(block.get(), definition);
        ASSERT_EQ(sentTexts("States").size(), 1u);
        EXPECT_EQ(sentTexts("States")[0], text);
        testsupport::expectParsesEverywhere(sentTexts("States")[0]);
    }
}

// ---- failures of the engine call ------------------------------------------------------

TEST_F(EnumDataTypeTest, EngineFailuresPropagateAndChangeNothing) {
    // Each row makes the engine double return a malformed result and gives the text of the
    // exception that must follow, for a wrong kind of value as well as for a missing one.
    const std::pair<const char*, const char*> cases[] = {
        {"cellValid", "kxArray contained cell but expected boolean"},
        {"structValues", "kxArray contained struct but expected double"},
        {"missingLabels", "feval returned null."},
        {"missingLabelCell", "feval returned null."},
    };
    for (const auto& [mode, text] : cases) {
        SCOPED_TRACE(mode);
        useEnumType("OnOff");
        // Neither a known nor an unknown name leads to this status, so any write to it during the
        // failing calls would show.
        enumState().status = EnumDataTypeState::kTypeNotSet;
        engine.resultMode = mode;
        recorder.clear();

        // The init-capture makes an ordinary variable of `text`, because a structured binding
        // cannot be captured portably by a lambda before C++20.
        auto expectText = [&, text = text](auto call) {
            try {
                call();
                // Without this line a call that throws nothing would pass unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), text);
            }
        };
        expectText([&] { block->applyRebindingRulesInternal(); });
        expectText([&] { setName("Gear"); });
        // The flag is already on in this document, so turning it on again would not alter the
        // text. The checks after this call look at the status and the name.
        expectText([&] { setFlag(true); });
        EXPECT_EQ(status(), EnumDataTypeState::kTypeNotSet);
        EXPECT_EQ(settings()->getValue<std::string>("enumDataType"), "OnOff");  // the setter stopped before writing
        EXPECT_TRUE(sentTexts("States").empty());
    }
}

TEST_F(EnumDataTypeTest, PrintedOutputIsReportedLiterallyEvenWhenTheCallFails) {
    useEnumType("OnOff");
    // The printed text contains percent sequences on purpose. It has to be passed on as data,
    // since using it as a format string would read arguments that do not exist.
    engine.printOut = u"looking up %s in %d dictionaries: 100%\n";
    engine.printErr = u"warning %n";
    block->applyRebindingRulesInternal();
    // Both streams are reported as information messages, normal output first and error output
    // second.
    EXPECT_EQ(recorder.infos(), (std::vector<ustring>{u"looking up %s in %d dictionaries: 100%\n", u"warning %n"}));

    recorder.clear();
    engine.failWith = "the engine gave up";
    try {
        setName("Gear");
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "the engine gave up");
    }
    // The output is reported before the exception leaves the call, so the user still sees what the
    // engine printed ahead of the failure.
    EXPECT_EQ(recorder.infos(), (std::vector<ustring>{u"looking up %s in %d dictionaries: 100%\n", u"warning %n"}));
}

TEST_F(EnumDataTypeTest, TheEngineIsAskedForTheStoredName) {
    useEnumType("TrafficLight");
    block->applyRebindingRulesInternal();
    const auto calls = recorder.engineCalls();
    // One reevaluation makes exactly one engine call, with the name from the document as its only
    // argument.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "vorlic.hmi.getEnumDefintionForValidType");
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"TrafficLight"}));
}

// ---- through the tuning table ---------------------------------------------------------

TEST_F(EnumDataTypeTest, TheTuningParametersUseTheAccessors) {
    setConfiguration(rotarySwitch(R"(,"enumDataType":"OnOff")"));
    // The parameter shows the flag as "on" or "off" although the document holds a boolean, and an
    // absent flag reads as "off".
    EXPECT_EQ(block->getParamByName("UseEnumeratedDataType"), u"off");
    EXPECT_EQ(block->setParamByName("UseEnumeratedDataType", u"on"), nullptr);
    EXPECT_EQ(block->getParamByName("UseEnumeratedDataType"), u"on");
    EXPECT_EQ(sentTexts("States"), (std::vector<std::string>{kOnOffStates}));
    EXPECT_EQ(block->setParamByName("EnumeratedDataType", u"Nope"), nullptr);
    EXPECT_EQ(block->getParamByName("EnumeratedDataType"), u"Nope");
    // The status changes only because the parameter runs through the setter with its lookup. Plain
    // storage would have left it valid.
    EXPECT_EQ(status(), EnumDataTypeState::kInvalidType);
}
