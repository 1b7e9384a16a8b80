/*
 * Computes a model's signals step by step and keeps a quality and time stamp beside each value.
 * The constructor turns the kinds and operand names of the definitions into indexes, and step()
 * then walks the signals in declaration order, reading inputs from numbers, from other signals'
 * values or through the caller's lookup. Results go straight back into the value array, so a later
 * signal in the same step already sees them. restamp() follows each computed value and derives its
 * stamp from those of its inputs. Signals of other kinds change through set() or setStampAt();
 * step() does no more than age them.
 */
#include "Simulation.hpp"

#include <cmath>
#include <limits>

namespace vxdemo {

Simulation::Simulation(std::vector<SignalDefinition> signals, const std::vector<std::string>& externalNames)
    : fSignals(std::move(signals)) {
    std::map<std::string, std::size_t> externals;
    // emplace keeps the first position of a repeated external name, while fIndex below ends up
    // with the last position of a repeated signal name.
    for (std::size_t k = 0; k < externalNames.size(); ++k) externals.emplace(externalNames[k], k);
    // Filled before the first operand is resolved, so that a signal can name one declared after
    // it.
    for (std::size_t i = 0; i < fSignals.size(); ++i) fIndex[fSignals[i].name] = i;
    const std::int64_t nowMs = wallClockMs();
    for (std::size_t i = 0; i < fSignals.size(); ++i) {
        const SignalDefinition& s = fSignals[i];
        // Values, stamps and compiled records grow together, one entry per signal, so one index
        // fits them all. A non-finite start becomes 0, since step() falls back on the previous
        // value and would otherwise hold on to the NaN.
        fValues.push_back(std::isfinite(s.initial) ? s.initial : 0.0);
        // A value set from outside has had no reading yet; a computed one
        // is known from the start.
        Stamp stamp;
        if (s.kind != "mqtt" && s.kind != "modbus") {
            stamp.quality = Quality::Good;
            stamp.timeMs = nowMs;
        }
        fStamps.push_back(stamp);

        // Kinds and inputs resolved once, so that a step compares no texts.
        Compiled c;
        if (s.kind == "lag") {
            c.kind = Kind::Lag;
            // The number is the fallback for an operand the definition leaves out: a lag without a
            // timeConstant gets 1.
            c.inputs[0] = resolve(s, "input", 0, externals);
            c.inputs[1] = resolve(s, "timeConstant", 1, externals);
            c.foldsStepTime = true;
        } else if (s.kind == "sine") {
            c.kind = Kind::Sine;
            c.inputs[0] = resolve(s, "amplitude", 1, externals);
            c.inputs[1] = resolve(s, "frequency", 1, externals);
            c.inputs[2] = resolve(s, "offset", 0, externals);
            c.inputs[3] = resolve(s, "phase", 0, externals);
            c.foldsStepTime = true;
        } else if (s.kind == "threshold") {
            c.kind = Kind::Threshold;
            c.inputs[0] = resolve(s, "input", 0, externals);
            c.inputs[1] = resolve(s, "threshold", 0, externals);
        } else if (s.kind == "linear") {
            c.kind = Kind::Linear;
            c.inputs[0] = resolve(s, "input", 0, externals);
            c.inputs[1] = resolve(s, "gain", 1, externals);
            c.inputs[2] = resolve(s, "offset", 0, externals);
        } else if (s.kind == "mqtt" && s.staleAfter > 0) {
            // Seconds to whole milliseconds: 2.5 becomes 2500. A result of 0 switches ageing off
            // in step().
            c.staleAfterMs = static_cast<std::int64_t>(std::llround(s.staleAfter * 1000));
        }
        // Unused slots stay plain numbers and lookup inputs carry no stamp, so neither counts as a
        // name input.
        for (const Input& in : c.inputs) {
            if (in.from == Input::From::Signal || in.from == Input::From::External) c.hasNameInputs = true;
        }
        fCompiled.push_back(std::move(c));
    }
}

// Signals are searched before the externals, so a signal hides a parameter or variable of the same
// name. A name found in neither is left to the lookup at each read.
Simulation::Input Simulation::resolve(const SignalDefinition& s, const char* input, double fallback,
                                      const std::map<std::string, std::size_t>& externals) const {
    Input in;
    in.number = fallback;
    auto it = s.inputs.find(input);
    if (it == s.inputs.end()) return in;
    const Operand& op = it->second;
    if (!op.isName()) {
        in.number = op.number;
        return in;
    }
    in.name = op.name;
    auto sig = fIndex.find(op.name);
    if (sig != fIndex.end()) {
        in.from = Input::From::Signal;
        in.index = sig->second;
        return in;
    }
    auto ext = externals.find(op.name);
    if (ext != externals.end()) {
        in.from = Input::From::External;
        in.index = ext->second;
        return in;
    }
    in.from = Input::From::Lookup;
    return in;
}

// An external input's index leads to its stamp, not its value, so it shares the lookup path. An
// empty lookup yields NaN here, where calling it would throw std::bad_function_call.
double Simulation::read(const Input& in, const ModelLookup& lookup) const {
    switch (in.from) {
        case Input::From::Number: return in.number;
        case Input::From::Signal: return fValues[in.index];
        case Input::From::External:
        case Input::From::Lookup: break;
    }
    return lookup ? lookup(in.name) : std::numeric_limits<double>::quiet_NaN();
}

// Starts from Good and lets an input take over when its quality compares greater, so the order of
// the Quality values matters. On a tie the earlier input's reason stays.
void Simulation::restamp(std::size_t i, const Compiled& c, std::int64_t nowMs, const Stamp* externalStamps) {
    if (!c.hasNameInputs && !c.foldsStepTime) return;  // numbers only: known since the start
    Quality quality = Quality::Good;
    // Starting point for the maximum below. With one input last read at 900 and a step at 1000, a
    // lag gets 1000 and a linear signal gets 900.
    std::int64_t timeMs = c.foldsStepTime ? nowMs : 0;
    const std::string* reason = nullptr;
    for (const Input& in : c.inputs) {
        const Stamp* from = in.from == Input::From::Signal                       ? &fStamps[in.index]
                            : in.from == Input::From::External && externalStamps ? &externalStamps[in.index]
                                                                                 : nullptr;
        if (!from) continue;
        if (from->quality > quality) {
            quality = from->quality;
            reason = &from->reason;
        }
        if (from->timeMs > timeMs) timeMs = from->timeMs;
    }
    Stamp& out = fStamps[i];
    out.quality = quality;
    // Nothing delivered yet: no time either.
    out.timeMs = quality == Quality::Waiting ? 0 : timeMs;
    // A stale input's reason (its lost source) goes along as a bad one's does.
    if (quality == Quality::Bad || quality == Quality::Stale) {
        if (out.reason != *reason) out.reason = *reason;
    } else if (!out.reason.empty()) {
        out.reason.clear();
    }
}

void Simulation::step(double dt, const ModelLookup& lookup) { step(dt, lookup, wallClockMs(), nullptr); }

void Simulation::step(double dt, const ModelLookup& lookup, std::int64_t nowMs, const Stamp* externalStamps) {
    // Time moves first, so the first step computes a sine at dt, not at 0.
    fTime += dt;
    for (std::size_t i = 0; i < fSignals.size(); ++i) {
        const Compiled& c = fCompiled[i];
        const double previous = fValues[i];
        double next = previous;
        switch (c.kind) {
            case Kind::Lag: {
                const double u = read(c.inputs[0], lookup);
                // From 0 towards u = 10 with tau 1 and dt 0.1, one step covers 1 - exp(-0.1),
                // about 0.095 of the way, and gives about 0.95. A tau that is zero, negative or
                // NaN fails the test, and the signal takes u at once.
                const double tau = read(c.inputs[1], lookup);
                // Exact discretisation of dy/dt = (u - y) / tau over one step.
                next = tau > 0 ? previous + (u - previous) * (1 - std::exp(-dt / tau)) : u;
                break;
            }
            case Kind::Sine: {
                const double a = read(c.inputs[0], lookup);
                const double f = read(c.inputs[1], lookup);
                const double off = read(c.inputs[2], lookup);
                const double phase = read(c.inputs[3], lookup);
                const double pi = 3.14159265358979323846;
                // The frequency counts cycles per second of fTime and the phase is in degrees:
                // amplitude 2, frequency 0.25, offset 1 and phase 0 give 1 + 2 * sin(pi / 2) = 3
                // at time 1.
                next = off + a * std::sin(2 * pi * f * fTime + phase * pi / 180);
                break;
            }
            case Kind::Threshold: {
                const double u = read(c.inputs[0], lookup);
                const double t = read(c.inputs[1], lookup);
                // Strictly greater: an input equal to the threshold gives 0. The finite test is
                // needed because a comparison with NaN is false and would switch the signal to 0
                // instead of holding it.
                next = (std::isfinite(u) && std::isfinite(t)) ? (u > t ? 1.0 : 0.0) : previous;
                break;
            }
            case Kind::Linear: {
                const double u = read(c.inputs[0], lookup);
                next = read(c.inputs[1], lookup) * u + read(c.inputs[2], lookup);
                break;
            }
            case Kind::Other: {
                // A waiting signal has no reading to age, and a stale one needs no second change.
                // With a limit of 5000 ms, a reading 5000 ms old still stands and one 5001 ms old
                // turns stale.
                Stamp& s = fStamps[i];
                // A quiet source: the value is the last reading, no longer a current one.
                if (c.staleAfterMs > 0 && (s.quality == Quality::Good || s.quality == Quality::Bad) &&
                    nowMs - s.timeMs > c.staleAfterMs) {
                    s.quality = Quality::Stale;
                    s.reason.clear();
                }
                continue;
            }
        }
        fValues[i] = std::isfinite(next) ? next : previous;
        restamp(i, c, nowMs, externalStamps);
    }
}

long Simulation::indexOf(const std::string& name) const {
    auto it = fIndex.find(name);
    return it == fIndex.end() ? -1 : static_cast<long>(it->second);
}

double Simulation::value(const std::string& name) const {
    auto it = fIndex.find(name);
    return it == fIndex.end() ? std::numeric_limits<double>::quiet_NaN() : fValues[it->second];
}

// Both checks come before the first write, so a refused call leaves value and stamp as they were.
// An accepted reading also ends a bad or stale state.
bool Simulation::set(const std::string& name, double v, std::int64_t timeMs) {
    auto it = fIndex.find(name);
    if (it == fIndex.end() || !std::isfinite(v)) return false;
    fValues[it->second] = v;
    Stamp& s = fStamps[it->second];
    s.quality = Quality::Good;
    s.timeMs = timeMs;
    s.reason.clear();
    return true;
}

bool Simulation::set(const std::string& name, double v) { return set(name, v, wallClockMs()); }

std::vector<std::pair<std::string, double>> Simulation::values() const {
    std::vector<std::pair<std::string, double>> out;
    for (std::size_t i = 0; i < fSignals.size(); ++i) out.emplace_back(fSignals[i].name, fValues[i]);
    return out;
}

}  // namespace vxdemo
