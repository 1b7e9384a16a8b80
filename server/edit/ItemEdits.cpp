/*
 * Adds, changes and removes the grid items a model holds besides its blocks and trend panels.
 * runItemEdit picks a handler by command name, and the handlers work directly on the model's item
 * list. Settings are read into a copy of the definition, which replaces or joins the stored one
 * only once reading, checking and, for a new item, placing have succeeded, so a refusal leaves the
 * list as it was.
 */
#include "ItemEdits.hpp"

#include "GridItem.hpp"
#include "Model.hpp"
#include "ModelEdits.hpp"
#include "TrendPanel.hpp"

#include <Poco/JSON/Object.h>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Object;

[[noreturn]] void refuse(const std::string& what) { throw EditError(what); }

// The reference points into the model's item list, so it must not be used after an item is added
// or removed.
ItemDefinition& itemArg(Model& model, const Var& v) {
    if (!v.isString()) refuse("argument 1 must be an item's name");
    const std::string name = v.extract<std::string>();
    ItemDefinition* t = model.findItem(name);
    if (!t) refuse("no item named '" + name + "' in the model");
    return *t;
}

/// The settings of `o` applied to a copy of `def`, checked whole before the
/// caller stores it.
ItemDefinition withSettings(const Model& model, const Object& o, ItemDefinition def) {
    try {
        readItemSettings(o, "item", itemContext(model.description()), def);
        checkItemComplete(def, "item");
    } catch (const ItemError& e) {
        // Callers then meet a bad setting as an EditError, like the other refusals here.
        refuse(e.what());
    }
    return def;
}

Var addItem(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 1, "add_item {\"name\",\"kind\",...,\"layout\":{...}}");
    Object::Ptr o = editObjectArg(args[0], "item");
    ItemDefinition def;
    def.name = editNameMember(*o, "item");
    checkNewName(model, def.name, "item");
    if (model.findItem(def.name)) refuse("item.name: an item named '" + def.name + "' exists already");
    if (!o->has("kind") || !o->get("kind").isString()) refuse("item.kind: missing (one of " + itemKindList() + ")");
    def.kind = o->get("kind").extract<std::string>();
    if (!isItemKind(def.kind)) {
        refuse("item.kind: unknown item kind '" + def.kind.substr(0, 64) + "' (known: " + itemKindList() + ")");
    }
    if (!o->has("layout")) refuse("item.layout: missing");
    Object settings(*o);
    settings.remove("name");
    settings.remove("kind");
    settings.remove("layout");
    def = withSettings(model, settings, def);
    // The new item is not in the model yet, so the overlap check has nothing to leave out; without
    // a "page" it lands on the first page.
    def.layout = placeOnGrid(model, o->get("layout"), "item.layout", model.pages().front(), nullptr);
    model.items().push_back(def);
    return itemJson(model.items().back());
}

Var setItem(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 2, "set_item NAME {SETTINGS}");
    ItemDefinition& t = itemArg(model, args[0]);
    // The place is set_layout's, as for blocks; the name and kind stay.
    t = withSettings(model, *editObjectArg(args[1], "item"), t);
    return itemJson(t);
}

Var removeItem(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 1, "remove_item NAME");
    ItemDefinition& t = itemArg(model, args[0]);
    auto& list = model.items();
    // The distance from the start of the list is the index: the third item gives 2.
    list.erase(list.begin() + (&t - list.data()));
    return Var();
}

}  // namespace

Var runItemEdit(Model& model, const std::string& command, const std::vector<Var>& args) {
    if (command == "add_item") return addItem(model, args);
    if (command == "set_item") return setItem(model, args);
    if (command == "remove_item") return removeItem(model, args);
    refuse("unknown edit '" + command + "'");
}

}  // namespace vxdemo
