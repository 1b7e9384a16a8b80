// The edit commands of trend panels: add_trend, set_trend, remove_trend
// (placing one is set_layout's, as for blocks). Dispatched from runEdit;
// block thread only. Every command checks everything before it changes
// anything and throws EditError with the reason.
#pragma once

#include <Poco/Dynamic/Var.h>

#include <string>
#include <vector>

namespace vxdemo {

class Model;

inline bool isTrendEditCommand(const std::string& name) {
    return name == "add_trend" || name == "set_trend" || name == "remove_trend";
}

/// add_trend {"name","title"?,"series":[...],"window"?,"layout":{...}}
///   answers the new panel as stored (defaults filled in);
/// set_trend NAME {"title"?,"series"?,"window"?} answers the changed panel;
/// remove_trend NAME answers nothing.
Poco::Dynamic::Var runTrendEdit(Model& model, const std::string& command, const std::vector<Poco::Dynamic::Var>& args);

}  // namespace vxdemo
