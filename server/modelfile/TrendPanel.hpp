// Trend panels: the checks every panel setting passes (in the model file and
// in the edit commands alike), the "trends" member of the model file, and a
// panel's JSON as the browsers and scripts get it. Pure; any thread.
#pragma once

#include "ModelDescription.hpp"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxdemo {

constexpr std::size_t kMaxTrendSeries = 10;
constexpr double kMinTrendWindow = 10;     ///< seconds
constexpr double kMaxTrendWindow = 86400;  ///< seconds: the longest history kept by default
constexpr std::size_t kMaxTrendTitleBytes = 200;

/// A panel setting that cannot be used; the message names the place first
/// ("trend.series[2]: unknown name 'x' ...").
class TrendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The names a panel may draw: the model's signals, parameters and variables.
std::set<std::string> trendSeriesNames(const ModelDescription& model);

/// Why `name` cannot name a panel (or a block); empty when it can.
std::string itemNameProblem(const std::string& name);

/// Reads the members "title", "series" and "window" that `o` has into `def`,
/// each checked; members `o` lacks stay as they are. Throws TrendError.
void readTrendSettings(const Poco::JSON::Object& o, const std::string& where, const std::set<std::string>& names,
                       TrendDefinition& def);

/// The "trends" member of a model file: every panel whole and checked, its
/// name unique among `takenNames` (the blocks') and the other panels.
/// Throws ModelFileError naming the place ("trends[1].window: ...").
std::vector<TrendDefinition> readTrends(const Poco::Dynamic::Var& member, const ModelDescription& model,
                                        const std::set<std::string>& takenNames);

/// One panel: {"name","title","series":[...],"window","layout":{...}}.
Poco::JSON::Object::Ptr trendJson(const TrendDefinition& trend);
/// Every panel, in order: the model file's "trends" member and the hello's.
Poco::JSON::Array::Ptr trendsJson(const std::vector<TrendDefinition>& trends);

}  // namespace vxdemo
