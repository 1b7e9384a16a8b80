// Numbers from outside at the edges of 64-bit integers and of doubles: each
// entry point reads them without wrapping (2^64 is no 0, 2^64 + 1 no 1), as
// the nearest double where a double is meant, and refuses what no double
// holds with the member named.
#include "FiniteNumber.hpp"
#include "JsonText.hpp"
#include "ModelFile.hpp"
#include "MqttPayload.hpp"
#include "ScriptCommand.hpp"
#include "WireProtocol.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using vxdemo::ModelFileError;
using vxdemo::PayloadRefusal;

/// What an entry point makes of a number: a value, or an error text (a
/// part of the message).
struct Outcome {
    // Not looked at when `error` is set.
    double value;
    const char* error;  ///< nullptr: accepted with `value`
};
Outcome value(double v) { return {v, nullptr}; }
Outcome error(const char* e) { return {0, e}; }

// One number and what each entry point makes of it. The rows of kRows are filled by position, so a
// new field must go in the same place in all of them.
struct Row {
    const char* text;
    double asDouble;       ///< parseJson, read as a double; NaN: refused
    Outcome handle;        ///< a browser's "handle"
    // Value and error share this field; the test compares it with whichever the decoder gave, so a
    // wrongly accepted number fails against the error text.
    const char* tuning;    ///< the text a tuning event passes on, or the error
    const char* idEcho;    ///< how an "id" comes back in the reply, or the error
    Outcome mqtt;          ///< {"value": N} from a broker (error: the refusal's text)
    Outcome scriptArg;     ///< an argument of a script request
    Outcome parameter;     ///< a model file's parameter value
    Outcome priority;      ///< a model file's alarm priority (a whole number, 1 to 4)
};

// Powers of two are exact as doubles. 2^63 - 1 is not: its nearest double is 2^63, which is why
// both texts expect k63.
constexpr double k63 = 9223372036854775808.0;   // 2^63
constexpr double k64 = 18446744073709551616.0;  // 2^64
// NaN equals nothing, itself included, so it must be tested with isnan and never with ==.
const double kRefused = std::nan("");
// For numbers that a double holds but that are no valid priority; those past the range of doubles
// get "out of range" instead.
const char* const kPriority = "must be 1, 2, 3 or 4";

// The texts sit on both sides of each edge. An id keeps all its digits up to 2^64 - 1 and comes
// back as a double from 2^64 on. The two text columns differ in form: for -9223372036854775809 the
// tuning text ends in 47758e+18, the id in the shorter 4776e+18.
const Row kRows[] = {
    {"9223372036854775807", k63, error("\"handle\" is out of range"), "9.2233720368547758e+18",
     "9223372036854775807", value(k63), value(k63), value(k63), error(kPriority)},
    {"9223372036854775808", k63, error("\"handle\" is out of range"), "9.2233720368547758e+18",
     "9223372036854775808", value(k63), value(k63), value(k63), error(kPriority)},
    {"18446744073709551615", k64, error("\"handle\" is out of range"), "1.8446744073709552e+19",
     "18446744073709551615", value(k64), value(k64), value(k64), error(kPriority)},
    {"18446744073709551616", k64, error("\"handle\" is out of range"), "1.8446744073709552e+19",
     "1.8446744073709552e+19", value(k64), value(k64), value(k64), error(kPriority)},
    {"18446744073709551617", k64, error("\"handle\" is out of range"), "1.8446744073709552e+19",
     "1.8446744073709552e+19", value(k64), value(k64), value(k64), error(kPriority)},
    {"18446744073709551620", k64, error("\"handle\" is out of range"), "1.8446744073709552e+19",
     "1.8446744073709552e+19", value(k64), value(k64), value(k64), error(kPriority)},
    {"-9223372036854775809", -k63, error("\"handle\" is out of range"), "-9.2233720368547758e+18",
     "-9.223372036854776e+18", value(-k63), value(-k63), value(-k63), error(kPriority)},
    {"123456789012345678901234567890", 1.2345678901234568e29, error("\"handle\" is out of range"),
     "1.2345678901234568e+29", "1.2345678901234568e+29", value(1.2345678901234568e29),
     value(1.2345678901234568e29), value(1.2345678901234568e29), error(kPriority)},
    {"1e400", kRefused, error("\"handle\" is out of range"), "\"value\" is out of range", "\"id\" is out of range",
     error("not a finite number"), error("\"args\" is out of range"), error("\"p\" is out of range"),
     error("\"priority\" is out of range")},
    {"-1e400", kRefused, error("\"handle\" is out of range"), "\"value\" is out of range", "\"id\" is out of range",
     error("not a finite number"), error("\"args\" is out of range"), error("\"p\" is out of range"),
     error("\"priority\" is out of range")},
    {"-0", 0, value(0), "0", "0", value(0), value(0), value(0), error(kPriority)},
    {"1e-400", 0, value(0), "0", "0", value(0), value(0), value(0), error(kPriority)},  // too small: 0
    {"0.1e-400", 0, value(0), "0", "0", value(0), value(0), value(0), error(kPriority)},
    {"-1e-400", 0, value(0), "-0", "0", value(0), value(0), value(0), error(kPriority)},
    {"4.9e-324", 4.9e-324, value(4.9e-324), "4.94065645841247e-324", "5e-324", value(4.9e-324),
     value(4.9e-324), value(4.9e-324), error(kPriority)},  // the least subnormal
    {"1.7976931348623157e308", 1.7976931348623157e308, error("\"handle\" is out of range"), "1.7976931348623157e+308",
     "1.7976931348623157e+308", value(1.7976931348623157e308), value(1.7976931348623157e308),
     value(1.7976931348623157e308), error(kPriority)},  // the largest double
    {"1.8e308", kRefused, error("\"handle\" is out of range"), "\"value\" is out of range", "\"id\" is out of range",
     error("not a finite number"), error("\"args\" is out of range"), error("\"p\" is out of range"),
     error("\"priority\" is out of range")},
    {"1e2", 100, value(100), "100", "100", value(100), value(100), value(100), error(kPriority)},
    {"4", 4, value(4), "4", "4", value(4), value(4), value(4), value(4)},
};

// GoogleTest finds this through the namespace of Row, so it has to stay beside it; failures then
// show the number's text rather than the bytes of the struct.
void PrintTo(const Row& r, std::ostream* os) { *os << r.text; }

class NumbersFromOutside : public ::testing::TestWithParam<Row> {};

// Compares exactly, without tolerance, so a result one step from the nearest double fails. When an
// error is wanted, `got` only serves the failure text and `message` must contain the expected
// part. A failed ASSERT leaves this helper, not the calling test.
void expectOutcome(const Outcome& want, bool ok, double got, const std::string& message) {
    if (want.error) {
        EXPECT_FALSE(ok) << "accepted as " << got;
        EXPECT_NE(message.find(want.error), std::string::npos) << message;
    } else {
        ASSERT_TRUE(ok) << message;
        EXPECT_EQ(got, want.value);
    }
}

TEST_P(NumbersFromOutside, TheJsonReaderNeverWraps) {
    const Row& r = GetParam();
    try {
        // The number is put in without quotes, so the reader meets the digits as written and not a
        // double the test has already rounded.
        const Poco::Dynamic::Var v = vxdemo::parseJson(std::string("{\"v\":") + r.text + "}", 4)
                                         .extract<Poco::JSON::Object::Ptr>()
                                         ->get("v");
        ASSERT_FALSE(std::isnan(r.asDouble)) << "accepted";
        EXPECT_EQ(v.convert<double>(), r.asDouble);
    } catch (const vxdemo::JsonNumberError& e) {
        // Reached only by JsonNumberError; any other exception leaves the test and fails it. The
        // text is compared whole here, where the other tests look for a part.
        EXPECT_TRUE(std::isnan(r.asDouble)) << e.what();
        EXPECT_EQ(e.member(), "v");
        EXPECT_STREQ(e.what(), "\"v\" is out of range");
    }
}

TEST_P(NumbersFromOutside, ABrowsersHandleIsItsNumberOrRefused) {
    const Row& r = GetParam();
    // All other members are valid, so a refusal can only come from the handle.
    const vxdemo::wire::Decoded d = vxdemo::wire::decodeClientMessage(
        std::string("{\"type\":\"param\",\"handle\":") + r.text + ",\"name\":\"n\",\"value\":\"x\"}");
    const bool ok = d.message.has_value();
    // Without a message there is nothing to get the handle from, so 0 stands in; it is merely
    // printed or ignored then.
    expectOutcome(r.handle, ok, ok ? std::get<vxdemo::wire::ParamMessage>(*d.message).handle : 0, d.error);
}

TEST_P(NumbersFromOutside, ATuningValueIsItsNumberOrRefused) {
    const Row& r = GetParam();
    const vxdemo::wire::Decoded d = vxdemo::wire::decodeClientMessage(
        std::string("{\"type\":\"tuning\",\"handle\":1,\"event\":\"ValueChanged\",\"value\":") + r.text + "}");
    // No separate check says which case was wanted: a number decoded when it should be refused is
    // compared with the error text, and the other way round.
    if (d.message) {
        EXPECT_EQ(std::get<vxdemo::wire::TuningMessage>(*d.message).value, r.tuning);
    } else {
        EXPECT_EQ(d.error, r.tuning);
    }
}

TEST_P(NumbersFromOutside, AnIdComesBackAsTheNumberSent) {
    const Row& r = GetParam();
    const vxdemo::wire::Decoded d =
        vxdemo::wire::decodeClientMessage(std::string("{\"type\":\"save\",\"id\":") + r.text + "}");
    if (!d.message) {
        EXPECT_EQ(d.error, r.idEcho);
        return;
    }
    const std::string reply = vxdemo::wire::encodeSaved("m.json", d.id);
    // The comma closes the number: for an expected 4, an echoed 42 would not match. Quotes around
    // the id would not match either, so it has to come back as a number.
    EXPECT_NE(reply.find(std::string("\"id\":") + r.idEcho + ","), std::string::npos) << reply;
}

TEST_P(NumbersFromOutside, ABrokersJsonValueIsItsNumberOrRefused) {
    const Row& r = GetParam();
    const vxdemo::PayloadValue p = vxdemo::parseMqttPayload(std::string("{\"value\":") + r.text + "}", "value");
    expectOutcome(r.mqtt, p.ok(), p.value, vxdemo::payloadRefusalText(p.refusal));
}

// One rule for a broker's three forms: a bare number (plain text, or a
// JSON number) reads as its {"value": N} does, and so does a number text
// that becomes a model value (a tuning value, a script's set_param).
TEST_P(NumbersFromOutside, ABrokersBareNumberAndANumberTextAreJudgedAsItsJsonField) {
    const Row& r = GetParam();
    // Blanks before and a line end after the number must change nothing.
    for (const std::string& form : {std::string(r.text), " " + std::string(r.text) + "\n"}) {
        const vxdemo::PayloadValue bare = vxdemo::parseMqttPayload(form, "");
        SCOPED_TRACE("bare '" + form + "'");
        expectOutcome(r.mqtt, bare.ok(), bare.value, vxdemo::payloadRefusalText(bare.refusal));
        // With a field name given, a payload that is only a number is still read as that number.
        const vxdemo::PayloadValue fieldToo = vxdemo::parseMqttPayload(form, "value");
        expectOutcome(r.mqtt, fieldToo.ok(), fieldToo.value, vxdemo::payloadRefusalText(fieldToo.refusal));
    }
    // No row expects -1, so a success that leaves the variable untouched is noticed.
    double number = -1;
    const bool ok = vxdemo::parseFiniteNumber(r.text, number);
    // parseFiniteNumber gives no text of its own, so the broker's refusal text is supplied for the
    // helper's message check.
    expectOutcome(r.mqtt, ok, number, ok ? "" : "not a finite number");
    // -0.0 == 0.0, so the comparison above can't see the sign. "-0" and "-1e-400" must both give a
    // negative zero, "1e-400" a positive one.
    if (ok && r.mqtt.value == 0) {
        EXPECT_EQ(std::signbit(number), r.text[0] == '-') << "the sign of a zero is kept";
    }
}

TEST_P(NumbersFromOutside, AScriptArgumentIsItsNumberOrRefused) {
    const Row& r = GetParam();
    bool ok = false;
    double got = 0;
    std::string message;
    try {
        const vxdemo::ScriptRequest q =
            vxdemo::parseScriptJson(std::string("{\"call\":\"set_param\",\"args\":[") + r.text + "]}");
        ok = true;
        // The argument has to be held as a double even when written as a whole number such as 4;
        // another type would make std::get throw and the test fail.
        got = std::get<double>(q.args.at(0));
    } catch (const vxdemo::ScriptSyntaxError& e) {
        message = e.what();
    }
    expectOutcome(r.scriptArg, ok, got, message);
}

TEST_P(NumbersFromOutside, AModelFilesNumbersAreTheirValuesOrRefusedWithThePlace) {
    const Row& r = GetParam();
    // The signal uses parameter p and the alarm further down uses signal s, so the file is
    // complete apart from the number under test.
    const std::string signals =
        "\"signals\":[{\"name\":\"s\",\"kind\":\"lag\",\"input\":\"p\",\"timeConstant\":1}]";
    bool ok = false;
    double got = 0;
    std::string message;
    try {
        const vxdemo::ModelDescription m =
            vxdemo::parseModelFile(std::string("{\"parameters\":{\"p\":") + r.text + "}," + signals + "}");
        ok = true;
        got = m.parameters.at(0).second;
    } catch (const ModelFileError& e) {
        message = e.what();
    }
    expectOutcome(r.parameter, ok, got, message);

    // Both are cleared because the first parse may have set them: a leftover true would make a
    // refused priority look accepted.
    ok = false;
    message.clear();
    try {
        // The parameter is fixed at 1 here, so only the priority can be the cause of a refusal.
        const vxdemo::ModelDescription m = vxdemo::parseModelFile(
            std::string("{\"parameters\":{\"p\":1},") + signals +
            ",\"alarms\":[{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"message\":\"m\",\"priority\":" + r.text + "}]}");
        ok = true;
        got = m.alarms.at(0).priority;
    } catch (const ModelFileError& e) {
        message = e.what();
    }
    // Of all the rows only "4" is accepted. 1e2 is whole but above 4 and gets kPriority's text,
    // while 1e400 is refused as out of range.
    expectOutcome(r.priority, ok, got, message);
}

// ValuesIn copies the table during static initialisation, so this has to stay below kRows in the
// same file. A row added to the table runs through every TEST_P above.
INSTANTIATE_TEST_SUITE_P(Edges, NumbersFromOutside, ::testing::ValuesIn(kRows));

}  // namespace
