// The signals of the simulation.
#include "Simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace {

using vxdemo::Operand;
using vxdemo::Simulation;
using vxdemo::SignalDefinition;

// Makes an operand that carries a fixed number, while `ref` below makes one that names a signal or
// an outside value.
Operand num(double v) { return Operand{v, ""}; }
Operand ref(const std::string& n) { return Operand{0, n}; }

// Builds a definition from the parts these tests vary; fields not listed here, such as
// `staleAfter`, keep their defaults.
SignalDefinition signal(const std::string& name, const std::string& kind, std::map<std::string, Operand> inputs,
                  double initial = 0) {
    SignalDefinition s;
    s.name = name;
    s.kind = kind;
    s.inputs = std::move(inputs);
    s.initial = initial;
    return s;
}

TEST(Simulation, ALagApproachesItsInputByTheExactStepResponse) {
    std::map<std::string, double> model = {{"u", 10}};
    Simulation sim({signal("y", "lag", {{"input", ref("u")}, {"timeConstant", num(2)}})});
    auto lookup = [&](const std::string& n) { return model.at(n); };
    for (int i = 0; i < 100; ++i) sim.step(0.02, lookup);  // two seconds: one time constant
    // Each step leaves exp(-0.02/2) of the remaining distance, and a hundred of them multiply to
    // exp(-1), giving about 6.3212. A plain Euler update would give 10 * (1 - 0.99^100), about
    // 6.3397, far outside the tolerance.
    EXPECT_NEAR(sim.value("y"), 10 * (1 - std::exp(-1.0)), 1e-9);
    EXPECT_NEAR(sim.time(), 2.0, 1e-9);
}

TEST(Simulation, SignalsReadEarlierSignalsOfTheSameStep) {
    std::map<std::string, double> model = {{"p", 3}};
    // Signals are computed in the order listed. Step one: a = 2 * 3 + 1 = 7, b is 1 because 7
    // exceeds 6.5, c reads d while it is still at its initial 0, and d then becomes 7.
    Simulation sim({signal("a", "linear", {{"input", ref("p")}, {"gain", num(2)}, {"offset", num(1)}}),
                    signal("b", "threshold", {{"input", ref("a")}, {"threshold", num(6.5)}}),
                    signal("c", "linear", {{"input", ref("d")}}), signal("d", "linear", {{"input", ref("a")}})});
    // The map holds only p and `at` throws for other names, so references to a and d must be
    // answered by the simulation itself.
    sim.step(0.1, [&](const std::string& n) { return model.at(n); });
    EXPECT_EQ(sim.value("a"), 7);
    EXPECT_EQ(sim.value("b"), 1);
    EXPECT_EQ(sim.value("c"), 0);  // d is later: its previous value
    EXPECT_EQ(sim.value("d"), 7);
    model["p"] = 2;
    sim.step(0.1, [&](const std::string& n) { return model.at(n); });
    EXPECT_EQ(sim.value("b"), 0);
    // With p = 2, a falls to 5 and b to 0, but c still gets the 7 that d had after the previous
    // step.
    EXPECT_EQ(sim.value("c"), 7);
}

TEST(Simulation, ASineFollowsItsPhaseAndOffset) {
    Simulation sim({signal("s", "sine", {{"amplitude", num(2)}, {"frequency", num(0.25)}, {"offset", num(5)}})});
    // The sine is taken at the time reached after the step: 5 + 2 * sin(2π * 0.25 * 1) = 7. No
    // lookup is needed because every input is a number.
    sim.step(1.0, nullptr);  // a quarter period
    EXPECT_NEAR(sim.value("s"), 7, 1e-12);
}

TEST(Simulation, ANonFiniteInputKeepsTheLastGoodValue) {
    std::map<std::string, double> model = {{"u", 4}};
    Simulation sim({signal("y", "lag", {{"input", ref("u")}, {"timeConstant", num(0.5)}}, 1),
                    signal("t", "threshold", {{"input", ref("u")}, {"threshold", num(1)}})});
    auto lookup = [&](const std::string& n) { return model.at(n); };
    sim.step(0.1, lookup);
    // After one step y is 4 - 3 * exp(-0.2), about 1.544, and t is 1.
    const double y = sim.value("y"), t = sim.value("t");
    model["u"] = std::numeric_limits<double>::quiet_NaN();
    sim.step(0.1, lookup);
    // A lag computes from its own previous value, so a single NaN let in would stay for good.
    EXPECT_EQ(sim.value("y"), y);
    // A comparison with NaN is false, so without the hold the threshold would drop to 0 here.
    EXPECT_EQ(sim.value("t"), t);
    model["u"] = std::numeric_limits<double>::infinity();
    sim.step(0.1, lookup);
    EXPECT_EQ(sim.value("y"), y);
    model["u"] = 4;
    sim.step(0.1, lookup);
    EXPECT_GT(sim.value("y"), y);  // and it recovers
}

// ---- stamps of computed signals ----

using vxdemo::Quality;
using vxdemo::Stamp;

/// One case: a signal over the external values p and q (and the number
/// inputs it names), their stamps, and the stamp it has after a step at
/// 5000 ms.
struct StampCase {
    const char* label;
    SignalDefinition signal;
    // Stamps of the two outside values, handed to the step in this order.
    Stamp p, q;
    Stamp expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `StampCase`. Failures then show the label instead of the raw bytes of the struct.
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.label; }

class FormulaStamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(FormulaStamps, TakeTheWorstInputAndTheNewestTime) {
    const StampCase& c = GetParam();
    Simulation sim({c.signal}, {"p", "q"});
    // Must follow the order of the names given to the constructor, because stamps are matched to
    // names by position.
    const Stamp externals[] = {c.p, c.q};
    // The lookup returns 1 for every name, so a Bad or Stale result can come only from the stamps
    // and not from a value.
    sim.step(0.1, [](const std::string&) { return 1.0; }, 5000, externals);
    EXPECT_EQ(sim.stampAt(0), c.expected) << vxdemo::qualityName(sim.stampAt(0).quality) << " at "
                                           << sim.stampAt(0).timeMs << " (" << sim.stampAt(0).reason << ")";
}

const Stamp kGood100{Quality::Good, 100, {}}, kGood300{Quality::Good, 300, {}}, kStale200{Quality::Stale, 200, {}},
    kBad150{Quality::Bad, 150, "not a number"}, kWaiting{};

// Quality and time are worked out separately: Bad at 150 with Stale at 200 gives Bad at 200,
// keeping the reason of the bad input. Waiting is the exception and drops the time altogether. Lag
// and sine depend on time themselves, so they carry the step's 5000. Inputs that a signal does not
// read have no effect, even when they are bad.
INSTANTIATE_TEST_SUITE_P(
    Simulation, FormulaStamps,
    ::testing::Values(
        StampCase{"linear over good inputs: the newest time",
                  signal("y", "linear", {{"input", ref("p")}, {"gain", ref("q")}}), kGood100, kGood300,
                  Stamp{Quality::Good, 300, {}}},
        StampCase{"linear over a stale input: stale", signal("y", "linear", {{"input", ref("p")}, {"gain", ref("q")}}),
                  kGood100, kStale200, Stamp{Quality::Stale, 200, {}}},
        StampCase{"threshold over a bad input: bad with its reason",
                  signal("y", "threshold", {{"input", ref("p")}, {"threshold", ref("q")}}), kBad150, kStale200,
                  Stamp{Quality::Bad, 200, "not a number"}},
        StampCase{"an input not read adds nothing", signal("y", "linear", {{"input", ref("p")}}), kGood100, kBad150,
                  Stamp{Quality::Good, 100, {}}},
        StampCase{"over a waiting input: waiting, no time", signal("y", "linear", {{"input", ref("p")}, {"gain", ref("q")}}),
                  kWaiting, kGood300, Stamp{}},
        StampCase{"a lag also takes the step's time", signal("y", "lag", {{"input", ref("p")}}), kGood100, kGood100,
                  Stamp{Quality::Good, 5000, {}}},
        StampCase{"a lag over a stale input: stale at the step's time", signal("y", "lag", {{"input", ref("p")}}),
                  kStale200, kGood100, Stamp{Quality::Stale, 5000, {}}},
        StampCase{"a sine of numbers: good at the step's time", signal("y", "sine", {{"amplitude", num(2)}}),
                  kBad150, kBad150, Stamp{Quality::Good, 5000, {}}},
        StampCase{"a sine over a bad amplitude", signal("y", "sine", {{"amplitude", ref("q")}}), kGood100, kBad150,
                  Stamp{Quality::Bad, 5000, "not a number"}}));

TEST(Simulation, AFormulaOfNumbersOnlyKeepsItsTimeAndOneOverASignalFollowsIt) {
    SignalDefinition m = signal("m", "mqtt", {});
    // Counted in seconds while stamps are in milliseconds: a message at 1000 is still good at 1500
    // and stale at 2001.
    m.staleAfter = 1;
    Simulation sim({m, signal("k", "linear", {{"input", num(3)}}), signal("f", "linear", {{"input", ref("m")}})});
    // Taken before any step: a formula of numbers alone is good from construction, while the
    // signal fed by messages is still waiting.
    const Stamp loaded = sim.stampAt(1);
    EXPECT_EQ(loaded.quality, Quality::Good);
    EXPECT_EQ(sim.stampAt(0).quality, Quality::Waiting);
    ASSERT_TRUE(sim.set("m", 4, 1000));
    sim.step(0.1, nullptr, 1500, nullptr);
    EXPECT_EQ(sim.stampAt(1), loaded);
    EXPECT_EQ(sim.stampAt(2), (Stamp{Quality::Good, 1000, {}}));
    EXPECT_EQ(sim.value("f"), 4);
    // No message for longer than staleAfter: the signal and what reads it go stale.
    sim.step(0.1, nullptr, 2001, nullptr);
    // Going stale changes only the quality; the time stays that of the last message.
    EXPECT_EQ(sim.stampAt(0), (Stamp{Quality::Stale, 1000, {}}));
    EXPECT_EQ(sim.stampAt(2), (Stamp{Quality::Stale, 1000, {}}));
    // The index is the position in the list given to the constructor, the same one `stampAt`
    // takes; -1 means no such signal.
    EXPECT_EQ(sim.indexOf("f"), 2);
    EXPECT_EQ(sim.indexOf("g"), -1);
}

TEST(Simulation, UnknownSignalsReadAsNotANumber) {
    Simulation sim({});
    // Asking for an unknown name does not throw, so `has` is the way to tell it from a signal
    // whose value is missing.
    EXPECT_TRUE(std::isnan(sim.value("nothing")));
    EXPECT_FALSE(sim.has("nothing"));
}

}  // namespace
