// The model's signals, stepped at a fixed rate. Pure: the caller supplies
// parameter and variable values. Used on the block thread only.
#pragma once

#include "ModelDescription.hpp"
#include "ValueQuality.hpp"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vxdemo {

class Simulation {
public:
    /// `signals` must be checked already (ModelFile): every name an operand
    /// uses is a parameter, a variable or one of these signals.
    explicit Simulation(std::vector<SignalDefinition> signals);

    /// Looks up a parameter or variable value by name.
    using ModelLookup = std::function<double(const std::string& name)>;

    /// Advances by `dt` seconds. Signals are computed in declaration order; a
    /// signal that reads a later one sees that one's previous value. A result
    /// that is not finite (a parameter tuned to NaN, say) keeps the signal's
    /// previous value, so that one bad input cannot poison a lag's state.
    void step(double dt, const ModelLookup& lookup);

    double time() const { return fTime; }
    bool has(const std::string& name) const { return fIndex.count(name) != 0; }
    /// Current value (NaN when there is no such signal).
    double value(const std::string& name) const;
    /// Current value of the signal at `index` in declaration order (no lookup
    /// by name: the history reads every signal after every step).
    double valueAt(std::size_t index) const { return fValues[index]; }
    /// Quality and time of the signal at `index` in declaration order.
    const Stamp& stampAt(std::size_t index) const { return fStamps[index]; }
    /// Sets a signal from outside (kind "mqtt": stepping keeps its value).
    /// False when there is no such signal or `v` is not finite.
    bool set(const std::string& name, double v);
    /// Names in declaration order, with their current values.
    std::vector<std::pair<std::string, double>> values() const;

private:
    double operand(const SignalDefinition& s, const std::string& input, double fallback, const ModelLookup& lookup) const;

    std::vector<SignalDefinition> fSignals;
    std::vector<double> fValues;
    std::vector<Stamp> fStamps;  // parallel to fValues
    std::map<std::string, std::size_t> fIndex;
    double fTime = 0;
};

}  // namespace vxdemo
