// Quality and time of the model's values on a simulated wall clock: what
// comes in from a broker (through the inbox the network thread fills),
// the formulas over it, writes, and the text values are shown in.
#include "Model.hpp"
#include "ModelFile.hpp"
#include "MqttInbox.hpp"
#include "ValueQuality.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vxdemo::Model;
using vxdemo::MqttInbox;
using vxdemo::Quality;
using vxdemo::Stamp;

// Two broker signals (one with staleAfter), one never published, formulas
// over a signal, over a lag of one and over a subscribed parameter.
const char* const kModel = R"({
  "format": "vx-demo-model/2",
  "pages": ["Main"],
  "name": "quality",
  "parameters": {"setpoint": 40},
  "variables": {"mode": 0},
  "signals": [
    {"name": "level", "kind": "mqtt", "topic": "t/level", "staleAfter": 1},
    {"name": "temp", "kind": "mqtt", "topic": "t/temp", "field": "value", "initial": 20},
    {"name": "quiet", "kind": "mqtt", "topic": "t/quiet"},
    {"name": "scaled", "kind": "linear", "input": "level", "gain": 2},
    {"name": "smooth", "kind": "lag", "input": "temp", "timeConstant": 1},
    {"name": "follow", "kind": "linear", "input": "setpoint"}
  ],
  "mqtt": {"subscribe": {"setpoint": "t/setpoint"}}
})";

/// A model on a clock the test moves, fed by an inbox as the broker's
/// network thread would feed it.
class QualityFixture {
public:
    QualityFixture() {
        std::vector<std::string> warnings;
        model = Model::build(vxdemo::parseModelFile(kModel), [](const std::string&) { return nullptr; }, warnings);
        model->setClock([this] { return now; });
        model->start(warnings);
        inbox.route(model->description());
    }

    /// Runs one ';'-separated list of actions at `now`:
    ///   "msg TOPIC PAYLOAD"  a message arrives (not yet applied)
    ///   "lost"               the broker connection is lost
    ///   "write NAME VALUE"   an operator or script writes a parameter
    ///   "step"               the block thread's turn: apply, flush, step
    void run(const std::string& actions) {
        std::istringstream list(actions);
        for (std::string action; std::getline(list, action, ';');) {
            std::istringstream words(action);
            std::string verb;
            words >> verb;
            if (verb == "msg") {
                std::string topic, payload;
                words >> topic;
                std::getline(words >> std::ws, payload);
                inbox.take(topic, payload.data(), payload.size(), now);
            } else if (verb == "lost") {
                inbox.connectionLost();
            } else if (verb == "write") {
                std::string name;
                double value = 0;
                words >> name >> value;
                model->workspace().setParameter(name, value);
            } else if (verb == "step") {
                inbox.applyTo(*model, nullptr);
                model->flushSourceUpdates();
                model->step(0.01);
            } else {
                ADD_FAILURE() << "unknown action '" << verb << "'";
            }
        }
    }

    /// The value of a signal, parameter or variable.
    double value(const std::string& name) const {
        if (model->simulation().has(name)) return model->simulation().value(name);
        return model->workspace().hasParameter(name) ? model->workspace().parameter(name)
                                                     : model->workspace().variable(name);
    }

    std::int64_t now = 0;
    std::unique_ptr<Model> model;
    MqttInbox inbox;
};

// Times are milliseconds after kStart; the clock starts after the model's
// load time, as a real one does.
const std::int64_t kStart = vxdemo::wallClockMs() + 60000;

/// One row: at `ms` the actions run; then each check holds. A check is
/// "NAME QUALITY TIME [=VALUE] [REASON...]": TIME in ms after kStart, "-"
/// for none (0), "*" for any.
struct Row {
    std::int64_t ms;
    const char* actions;
    std::vector<const char*> checks;
};

void expectCheck(const QualityFixture& f, const std::string& check) {
    std::istringstream words(check);
    std::string name, quality, time, next;
    words >> name >> quality >> time;
    const Stamp stamp = f.model->stampOf(name);
    EXPECT_EQ(vxdemo::qualityName(stamp.quality), quality) << check;
    if (time == "-") {
        EXPECT_EQ(stamp.timeMs, 0) << check;
    } else if (time != "*") {
        EXPECT_EQ(stamp.timeMs, kStart + std::stoll(time)) << check;
    }
    std::string reason;
    while (words >> next) {
        if (reason.empty() && next[0] == '=') {
            EXPECT_EQ(f.value(name), std::stod(next.substr(1))) << check;
            continue;
        }
        reason += (reason.empty() ? "" : " ") + next;
    }
    EXPECT_EQ(stamp.reason, reason) << check;
}

TEST(ValueQuality, FollowsTheBrokerTheFormulasAndTheWritesOnTheWallClock) {
    const std::vector<Row> rows = {
        {0, "step", {"level waiting -", "temp waiting -", "quiet waiting -", "scaled waiting -", "smooth waiting -",
                     "setpoint good *", "follow good *", "mode good *"}},
        // The arrival is the time, not the turn that applies it.
        {100, "msg t/level 5", {"level waiting -"}},
        {400, "step", {"level good 100 =5", "scaled good 100 =10"}},
        // staleAfter is 1 s: exactly 1 s is still fresh, then stale with the last arrival.
        {1100, "step", {"level good 100"}},
        {1101, "step", {"level stale 100 =5", "scaled stale 100"}},
        {1200, "msg t/level 6; step", {"level good 1200 =6", "scaled good 1200 =12"}},
        // A refused payload: bad with the refusal's words, the value stays.
        {1300, "msg t/level full; step", {"level bad 1300 =6 not a number", "scaled bad 1300 =12 not a number"}},
        {1400, "msg t/level 7; step", {"level good 1400 =7", "scaled good 1400"}},
        // A lag moves with time: the step's time is its newest input.
        {1500, "msg t/temp {\"value\": 30}; step", {"temp good 1500 =30", "smooth good 1500"}},
        {1550, "step", {"temp good 1500", "smooth good 1550"}},
        {1600, "msg t/setpoint 55; step", {"setpoint good 1600 =55", "follow good 1600 =55"}},
        {1650, "msg t/setpoint high; step", {"setpoint bad 1650 =55 not a number", "follow bad 1650 not a number"}},
        {1700, "msg t/temp {\"celsius\": 1}; step",
         {"temp bad 1700 =30 the JSON object has no such field", "smooth bad 1700 the JSON object has no such field"}},
        // The broker is lost: what it fed is stale with its last time; what it never fed waits on.
        {1800, "lost; step",
         {"level stale 1400 =7", "temp stale 1700", "setpoint stale 1650 =55", "quiet waiting -", "scaled stale 1400",
          "smooth stale 1800", "follow stale 1650", "mode good *"}},
        // Reconnected: stale until the next message.
        {2000, "step", {"level stale 1400", "temp stale 1700", "setpoint stale 1650"}},
        {2100, "msg t/level 8; step", {"level good 2100 =8", "temp stale 1700"}},
        // A reading before the loss is applied, and stale; one after it is good.
        {2200, "msg t/level 9; lost; step", {"level stale 2200 =9"}},
        {2300, "lost; msg t/level 10; step", {"level good 2300 =10", "temp stale 1700"}},
        // An operator's write is good as of the write, not of the turn that flushes it.
        {2400, "write setpoint 30", {}},
        {2450, "step", {"setpoint good 2400 =30", "follow good 2400 =30"}},
        // A bad reading with no message after it for staleAfter turns stale.
        {2500, "msg t/level none; step", {"level bad 2500 =10 not a number"}},
        {3501, "step", {"level stale 2500 =10"}},
    };
    QualityFixture f;
    for (const Row& r : rows) {
        SCOPED_TRACE("at " + std::to_string(r.ms) + " ms: " + r.actions);
        f.now = kStart + r.ms;
        f.run(r.actions);
        for (const char* c : r.checks) expectCheck(f, c);
    }
}

TEST(ValueQuality, TheStaleListHoldsSignalsWithAStaleAfterThatAreStaleOrWaiting) {
    QualityFixture f;
    f.now = kStart;
    f.run("step");
    EXPECT_EQ(f.model->staleSignals(), std::vector<std::string>{"level"});
    f.run("msg t/level 1; step");
    EXPECT_TRUE(f.model->staleSignals().empty());
    f.now = kStart + 1001;
    f.run("step");
    EXPECT_EQ(f.model->staleSignals(), std::vector<std::string>{"level"});
}

TEST(ValueQuality, AnUnknownNameIsWaitingAndAParameterIndexMatchesItsName) {
    QualityFixture f;
    EXPECT_EQ(f.model->stampOf("nothing").quality, Quality::Waiting);
    EXPECT_EQ(f.model->valueNames(), (std::vector<std::string>{"setpoint", "mode"}));
    EXPECT_EQ(f.model->valueIndexOf("mode"), 1);
    EXPECT_EQ(f.model->valueIndexOf("level"), -1);
    f.now = kStart + 5;
    f.run("msg t/setpoint 1; step");
    EXPECT_EQ(f.model->valueStampAt(0), (Stamp{Quality::Good, kStart + 5, {}}));
}

TEST(ValueText, RoundsToSixSignificantDigitsWithoutExponentInTheUsualRange) {
    const struct {
        double value;
        const char* unit;
        const char* text;
    } cases[] = {
        {89.999999269104308, "%", "90 %"},
        {12.5, "", "12.5"},
        {0, "km/h", "0 km/h"},
        {-0.0, "", "0"},
        {-3.25, "\xc2\xb0" "C", "-3.25 \xc2\xb0" "C"},
        {1234.5678, "", "1234.57"},
        {0.000123456789, "", "0.000123457"},
        {0.0001, "", "0.0001"},
        {999999.7, "", "1000000"},
        {123456789, "", "123457000"},
        {-987654321.5, "", "-987654000"},
        {1e9, "", "1e+09"},
        {0.00009999, "", "9.999e-05"},
        {100, "", "100"},
        {1.0 / 3, "", "0.333333"},
        {std::nan(""), "%", ""},
        {HUGE_VAL, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vxdemo::valueText(c.value, c.unit), c.text) << c.value;
    }
}

}  // namespace
