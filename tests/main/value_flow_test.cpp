// Value traffic: tuning events from the front end, source-value
// notifications and the published value message.
#include "block_fixture.hpp"

#include "support/json_validity.hpp"

#include <Poco/Exception.h>
#include <Poco/JSON/Parser.h>
#include <Poco/JSON/Stringifier.h>

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <limits>
#include <vector>

namespace {

using namespace blockfixture;
using vx_hmi::BindingKind;

// Feeds custom web blocks with tuning events, source notifications and numbers, and checks what
// reaches the stored parameters, the workspace and the recorder. Tuning text enters through
// handleTuningUpdate and ends in the Value parameter and the bound source, while numbers enter
// through publishValue and end as JSON text on a channel. Tests that look at one message per value
// clear the recorder before each publication. The model handle has to be set before the first
// publication, because later messages keep its text. The number text is also compared, without any
// block, with POCO's own conversion.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- tuning events ---------------------------------------------------------------------

struct TuningCase {
    BindingKind binding;
    const char* event;
    const char* text;
    bool reached;         // the handler's result
    const char* value;    // the Value parameter afterwards
    double target;        // the bound parameter or variable afterwards (NaN: unbound)
    bool suppressing;
};

class TuningEvents : public BlockTest, public ::testing::WithParamInterface<TuningCase> {};

TEST_P(TuningEvents, StoreTheTextAndReachTheBoundSource) {
    const TuningCase& c = GetParam();
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    // Targets start at -1, a number that no row sends, so a row expecting -1 proves that the event
    // wrote nothing.
    if (c.binding == BindingKind::Parameter) bindParameter(b, "k", -1);
    if (c.binding == BindingKind::Variable) bindVariable(b, "v", -1);
    EXPECT_EQ(b.handleTuningUpdate(c.event, utf16(c.text)), c.reached);
    EXPECT_EQ(stored(b, "Value"), c.value);
    EXPECT_EQ(b.isSuppressingSourceUpdates(), c.suppressing);
    // Only parameter and variable rows have a target to compare. The NaN in the other rows equals
    // nothing, itself included, so an unconditional EXPECT_EQ would fail there.
    if (c.binding == BindingKind::Parameter) {
        EXPECT_EQ(workspace.parameter("k"), c.target);
    }
    if (c.binding == BindingKind::Variable) {
        EXPECT_EQ(workspace.variable("v"), c.target);
    }
}

// Value keeps the text as typed while the target gets its number: "1e3" stays "1e3" in Value and
// arrives as 1000. Among these rows only ValueChanging on a variable expects suppression. The rows
// with other event names send "5" and expect "0" in Value, so not even the text may be stored.
INSTANTIATE_TEST_SUITE_P(
    Table, TuningEvents,
    ::testing::Values(
        TuningCase{BindingKind::None, "ValueChanged", "1e3", false, "1e3", kNaN, false},
        TuningCase{BindingKind::Signal, "ValueChanging", "4", false, "4", kNaN, false},
        TuningCase{BindingKind::Parameter, "ValueChanged", "1e3", true, "1e3", 1000, false},
        TuningCase{BindingKind::Parameter, "ValueChanging", "-2.5", true, "-2.5", -2.5, false},
        TuningCase{BindingKind::Variable, "ValueChanging", "7", true, "7", 7, true},
        TuningCase{BindingKind::Variable, "ValueChanged", "+8", true, "+8", 8, false},
        // Only the two exact event names count.
        TuningCase{BindingKind::Parameter, "ValueChange", "5", false, "0", -1, false},
        TuningCase{BindingKind::Parameter, "valuechanged", "5", false, "0", -1, false},
        TuningCase{BindingKind::Variable, "", "5", false, "0", -1, false}));

TEST_F(BlockTest, TuningTextThatIsNotANumberFailsAfterValueWasStored) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    bindVariable(b, "v", 3);
    // lexical_cast must consume the whole text as a number, so a leading blank, an exponent
    // without digits and a trailing sign each throw, as the empty text does.
    for (const char* text : {"abc", "", " 5", "1e", "2+"}) {
        EXPECT_THROW(b.handleTuningUpdate("ValueChanging", utf16(text)), boost::bad_lexical_cast) << text;
        // Each turn sends a different text, so a match shows that this very text was stored before
        // the exception left the call, not that an earlier one remained.
        EXPECT_EQ(stored(b, "Value"), text);
        EXPECT_TRUE(b.isSuppressingSourceUpdates()) << "set before the conversion";
    }
    EXPECT_EQ(workspace.variable("v"), 3) << "nothing reaches the variable";
    // Unbound, the text is only stored.
    cwb::CustomWebBlock& unbound = makeBlock(Variant::Standalone);
    // The text that threw on the bound block gives a plain false here, because there is no source
    // that needs a number.
    EXPECT_FALSE(unbound.handleTuningUpdate("ValueChanged", u"abc"));
    EXPECT_EQ(stored(unbound, "Value"), "abc");
}

TEST_F(BlockTest, NotANumberAndInfinityTextsReachTheParameter) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    bindParameter(b, "k");
    // lexical_cast reads infinity and not-a-number words in lower or upper case, so these texts
    // count as numbers and do not throw.
    EXPECT_TRUE(b.handleTuningUpdate("ValueChanged", u"-inf"));
    EXPECT_EQ(workspace.parameter("k"), -kInf);
    EXPECT_TRUE(b.handleTuningUpdate("ValueChanged", u"NaN"));
    EXPECT_TRUE(std::isnan(workspace.parameter("k")));
}

TEST_F(BlockTest, DraggingAVariableStopsValueNotificationsUntilTheChangeEnds) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    bindVariable(b, "v");
    b.handleSourceValueUpdate(0);
    EXPECT_EQ(sentTexts("Value"), (std::vector<std::string>{"0"}));

    ASSERT_TRUE(b.handleTuningUpdate("ValueChanging", u"5"));
    // The variable has just been set by the drag, and this call plays the notification that
    // follows from it. Sending it on would return the user's own change to the control being
    // dragged.
    b.handleSourceValueUpdate(5);
    ASSERT_TRUE(b.handleTuningUpdate("ValueChanging", u"6"));
    b.handleSourceValueUpdate(6);
    EXPECT_EQ(sentTexts("Value").size(), 1u) << "suppressed while dragging";

    // ValueChanged has to lift the suppression before the next notification arrives, otherwise the
    // final value would be lost as well.
    ASSERT_TRUE(b.handleTuningUpdate("ValueChanged", u"7"));
    b.handleSourceValueUpdate(7);
    // The double is not used: the Value parameter's text is sent.
    EXPECT_EQ(sentTexts("Value"), (std::vector<std::string>{"0", "7"}));
}

TEST_F(BlockTest, TuningEventsOfAnUnboundBlockLeaveTheSuppressionAlone) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    bindVariable(b, "v");
    ASSERT_TRUE(b.handleTuningUpdate("ValueChanging", u"5"));
    // The binding is removed in the middle of a drag, while suppression is on. The ValueChanged
    // that follows finds no source, returns false and so cannot switch suppression off.
    b.setBinding({});
    EXPECT_FALSE(b.handleTuningUpdate("ValueChanged", u"6"));
    EXPECT_TRUE(b.isSuppressingSourceUpdates());
    // Dragging a parameter-bound control does not suppress.
    bindParameter(b, "k");
    // Suppression is still on from the variable drag, so the check below shows that an event on a
    // parameter clears the flag, not merely that it leaves it unset.
    ASSERT_TRUE(b.handleTuningUpdate("ValueChanging", u"8"));
    EXPECT_FALSE(b.isSuppressingSourceUpdates());
}

TEST_F(BlockTest, SettingTheValueFromTheHostTakesTheFrontEndPath) {
    cwb::CustomWebBlock& b = makeBlock(Variant::Tuning);
    b.onSetParamValue(u"3");
    EXPECT_EQ(b.lastClientUpdate().first, "") << "unbound: nothing";
    bindParameter(b, "k");
    b.onSetParamValue(u"4");
    // The recorded pair is the one a ValueChanged event from the front end would carry, so a value
    // set by the host counts as a finished change, not as a drag.
    EXPECT_EQ(b.lastClientUpdate(), (std::pair<std::string, ustring>{"ValueChanged", u"4"}));
    // Neither call sends a message back to the front end.
    EXPECT_TRUE(sent().empty());
}

// ---- publishing -------------------------------------------------------------------------

struct RepeatCase {
    // Published in this order on one block, so each value is judged against the one before it.
    std::vector<double> values;
    std::size_t publications;
};

class PublishRepeats : public BlockTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(PublishRepeats, ARepeatOfTheLastValueIsSkipped) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    for (double v : GetParam().values) b.publishValue(v);
    EXPECT_EQ(recorder.publications().size(), GetParam().publications);
}

// Only the immediately preceding value counts. In {1, 2, 1, 1} the second 1 follows a 2 and is
// sent, the last 1 follows a 1 and is skipped, which makes three publications.
INSTANTIATE_TEST_SUITE_P(Table, PublishRepeats,
                         ::testing::Values(RepeatCase{{2.5, 2.5}, 1},
                                           // The first 0.0 is sent: the latest value text starts empty.
                                           RepeatCase{{0.0}, 1}, RepeatCase{{0.0, 0.0}, 1},
                                           RepeatCase{{0.0, -0.0}, 1},  // equal as doubles
                                           RepeatCase{{kNaN, kNaN}, 2},  // not-a-number never matches
                                           RepeatCase{{kInf, kInf}, 1}, RepeatCase{{1, 2, 1, 1}, 3}));

TEST_F(BlockTest, ARepeatIsSentAgainWhenTheLatestValueTextIsEmpty) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    b.publishValue(4);
    {
        // Only the text is cleared and the remembered number stays 4, so the empty text alone lets
        // the second 4 through. The inner scope releases the mutex before publishValue runs again.
        std::lock_guard<std::mutex> lock(b.latestValueMutex());
        b.latestValueText().clear();
    }
    b.publishValue(4);
    EXPECT_EQ(recorder.publications().size(), 2u);
}

TEST_F(BlockTest, PublicationRecordsTheValueAndTheFixedText) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // The latest text has six fixed decimals, unlike the number in the message: 1e-7 shrinks to
    // "0.000000" and 1e20 is written out in full. No value equals its predecessor, so none is
    // skipped as a repeat.
    const std::pair<double, const char*> cases[] = {
        {2.5, "2.500000"}, {0.0, "0.000000"}, {-1.0 / 3, "-0.333333"}, {1e20, "100000000000000000000.000000"},
        {1e-7, "0.000000"}, {kInf, "inf"}, {-kInf, "-inf"}, {kNaN, "nan"}};
    for (const auto& [value, text] : cases) {
        b.publishValue(value);
        EXPECT_EQ(b.copyLatestValueText(), text);
        EXPECT_TRUE(b.isValuePublished());
        // NaN would fail EXPECT_EQ even against itself. It is the last case, so the check after
        // the loop still covers it.
        if (!std::isnan(value)) {
            EXPECT_EQ(b.getLastPublishedValue(), value);
        }
    }
    EXPECT_TRUE(std::isnan(b.getLastPublishedValue()));
}

/// "params"."value" of a published message, parsed by POCO's parser.
Poco::Dynamic::Var publishedValue(const std::string& text) {
    Poco::JSON::Parser parser;
    const Poco::JSON::Object::Ptr message = parser.parse(text).extract<Poco::JSON::Object::Ptr>();
    // If "params" is missing, getObject returns a null pointer, and POCO's pointer throws when it
    // is dereferenced, so a malformed message fails the test instead of crashing it.
    return message->getObject("params")->get("value");
}

TEST_F(BlockTest, ValueMessageTextAndStructure) {
    context.modelHandle = 17;
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    b.publishValue(2.5);
    const auto publications = recorder.publications();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_EQ(publications[0].channel, "/vx_hmi");
    EXPECT_EQ(publications[0].path, host::PublishPath::MessageService);
    // The member order is fixed because a POCO object keeps its names sorted by default: "Model"
    // comes before "id" since capitals sort first.
    const std::string expected =
        R"({"action":"update","params":{"Model":"17","id":")" + b.getWebBlockInstanceId() + R"(","value":2.5}})";
    // Comparing the whole text also pins the quotes: Model is the text "17" while value is a bare
    // number. The getValue calls below convert between types and would not notice a difference.
    EXPECT_EQ(publications[0].text, expected);

    Poco::JSON::Parser parser;
    const auto message = parser.parse(publications[0].text).extract<Poco::JSON::Object::Ptr>();
    // The sizes rule out extra members, which the lookups by name would miss.
    EXPECT_EQ(message->size(), 2u);
    EXPECT_EQ(message->getValue<std::string>("action"), "update");
    const auto params = message->getObject("params");
    ASSERT_FALSE(params.isNull());
    EXPECT_EQ(params->size(), 3u);
    EXPECT_EQ(params->getValue<std::string>("Model"), b.getModelHandleAsFormatedString());
    EXPECT_EQ(params->getValue<std::string>("id"), b.getWebBlockInstanceId());
    EXPECT_EQ(params->getValue<double>("value"), 2.5);
}

TEST_F(BlockTest, NumbersAreWrittenByTheJsonLibraryAndNonFiniteAsNull) {
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // 0.1 + 0.2 needs all its digits, because any shorter text would read back as a different
    // double.
    const std::pair<double, const char*> cases[] = {
        {100, "100"}, {-45, "-45"}, {0.1, "0.1"}, {0.1 + 0.2, "0.30000000000000004"}, {1e21, "1e+21"},
        {kNaN, "null"}, {kInf, "null"}, {-kInf, "null"}};
    for (const auto& [value, text] : cases) {
        recorder.clear();
        b.publishValue(value);
        ASSERT_EQ(recorder.publications().size(), 1u) << text;
        const std::string message = recorder.publications()[0].text;
        testsupport::expectParsesEverywhere(message);
        // "value" is the last member, so what follows the last colon is the number and the two
        // closing braces, for example "100}}".
        EXPECT_EQ(message.substr(message.rfind(':') + 1), std::string(text) + "}}");
        const Poco::Dynamic::Var parsed = publishedValue(message);
        if (std::isfinite(value)) {
            EXPECT_EQ(parsed.convert<double>(), value);
        } else {
            EXPECT_TRUE(parsed.isEmpty()) << "standard JSON null for " << text;
        }
    }
}

/// The JSON library writer's text of a value message built from scratch.
std::string writerText(const std::string& model, const std::string& id, double value) {
    Poco::JSON::Object::Ptr params = new Poco::JSON::Object;
    params->set("Model", model);
    params->set("id", id);
    // The number passes through cwb::jsonNumber, so for NaN and the infinities this text holds
    // whatever that function chooses. The test above is the one that pins the choice to null.
    params->set("value", cwb::jsonNumber(value));
    Poco::JSON::Object::Ptr message = new Poco::JSON::Object;
    message->set("action", std::string("update"));
    message->set("params", params);
    std::ostringstream out;
    // Indent 0 writes the message on one line without added blanks, the form that is published.
    Poco::JSON::Stringifier::stringify(message, out, 0, -1);
    return out.str();
}

TEST_F(BlockTest, EveryPublishedTextIsTheWritersTextAndTheLatestTextIsPrintfs) {
    context.modelHandle = 12.75;
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    std::vector<double> values = {0.0, 1, -1, 0.5, 1e21, 1e-7, 123456789.125, -0.0, 5e-324, 2.2250738585072014e-308,
                                  std::numeric_limits<double>::max(), kNaN, kInf, -kInf, 1e15, 1e16, 1e17, 0.1};
    // A fixed seed repeats the same sequence in every run, so a failing value can be reproduced.
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t bits = random();
        double v;
        // Copying the bits reaches every kind of double, including subnormals, NaN and values of
        // extreme size. memcpy does this without breaking the aliasing rules.
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
        // These are more ordinary sizes: dividing by 7 gives long fractions, and ldexp scales them
        // by a power of two from -40 to 39.
        values.push_back(std::ldexp(static_cast<double>(random() % 100000) / 7.0, static_cast<int>(random() % 80) - 40));
    }
    for (double v : values) {
        recorder.clear();
        b.publishValue(v);
        const auto publications = recorder.publications();
        if (publications.empty()) continue;  // a repeat
        // The longest "%f" text is that of the most negative double: a sign, 309 digits, a point
        // and six decimals, 317 characters plus the terminator.
        char fixed[400];
        std::snprintf(fixed, sizeof fixed, "%f", v);
        ASSERT_EQ(b.copyLatestValueText(), fixed);
        ASSERT_EQ(publications[0].text, writerText(b.getModelHandleAsFormatedString(), b.getWebBlockInstanceId(), v))
            << v;
    }
}

/// Doubles that stress the number text: whole numbers, shortest round-trip
/// forms, both notations and the switch between them, negative zero,
/// subnormals, the extremes, and random bit patterns and decimal fractions.
std::vector<double> numberTextCases() {
    std::vector<double> values = {0.0, -0.0, 1, -1, 0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 100, -45, 255, 0.45, 12.5,
                                  1e14, 1e15, 1e16, 1e21, 1e22, 1e23, 1e-5, 1e-6, 1e-7, 1e-14, 1e-15, 1e-16,
                                  123456789012345.0, 1234567890123456.0, 9007199254740991.0, 9007199254740993.0,
                                  0.30000000000000004, 5e-324, -5e-324, 2.2250738585072009e-308,
                                  2.2250738585072014e-308, std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(), std::numeric_limits<double>::epsilon()};
    // The range overshoots on both sides: pow gives 0 at the low end and infinity from 1e309 on.
    // The infinities are taken out at the end of the function.
    for (int e = -330; e <= 310; ++e) {
        values.push_back(std::pow(10.0, e));
        values.push_back(-std::pow(10.0, e) * 1.5);
    }
    // These are all the powers of two a double can hold, from the smallest subnormal to the
    // largest exponent.
    for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 200000; ++i) {
        std::uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (std::isfinite(v)) values.push_back(v);
    }
    for (int i = 0; i < 100000; ++i) {
        // What a simulation or a user writes: a few digits at some scale.
        const double digits = static_cast<double>(random() % 10000000);
        // Up to seven digits are divided by 1 to 10^11, so 1234567 with exponent 3 becomes
        // 1234.567.
        values.push_back(digits / std::pow(10.0, static_cast<int>(random() % 12)));
        // Shifting by 0 to 63 bits gives whole numbers of every length. With no shift the top bit
        // can survive, and the cast then makes the number negative.
        values.push_back(static_cast<double>(static_cast<std::int64_t>(random() >> (random() % 64))));
    }
    // Infinities have to go, because the number text writes them as null while POCO's conversion
    // does not, and the comparison would fail.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
                 values.end());
    return values;
}

TEST(JsonNumberText, IsTheJsonLibrarysNumberTextForEveryFiniteDouble) {
    const std::vector<double> cases = numberTextCases();
    ASSERT_FALSE(cases.empty());
    for (const double v : cases) {
        char buffer[cwb::kJsonNumberTextCapacity];
        // The text is taken by its returned length, so the test does not rely on a terminator in
        // the buffer.
        const std::size_t n = cwb::jsonNumberText(v, buffer);
        // The writer turns a double member into text with this conversion.
        ASSERT_EQ(std::string(buffer, n), Poco::Dynamic::Var(v).convert<std::string>()) << std::hexfloat << v;
    }
}

TEST(JsonNumberText, IsNullForTheNonFinite) {
    // The negated NaN differs only in its sign bit, which must not show up as a minus before
    // "null".
    for (const double v : {kNaN, -kNaN, kInf, -kInf}) {
        char buffer[cwb::kJsonNumberTextCapacity];
        // The call fills the buffer while the arguments are evaluated, before the string
        // constructor reads it.
        EXPECT_EQ(std::string(buffer, cwb::jsonNumberText(v, buffer)), "null");
    }
}

TEST_F(BlockTest, PublishedTextsMatchTheWriterAcrossFiniteAndNonFiniteChanges) {
    // The message's value holder is rewritten in place while it holds a
    // number and replaced when the value turns null and back.
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    // The order covers each switch: number to number, number to null, null to null and null to
    // number. No neighbours compare equal, and the two adjacent NaNs never match, so exactly one
    // message is expected every time.
    const double values[] = {1.5, 2.5, kNaN, 3.25, kInf, -kInf, 0.1, -0.0, 7, kNaN, kNaN, 1e300};
    for (const double v : values) {
        recorder.clear();
        b.publishValue(v);
        const auto publications = recorder.publications();
        ASSERT_EQ(publications.size(), 1u) << v;
        EXPECT_EQ(publications[0].text, writerText(b.getModelHandleAsFormatedString(), b.getWebBlockInstanceId(), v));
        testsupport::expectParsesEverywhere(publications[0].text);
    }
}

TEST_F(BlockTest, ModelAndIdKeepTheTextsOfTheFirstPublication) {
    context.modelHandle = 1;
    cwb::CustomWebBlock& b = makeBlock(Variant::SingleSignal);
    b.publishValue(1);
    // The handle changes after the message has taken its texts. The second publication must carry
    // the new value 2 but still Model "1".
    context.modelHandle = 2;
    b.publishValue(2);
    const auto publications = recorder.publications();
    ASSERT_EQ(publications.size(), 2u);
    EXPECT_EQ(publications[1].text,
              R"({"action":"update","params":{"Model":"1","id":")" + b.getWebBlockInstanceId() + R"(","value":2}})");
}

TEST_F(BlockTest, APrototypeHasNoMessageToPublish) {
    // A prototype of our own: the registered ones are shared.
    BlockPtr proto(new cwb::CustomWebBlock("CustomWebBlock", &context));
    // This exception comes from POCO's smart pointer when a null one is dereferenced, so the call
    // fails before anything reaches the recorder.
    EXPECT_THROW(proto->publishValue(1.5), Poco::NullPointerException);
    EXPECT_TRUE(recorder.publications().empty());
}

}  // namespace
