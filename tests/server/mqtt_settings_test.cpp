// The broker connection's settings: message bodies as values, broker
// addresses, the command-line options, the password's sources and the
// model file's "mqtt" member and "mqtt" signals.
#include "CommandLine.hpp"
#include "ModelFile.hpp"
#include "MqttPayload.hpp"
#include "MqttSettings.hpp"
#include "Simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

using vxdemo::parseMqttPayload;
using vxdemo::PayloadRefusal;

// The number is compared exactly, which works because each expected value, such as -0.25 or 21.5,
// has an exact binary form. In the row with "a" and "v" the wanted member follows a nested object,
// so the field is looked up past it at the top level.
TEST(MqttPayload, ReadsNumberTextsJsonNumbersAndFields) {
    struct Case {
        std::string payload, field;
        double value;
    };
    const Case cases[] = {
        {"42.5", "", 42.5},
        {" -3\n", "", -3},
        {"1e3", "", 1000},
        {"0", "", 0},
        {"-0.25", "temperature", -0.25},  // a bare number is taken when a field is named too
        {"{\"temperature\": 21.5, \"unit\": \"C\"}", "temperature", 21.5},
        {"{\"a\":{\"b\":1},\"v\":-7}", "v", -7},
        {"  {\"v\":2}  ", "v", 2},
    };
    for (const Case& c : cases) {
        // The trace prints the body with a failing check, so the row can be found without
        // counting.
        SCOPED_TRACE(c.payload);
        const vxdemo::PayloadValue v = parseMqttPayload(c.payload, c.field);
        // A refused body carries no number worth comparing, so the test stops at the first one.
        // Rows after it are then not run.
        ASSERT_TRUE(v.ok()) << vxdemo::payloadRefusalText(v.refusal);
        EXPECT_EQ(v.value, c.value);
    }
}

// Each row has to give its own reason, not merely be refused, so the order in which the parser
// decides matters. "1e999" is a well-formed number that overflows a double and counts as
// NotFinite, while the unclosed object {"v":1 counts as NotANumber although its field could be
// seen.
TEST(MqttPayload, RefusesEveryKindOfBadBody) {
    struct Case {
        // Names the row in a failure message, because the bodies include blanks, invalid bytes and
        // 65537 digits that would be useless there.
        const char* label;
        std::string payload, field;
        PayloadRefusal refusal;
    };
    // The too-large row is 64 * 1024 + 1 = 65537 digits, which would also overflow a double, so
    // the size has to be judged before the value. The literal "4\xff" "2" is split because the
    // escape would otherwise swallow the 2 as a third hex digit. The bytes c0 b1 are a two-byte
    // spelling of the character '1', which UTF-8 forbids.
    const Case cases[] = {
        {"empty", "", "", PayloadRefusal::NotANumber},
        {"blank", "  ", "", PayloadRefusal::NotANumber},
        {"word", "hot", "", PayloadRefusal::NotANumber},
        {"trailing text", "42 C", "", PayloadRefusal::NotANumber},
        {"comma decimal", "42,5", "", PayloadRefusal::NotANumber},
        {"leading plus", "+1", "", PayloadRefusal::NotANumber},
        {"hexadecimal", "0x10", "", PayloadRefusal::NotANumber},
        {"JSON text", "\"42\"", "", PayloadRefusal::NotANumber},
        {"JSON true", "true", "", PayloadRefusal::NotANumber},
        {"JSON array", "[1]", "", PayloadRefusal::NotANumber},
        {"NaN", "nan", "", PayloadRefusal::NotFinite},
        {"infinity", "inf", "", PayloadRefusal::NotFinite},
        {"-Infinity", "-Infinity", "", PayloadRefusal::NotFinite},
        {"out of range", "1e999", "", PayloadRefusal::NotFinite},
        {"too large", std::string(64 * 1024 + 1, '1'), "", PayloadRefusal::TooLarge},
        {"invalid UTF-8", "4\xff" "2", "", PayloadRefusal::InvalidUtf8},
        {"overlong UTF-8", "\xc0\xb1", "", PayloadRefusal::InvalidUtf8},
        {"object without a field named", "{\"v\":1}", "", PayloadRefusal::MissingField},
        {"missing field", "{\"w\":1}", "v", PayloadRefusal::MissingField},
        {"field a text", "{\"v\":\"1\"}", "v", PayloadRefusal::FieldNotANumber},
        {"field null", "{\"v\":null}", "v", PayloadRefusal::FieldNotANumber},
        {"field a logical", "{\"v\":true}", "v", PayloadRefusal::FieldNotANumber},
        {"field an object", "{\"v\":{}}", "v", PayloadRefusal::FieldNotANumber},
        {"malformed object", "{\"v\":1", "v", PayloadRefusal::NotANumber},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const vxdemo::PayloadValue v = parseMqttPayload(c.payload, c.field);
        // Comparing as int makes a mismatch print as numbers, and the streamed text adds the
        // reason that was really given.
        EXPECT_EQ(static_cast<int>(v.refusal), static_cast<int>(c.refusal))
            << "got " << vxdemo::payloadRefusalText(v.refusal);
    }
    // Exactly at the limit is still read.
    EXPECT_TRUE(parseMqttPayload(std::string(64 * 1024 - 1, ' ') + "7", "").ok());
}

TEST(MqttUrl, ReadsHostPortSchemeAndUser) {
    struct Case {
        const char* text;
        bool tls;
        const char* host;
        int port;
        const char* user;
        const char* display;
    };
    const Case cases[] = {
        {"mqtt://127.0.0.1:1884", false, "127.0.0.1", 1884, "", "mqtt://127.0.0.1:1884"},
        {"mqtt://broker.lan", false, "broker.lan", 1883, "", "mqtt://broker.lan:1883"},
        {"mqtts://broker.lan", true, "broker.lan", 8883, "", "mqtts://broker.lan:8883"},
        {"mqtts://dash@broker.lan:9000/", true, "broker.lan", 9000, "dash", "mqtts://broker.lan:9000"},
        {"mqtt://[::1]:1883", false, "::1", 1883, "", "mqtt://[::1]:1883"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const vxdemo::MqttUrl u = vxdemo::parseMqttUrl(c.text);
        EXPECT_EQ(u.tls, c.tls);
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.username, c.user);
        EXPECT_EQ(u.display(), c.display);
    }
}

// An address may carry a user name but not a password, and the refusal is itself a text that may
// be printed, so its wording is checked as well as its type.
TEST(MqttUrl, RefusesAddressesItCannotUseWithoutEchoingAPassword) {
    // The ports 0 and 65536 lie just outside the usable range 1 to 65535. The other rows cover a
    // foreign scheme, a missing host, a port with a letter or no digits, a path, a space, an empty
    // user name and an unclosed bracket.
    const char* bad[] = {"tcp://h:1", "mqtt://", "mqtt://h:0", "mqtt://h:65536", "mqtt://h:12a", "mqtt://h:",
                         "mqtt://h/path", "mqtt://h h", "mqtt://@h", "mqtt://[::1"};
    for (const char* text : bad) {
        EXPECT_THROW(vxdemo::parseMqttUrl(text), vxdemo::MqttUrlError) << text;
    }
    // EXPECT_THROW would discard the exception, and the message is needed here.
    try {
        vxdemo::parseMqttUrl("mqtt://dash:s3cret-pw@h:1883");
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the test too.
        ADD_FAILURE() << "a password in the address was accepted";
    } catch (const vxdemo::MqttUrlError& e) {
        EXPECT_EQ(std::string(e.what()).find("s3cret-pw"), std::string::npos) << e.what();
        // The message has to point to the option that does take a password.
        EXPECT_NE(std::string(e.what()).find("--mqtt-password-file"), std::string::npos) << e.what();
    }
}

// Options are read in both spellings, with the value as the next argument and joined by '='.
TEST(MqttCommandLine, ReadsTheBrokerOptionsAndRefusesAPasswordOption) {
    vxdemo::Options o = vxdemo::parseCommandLine(
        {"--mqtt", "mqtts://h:8883", "--mqtt-ca=ca.pem", "--mqtt-password-file", "pw.txt"}, "p.so");
    EXPECT_EQ(o.mqttUrl, "mqtts://h:8883");
    EXPECT_EQ(o.mqttCaFile, "ca.pem");
    EXPECT_EQ(o.mqttPasswordFile, "pw.txt");
    // The secret arrives in four ways: as a separate argument, joined to the option, inside the
    // broker address and behind a misspelled option. The first list spells out its type because
    // the braces alone give the compiler nothing to deduce the element type from.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--mqtt-password", "hunter2"}, {"--mqtt-password=hunter2"},
          {"--mqtt", "mqtt://u:hunter2@h"}, {"--mqtt-passwd=hunter2"}}) {
        try {
            vxdemo::parseCommandLine(args, "p.so");
            ADD_FAILURE() << args[0] << " accepted";
        } catch (const vxdemo::UsageError& e) {
            // Holds for the unknown option as well, so a message may not simply quote the whole
            // argument back.
            EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
        }
    }
}

// The environment belongs to the whole process, so a variable left set by one test would become a
// password source in the next. The cleanup also runs after a failed assertion.
class MqttPassword : public ::testing::Test {
protected:
    void TearDown() override {
        ::unsetenv("VX_MQTT_PASSWORD");
        // An empty name means the test wrote no file.
        if (!file.empty()) std::remove(file.c_str());
    }
    // Writes the text byte for byte, so a test controls the line endings, and remembers the path
    // for TearDown. Only the latest path is kept, so call it once per test.
    std::string writePasswordFile(const std::string& text) {
        // mkstemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/vx_mqtt_pw_XXXXXX";
        int fd = ::mkstemp(tmpl);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        file = tmpl;
        return file;
    }
    // Path of the file to delete after the test, empty while there is none.
    std::string file;
};

// Three calls in a row, each with fresh options, so a password found by one cannot hide that the
// next found nothing.
TEST_F(MqttPassword, TheFileWinsOverTheEnvironmentAndTheVariableIsWipedEitherWay) {
    ::setenv("VX_MQTT_PASSWORD", "from-env", 1);
    vxdemo::MqttOptions o;
    // Only the first line counts and its CR LF is cut off: "from-file\r\nsecond line\n" gives
    // "from-file".
    vxdemo::takeMqttPassword(o, writePasswordFile("from-file\r\nsecond line\n"));
    EXPECT_TRUE(o.hasPassword);
    EXPECT_EQ(o.password, "from-file");
    // The variable was not used this time, yet it has to be gone, so it must be cleared before or
    // regardless of the choice of source.
    EXPECT_EQ(std::getenv("VX_MQTT_PASSWORD"), nullptr);

    ::setenv("VX_MQTT_PASSWORD", "from-env", 1);
    vxdemo::MqttOptions e;
    vxdemo::takeMqttPassword(e, "");
    EXPECT_TRUE(e.hasPassword);
    EXPECT_EQ(e.password, "from-env");
    EXPECT_EQ(std::getenv("VX_MQTT_PASSWORD"), nullptr);

    // The call before has already removed the variable, so neither source is left. That is no
    // error, just options without a password.
    vxdemo::MqttOptions none;
    vxdemo::takeMqttPassword(none, "");
    EXPECT_FALSE(none.hasPassword);
}

// Naming a file is a promise that it holds a password. A file with only a newline has an empty
// first line and is refused like a missing one, with no fallback.
TEST_F(MqttPassword, AnEmptyOrMissingFileIsAnError) {
    vxdemo::MqttOptions o;
    EXPECT_THROW(vxdemo::takeMqttPassword(o, writePasswordFile("\n")), std::runtime_error);
    EXPECT_THROW(vxdemo::takeMqttPassword(o, "/nonexistent/pw"), std::runtime_error);
    // A failed call must not leave the options claiming a password.
    EXPECT_FALSE(o.hasPassword);
}

// ---- the model file ----

const char* const kMqttModel = R"({
  "parameters": {"setpoint": 40},
  "variables": {"pumpOn": 1},
  "signals": [
    {"name": "tankLevel", "kind": "mqtt", "topic": "plant/tank/level", "field": "value", "staleAfter": 5,
     "initial": 12},
    {"name": "flow", "kind": "mqtt", "topic": "plant/flow"},
    {"name": "flowScaled", "kind": "linear", "input": "flow", "gain": 2}
  ],
  "mqtt": {"broker": "mqtt://127.0.0.1:1883", "clientId": "dash-1", "username": "dash",
           "publish": {"setpoint": "plant/setpoint", "pumpOn": "plant/pump/on"},
           "subscribe": {"setpoint": "plant/setpoint/set"}}
})";

// Reads the model, writes it and reads it again. Members left out of the file come back as an
// empty field and a staleAfter of 0, as the second signal shows.
TEST(MqttModelFile, ReadsAndWritesTheMqttMemberAndSignals) {
    vxdemo::ModelDescription m = vxdemo::parseModelFile(kMqttModel);
    ASSERT_TRUE(m.mqtt.present);
    EXPECT_EQ(m.mqtt.broker, "mqtt://127.0.0.1:1883");
    EXPECT_EQ(m.mqtt.clientId, "dash-1");
    EXPECT_EQ(m.mqtt.username, "dash");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The pairs keep the order of the file, which a sorted map would lose: "setpoint" stands
    // before "pumpOn". The extra parentheses stop the macro from splitting its arguments at the
    // commas inside the braces.
    EXPECT_EQ(m.mqtt.publish, (Pairs{{"setpoint", "plant/setpoint"}, {"pumpOn", "plant/pump/on"}}));
    EXPECT_EQ(m.mqtt.subscribe, (Pairs{{"setpoint", "plant/setpoint/set"}}));
    // Guards the indexing below, which would run past the end if a signal were missing.
    ASSERT_EQ(m.signals.size(), 3u);
    EXPECT_EQ(m.signals[0].kind, "mqtt");
    EXPECT_EQ(m.signals[0].topic, "plant/tank/level");
    EXPECT_EQ(m.signals[0].field, "value");
    EXPECT_EQ(m.signals[0].staleAfter, 5);
    EXPECT_EQ(m.signals[0].initial, 12);
    EXPECT_TRUE(m.signals[1].field.empty());
    EXPECT_EQ(m.signals[1].staleAfter, 0);

    const std::string text = vxdemo::writeModelFile(m);
    vxdemo::ModelDescription back = vxdemo::parseModelFile(text);
    // Equal texts alone prove little, since a member dropped by the first write is missing from
    // both. The checks after this one compare the values with those first read.
    EXPECT_EQ(vxdemo::writeModelFile(back), text);
    EXPECT_EQ(back.mqtt.publish, m.mqtt.publish);
    EXPECT_EQ(back.mqtt.subscribe, m.mqtt.subscribe);
    EXPECT_EQ(back.mqtt.username, "dash");
    EXPECT_EQ(back.signals[0].topic, "plant/tank/level");
    EXPECT_EQ(back.signals[0].field, "value");
    EXPECT_EQ(back.signals[0].staleAfter, 5);

    // A model without the member is written without it.
    EXPECT_EQ(vxdemo::writeModelFile(vxdemo::parseModelFile("{}")).find("mqtt"), std::string::npos);
}

// The whole message is compared, so its wording and the leading path, such as signals[0].topic,
// are part of what callers can rely on. Changing a message means changing its row here.
TEST(MqttModelFile, RefusesWhatCannotWorkNamingThePlace) {
    struct Case {
        std::string text, message;
    };
    // Declares one parameter and one variable, so that rows about topics fail for the topic and
    // not because the name is unknown.
    const std::string pv = "\"parameters\":{\"p\":1},\"variables\":{\"v\":0}";
    const Case cases[] = {
        {"{\"mqtt\":{\"broker\":\"mqtt://h\",\"password\":\"pw\"}}",
         "mqtt.password: a password does not belong in a model file; give the host --mqtt-password-file FILE or the "
         "environment variable VX_MQTT_PASSWORD"},
        {"{\"mqtt\":{\"broker\":\"http://h\"}}",
         "mqtt.broker: 'http://h' is no broker address (expected mqtt://HOST:PORT or mqtts://HOST:PORT)"},
        {"{\"mqtt\":{\"host\":\"h\"}}",
         "mqtt.host: unknown member (expected broker, clientId, username, publish, subscribe, alarmTopic)"},
        {"{" + pv + ",\"mqtt\":{\"publish\":{\"q\":\"t\"}}}",
         "mqtt.publish.q: unknown name 'q' (not a parameter or variable)"},
        {"{" + pv + ",\"mqtt\":{\"subscribe\":{\"p\":\"plant/#\"}}}",
         "mqtt.subscribe.p: a topic here names one topic; the wildcards '+' and '#' are not allowed"},
        {"{" + pv + ",\"mqtt\":{\"publish\":{\"v\":\"\"}}}", "mqtt.publish.v: must not be empty"},
        {"{" + pv + ",\"mqtt\":{\"publish\":{\"v\":3}}}", "mqtt.publish.v: must be a text"},
        {"{\"signals\":[{\"name\":\"s\",\"kind\":\"mqtt\"}]}", "signals[0].topic: missing (an 'mqtt' signal needs it)"},
        {"{\"signals\":[{\"name\":\"s\",\"kind\":\"mqtt\",\"topic\":\"a/+/b\"}]}",
         "signals[0].topic: a topic here names one topic; the wildcards '+' and '#' are not allowed"},
        {"{\"signals\":[{\"name\":\"s\",\"kind\":\"mqtt\",\"topic\":\"t\",\"staleAfter\":0}]}",
         "signals[0].staleAfter: must be above 0 seconds"},
        {"{\"signals\":[{\"name\":\"s\",\"kind\":\"mqtt\",\"topic\":\"t\",\"field\":\"\"}]}",
         "signals[0].field: must not be empty (leave it out for a bare number)"},
        {"{\"signals\":[{\"name\":\"s\",\"kind\":\"mqtt\",\"topic\":\"t\",\"input\":1}]}",
         "signals[0].input: unknown member (expected name, kind, topic, field, staleAfter, initial)"},
        {"{\"signals\":[{\"name\":\"s\",\"kind\":\"lag\",\"input\":1,\"timeConstant\":1,\"topic\":\"t\"}]}",
         "signals[0].topic: not an input of a 'lag' signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            vxdemo::parseModelFile(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const vxdemo::ModelFileError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// An mqtt signal is not computed by a step. It starts at its initial value, here 12 even before
// the first step, and changes only through set().
TEST(MqttSimulation, AnMqttSignalKeepsWhatItWasSetToAndFeedsOtherSignals) {
    vxdemo::ModelDescription m = vxdemo::parseModelFile(kMqttModel);
    vxdemo::Simulation sim(m.signals);
    EXPECT_EQ(sim.value("tankLevel"), 12);
    EXPECT_TRUE(sim.set("flow", 3));
    // The callback answers 0 for whatever name it is asked, so the 6 below can come only from
    // flow: gain 2 times the 3 just set, within the same step.
    sim.step(0.02, [](const std::string&) { return 0.0; });
    EXPECT_EQ(sim.value("flow"), 3);
    EXPECT_EQ(sim.value("flowScaled"), 6);
    EXPECT_EQ(sim.value("tankLevel"), 12);
    // Not-a-number and unknown names are reported by the return value, not by an exception, and
    // flow still holds 3 afterwards.
    EXPECT_FALSE(sim.set("flow", std::nan("")));
    EXPECT_FALSE(sim.set("nothing", 1));
    EXPECT_EQ(sim.value("flow"), 3);
}

}  // namespace
