// An alarm as the model file defines it: a limit (or a logical condition) on
// one signal, parameter or variable. Plain data; see AlarmFile for the text
// form and AlarmEngine for what it does at every step.
#pragma once

#include <optional>
#include <string>

namespace vxdemo {

struct AlarmDefinition {
    std::string name;
    std::string signal;  ///< a signal, parameter or variable of the model
    std::optional<double> high, highHigh, low, lowLow;
    bool condition = false;  ///< active while the value is non-zero
    double deadband = 0;     ///< how far back over a limit the value must come to clear
    double onDelay = 0;      ///< seconds the limit must be crossed before the alarm is raised
    double offDelay = 0;     ///< seconds the value must be back before the alarm clears
    int priority = 3;        ///< 1 highest to 4
    std::string message;
    /// "onBadQuality": "raise": an input that is not good raises the alarm.
    /// Otherwise such an input leaves the alarm as it is.
    bool raiseOnBadQuality = false;
};

}  // namespace vxdemo
