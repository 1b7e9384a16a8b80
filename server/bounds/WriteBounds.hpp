// What a block's configuration document lets an operator (or a script) write
// through the block: a knob's, slider's or gauge's scale, a switch's or
// rotary switch's states, a button's values. Read the way the page reads
// the document (web/src/blocks/model.js: scaleOf, statesOf, buttonOf, switchOf, with
// the components' defaults), so that the host refuses exactly what the page
// cannot show.
//
// Pure functions, no host state; any thread.
#pragma once

#include <string>
#include <vector>

namespace vxdemo {

struct WriteBounds {
    enum class Kind {
        Open,    ///< the document sets no bound (a lamp, an unknown type, no document)
        Scale,   ///< any number from `min` to `max`
        States,  ///< one of `values`, the states in order; an index selects one of them
        Values   ///< one of `values` (a button's off and on values)
    };
    Kind kind = Kind::Open;
    /// Who sets the bound, for the refusal: "scale", "switch" or "button".
    std::string owner;
    double min = 0, max = 0;      ///< Scale: ordered (a reversed scale's ends swapped)
    std::vector<double> values;  ///< States, Values
};

/// The bounds `documentText` (a configuration document's JSON text) sets.
/// A text that is not a JSON object sets none. Never throws.
WriteBounds readWriteBounds(const std::string& documentText);

/// Empty when a tuning event may write `value`; else the refusal, naming
/// `name` (the bound parameter or variable, else the block) and the bound,
/// e.g. "throttle: 1e12 is above the scale's maximum 100".
std::string valueRefusal(const WriteBounds& bounds, const std::string& name, double value);

/// Empty when `indexText` selects one of the states ("SelectedStateIndex":
/// a whole number from 0 to the number of states - 1); else the refusal,
/// e.g. "gear: state index 99 is not one of the switch's 4 states (0..3)".
/// A block without states takes no index.
std::string stateIndexRefusal(const WriteBounds& bounds, const std::string& name, const std::string& indexText);

/// A number as short as it reads back ("1e12", "-5e9", "100", "0.25").
std::string shortNumberText(double v);

}  // namespace vxdemo
