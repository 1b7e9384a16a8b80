// The hello a new browser gets, made from each block's record as it was
// last written rather than from scratch: making 500 records takes the block
// thread about 20 ms, and a page load, or a browser that reconnects in a
// loop, must not cost the model that. A record is made again only after its
// block may have changed:
//   - every record: a model installed or edited, a script run (it may touch
//     any block: forgetAll());
//   - one block: its record noted as changed this turn, a named value it
//     sent its front end (the record's "params"), a browser's write to it
//     (forget()), a parameter or variable it is bound to changing (its
//     Value text).
// A signal-bound block's "Value" property is the value it published last,
// which is its signal's value after each step: that number is written
// afresh into the kept text at every hello. A signal-bound block without
// the property is kept only once a step has passed (before, it may not have
// published yet; after, it has no value to show, as a gauge of the gauge
// kind).
//
// Block thread only.
#pragma once

#include <map>
#include <string>
#include <unordered_map>

namespace vxdemo {

class Model;
struct LiveBlock;
struct TurnChanges;

class GreetingCache {
public:
    /// The hello of `model` at `rate`, as wire::encodeHello() writes it now.
    std::string hello(const Model& model, double rate);
    /// Forgets the records a turn may have changed (see above).
    void onTurn(const TurnChanges& changes);
    /// A block was written to (a browser's named value or tuning event).
    void forget(double handle) { fRecords.erase(handle); }
    void forgetAll() { fRecords.clear(); }
    /// Records kept now (for tests and figures).
    std::size_t kept() const { return fRecords.size(); }

private:
    struct Record {
        std::string head;    ///< the whole text, or up to and with "Value":
        std::string tail;    ///< after the value, when `signal` is set
        std::string signal;  ///< the signal whose value goes between them
    };
    /// Makes the record of `lb`; false when it must not be kept.
    bool make(const LiveBlock& lb, Record& record) const;
    /// Starts afresh with `model` (null: none).
    void start(const Model* model);
    void forgetBoundTo(const Model& model, const std::string& name);

    const Model* fModel = nullptr;
    bool fStepped = false;  // a step has passed since the model was installed
    std::unordered_map<double, Record> fRecords;
    // The parameters and variables as the kept records saw them.
    std::map<std::string, double> fParameters, fVariables;
};

}  // namespace vxdemo
