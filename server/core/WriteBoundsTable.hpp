// The write bounds of the running model's blocks (WriteBounds), read from
// each block's configuration document and kept until that document
// changes: a drag's tuning events are checked without parsing the document
// each time. Owned by the Model; block thread only.
#pragma once

#include "WriteBounds.hpp"

#include "host/ustring.hpp"

#include <map>
#include <string>

namespace vxdemo {

class Model;
struct LiveBlock;

class WriteBoundsTable {
public:
    /// Empty when a tuning event may write `value` through `block`; else
    /// the refusal, naming the block's parameter or variable and the bound.
    std::string tuningRefusal(const LiveBlock& block, double value);
    /// Empty when "SelectedStateIndex" `indexText` selects one of the
    /// block's states; else the refusal.
    std::string stateIndexRefusal(const LiveBlock& block, const std::string& indexText);
    /// Empty when every block of `model` bound to the parameter or variable
    /// `name` may show `value` (a script's "set"); else the first refusal.
    std::string modelValueRefusal(Model& model, const std::string& name, double value);
    /// The block is gone.
    void forget(double handle) { fEntries.erase(handle); }

private:
    const WriteBounds& boundsOf(const LiveBlock& block);

    struct Entry {
        ustring document;  ///< the text the bounds were read from, as the block holds it
        WriteBounds bounds;
    };
    std::map<double, Entry> fEntries;  // by block handle
};

/// What a refusal calls the block: its parameter or variable, else its name.
std::string boundName(const LiveBlock& block);

}  // namespace vxdemo
