#include "Simulation.hpp"

#include <cmath>
#include <limits>

namespace vxdemo {

Simulation::Simulation(std::vector<SignalDefinition> signals) : fSignals(std::move(signals)) {
    for (std::size_t i = 0; i < fSignals.size(); ++i) {
        fIndex[fSignals[i].name] = i;
        fValues.push_back(std::isfinite(fSignals[i].initial) ? fSignals[i].initial : 0.0);
        // A value set from outside has had no reading yet; a computed one
        // is known from the start.
        Stamp stamp;
        if (fSignals[i].kind != "mqtt") {
            stamp.quality = Quality::Good;
            stamp.timeMs = wallClockMs();
        }
        fStamps.push_back(stamp);
    }
}

double Simulation::operand(const SignalDefinition& s, const std::string& input, double fallback,
                           const ModelLookup& lookup) const {
    auto it = s.inputs.find(input);
    if (it == s.inputs.end()) return fallback;
    const Operand& op = it->second;
    if (!op.isName()) return op.number;
    auto sig = fIndex.find(op.name);
    if (sig != fIndex.end()) return fValues[sig->second];
    return lookup ? lookup(op.name) : std::numeric_limits<double>::quiet_NaN();
}

void Simulation::step(double dt, const ModelLookup& lookup) {
    fTime += dt;
    const std::int64_t nowMs = wallClockMs();
    for (std::size_t i = 0; i < fSignals.size(); ++i) {
        const SignalDefinition& s = fSignals[i];
        const double previous = fValues[i];
        double next = previous;
        if (s.kind == "lag") {
            double u = operand(s, "input", 0, lookup);
            double tau = operand(s, "timeConstant", 1, lookup);
            // Exact discretisation of dy/dt = (u - y) / tau over one step.
            next = tau > 0 ? previous + (u - previous) * (1 - std::exp(-dt / tau)) : u;
        } else if (s.kind == "sine") {
            double a = operand(s, "amplitude", 1, lookup);
            double f = operand(s, "frequency", 1, lookup);
            double off = operand(s, "offset", 0, lookup);
            double phase = operand(s, "phase", 0, lookup);
            const double pi = 3.14159265358979323846;
            next = off + a * std::sin(2 * pi * f * fTime + phase * pi / 180);
        } else if (s.kind == "threshold") {
            double u = operand(s, "input", 0, lookup);
            double t = operand(s, "threshold", 0, lookup);
            next = (std::isfinite(u) && std::isfinite(t)) ? (u > t ? 1.0 : 0.0) : previous;
        } else if (s.kind == "linear") {
            double u = operand(s, "input", 0, lookup);
            next = operand(s, "gain", 1, lookup) * u + operand(s, "offset", 0, lookup);
        }
        fValues[i] = std::isfinite(next) ? next : previous;
        if (s.kind != "mqtt") fStamps[i].timeMs = nowMs;
    }
}

double Simulation::value(const std::string& name) const {
    auto it = fIndex.find(name);
    return it == fIndex.end() ? std::numeric_limits<double>::quiet_NaN() : fValues[it->second];
}

bool Simulation::set(const std::string& name, double v) {
    auto it = fIndex.find(name);
    if (it == fIndex.end() || !std::isfinite(v)) return false;
    fValues[it->second] = v;
    fStamps[it->second] = Stamp{Quality::Good, wallClockMs(), {}};
    return true;
}

std::vector<std::pair<std::string, double>> Simulation::values() const {
    std::vector<std::pair<std::string, double>> out;
    for (std::size_t i = 0; i < fSignals.size(); ++i) out.emplace_back(fSignals[i].name, fValues[i]);
    return out;
}

}  // namespace vxdemo
