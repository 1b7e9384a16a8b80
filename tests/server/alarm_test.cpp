// Alarms: the definitions a model file may hold (and every refusal, naming
// the place), and the state machine on simulated time.
#include "AlarmEngine.hpp"
#include "AlarmJournal.hpp"
#include "ModelFile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using vxdemo::AlarmEngine;
using vxdemo::AlarmState;
using vxdemo::ModelFileError;
using vxdemo::parseModelFile;

// The inside of a JSON object without its braces, so a test can append its own section before the
// object is closed. It declares one name of each kind an alarm may watch: parameter p, variable v
// and signal s. The name q stays undeclared, and the unknown signal case relies on that.
const std::string kModel =
    "\"parameters\":{\"p\":1},\"variables\":{\"v\":0},\"signals\":[{\"name\":\"s\",\"kind\":\"lag\",\"input\":\"p\","
    "\"timeConstant\":1}]";

// The text goes verbatim between the array brackets, so it may hold several definitions parted by
// commas. The duplicate name case passes two, and so its message speaks of alarms[1].
std::string withAlarm(const std::string& alarm) { return "{" + kModel + ",\"alarms\":[" + alarm + "]}"; }

// One definition the parser must refuse, with the complete message expected. The label serves only
// to tell the cases apart in the test output.
struct BadAlarm {
    const char* label;
    std::string alarm;
    std::string message;
};

// GoogleTest finds this overload through the namespace of the type, so it has to stay next to
// BadAlarm. Without it a failing case would be shown by its raw bytes instead of its label.
void PrintTo(const BadAlarm& b, std::ostream* os) { *os << b.label; }

class RefusedAlarms : public ::testing::TestWithParam<BadAlarm> {};

TEST_P(RefusedAlarms, NameThePlace) {
    // The exception is caught by hand because its whole text is compared, place included, which
    // EXPECT_THROW cannot do. FAIL returns from the test when nothing is thrown, and an exception
    // of another type passes the handler and is reported by GoogleTest.
    try {
        parseModelFile(withAlarm(GetParam().alarm));
        FAIL() << "accepted";
    } catch (const ModelFileError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// The two members each alarm must have besides its name, its signal and a limit or condition.
// Cases about other members append it so that a missing priority or message cannot be the reason
// for the refusal; the cases about those two write them out or leave them out themselves.
const std::string kOk = "\"priority\":1,\"message\":\"m\"";

// The limits have to rise strictly from lowLow to highHigh, and the message blames the upper one
// of a wrong pair: high 3 with low 5 is reported at high. Equal limits are refused too, as low 3
// with lowLow 3 shows. A new member of the alarm object also changes the list of expected names in
// the unknown member case.
INSTANTIATE_TEST_SUITE_P(
    Alarms, RefusedAlarms,
    ::testing::Values(
        BadAlarm{"not an object", "3", "alarms[0]: must be a JSON object"},
        BadAlarm{"unknown member", "{\"name\":\"a\",\"signal\":\"s\",\"hi\":3," + kOk + "}",
                 "alarms[0].hi: unknown member (expected name, signal, high, highHigh, low, lowLow, condition, "
                 "deadband, onDelay, offDelay, priority, message, onBadQuality)"},
        BadAlarm{"no name", "{\"signal\":\"s\",\"high\":3," + kOk + "}", "alarms[0].name: missing"},
        BadAlarm{"blank in name", "{\"name\":\"a b\",\"signal\":\"s\",\"high\":3," + kOk + "}",
                 "alarms[0].name: must be 1 to 128 characters without blanks or quotes"},
        BadAlarm{"unknown signal", "{\"name\":\"a\",\"signal\":\"q\",\"high\":3," + kOk + "}",
                 "alarms[0].signal: unknown name 'q' (not a signal, parameter or variable)"},
        BadAlarm{"no limit", "{\"name\":\"a\",\"signal\":\"s\"," + kOk + "}",
                 "alarms[0]: needs a limit (high, highHigh, low, lowLow) or \"condition\": true"},
        BadAlarm{"low above high", "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"low\":5," + kOk + "}",
                 "alarms[0].high: must be above low (5)"},
        BadAlarm{"highHigh below high", "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"highHigh\":2," + kOk + "}",
                 "alarms[0].highHigh: must be above high (3)"},
        BadAlarm{"lowLow above low", "{\"name\":\"a\",\"signal\":\"p\",\"low\":3,\"lowLow\":3," + kOk + "}",
                 "alarms[0].low: must be above lowLow (3)"},
        BadAlarm{"limit not a number", "{\"name\":\"a\",\"signal\":\"s\",\"high\":\"3\"," + kOk + "}",
                 "alarms[0].high: must be a number"},
        BadAlarm{"condition with limits", "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"condition\":true," + kOk + "}",
                 "alarms[0].condition: an alarm on a condition has no limits"},
        BadAlarm{"condition not logical", "{\"name\":\"a\",\"signal\":\"s\",\"condition\":1," + kOk + "}",
                 "alarms[0].condition: must be true or false"},
        BadAlarm{"negative deadband", "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"deadband\":-1," + kOk + "}",
                 "alarms[0].deadband: must not be negative"},
        BadAlarm{"negative onDelay", "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"onDelay\":-0.5," + kOk + "}",
                 "alarms[0].onDelay: must not be negative"},
        BadAlarm{"negative offDelay", "{\"name\":\"a\",\"signal\":\"v\",\"high\":3,\"offDelay\":-2," + kOk + "}",
                 "alarms[0].offDelay: must not be negative"},
        BadAlarm{"no priority", "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"message\":\"m\"}",
                 "alarms[0].priority: missing (1 highest to 4)"},
        BadAlarm{"priority 5", "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"priority\":5,\"message\":\"m\"}",
                 "alarms[0].priority: must be 1, 2, 3 or 4 (1 is the highest)"},
        BadAlarm{"priority 1.5", "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"priority\":1.5,\"message\":\"m\"}",
                 "alarms[0].priority: must be 1, 2, 3 or 4 (1 is the highest)"},
        BadAlarm{"no message", "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"priority\":2}", "alarms[0].message: missing"},
        BadAlarm{"onBadQuality other than raise",
                 "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"onBadQuality\":\"keep\"," + kOk + "}",
                 "alarms[0].onBadQuality: must be \"raise\" (leave it out to keep the alarm as it is)"},
        BadAlarm{"onBadQuality not a text",
                 "{\"name\":\"a\",\"signal\":\"s\",\"high\":3,\"onBadQuality\":true," + kOk + "}",
                 "alarms[0].onBadQuality: must be \"raise\" (leave it out to keep the alarm as it is)"},
        BadAlarm{"name twice",
                 "{\"name\":\"a\",\"signal\":\"s\",\"high\":3," + kOk + "},{\"name\":\"a\",\"signal\":\"p\",\"low\":0," +
                     kOk + "}",
                 "alarms[1].name: the alarm name 'a' is used twice"}));

// Checks only that an object in place of the array is refused; the wording is left open here,
// unlike in the table above.
TEST(AlarmFile, NotAnArrayIsRefused) {
    EXPECT_THROW(parseModelFile("{" + kModel + ",\"alarms\":{}}"), ModelFileError);
}

TEST(AlarmFile, WrittenAndReadBackTheSame) {
    // The three alarms differ on purpose: one on a signal with upper limits and both delays, one
    // on a parameter with lower limits, one of them negative and one zero, and one on a variable
    // with a condition and the bad quality option. Together they also cover members that are left
    // out.
    const std::string text = withAlarm(
        "{\"name\":\"speedHigh\",\"signal\":\"s\",\"high\":80,\"highHigh\":95,\"deadband\":2,\"onDelay\":0.5,"
        "\"offDelay\":1,\"priority\":2,\"message\":\"Speed high\"},"
        "{\"name\":\"pLow\",\"signal\":\"p\",\"lowLow\":-5,\"low\":0,\"priority\":4,\"message\":\"p low\"},"
        "{\"name\":\"trip\",\"signal\":\"v\",\"condition\":true,\"priority\":1,\"message\":\"Tripped\","
        "\"onBadQuality\":\"raise\"}");
    const vxdemo::ModelDescription m = parseModelFile(text);
    ASSERT_EQ(m.alarms.size(), 3u);
    EXPECT_EQ(*m.alarms[0].highHigh, 95);
    EXPECT_EQ(m.alarms[0].offDelay, 1);
    // A limit that is left out must stay empty and not become 0, because 0 is a real limit, as the
    // low of the second alarm shows.
    EXPECT_FALSE(m.alarms[0].low.has_value());
    EXPECT_EQ(*m.alarms[1].lowLow, -5);
    EXPECT_TRUE(m.alarms[2].condition);
    EXPECT_TRUE(m.alarms[2].raiseOnBadQuality);
    EXPECT_FALSE(m.alarms[0].raiseOnBadQuality);
    const std::string written = vxdemo::writeModelFile(m);
    // Writing what was just read must give the same text again. This comparison alone would not
    // notice a member that the writer drops, since it would be absent from both texts; the field
    // checks on the second description cover that.
    EXPECT_EQ(vxdemo::writeModelFile(parseModelFile(written)), written);
    const vxdemo::ModelDescription again = parseModelFile(written);
    ASSERT_EQ(again.alarms.size(), 3u);
    EXPECT_EQ(again.alarms[0].message, "Speed high");
    EXPECT_EQ(again.alarms[0].onDelay, 0.5);
    EXPECT_EQ(again.alarms[1].priority, 4);
    // A limit of 0 must survive the writing; a writer that skipped zero values would lose it, and
    // the pointer-like access would then read an empty optional.
    EXPECT_EQ(*again.alarms[1].low, 0);
    EXPECT_TRUE(again.alarms[2].raiseOnBadQuality);
    EXPECT_FALSE(again.alarms[1].raiseOnBadQuality);
    // Searches for the exact spelling with a blank after the colon, so a change to the writer's
    // spacing fails here too. The whole text is printed on failure.
    EXPECT_NE(written.find("\"onBadQuality\": \"raise\""), std::string::npos) << written;
}

// ---- the state machine ----

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// One row: at simulated time `t` the value is `v` (NaN: no data) of
/// quality `q` (bad ones say "not a number"), then `action` is done;
/// afterwards the state is `state` and the events of the row are `events`
/// (space-separated, in order).
struct Row {
    // Simulated seconds. The delays and the shelf are measured on this clock, so the times must
    // not run backwards within a scenario.
    double t;
    double v;
    const char* action;  // "", "ack", "shelve N", "unshelve", "out", "in"
    AlarmState state;
    const char* events;
    // Last and with a default, so that rows with a good input can leave it out.
    vxdemo::Quality q = vxdemo::Quality::Good;
};

// The rows run in order on one engine, so each starts from the state the row before it left.
// Inserting or moving a row changes what the later ones see.
struct Scenario {
    const char* label;
    vxdemo::AlarmDefinition def;
    std::vector<Row> rows;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.label; }

// Builds a valid definition with the high limit alone. The name "a" is fixed because the actions
// in the scenario table address the alarm by it. With the defaults of 0 an alarm is raised or
// cleared in the very evaluation that sees the crossing or the return.
vxdemo::AlarmDefinition highAlarm(double high, double deadband = 0, double onDelay = 0, double offDelay = 0) {
    vxdemo::AlarmDefinition d;
    d.name = "a";
    d.signal = "s";
    d.high = high;
    // The band matters only for leaving a limit. With high 80 and deadband 5, 81 raises, 76 and
    // 75.5 hold the alarm, and 74.9 clears it. Once it is cleared, 79 does not raise it again
    // although it lies in the band; 80.5 does.
    d.deadband = deadband;
    // The crossing must last this long without a break. With a delay of 1.0, a crossing from 0.0
    // that ends at 0.6 counts for nothing; the next one starts at 0.7, is still silent at 1.6 and
    // raises at 1.7.
    d.onDelay = onDelay;
    // The mirror image for the return. With 2.0, a value back at 1.0 but over the limit again at
    // 2.0 clears nothing; back once more at 2.5, the alarm clears at 4.5.
    d.offDelay = offDelay;
    d.priority = 1;
    d.message = "m";
    return d;
}

class AlarmTransitions : public ::testing::TestWithParam<Scenario> {};

TEST_P(AlarmTransitions, FollowTheTable) {
    // A new engine for each scenario, so no state, shelf or running delay is carried from one to
    // the next.
    AlarmEngine engine({GetParam().def});
    int row = 0;
    for (const Row& r : GetParam().rows) {
        SCOPED_TRACE("row " + std::to_string(row++) + " at t=" + std::to_string(r.t));
        // Only a bad input carries a reason; stale and waiting ones are described by their quality
        // alone.
        const vxdemo::Stamp input{r.q, 0, r.q == vxdemo::Quality::Bad ? "not a number" : ""};
        // The engine takes arrays with one value and one stamp per alarm. There is a single alarm
        // here, so the addresses of single objects will do. The second argument is the time in
        // milliseconds that goes into the events, apart from the simulated seconds.
        engine.evaluate(r.t, static_cast<std::int64_t>(r.t * 1000), &r.v, &input);
        // The status must show the input's quality even in rows where the state stays as it is.
        // The NaN row is stamped good and must still read good, so the missing value does not
        // alter the quality.
        EXPECT_EQ(engine.statuses()[0].input, r.q);
        // Held as a std::string so that the comparisons below compare text and not pointers.
        const std::string action = r.action;
        std::string error;
        // Stays true for a row without an action, so only a refused command makes the check below
        // fail.
        bool ok = true;
        // The action comes after the evaluation of the same row. That is why one row can expect
        // "raised acknowledged", and why an alarm unshelved at 1.0 with the value still high reads
        // normal there and is raised only by the evaluation at 1.1.
        if (action == "ack") ok = engine.acknowledge("a", "olga", 1, error);
        else if (action.rfind("shelve ", 0) == 0) ok = engine.shelve("a", std::stod(action.substr(7)), "erik", 1, error);
        else if (action == "unshelve") ok = engine.unshelve("a", "erik", 1, error);
        else if (action == "out") ok = engine.setOutOfService("a", true, "erik", 1, error);
        else if (action == "in") ok = engine.setOutOfService("a", false, "erik", 1, error);
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(engine.statuses()[0].state, r.state)
            << vxdemo::alarmStateName(engine.statuses()[0].state);
        std::string events;
        // Taking the events also empties the engine's list, so each row sees only its own. The
        // order counts: an expired shelf must be reported before the raise that follows from it.
        for (const vxdemo::AlarmEvent& e : engine.takeEvents()) events += (events.empty() ? "" : " ") + e.event;
        EXPECT_EQ(events, r.events);
    }
}

// The high limit is taken away again because a condition and limits exclude each other, as the
// parser enforces for model files. The value is then read as a logical one: 1 is active and 0 is
// normal.
vxdemo::AlarmDefinition conditionAlarm(double onDelay) {
    vxdemo::AlarmDefinition d = highAlarm(0, 0, onDelay);
    d.high.reset();
    d.condition = true;
    return d;
}

// The deadband of 2 applies to every limit, towards the normal range. So highHigh is left below 93
// and high below 78, while lowLow is left above 2 and low above 12. In the low side scenario 9
// raises, -1 goes to lowLow, 11 falls back to low and only 12.5 clears.
vxdemo::AlarmDefinition fourLimits() {
    vxdemo::AlarmDefinition d = highAlarm(80, 2);
    d.highHigh = 95;
    d.low = 10;
    d.lowLow = 0;
    return d;
}

// Works on a copy and returns it, so it can be wrapped around any of the builders above.
vxdemo::AlarmDefinition raisedOnBadQuality(vxdemo::AlarmDefinition d) {
    d.raiseOnBadQuality = true;
    return d;
}

using S = AlarmState;
// Short names keep each row of the table on one line. RU is the state of an alarm whose cause has
// gone before anyone acknowledged it; acknowledging it leads to normal.
constexpr S N = S::Normal, AU = S::ActiveUnacknowledged, AA = S::ActiveAcknowledged, RU = S::ReturnedUnacknowledged;
constexpr vxdemo::Quality Stale = vxdemo::Quality::Stale, Bad = vxdemo::Quality::Bad,
                          Waiting = vxdemo::Quality::Waiting;

INSTANTIATE_TEST_SUITE_P(
    Engine, AlarmTransitions,
    ::testing::Values(
        Scenario{"ack while active, then clear",
                 highAlarm(80),
                 {{0.0, 50, "", N, ""},
                  {0.1, 81, "", AU, "raised"},
                  {0.2, 85, "ack", AA, "acknowledged"},
                  {0.3, 79, "", N, "cleared"}}},
        Scenario{"clear before ack, then ack",
                 highAlarm(80),
                 {{0.0, 81, "", AU, "raised"},
                  {0.1, 70, "", RU, "cleared"},
                  {0.2, 70, "ack", N, "acknowledged"}}},
        Scenario{"returned unacknowledged raised again",
                 highAlarm(80),
                 {{0.0, 81, "", AU, "raised"}, {0.1, 70, "", RU, "cleared"}, {0.2, 90, "", AU, "raised"}}},
        Scenario{"the limit itself is not crossed", highAlarm(80), {{0.0, 80, "", N, ""}}},
        Scenario{"deadband holds the alarm until the value is back by it",
                 highAlarm(80, 5),
                 {{0.0, 81, "", AU, "raised"},
                  {0.1, 76, "", AU, ""},
                  {0.2, 75.5, "", AU, ""},
                  {0.3, 74.9, "", RU, "cleared"},
                  {0.4, 79, "", RU, ""},  // below the limit: not raised again inside the band
                  {0.5, 80.5, "", AU, "raised"}}},
        Scenario{"onDelay: a short crossing raises nothing",
                 highAlarm(80, 0, 1.0),
                 {{0.0, 81, "", N, ""},
                  {0.5, 81, "", N, ""},
                  {0.6, 70, "", N, ""},  // back: the delay starts again
                  {0.7, 81, "", N, ""},
                  {1.6, 81, "", N, ""},
                  {1.7, 81, "", AU, "raised"}}},
        Scenario{"offDelay: a short return clears nothing",
                 highAlarm(80, 0, 0, 2.0),
                 {{0.0, 81, "", AU, "raised"},
                  {1.0, 70, "", AU, ""},
                  {2.0, 81, "", AU, ""},  // crossed again: the delay starts again
                  {2.5, 70, "", AU, ""},
                  {4.4, 70, "", AU, ""},
                  {4.5, 70, "", RU, "cleared"}}},
        Scenario{"NaN changes nothing",
                 highAlarm(80),
                 {{0.0, 81, "", AU, "raised"}, {0.1, kNaN, "", AU, ""}, {0.2, 81, "", AU, ""}}},
        Scenario{"condition with onDelay",
                 conditionAlarm(0.2),
                 {{0.0, 1, "", N, ""}, {0.2, 1, "", AU, "raised"}, {0.3, 0, "ack", N, "cleared acknowledged"}}},
        Scenario{"highHigh after an acknowledged high wants a new acknowledgement; easing back does not",
                 fourLimits(),
                 {{0.0, 85, "ack", AA, "raised acknowledged"},
                  {0.1, 96, "", AU, "level"},
                  {0.2, 96, "ack", AA, "acknowledged"},
                  {0.3, 94, "", AA, ""},  // inside highHigh's band
                  {0.4, 92, "", AA, "level"},
                  {0.5, 77, "", N, "cleared"}}},
        Scenario{"low side",
                 fourLimits(),
                 {{0.0, 9, "", AU, "raised"}, {0.1, -1, "", AU, "level"}, {0.2, 11, "", AU, "level"},
                  {0.3, 12.5, "", RU, "cleared"}}},
        Scenario{"shelved: not annunciated until the shelf expires, then raised anew",
                 highAlarm(80),
                 {{0.0, 81, "", AU, "raised"},
                  {0.1, 81, "shelve 2", N, "shelved"},
                  {1.0, 90, "", N, ""},
                  {2.1, 90, "", AU, "shelfExpired raised"}}},
        Scenario{"unshelved early",
                 highAlarm(80),
                 {{0.0, 81, "shelve 10", N, "raised shelved"},
                  {1.0, 81, "unshelve", N, "unshelved"},
                  {1.1, 81, "", AU, "raised"}}},
        Scenario{"out of service and back",
                 highAlarm(80),
                 {{0.0, 81, "out", N, "raised outOfService"},
                  {5.0, 99, "", N, ""},
                  {6.0, 50, "in", N, "inService"},
                  {6.1, 85, "", AU, "raised"}}},
        Scenario{"an input that is not good neither clears nor raises",
                 highAlarm(80),
                 {{0.0, 81, "", AU, "raised"},
                  {0.1, 50, "", AU, "", Stale},
                  {0.2, 50, "", AU, "", Bad},
                  {0.3, 50, "", RU, "cleared"},  // good again: evaluated
                  {0.4, 50, "ack", N, "acknowledged"},
                  {0.5, 99, "", N, "", Waiting},
                  {0.6, 99, "", N, "", Stale},
                  {0.7, 99, "", AU, "raised"}}},
        Scenario{"a stale gap restarts the onDelay",
                 highAlarm(80, 0, 1.0),
                 {{0.0, 81, "", N, ""},
                  {0.5, 81, "", N, "", Stale},
                  {1.0, 81, "", N, ""},  // would have raised without the gap
                  {1.9, 81, "", N, ""},
                  {2.0, 81, "", AU, "raised"}}},
        Scenario{"a stale gap restarts the offDelay",
                 highAlarm(80, 0, 0, 1.0),
                 {{0.0, 81, "", AU, "raised"},
                  {0.1, 50, "", AU, ""},
                  {0.6, 50, "", AU, "", Stale},
                  {1.1, 50, "", AU, ""},
                  {2.0, 50, "", AU, ""},
                  {2.1, 50, "", RU, "cleared"}}},
        Scenario{"onBadQuality raise: raised by a stale input, cleared once good and normal",
                 raisedOnBadQuality(highAlarm(80)),
                 {{0.0, 50, "", N, ""},
                  {0.1, 50, "", AU, "raised", Stale},
                  {0.2, 50, "ack", AA, "acknowledged", Stale},
                  {0.3, 50, "", AA, "", Bad},  // raised already
                  {0.4, 50, "", N, "cleared"},
                  {0.5, 90, "", AU, "raised"},
                  {0.6, 50, "", AU, "", Waiting},  // active already: no second raise
                  {0.7, 50, "", RU, "cleared"}}},
        Scenario{"onBadQuality raise: a limit after the raise asks for acknowledgement again",
                 raisedOnBadQuality(highAlarm(80)),
                 {{0.0, 50, "", AU, "raised", Bad},
                  {0.1, 50, "ack", AA, "acknowledged", Bad},
                  {0.2, 90, "", AU, "level"}}},
        Scenario{"onBadQuality raise: a returned alarm is raised again, a suppressed one is not",
                 raisedOnBadQuality(highAlarm(80)),
                 {{0.0, 90, "", AU, "raised"},
                  {0.1, 50, "", RU, "cleared"},
                  {0.2, 50, "", AU, "raised", Stale},
                  {0.3, 50, "shelve 1", N, "shelved", Stale},
                  {0.4, 50, "", N, "", Stale},
                  {1.3, 50, "", AU, "shelfExpired raised", Stale}}}));

// Nothing has been evaluated yet, so the alarm "a" is in normal. The tests using it count on that.
AlarmEngine oneHighAlarm() { return AlarmEngine({highAlarm(80)}); }

TEST(AlarmEngine, RefusesWhatDoesNotApply) {
    AlarmEngine e = oneHighAlarm();
    std::string error;
    // A refused command returns false and puts the reason in error; the alarm here was never
    // raised, so there is nothing to acknowledge.
    EXPECT_FALSE(e.acknowledge("a", "olga", 0, error));
    EXPECT_EQ(error, "alarm 'a' waits for no acknowledgement (it is normal)");
    EXPECT_FALSE(e.acknowledge("b", "olga", 0, error));
    EXPECT_EQ(error, "no alarm named 'b'");
    // Zero lies outside the allowed range, while the maximum itself lies inside it, so the next
    // line has to go one second above.
    EXPECT_FALSE(e.shelve("a", 0, "erik", 0, error));
    EXPECT_FALSE(e.shelve("a", AlarmEngine::kMaxShelveSeconds + 1, "erik", 0, error));
    EXPECT_FALSE(e.unshelve("a", "erik", 0, error));
    EXPECT_EQ(error, "alarm 'a' is not shelved");
    // Must come after the unshelve check and before the next two: being out of service is what
    // makes the shelve fail, and a second request for the same state is refused as well.
    EXPECT_TRUE(e.setOutOfService("a", true, "erik", 0, error));
    EXPECT_FALSE(e.shelve("a", 10, "erik", 0, error));
    EXPECT_EQ(error, "alarm 'a' is out of service");
    EXPECT_FALSE(e.setOutOfService("a", true, "erik", 0, error));
}

TEST(AlarmEngine, AShelfKeepsWhoAndWhyUntilItEndsAndTheHostsMaximumBoundsIt) {
    AlarmEngine e = oneHighAlarm();
    // Lowers the limit for this engine only. 3601 is then refused and 3600, used in the loop, is
    // accepted, which pins the bound as inclusive.
    e.setMaxShelveSeconds(3600);
    std::string error;
    EXPECT_FALSE(e.shelve("a", 3601, "olga", 0, error));
    EXPECT_EQ(error, "shelve for more than 0 and at most 3600 seconds");
    // However an end comes, who and why go with the shelf.
    for (const char* end : {"unshelve", "expiry", "outOfService"}) {
        SCOPED_TRACE(end);
        // Over the limit of 80, so the round that lets the shelf expire also raises the alarm. The
        // round after it therefore shelves an active alarm, and that must work the same way.
        const double v = 90;
        ASSERT_TRUE(e.shelve("a", 3600, "olga", 10, error, "sensor swap")) << error;
        std::vector<vxdemo::AlarmEvent> events = e.takeEvents();
        // Exactly one event, which holds only because the round before emptied the list at its
        // end.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].detail, "for 3600 s; reason: sensor swap");
        EXPECT_EQ(events[0].user, "olga");
        EXPECT_EQ(e.statuses()[0].shelvedBy, "olga");
        EXPECT_EQ(e.statuses()[0].shelveReason, "sensor swap");
        if (std::string(end) == "unshelve") {
            // Ended by someone other than the one who shelved, so a status that merely took over
            // the new name would be noticed below.
            ASSERT_TRUE(e.unshelve("a", "erik", 20, error));
        } else if (std::string(end) == "expiry") {
            // Counted from the engine's current simulated time, because the shelf runs on that
            // clock and not on the milliseconds. No stamps are passed, and the value is then
            // evaluated as a good one.
            e.evaluate(e.time() + 3600, 30, &v);
        } else {
            ASSERT_TRUE(e.setOutOfService("a", true, "erik", 20, error));
        }
        EXPECT_FALSE(e.statuses()[0].shelved);
        EXPECT_EQ(e.statuses()[0].shelvedBy, "");
        EXPECT_EQ(e.statuses()[0].shelveReason, "");
        // The engine is shared by the rounds and by the check after the loop, and an alarm out of
        // service refuses to be shelved, so it has to be put back first.
        if (std::string(end) == "outOfService") {
            ASSERT_TRUE(e.setOutOfService("a", false, "erik", 40, error));
        }
        // Drops the events of the ending, and of the raise after an expiry, so that the next
        // shelve finds an empty list.
        e.takeEvents();
    }
    // Without a reason (a script's shelve) the detail is the duration alone.
    ASSERT_TRUE(e.shelve("a", 60, "api", 50, error));
    // The shelve is the first event here because the last round left the list empty.
    EXPECT_EQ(e.takeEvents().at(0).detail, "for 60 s");
}

TEST(AlarmEngine, EventsCarryWhoWhenAndTheValue) {
    AlarmEngine e = oneHighAlarm();
    const double v = 83;
    // 1.5 is simulated time and 1500 the time stamped on the event. The acknowledgement below
    // brings its own time, 1600.
    e.evaluate(1.5, 1500, &v);
    std::string error;
    ASSERT_TRUE(e.acknowledge("a", "olga", 1600, error));
    const std::vector<vxdemo::AlarmEvent> events = e.takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].level, vxdemo::AlarmLevel::High);
    EXPECT_EQ(events[0].value, 83);
    EXPECT_EQ(events[0].timeMs, 1500);
    EXPECT_EQ(events[0].from, N);
    EXPECT_EQ(events[0].to, AU);
    EXPECT_EQ(events[1].user, "olga");
    EXPECT_EQ(events[1].timeMs, 1600);
    EXPECT_EQ(e.statuses()[0].acknowledgedBy, "olga");
    // The time of the last change of state, so the acknowledgement moves it on from 1500.
    EXPECT_EQ(e.statuses()[0].sinceMs, 1600);
}

TEST(AlarmEngine, ARaiseForABadInputSaysWhyAndIsJournaledWithTheValueAsPeopleReadIt) {
    // The counterpart without the bad quality option: given a bad input, it must keep its state
    // while its status still reports the quality.
    vxdemo::AlarmDefinition keeps = highAlarm(95);
    keeps.name = "b";
    // The second list holds the units, one per alarm in the same order. They show up in the
    // journal's value text; the empty one stands for an alarm without a unit.
    AlarmEngine e({raisedOnBadQuality(highAlarm(95)), keeps}, {"%", ""});
    // The first value is just short of 90, so the journal has to round it to "90 %" rather than
    // print all its digits.
    const double good[] = {89.999999269104308, 12.5};
    e.evaluate(0, 1000, good);
    EXPECT_TRUE(e.takeEvents().empty());
    // Good inputs in the first evaluation are no change, so a new engine does not begin by
    // reporting every alarm.
    EXPECT_TRUE(e.takeInputChanges().empty());
    const vxdemo::Stamp stale[] = {{vxdemo::Quality::Stale, 900, {}}, {vxdemo::Quality::Bad, 900, "not a number"}};
    e.evaluate(0.1, 1100, good, stale);
    std::vector<vxdemo::AlarmEvent> events = e.takeEvents();
    ASSERT_EQ(events.size(), 1u);  // the second keeps its state
    EXPECT_EQ(events[0].index, 0u);
    EXPECT_EQ(events[0].event, "raised");
    // A level of its own tells this raise apart from one by a limit; the value of about 90 is
    // under the limit of 95.
    EXPECT_EQ(events[0].level, vxdemo::AlarmLevel::Input);
    EXPECT_EQ(events[0].detail, "input stale");
    // The entry is made from the engine as well as the event, since the unit is given to the
    // engine and not written in the event.
    const vxdemo::AlarmJournalEntry row = vxdemo::journalEntryOf(e, events[0]);
    EXPECT_EQ(row.event, "raised");
    EXPECT_EQ(row.level, "input");
    EXPECT_EQ(row.detail, "input stale");
    EXPECT_EQ(row.value, "90 %");
    EXPECT_EQ(row.toState, "activeUnacknowledged");
    // Both inputs changed quality: both STATUS records are news.
    EXPECT_EQ(e.takeInputChanges(), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(e.statuses()[1].input, vxdemo::Quality::Bad);
    EXPECT_EQ(e.statuses()[1].inputReason, "not a number");
    EXPECT_EQ(e.statuses()[1].state, N);

    std::string error;
    ASSERT_TRUE(e.acknowledge("a", "olga", 1150, error)) << error;
    e.takeEvents();
    // The first input goes from stale to bad while the second repeats its earlier stamp, so only
    // index 0 may be reported as changed.
    const vxdemo::Stamp bad[] = {{vxdemo::Quality::Bad, 900, "not a finite number"}, stale[1]};
    e.evaluate(0.2, 1200, good, bad);
    // Already raised: no new event, but its input changed.
    EXPECT_TRUE(e.takeEvents().empty());
    EXPECT_EQ(e.takeInputChanges(), std::vector<std::size_t>{0});
    // A bad input on an alarm in normal raises it with the reason.
    AlarmEngine fresh({raisedOnBadQuality(highAlarm(95))});
    // The alarm of the first engine is raised already and would give no event, hence the new
    // engine. It has one alarm, so only the first element of each array concerns it, and no units,
    // so the journal value below is a plain "90".
    fresh.evaluate(0, 0, good, bad);
    events = fresh.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].detail, "input bad: not a finite number");
    EXPECT_EQ(vxdemo::journalEntryOf(fresh, events[0]).value, "90");
}

TEST(AlarmEngine, AcknowledgeAllTakesOnlyTheNamedOnes) {
    std::vector<vxdemo::AlarmDefinition> defs;
    for (const char* n : {"a", "b", "c"}) {
        defs.push_back(highAlarm(80));
        defs.back().name = n;
    }
    AlarmEngine e(defs);
    // The third value stays under the limit, so "c" is named in the call below without having
    // anything to acknowledge.
    const double values[] = {90, 90, 10};
    e.evaluate(0, 0, values);
    // The result counts the alarms really acknowledged. Of the three names only "a" counts: "c" is
    // normal and "zz" does not exist, and neither is treated as an error.
    EXPECT_EQ(e.acknowledgeAll({"a", "c", "zz"}, "olga", 1), 1u);
    EXPECT_EQ(e.statuses()[0].state, AA);
    EXPECT_EQ(e.statuses()[1].state, AU);
    // An empty list means every alarm that waits for it, not none. Only "b" is left by now, so the
    // count is 1.
    EXPECT_EQ(e.acknowledgeAll({}, "olga", 2), 1u);
    EXPECT_EQ(e.statuses()[1].state, AA);
}

}  // namespace

#include "CommandLine.hpp"

namespace {

// An alarm file of its own wins. Otherwise a users file gives an empty path, and after that the
// name is derived from the file saved to, or else from the model file, with the extension
// replaced: /m/plant.json becomes /m/plant.alarms.sqlite. The case /m.d/plant makes sure that a
// dot in a directory name is not taken for the start of an extension.
TEST(AlarmDatabasePath, OwnFileSharedAuditDatabaseOrNone) {
    const struct {
        const char *alarmFile, *usersFile, *modelFile, *saveTo, *expected;
    } cases[] = {
        {"/j/a.sqlite", "/u/users.json", "/m/plant.json", "", "/j/a.sqlite"},
        {"", "/u/users.json", "/m/plant.json", "", ""},  // the audit journal's database
        {"", "", "/m/plant.json", "", "/m/plant.alarms.sqlite"},
        {"", "", "/m/plant.json", "/s/copy.json", "/s/copy.alarms.sqlite"},
        {"", "", "/m.d/plant", "", "/m.d/plant.alarms.sqlite"},
        {"", "", "", "", ""},  // the embedded model: no journal
    };
    for (const auto& c : cases) {
        // New options for each case, so no path is left over from the one before.
        vxdemo::Options o;
        o.alarmFile = c.alarmFile;
        o.usersFile = c.usersFile;
        o.modelFile = c.modelFile;
        o.saveTo = c.saveTo;
        EXPECT_EQ(vxdemo::alarmDatabasePath(o), c.expected) << c.modelFile << " " << c.saveTo;
    }
}

}  // namespace

namespace {

TEST(AlarmFile, TheAlarmTopicIsOneTopicAndIsWrittenBack) {
    // Ends right after the colon, so each use has to add the value and the two closing braces, one
    // for the mqtt object and one for the whole.
    const std::string base = "{" + kModel + ",\"mqtt\":{\"alarmTopic\":";
    const vxdemo::ModelDescription m = parseModelFile(base + "\"plant/alarms\"}}");
    EXPECT_EQ(m.mqtt.alarmTopic, "plant/alarms");
    EXPECT_EQ(parseModelFile(vxdemo::writeModelFile(m)).mqtt.alarmTopic, "plant/alarms");
    try {
        // The name ends in a wildcard, which in MQTT is meant for subscribing to many topics.
        // Alarms are published to this one, so the parser must refuse it and name the member.
        parseModelFile(base + "\"plant/#\"}}");
        FAIL() << "accepted";
    } catch (const ModelFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "mqtt.alarmTopic: a topic here names one topic; the wildcards '+' and '#' are not allowed");
    }
}

}  // namespace
