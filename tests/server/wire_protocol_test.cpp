// Decoding of browser messages and the texts the host sends back.
#include "WireProtocol.hpp"

#include "AlarmEngine.hpp"
#include "Model.hpp"
#include "ModelFile.hpp"

#include <Poco/JSON/Stringifier.h>
#include <cmath>
#include <sstream>
#include <vector>
#include <gtest/gtest.h>

#include <Poco/JSON/Parser.h>

namespace {

using namespace vxdemo::wire;

struct Refusal {
    // An owning string, because several rows build their text at run time, such as a name of 257
    // letters or a message of over a million blanks.
    std::string text;
    std::string error;  // the exact reason
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. It prints the reason alone, which keeps the longest row, over a million characters, out
// of the test output.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.error; }

class RefusedMessages : public ::testing::TestWithParam<Refusal> {};

// The reason is compared whole, not searched for a part, so rewording any message in the decoder
// means changing its row here. A refusal must also leave the message unset, not half filled.
TEST_P(RefusedMessages, GetTheirReason) {
    Decoded d = decodeClientMessage(GetParam().text);
    EXPECT_FALSE(d.message);
    EXPECT_EQ(d.error, GetParam().error);
}

// Several rows stand one step past a limit: 257 bytes of name against 256, 4097 of reason against
// 4096, 65 nested brackets against 64, and (1 << 20) + 1 = 1048577 bytes of message against
// 1048576. The row with 65 brackets holds an array, yet must be refused for its depth and not for
// failing to be an object. Rows have no names, so GoogleTest numbers them, and inserting one
// shifts the numbers after it.
INSTANTIATE_TEST_SUITE_P(
    WireProtocol, RefusedMessages,
    ::testing::Values(
        Refusal{"", "malformed JSON: the text is empty"},
        Refusal{"{\"type\":\"save\"} {}", "malformed JSON: JSON Exception: Excess characters found after JSON end."},
        Refusal{"42", "a message must be a JSON object"},
        Refusal{"\"param\"", "a message must be a JSON object"},
        Refusal{"{}", "missing \"type\""},
        Refusal{"{\"type\":7}", "\"type\" must be a string"},
        Refusal{"{\"type\":\"reboot\"}", "unknown message type \"reboot\""},
        Refusal{"{\"type\":\"param\",\"name\":\"X\",\"value\":\"1\"}", "missing \"handle\""},
        Refusal{"{\"type\":\"param\",\"handle\":\"3\",\"name\":\"X\",\"value\":\"1\"}", "\"handle\" must be a number"},
        Refusal{"{\"type\":\"param\",\"handle\":true,\"name\":\"X\",\"value\":\"1\"}", "\"handle\" must be a number"},
        Refusal{"{\"type\":\"param\",\"handle\":3,\"value\":\"1\"}", "missing \"name\""},
        Refusal{"{\"type\":\"param\",\"handle\":3,\"name\":\"\",\"value\":\"1\"}", "\"name\" must not be empty"},
        Refusal{"{\"type\":\"param\",\"handle\":3,\"name\":\"" + std::string(257, 'n') + "\",\"value\":\"1\"}",
                "\"name\" is longer than 256 bytes"},
        Refusal{"{\"type\":\"param\",\"handle\":3,\"name\":\"X\"}", "missing \"value\""},
        Refusal{"{\"type\":\"param\",\"handle\":3,\"name\":\"X\",\"value\":null}", "\"value\" must not be null"},
        Refusal{"{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChange\",\"value\":\"1\"}",
                "\"event\" must be \"ValueChanging\" or \"ValueChanged\", not \"ValueChange\""},
        Refusal{"{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChanged\",\"value\":[1]}",
                "\"value\" of a tuning event must be a number or a number text"},
        Refusal{"{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChanged\"}", "missing \"value\""},
        // A browser's document must be a JSON object: the empty text would wipe it.
        Refusal{"{\"type\":\"param\",\"handle\":3,\"name\":\"Configuration\",\"value\":\"\"}",
                "\"Configuration\" must be the text of a JSON object"},
        Refusal{"{\"type\":\"param\",\"handle\":3,\"name\":\"Configuration\",\"value\":\"[1,2]\"}",
                "\"Configuration\" must be the text of a JSON object"},
        Refusal{"{\"type\":\"param\",\"handle\":3,\"name\":\"Configuration\",\"value\":7}",
                "\"Configuration\" must be the text of a JSON object"},
        Refusal{"{\"type\":\"param\",\"handle\":3,\"name\":\"Configuration\",\"value\":\"{\\\"a\\\":\"}",
                "\"Configuration\" must be the text of a JSON object"},
        // A key holding an escaped NUL would be stored cut short.
        Refusal{"{\"type\":\"param\",\"handle\":3,\"name\":\"Configuration\",\"value\":"
                "\"{\\\"foo\\\\u0000bar\\\":42}\"}",
                "\"Configuration\" must be the text of a JSON object"},
        // Tuning values become model values: finite numbers only.
        Refusal{"{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChanged\",\"value\":\"NaN\"}",
                "\"value\" of a tuning event must be a finite number, not \"NaN\""},
        Refusal{"{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChanging\",\"value\":\"Infinity\"}",
                "\"value\" of a tuning event must be a finite number, not \"Infinity\""},
        Refusal{"{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChanged\",\"value\":\"-Infinity\"}",
                "\"value\" of a tuning event must be a finite number, not \"-Infinity\""},
        Refusal{"{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChanged\",\"value\":\"1e999\"}",
                "\"value\" of a tuning event must be a finite number, not \"1e999\""},
        Refusal{"{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChanged\",\"value\":\"12abc\"}",
                "\"value\" of a tuning event must be a finite number, not \"12abc\""},
        Refusal{"{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChanged\",\"value\":\"\"}",
                "\"value\" of a tuning event must be a finite number, not \"\""},
        Refusal{std::string(65, '[') + std::string(65, ']'), "JSON nested deeper than 64 levels"},
        Refusal{"{\"type\":\"alarm\",\"action\":\"delete\",\"names\":[\"a\"]}",
                "\"action\" must be \"ack\", \"shelve\", \"unshelve\", \"outOfService\" or \"inService\""},
        Refusal{"{\"type\":\"alarm\",\"action\":\"ack\",\"names\":\"a\"}", "\"names\" must be an array of alarm names"},
        Refusal{"{\"type\":\"alarm\",\"action\":\"ack\",\"names\":[1]}", "\"names\" must be an array of alarm names"},
        Refusal{"{\"type\":\"alarm\",\"action\":\"unshelve\"}", "\"names\" must name at least one alarm"},
        Refusal{"{\"type\":\"alarm\",\"action\":\"shelve\",\"names\":[\"a\"],\"seconds\":\"5\"}",
                "\"seconds\" must be a number"},
        Refusal{"{\"type\":\"alarm\",\"action\":\"shelve\",\"names\":[\"a\"],\"seconds\":5,\"reason\":[]}",
                "\"reason\" must be a string"},
        Refusal{"{\"type\":\"alarm\",\"action\":\"shelve\",\"names\":[\"a\"],\"seconds\":5,\"reason\":\"" +
                    std::string(4097, 'r') + "\"}",
                "\"reason\" is longer than 4096 bytes"},
        Refusal{"{\"type\":\"save\",\"x\":\"\xff\"}", "the text is not valid UTF-8"},
        Refusal{"{\"type\":\"save\",\"x\":\"\xed\xa0\x80\"}", "the text is not valid UTF-8"},
        Refusal{std::string((1u << 20) + 1, ' '), "message too large (1048577 bytes; the limit is 1048576)"}));

TEST(WireProtocol, DecodesNamedValuesTuningEventsAndSave) {
    // The value is a JSON text inside a JSON string. Decoding removes one level of escaping and no
    // more, so the handler receives {"a":1} as text, not as a parsed object.
    Decoded p = decodeClientMessage("{\"type\":\"param\",\"handle\":12,\"name\":\"cachedValues\",\"value\":\"{\\\"a\\\":1}\",\"id\":9}");
    ASSERT_TRUE(p.message);
    // std::get throws when the variant holds another message type, so this line also checks that
    // "type" chose the right alternative.
    const auto& param = std::get<ParamMessage>(*p.message);
    EXPECT_EQ(param.handle, 12);
    EXPECT_EQ(param.name, "cachedValues");
    EXPECT_EQ(param.value, "{\"a\":1}");
    // The id keeps the type the client gave it, a number here and a string in the save message
    // below. It can thus be sent back in a reply unchanged.
    EXPECT_EQ(p.id.convert<int>(), 9);

    Decoded t = decodeClientMessage("{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChanging\",\"value\":\"1e3\"}");
    ASSERT_TRUE(t.message);
    EXPECT_EQ(std::get<TuningMessage>(*t.message).event, "ValueChanging");
    EXPECT_EQ(std::get<TuningMessage>(*t.message).value, "1e3");  // the block reads the text itself
    // A message without an id is valid; the decoder reports an empty value and makes no id up.
    EXPECT_TRUE(t.id.isEmpty());

    Decoded s = decodeClientMessage("{\"type\":\"save\",\"id\":\"x\"}");
    ASSERT_TRUE(s.message);
    EXPECT_TRUE(std::holds_alternative<SaveMessage>(*s.message));
    EXPECT_EQ(s.id.convert<std::string>(), "x");
}

// The accepting side of the refusal table: inputs close to the refused ones that must still pass.
// A stricter check in the decoder would show up here first.
TEST(WireProtocol, FiniteTuningValuesAndObjectDocumentsPass) {
    // Each entry is pasted into the message as it stands, so the quoted ones arrive as JSON
    // strings and 42 and 0.25 as JSON numbers. Blanks around a number text and a leading plus are
    // allowed.
    const char* tuningValues[] = {"\"70\"", "\" 70 \"", "\"-1.5e3\"", "42", "0.25", "\"+3\""};
    for (const char* v : tuningValues) {
        SCOPED_TRACE(v);
        Decoded d = decodeClientMessage(std::string("{\"type\":\"tuning\",\"handle\":3,\"event\":\"ValueChanged\",\"value\":") + v + "}");
        ASSERT_TRUE(d.message) << d.error;
    }
    const char* documents[] = {"{}", "{\\\"type\\\":\\\"Lamp\\\"}", "{\\\"text\\\":\\\"a\\\\u0000b\\\"}"};
    for (const char* doc : documents) {
        SCOPED_TRACE(doc);
        Decoded d = decodeClientMessage(std::string("{\"type\":\"param\",\"handle\":3,\"name\":\"Configuration\",\"value\":\"") + doc + "\"}");
        ASSERT_TRUE(d.message) << d.error;
    }
    // Other named values keep any text, the empty one included.
    Decoded other = decodeClientMessage("{\"type\":\"param\",\"handle\":3,\"name\":\"cachedValues\",\"value\":\"\"}");
    EXPECT_TRUE(other.message) << other.error;
}

TEST(WireProtocol, NonTextValuesArriveAsTheirJsonText) {
    struct Case {
        const char* value;
        const char* text;
    };
    // The text must be the short form a person would write: 0.1 stays "0.1" and does not grow into
    // the long decimal expansion of the nearest double. Objects and arrays come back as compact
    // JSON.
    const Case cases[] = {{"0.1", "0.1"}, {"42", "42"}, {"true", "true"}, {"{\"b\":[1,2]}", "{\"b\":[1,2]}"}};
    for (const Case& c : cases) {
        Decoded d = decodeClientMessage(std::string("{\"type\":\"param\",\"handle\":1,\"name\":\"N\",\"value\":") +
                                        c.value + "}");
        ASSERT_TRUE(d.message) << d.error;
        EXPECT_EQ(std::get<ParamMessage>(*d.message).value, c.text);
    }
    // A tuning number takes the same way into text, so whoever handles the message sees a string
    // whether the browser sent 0.25 or "0.25".
    Decoded t = decodeClientMessage("{\"type\":\"tuning\",\"handle\":1,\"event\":\"ValueChanged\",\"value\":0.25}");
    ASSERT_TRUE(t.message);
    EXPECT_EQ(std::get<TuningMessage>(*t.message).value, "0.25");
}

TEST(WireProtocol, ARefusalKeepsTheRequestId) {
    // The id has to be read before the fields are checked, or at least survive their failure;
    // otherwise the client could not tell which of its requests was refused.
    Decoded d = decodeClientMessage("{\"type\":\"param\",\"id\":\"r-1\"}");
    EXPECT_FALSE(d.message);
    EXPECT_EQ(d.id.convert<std::string>(), "r-1");
    // The quotes around handle in the reason come out escaped, so the reply stays valid JSON.
    EXPECT_EQ(encodeError(d.error, d.id), "{\"id\":\"r-1\",\"message\":\"missing \\\"handle\\\"\",\"type\":\"error\"}");
}

TEST(WireProtocol, ServerMessagesAreCompactJsonObjects) {
    // Comparing whole strings fixes the key order as well, which is alphabetical: handle, name,
    // type, value. The text 42 stays a quoted string, while encodeParamBool writes a bare true.
    EXPECT_EQ(encodeParamText(5, "Value", "42"), "{\"handle\":5,\"name\":\"Value\",\"type\":\"param\",\"value\":\"42\"}");
    EXPECT_EQ(encodeParamBool(5, "useEnumDataType", true),
              "{\"handle\":5,\"name\":\"useEnumDataType\",\"type\":\"param\",\"value\":true}");
    // The published text is itself JSON but travels as a string. Parsing the outer message once
    // must give back exactly these bytes, with the inner object still unparsed.
    const std::string published = "{\"action\":\"update\",\"params\":{\"Model\":\"1\",\"id\":\"wbi-3\",\"value\":2.5}}";
    const std::string pub = encodePublish("/vx_hmi", published);
    Poco::JSON::Parser parser;
    Poco::JSON::Object::Ptr o = parser.parse(pub).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(o->getValue<std::string>("type"), "publish");
    EXPECT_EQ(o->getValue<std::string>("channel"), "/vx_hmi");
    EXPECT_EQ(o->getValue<std::string>("text"), published);
    EXPECT_EQ(encodeSaved("/tmp/m.json", 3), "{\"id\":3,\"path\":\"/tmp/m.json\",\"type\":\"saved\"}");
}

// Uses Poco's own writer as the reference: each text is encoded both ways and the results must
// match byte for byte. This catches any difference in escaping or key order between encodePublish
// and the general writer.
TEST(WireProtocol, PublishMessagesAreWhatTheJsonWriterWouldWrite) {
    const std::vector<std::string> texts = {
        "{\"action\":\"update\",\"params\":{\"Model\":\"1\",\"id\":\"wbi-3\",\"value\":null}}",
        "",
        "quote \" backslash \\ slash / controls \x01\x1f\n\t",
        "non-ASCII \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        // printable ASCII: written in runs, quotes and backslashes escaped
        "\"\"\\\\", "\\", "ends with a backslash \\", "\x7f delete",
    };
    std::string everyAscii;
    // Covers 0x20 up to and including 0x7f, 96 characters in one string, so the quote and the
    // backslash stand amid long runs of characters that need no escape.
    for (int c = 0x20; c < 0x80; ++c) everyAscii += static_cast<char>(c);
    std::vector<std::string> all = texts;
    all.push_back(everyAscii);
    for (const std::string& text : all) {
        Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
        o->set("channel", std::string("/vx_hmi"));
        o->set("text", text);
        o->set("type", std::string("publish"));
        std::ostringstream written;
        // An indent of 0 makes the writer emit no line breaks or blanks, the form encodePublish
        // has to equal.
        Poco::JSON::Stringifier::stringify(o, written, 0);
        EXPECT_EQ(encodePublish("/vx_hmi", text), written.str()) << text;
    }
    // Broken UTF-8 from a publisher is repaired, never passed on.
    Poco::JSON::Parser parser;
    // The bytes e2 82 are the first two of the three that make up the euro sign. The cut sequence
    // becomes a single U+FFFD, not one for each leftover byte, and the result parses as JSON.
    const std::string repaired = encodePublish("/vx_hmi", "cut \xe2\x82");
    EXPECT_EQ(parser.parse(repaired).extract<Poco::JSON::Object::Ptr>()->getValue<std::string>("text"),
              "cut \xef\xbf\xbd");
}

// ---- messages made from the running model ----

const char* const kStampedModel = R"({
  "format": "vx-demo-model/2",
  "pages": ["Main"],
  "name": "stamped",
  "parameters": {"gain": 2},
  "variables": {"mode": 1},
  "signals": [
    {"name": "level", "kind": "mqtt", "topic": "t/level", "staleAfter": 5},
    {"name": "flow", "kind": "mqtt", "topic": "t/flow"},
    {"name": "scaled", "kind": "linear", "input": "level", "gain": "gain"}
  ],
  "units": {"level": "%", "gain": "1/s"}
})";

// Turns a value into JSON text without white space, so that two objects can be compared as
// strings. Poco's objects sort their keys unless told to keep insertion order, so the order in
// which fields were set does not matter.
std::string compact(const Poco::Dynamic::Var& v) {
    std::ostringstream out;
    Poco::JSON::Stringifier::condense(v, out);
    return out.str();
}

// Throws if the text is malformed or its top level is not an object, which GoogleTest reports as a
// failure of the calling test.
Poco::JSON::Object::Ptr parsed(const std::string& text) {
    Poco::JSON::Parser parser;
    return parser.parse(text).extract<Poco::JSON::Object::Ptr>();
}

TEST(WireModelMessages, HelloCarriesTheUnitsOfTheNamesThatHaveOne) {
    std::vector<std::string> warnings;
    auto model = vxdemo::Model::build(vxdemo::parseModelFile(kStampedModel),
                                      [](const std::string&) { return nullptr; }, warnings);
    model->start(warnings);
    Poco::JSON::Object::Ptr units = parsed(encodeHello(*model, 50))->getObject("units");
    ASSERT_TRUE(units);
    // Only level and gain are listed under "units" in the model. The names without a unit, flow,
    // scaled and mode, must be left out rather than sent with a blank one.
    EXPECT_EQ(units->size(), 2u);
    EXPECT_EQ(units->getValue<std::string>("level"), "%");
    EXPECT_EQ(units->getValue<std::string>("gain"), "1/s");
}

TEST(WireModelMessages, TheModelMessageCarriesNowAndTheQualityOfEveryName) {
    std::vector<std::string> warnings;
    auto model = vxdemo::Model::build(vxdemo::parseModelFile(kStampedModel),
                                      [](const std::string&) { return nullptr; }, warnings);
    // Lies 10 s after the real time, so even the source time t0 - 300 used below is later than the
    // moment the model was built.
    const std::int64_t t0 = vxdemo::wallClockMs() + 10000;
    std::int64_t now = t0;
    // The lambda holds a reference, so assigning to now moves the model's time without waiting.
    // The variable must stay alive for as long as the model may read its clock.
    model->setClock([&now] { return now; });
    model->start(warnings);
    ASSERT_TRUE(model->setExternalSignal("level", 42, t0 - 300));
    ASSERT_TRUE(model->setSourceStamp("flow", {vxdemo::Quality::Bad, t0 - 200, "not a number"}));
    now = t0 + 50;
    // The step is what computes scaled from the new input: 42 times the gain of 2 gives the 84
    // checked below.
    model->step(0.02);
    Poco::JSON::Object::Ptr m = parsed(encodeModelState(*model));
    EXPECT_EQ(m->getValue<Poco::Int64>("now"), t0 + 50);
    Poco::JSON::Object::Ptr q = m->getObject("quality");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->size(), 5u);  // three signals, a parameter and a variable
    // A missing name is recorded as a failure, and an empty object is returned in place of a null
    // pointer. The lambda reads q by reference, so it keeps describing this first message even
    // after m is replaced further down.
    auto stampOf = [&](const std::string& name) {
        Poco::JSON::Object::Ptr s = q->getObject(name);
        EXPECT_TRUE(s) << name;
        return s ? s : Poco::JSON::Object::Ptr(new Poco::JSON::Object);
    };
    EXPECT_EQ(stampOf("level")->getValue<std::string>("quality"), "good");
    EXPECT_EQ(stampOf("level")->getValue<Poco::Int64>("time"), t0 - 300);
    EXPECT_FALSE(stampOf("level")->has("reason"));
    EXPECT_EQ(stampOf("flow")->getValue<std::string>("quality"), "bad");
    EXPECT_EQ(stampOf("flow")->getValue<Poco::Int64>("time"), t0 - 200);
    EXPECT_EQ(stampOf("flow")->getValue<std::string>("reason"), "not a number");
    EXPECT_EQ(stampOf("scaled")->getValue<std::string>("quality"), "good");
    // A computed signal takes the time of the input it came from, not the time of the step: t0 -
    // 300 from level, though the clock stood at t0 + 50.
    EXPECT_EQ(stampOf("scaled")->getValue<Poco::Int64>("time"), t0 - 300);
    EXPECT_EQ(stampOf("gain")->getValue<std::string>("quality"), "good");
    // No source message sets the time of a variable here, so the test asks only that there is one.
    EXPECT_GT(stampOf("mode")->getValue<Poco::Int64>("time"), 0);
    EXPECT_EQ(m->getObject("signals")->getValue<double>("scaled"), 84);
    // With nothing stale the key is absent altogether; the message does not carry an empty list.
    EXPECT_FALSE(m->has("stale"));

    // A signal that has heard nothing waits, with no time; one quiet past
    // its staleAfter is stale and in the old list.
    auto fresh = vxdemo::Model::build(vxdemo::parseModelFile(kStampedModel),
                                      [](const std::string&) { return nullptr; }, warnings);
    fresh->start(warnings);
    m = parsed(encodeModelState(*fresh));
    Poco::JSON::Object::Ptr waiting = m->getObject("quality")->getObject("flow");
    EXPECT_EQ(waiting->getValue<std::string>("quality"), "waiting");
    EXPECT_TRUE(waiting->isNull("time"));
    // Neither mqtt signal of this model has received anything, yet only level is listed. It has a
    // staleAfter, while flow has none and so merely waits.
    EXPECT_EQ(compact(m->get("stale")), "[\"level\"]");
    // The last message is from t0 - 300, and 5000 ms later is t0 + 4700. At exactly that age the
    // value still counts as good; one millisecond more, at t0 + 4701, makes it stale, so the
    // comparison has to be strict.
    now = t0 + 4700;  // staleAfter is 5 s since the message at t0 - 300
    model->step(0.02);
    EXPECT_EQ(model->stampOf("level").quality, vxdemo::Quality::Good);
    now = t0 + 4701;
    model->step(0.02);
    m = parsed(encodeModelState(*model));
    EXPECT_EQ(m->getObject("quality")->getObject("level")->getValue<std::string>("quality"), "stale");
    EXPECT_EQ(compact(m->get("stale")), "[\"level\"]");
}

TEST(WireModelMessages, AStaleValueSaysWhyItsSourceWasLostOnlyWhenTheSourceSaid) {
    std::vector<std::string> warnings;
    auto model = vxdemo::Model::build(vxdemo::parseModelFile(kStampedModel),
                                      [](const std::string&) { return nullptr; }, warnings);
    const std::int64_t t0 = vxdemo::wallClockMs();
    std::int64_t now = t0;
    model->setClock([&now] { return now; });
    model->start(warnings);
    ASSERT_TRUE(model->setExternalSignal("level", 42, t0));
    ASSERT_TRUE(model->setExternalSignal("flow", 7, t0));
    // One source is lost with a reason and the other without, after both have delivered a value.
    // The first reason must reach the message word for word, and nothing may be invented for the
    // second.
    model->markSourceLost("level", "device plc: cannot connect: Connection refused");
    model->markSourceLost("flow");
    now = t0 + 20;
    model->step(0.02);
    const std::string text = encodeModelState(*model);
    Poco::JSON::Object::Ptr fromText = parsed(text);
    // The same state is built in two ways, once as text and once as an object. With "now" taken
    // out of both, all the rest must agree, the reasons included.
    Poco::JSON::Object::Ptr state = modelState(*model);
    fromText->remove("now");
    state->remove("now");
    EXPECT_EQ(compact(fromText), compact(state)) << text;
    Poco::JSON::Object::Ptr q = fromText->getObject("quality");
    // The time remains t0, that of the last message received, although the clock has moved on to
    // t0 + 20. The loss changes the quality and adds the reason but does not restamp the value.
    EXPECT_EQ(compact(q->get("level")),
              "{\"quality\":\"stale\",\"reason\":\"device plc: cannot connect: Connection refused\",\"time\":" +
                  std::to_string(t0) + "}");
    // A value computed from it says the same; a source lost without a word says none.
    EXPECT_EQ(q->getObject("scaled")->getValue<std::string>("quality"), "stale");
    EXPECT_EQ(q->getObject("scaled")->getValue<std::string>("reason"), "device plc: cannot connect: Connection refused");
    EXPECT_EQ(compact(q->get("flow")), "{\"quality\":\"stale\",\"time\":" + std::to_string(t0) + "}");
    // The source back: good, and the reason gone with the loss.
    ASSERT_TRUE(model->setExternalSignal("level", 43, t0 + 30));
    model->step(0.02);
    // Read again from a new message, since q still holds the state from before the source came
    // back. The reason must vanish from scaled too, not only from the signal it was passed on
    // from.
    q = parsed(encodeModelState(*model))->getObject("quality");
    EXPECT_FALSE(q->getObject("level")->has("reason"));
    EXPECT_FALSE(q->getObject("scaled")->has("reason"));
}

TEST(WireModelMessages, TheModelMessageTextHoldsWhatTheModelStateHolds) {
    // Names that need escaping, a value that is no number, every quality.
    vxdemo::ModelDescription d;
    d.pages = {"Main"};
    // The quotes in the second name need escaping when it is used as a key, and negative zero
    // checks that both ways of building the message write the sign alike.
    d.parameters = {{"gain", 2.5}, {"tank \"A\"", -0.0}};
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the b and e of "ber" would be read as part of \xbc.
    d.variables = {{"\xc3\xbc" "ber", 1e-7}, {"mode", 3}};
    vxdemo::SignalDefinition waits, refused, scaled;
    waits.name = "waits";
    waits.kind = "mqtt";
    waits.staleAfter = 1;
    refused.name = "back\\slash";
    refused.kind = "mqtt";
    scaled.name = "scaled";
    scaled.kind = "linear";
    // The operand names the signal whose value is used. The final check of 0.25 shows that the
    // named values, 0.1 and 2.5, were multiplied and not the zeros given beside the names.
    scaled.inputs["input"] = vxdemo::Operand{0, "back\\slash"};
    scaled.inputs["gain"] = vxdemo::Operand{0, "gain"};
    d.signals = {waits, refused, scaled};
    std::vector<std::string> warnings;
    auto model = vxdemo::Model::build(d, [](const std::string&) { return nullptr; }, warnings);
    model->start(warnings);
    ASSERT_TRUE(model->setExternalSignal("back\\slash", 0.1, 1000));
    // Comes after the value on purpose: the bad stamp changes quality, time and reason but leaves
    // 0.1 in place, which the step then still multiplies. The quotes and the line break in the
    // reason test its escaping.
    ASSERT_TRUE(model->setSourceStamp("back\\slash", {vxdemo::Quality::Bad, 2000, "say \"what\"\n"}));
    // JSON has no way to write NaN, so the message must carry null for this variable, as checked
    // near the end.
    model->workspace().setVariable("mode", std::nan(""));
    model->step(0.3);
    const std::string text = encodeModelState(*model);
    Poco::JSON::Object::Ptr fromText = parsed(text);
    Poco::JSON::Object::Ptr state = modelState(*model);
    // Built at other moments: "now" may differ by a tick.
    EXPECT_LE(std::abs(fromText->getValue<Poco::Int64>("now") - state->getValue<Poco::Int64>("now")), 1000);
    fromText->remove("now");
    state->remove("now");
    EXPECT_EQ(compact(fromText), compact(state)) << text;
    EXPECT_EQ(fromText->getObject("quality")->getObject("back\\slash")->getValue<std::string>("reason"),
              "say \"what\"\n");
    EXPECT_TRUE(fromText->getObject("variables")->isNull("mode"));
    EXPECT_EQ(fromText->getObject("signals")->getValue<double>("scaled"), 0.25);
}

TEST(WireModelMessages, AlarmStatusCarriesUnitValueTextAndInputQuality) {
    vxdemo::AlarmDefinition d;
    d.name = "hot";
    d.signal = "temp";
    d.high = 95;
    d.priority = 2;
    d.message = "Hot";
    // The second list gives the unit for the alarm in the same position of the first, so the two
    // have to be kept in step.
    vxdemo::AlarmEngine engine({d}, {"%"});
    // Just short of 90, so the text shown to the operator has to be rounded: "90 %" and not the
    // full row of digits.
    const double v = 89.999999269104308;
    const vxdemo::Stamp bad{vxdemo::Quality::Bad, 5, "not a number"};
    // Without a stamp the input counts as good, and the status then has no inputReason at all.
    engine.evaluate(0, 0, &v);
    Poco::JSON::Object::Ptr s = alarmStatus(engine, 0);
    EXPECT_EQ(s->getValue<std::string>("unit"), "%");
    EXPECT_EQ(s->getValue<std::string>("valueText"), "90 %");
    EXPECT_EQ(s->getValue<std::string>("input"), "good");
    EXPECT_FALSE(s->has("inputReason"));
    // The value is the same as before and only the stamp differs, so the change from good to bad
    // in the status can come from the stamp alone.
    engine.evaluate(0.1, 100, &v, &bad);
    s = alarmStatus(engine, 0);
    EXPECT_EQ(s->getValue<std::string>("input"), "bad");
    EXPECT_EQ(s->getValue<std::string>("inputReason"), "not a number");
    // The full message lists it too, and its definition says nothing of onBadQuality.
    Poco::JSON::Object::Ptr full = parsed(encodeAlarms(engine, {}, true));
    EXPECT_EQ(full->getArray("alarms")->getObject(0)->getValue<std::string>("input"), "bad");
    EXPECT_FALSE(full->getArray("definitions")->getObject(0)->has("onBadQuality"));
}

}  // namespace
