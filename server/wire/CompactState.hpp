// The model state for browsers that asked for the compact wire
// (docs/wire-format.md#compact): the names once, then per frame only the
// values and stamps that changed since the frame before.
//
// One encoder serves every compact browser, so "changed" is measured against
// the last state it encoded (the baseline), never against what one browser
// saw: a browser that joins gets the baseline whole (keyframe()) and from
// then on every delta; one that falls behind gets every delta in order (they
// are ordered messages, never merged away). Block thread (the fan-out's);
// the texts it returns are independent of it.
#pragma once

#include "ValueQuality.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vxdemo {
namespace wire {

/// Every value of the model at one moment, in the names' order: signals,
/// then parameters, then variables.
struct StateSnapshot {
    double time = 0;         ///< simulated seconds
    std::int64_t now = 0;    ///< the host's wall clock (Unix ms)
    std::vector<std::string> signals, parameters, variables;
    std::vector<double> values;
    std::vector<Stamp> stamps;
};

class CompactState {
public:
    /// Whether a baseline exists (a snapshot was encoded or taken).
    bool has() const { return fHas; }
    /// Takes `next` as the baseline without a message: for the first
    /// browser, when nobody holds an older one.
    void reset(StateSnapshot next);
    /// The messages that bring a browser holding the baseline to `next`,
    /// which becomes the baseline: {"type":"state",...} with what changed
    /// (possibly nothing but the times), preceded by {"type":"names",...}
    /// and holding every value when the names changed (another model).
    std::vector<std::string> delta(StateSnapshot next);
    /// {"type":"names",...} and the whole baseline as one state message.
    std::vector<std::string> keyframe() const;

private:
    // What a browser holding the baseline takes a value's stamp to be.
    struct Sent {
        Quality quality = Quality::Waiting;
        std::string reason;
        bool follows = false;  // time is the message's "at"
        std::int64_t time = 0;  // else this (0: none)
    };
    std::string names() const;
    std::string state(const std::vector<std::size_t>& valuesChanged, const std::vector<std::size_t>& stampsChanged,
                      std::int64_t at) const;
    static std::int64_t referenceTime(const std::vector<Stamp>& stamps);

    bool fHas = false;
    StateSnapshot fBase;
    std::int64_t fAt = 0;  // the baseline's reference time
    std::vector<Sent> fSent;
};

}  // namespace wire
}  // namespace vxdemo
