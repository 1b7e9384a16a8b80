// The "alarms" member of a model file: JSON ⇄ AlarmDefinition. Pure.
#pragma once

#include "AlarmDefinition.hpp"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>

#include <set>
#include <string>
#include <vector>

namespace vxdemo {

/// Reads and checks the "alarms" array. `sources` are the names an alarm
/// may watch (signals, parameters and variables). Throws ModelFileError
/// naming the place, e.g. "alarms[2].low: must be below high (80)".
std::vector<AlarmDefinition> readAlarms(const Poco::Dynamic::Var& member, const std::set<std::string>& sources);

/// The "alarms" array as the file has it.
Poco::JSON::Array::Ptr writeAlarms(const std::vector<AlarmDefinition>& alarms);

}  // namespace vxdemo
