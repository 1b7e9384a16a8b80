// The names of the data edits (see DataEdits): inline, so that the wire
// decoder checks a browser's command without linking the model file reader.
#pragma once

#include <string>
#include <vector>

namespace vxdemo {

inline const std::vector<std::string>& dataEditCommandNames() {
    static const std::vector<std::string> names = {"add_value",     "set_value",     "remove_value", "add_device",
                                                   "set_device",    "remove_device", "rebind_block", "add_alarm",
                                                   "set_alarm",     "remove_alarm"};
    return names;
}

inline bool isDataEditCommand(const std::string& name) {
    for (const std::string& n : dataEditCommandNames()) {
        if (n == name) return true;
    }
    return false;
}

/// The data edits that change only the alarm definitions: the host applies
/// them to the running alarm engine instead of installing the model again.
inline bool isAlarmDefinitionEdit(const std::string& name) {
    return name == "add_alarm" || name == "set_alarm" || name == "remove_alarm";
}

}  // namespace vxdemo
