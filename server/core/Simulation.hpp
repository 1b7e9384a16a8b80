// The model's signals, stepped at a fixed rate. Pure: the caller supplies
// parameter and variable values and their stamps. Used on the block thread
// only.
#pragma once

#include "ModelDescription.hpp"
#include "ValueQuality.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vxdemo {

class Simulation {
public:
    /// `signals` must be checked already (ModelFile): every name an operand
    /// uses is a parameter, a variable or one of these signals.
    /// `externalNames` are the parameters and variables whose stamps step()
    /// is given, in the order of its `externalStamps`; an operand naming
    /// none of them and no signal is read through the lookup and adds
    /// nothing to the stamp.
    explicit Simulation(std::vector<SignalDefinition> signals, const std::vector<std::string>& externalNames = {});

    /// Looks up a parameter or variable value by name.
    using ModelLookup = std::function<double(const std::string& name)>;

    /// Advances by `dt` seconds. Signals are computed in declaration order; a
    /// signal that reads a later one sees that one's previous value. A result
    /// that is not finite (a parameter tuned to NaN, say) keeps the signal's
    /// previous value, so that one bad input cannot poison a lag's state.
    ///
    /// Stamps: a computed signal takes the worst quality of its name inputs
    /// and the newest of their times (lag and sine also fold in `nowMs`, the
    /// step's wall time, as a good input); one without name inputs keeps
    /// its time. An "mqtt" signal with a staleAfter that has heard nothing
    /// for longer than that turns stale (its time stays).
    /// `externalStamps[k]` is the stamp of externalNames[k] (null when there
    /// are none).
    void step(double dt, const ModelLookup& lookup, std::int64_t nowMs, const Stamp* externalStamps);
    /// step() on the wall clock, without stamps of parameters or variables.
    void step(double dt, const ModelLookup& lookup);

    double time() const { return fTime; }
    bool has(const std::string& name) const { return fIndex.count(name) != 0; }
    /// Position of the signal in declaration order, or -1.
    long indexOf(const std::string& name) const;
    /// Current value (NaN when there is no such signal).
    double value(const std::string& name) const;
    /// Current value of the signal at `index` in declaration order (no lookup
    /// by name: the history reads every signal after every step).
    double valueAt(std::size_t index) const { return fValues[index]; }
    /// Quality and time of the signal at `index` in declaration order.
    const Stamp& stampAt(std::size_t index) const { return fStamps[index]; }
    /// Sets a signal from outside (kind "mqtt": stepping keeps its value),
    /// good as of `timeMs`. False when there is no such signal or `v` is
    /// not finite.
    bool set(const std::string& name, double v, std::int64_t timeMs);
    /// set() at the wall clock's now.
    bool set(const std::string& name, double v);
    /// Replaces the stamp of the signal at `index` (a refused reading, a
    /// lost source); the value stays.
    void setStampAt(std::size_t index, const Stamp& stamp) { fStamps[index] = stamp; }
    /// Names in declaration order, with their current values.
    std::vector<std::pair<std::string, double>> values() const;

private:
    enum class Kind : std::uint8_t { Lag, Sine, Threshold, Linear, Other };
    /// One input of a signal, resolved once: where its value comes from.
    struct Input {
        enum class From : std::uint8_t { Number, Signal, External, Lookup } from = From::Number;
        double number = 0;
        std::size_t index = 0;  ///< Signal: fValues; External: externalStamps
        std::string name;       ///< External, Lookup: for the value lookup
    };
    /// A signal's kind and inputs in the order its formula reads them.
    struct Compiled {
        Kind kind = Kind::Other;
        Input inputs[4];
        bool foldsStepTime = false;  ///< lag, sine: the value moves with time
        bool hasNameInputs = false;
        std::int64_t staleAfterMs = 0;  ///< "mqtt" only; 0: never stale
    };

    Input resolve(const SignalDefinition& s, const char* input, double fallback,
                  const std::map<std::string, std::size_t>& externals) const;
    double read(const Input& in, const ModelLookup& lookup) const;
    void restamp(std::size_t i, const Compiled& c, std::int64_t nowMs, const Stamp* externalStamps);

    std::vector<SignalDefinition> fSignals;
    std::vector<Compiled> fCompiled;  // parallel to fSignals
    std::vector<double> fValues;
    std::vector<Stamp> fStamps;  // parallel to fValues
    std::map<std::string, std::size_t> fIndex;
    double fTime = 0;
};

}  // namespace vxdemo
