// The edit commands of the grid items beside blocks and trend panels
// (texts, big values, images, tables, buttons to a page): add_item,
// set_item, remove_item (placing one is set_layout's, as for blocks).
// Dispatched from runEdit; block thread only. Every command checks
// everything before it changes anything and throws EditError with the
// reason.
#pragma once

#include <Poco/Dynamic/Var.h>

#include <string>
#include <vector>

namespace vxdemo {

class Model;

inline bool isItemEditCommand(const std::string& name) {
    return name == "add_item" || name == "set_item" || name == "remove_item";
}

/// add_item {"name","kind",...settings,"layout":{...}} answers the new item
/// as stored; set_item NAME {...settings} answers the changed item (the
/// name, kind and place stay); remove_item NAME answers nothing.
Poco::Dynamic::Var runItemEdit(Model& model, const std::string& command, const std::vector<Poco::Dynamic::Var>& args);

}  // namespace vxdemo
