/*
 * Carries out the three trend panel commands on the model's list of trends. runTrendEdit picks a
 * handler by name; the handler checks argument count, target and object, builds a finished
 * definition aside and stores it as a last step, so a refusal leaves the list untouched. Adding
 * and changing share withSettings and answer the stored panel as JSON.
 */
#include "TrendEdits.hpp"

#include "Model.hpp"
#include "ModelEdits.hpp"
#include "TrendPanel.hpp"

#include <Poco/JSON/Object.h>


namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Object;

[[noreturn]] void refuse(const std::string& what) { throw EditError(what); }

// The result refers to the element in the model's own list, so it must not be used once that list
// grows or shrinks.
TrendDefinition& trendArg(Model& model, const Var& v) {
    if (!v.isString()) refuse("argument 1 must be a trend panel's name");
    const std::string name = v.extract<std::string>();
    TrendDefinition* t = model.findTrend(name);
    if (!t) refuse("no trend panel named '" + name + "' in the model");
    return *t;
}

/// The settings members of `o` applied to a copy of `def`: checked whole
/// before the caller stores it.
TrendDefinition withSettings(const Model& model, const Object& o, TrendDefinition def) {
    try {
        // A TrendError is turned into an EditError, so that callers need to know only one kind of
        // refusal.
        readTrendSettings(o, "trend", trendSeriesNames(model.description()), def);
    } catch (const TrendError& e) {
        refuse(e.what());
    }
    return def;
}

Var addTrend(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 1, "add_trend {\"name\",\"title\"?,\"series\":[NAME,...],\"window\"?,\"layout\":{...}}");
    Object::Ptr o = editObjectArg(args[0], "trend");
    onlyEditMembers(*o, "trend", {"name", "title", "series", "window", "layout"});
    TrendDefinition def;
    def.name = editNameMember(*o, "trend");
    checkNewName(model, def.name, "trend");
    if (!o->has("series")) refuse("trend.series: missing");
    def = withSettings(model, *o, def);
    if (!o->has("layout")) refuse("trend.layout: missing");
    // A layout that names no page goes on the first one. A new panel has no old place to leave out
    // of the overlap check, hence the null.
    def.layout = placeOnGrid(model, o->get("layout"), "trend.layout", model.pages().front(), nullptr);
    model.trends().push_back(def);
    return trendJson(model.trends().back());
}

Var setTrend(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 2, "set_trend NAME {\"title\"?,\"series\"?,\"window\"?}");
    TrendDefinition& t = trendArg(model, args[0]);
    Object::Ptr o = editObjectArg(args[1], "trend");
    // The place is set_layout's, as for blocks; the name stays.
    onlyEditMembers(*o, "trend", {"title", "series", "window"});
    // The settings are read into a copy, so a throw midway leaves the stored panel whole.
    t = withSettings(model, *o, t);
    return trendJson(t);
}

Var removeTrend(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 1, "remove_trend NAME");
    TrendDefinition& t = trendArg(model, args[0]);
    auto& list = model.trends();
    // The distance of the reference from the start of the list is the panel's index: the third
    // panel gives begin() + 2. This needs a reference into this very list.
    list.erase(list.begin() + (&t - list.data()));
    return Var();
}

}  // namespace

Var runTrendEdit(Model& model, const std::string& command, const std::vector<Var>& args) {
    if (command == "add_trend") return addTrend(model, args);
    if (command == "set_trend") return setTrend(model, args);
    if (command == "remove_trend") return removeTrend(model, args);
    refuse("unknown edit '" + command + "'");
}

}  // namespace vxdemo
