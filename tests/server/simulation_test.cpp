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

Operand num(double v) { return Operand{v, ""}; }
Operand ref(const std::string& n) { return Operand{0, n}; }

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
    EXPECT_NEAR(sim.value("y"), 10 * (1 - std::exp(-1.0)), 1e-9);
    EXPECT_NEAR(sim.time(), 2.0, 1e-9);
}

TEST(Simulation, SignalsReadEarlierSignalsOfTheSameStep) {
    std::map<std::string, double> model = {{"p", 3}};
    Simulation sim({signal("a", "linear", {{"input", ref("p")}, {"gain", num(2)}, {"offset", num(1)}}),
                    signal("b", "threshold", {{"input", ref("a")}, {"threshold", num(6.5)}}),
                    signal("c", "linear", {{"input", ref("d")}}), signal("d", "linear", {{"input", ref("a")}})});
    sim.step(0.1, [&](const std::string& n) { return model.at(n); });
    EXPECT_EQ(sim.value("a"), 7);
    EXPECT_EQ(sim.value("b"), 1);
    EXPECT_EQ(sim.value("c"), 0);  // d is later: its previous value
    EXPECT_EQ(sim.value("d"), 7);
    model["p"] = 2;
    sim.step(0.1, [&](const std::string& n) { return model.at(n); });
    EXPECT_EQ(sim.value("b"), 0);
    EXPECT_EQ(sim.value("c"), 7);
}

TEST(Simulation, ASineFollowsItsPhaseAndOffset) {
    Simulation sim({signal("s", "sine", {{"amplitude", num(2)}, {"frequency", num(0.25)}, {"offset", num(5)}})});
    sim.step(1.0, nullptr);  // a quarter period
    EXPECT_NEAR(sim.value("s"), 7, 1e-12);
}

TEST(Simulation, ANonFiniteInputKeepsTheLastGoodValue) {
    std::map<std::string, double> model = {{"u", 4}};
    Simulation sim({signal("y", "lag", {{"input", ref("u")}, {"timeConstant", num(0.5)}}, 1),
                    signal("t", "threshold", {{"input", ref("u")}, {"threshold", num(1)}})});
    auto lookup = [&](const std::string& n) { return model.at(n); };
    sim.step(0.1, lookup);
    const double y = sim.value("y"), t = sim.value("t");
    model["u"] = std::numeric_limits<double>::quiet_NaN();
    sim.step(0.1, lookup);
    EXPECT_EQ(sim.value("y"), y);
    EXPECT_EQ(sim.value("t"), t);
    model["u"] = std::numeric_limits<double>::infinity();
    sim.step(0.1, lookup);
    EXPECT_EQ(sim.value("y"), y);
    model["u"] = 4;
    sim.step(0.1, lookup);
    EXPECT_GT(sim.value("y"), y);  // and it recovers
}

TEST(Simulation, UnknownSignalsReadAsNotANumber) {
    Simulation sim({});
    EXPECT_TRUE(std::isnan(sim.value("nothing")));
    EXPECT_FALSE(sim.has("nothing"));
}

}  // namespace
