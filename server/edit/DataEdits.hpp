// Data edits: the model's signals, parameters and variables, its Modbus
// devices, its alarm definitions and what each block is bound to, changed
// while the host runs. Pure: the edit is made on the model file's text of
// the model as it is now and read back by the model file reader, so that
// every check the file has applies, and the caller installs the result (see
// ServerHost). Any thread; the caller owns both descriptions.
//
// Each edit's object is spelt as the model file spells that entry, so what
// the page sends is what save writes. A refusal throws DataEditError naming
// the member of the edit's object it belongs to ("unit", "timeConstant",
// "high"), so that a form can show it under that field; the description
// passed in is never changed.
#pragma once

#include "DataEditCommands.hpp"
#include "ModelDescription.hpp"
#include "ModelEdits.hpp"

#include <Poco/Dynamic/Var.h>

#include <string>
#include <vector>

namespace vxdemo {

class DataEditError : public EditError {
public:
    /// `field`: the member of the edit's object the refusal is about (empty:
    /// the edit as a whole); `text`: the reason without the place.
    DataEditError(std::string field, std::string text)
        : EditError(field.empty() ? text : field + ": " + text), fField(std::move(field)), fText(std::move(text)) {}
    const std::string& field() const { return fField; }
    const std::string& text() const { return fText; }

private:
    std::string fField;
    std::string fText;
};

/// Runs one data edit on `now` and answers the model as it would be then.
///   add_value {"role":"signal"|"parameter"|"variable","name","unit"?, ...}
///     a signal: the members of its "signals" entry ("kind", its inputs,
///     "topic", the Modbus point, "initial"); a parameter or variable:
///     "kind" "plain" (default: "initial" its number), "modbus" (the point
///     and "initial") or "mqtt" ("topic" it is set from, "initial")
///   set_value NAME {...}    the same object; the role and name stay
///   remove_value NAME       refused while a block, trend panel, alarm or
///                           signal uses it, naming them
///   add_device {...} / set_device NAME {...} / remove_device NAME
///                           a "devices" entry; removal refused while a
///                           value is read from the device
///   rebind_block NAME {"kind","target"}   only bindings that fit the block
///   add_alarm {...} / set_alarm NAME {...} / remove_alarm NAME
///                           an "alarms" entry
/// Throws DataEditError.
ModelDescription runDataEdit(const ModelDescription& now, const std::string& command,
                             const std::vector<Poco::Dynamic::Var>& args);

}  // namespace vxdemo
