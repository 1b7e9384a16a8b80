/*
 * Carries out the edit commands on a live model: blocks and pages here, while several places at
 * once, trend panels and grid items are passed on to their own handlers. runEdit chooses the
 * handler by command name; the handler checks its arguments, refuses by throwing EditError, and
 * otherwise changes the model and answers a JSON value or nothing. Blocks, panels and items refer
 * to their page by its name, so the page commands have to keep those references matched to the
 * page list. The functions after the unnamed namespace are the argument, name and place checks
 * shared with the other edit handlers.
 */
#include "ModelEdits.hpp"

#include "BlockKinds.hpp"
#include "FiniteNumber.hpp"
#include "GridItem.hpp"
#include "GridLayout.hpp"
#include "ItemEdits.hpp"
#include "JsonText.hpp"
#include "LayoutEdits.hpp"
#include "Model.hpp"
#include "ModelFile.hpp"
#include "TrendEdits.hpp"
#include "TrendPanel.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <cmath>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

[[noreturn]] void refuse(const std::string& what) { throw EditError(what); }

bool isObject(const Var& v) { return v.type() == typeid(Object::Ptr); }
// An empty value and a boolean are kept out, so that true is not taken for the handle or index 1.
bool isNumber(const Var& v) { return !v.isEmpty() && v.isNumeric() && !v.isBoolean(); }

// Takes a ready object or a text that parses to one. Text that does not parse, or that parses to
// something else such as an array, falls through to the one refusal at the end.
Object::Ptr objectArg(const Var& v, const std::string& where) {
    if (isObject(v)) return v.extract<Object::Ptr>();
    // Script arguments carry objects as their JSON text.
    if (v.isString()) {
        try {
            Var parsed = parseJson(v.extract<std::string>(), 64, true);
            if (isObject(parsed)) return parsed.extract<Object::Ptr>();
        } catch (const std::exception&) {
        }
    }
    refuse(where + " must be a JSON object");
}

std::string textArg(const Var& v, const std::string& where) {
    if (!v.isString()) refuse(where + " must be a text");
    return v.extract<std::string>();
}

std::string textMember(const Object& o, const std::string& member, const std::string& where) {
    if (!o.has(member)) refuse(where + "." + member + ": missing");
    return textArg(o.get(member), where + "." + member);
}

/// A block named by its name (a text) or its handle (a number).
LiveBlock& blockArg(Model& model, const Var& v) {
    // The JSON type decides, not the content: the number 5 is looked up as a handle, the text "5"
    // as a name.
    LiveBlock* lb = nullptr;
    if (isNumber(v)) {
        const double h = v.convert<double>();
        lb = model.findByHandle(h);
        if (!lb) refuse("no block with handle " + formatNumber(h) + " in the model (see \"blocks\")");
    } else if (v.isString()) {
        lb = model.findByName(v.extract<std::string>());
        if (!lb) refuse("no block named '" + v.extract<std::string>() + "' in the model (see \"blocks\")");
    } else {
        refuse("argument 1 must be a block name or handle");
    }
    return *lb;
}

bool hasPage(const Model& model, const std::string& page) {
    const auto& pages = model.pages();
    return std::find(pages.begin(), pages.end(), page) != pages.end();
}

/// A layout object {"x","y","w","h","page"?}; `page` defaults to `current`.
LayoutDefinition readLayout(const Model& model, const Object& o, const std::string& where, const std::string& current) {
    try {
        return readGridLayout(o, where, model.pages(), current);
    } catch (const GridLayoutError& e) {
        // The grid reader has its own error type; callers of the edits expect EditError.
        refuse(e.what());
    }
}

/// Refuses a place that overlaps another block or panel of the same page: a
/// screen with items on top of each other hides one of them.
void checkFree(Model& model, const LayoutDefinition& l, const void* self, const std::string& where) {
    // The far edges are exclusive, so neighbours may touch: y 0 with h 2 leaves row 2 free for the
    // next item.
    auto overlaps = [&](const LayoutDefinition& o) {
        return o.page == l.page && l.x < o.x + o.w && o.x < l.x + l.w && l.y < o.y + o.h && o.y < l.y + l.h;
    };
    // `self` is the address of the item being placed, so that it does not collide with its own old
    // place, or null for one not yet in the model. It has to be the LiveBlock, TrendDefinition or
    // ItemDefinition itself, because that is what each loop compares; the address of its layout
    // would not do.
    for (const auto& other : model.blocks()) {
        if (other.get() != self && overlaps(other->def.layout)) {
            refuse(where + ": the place overlaps block '" + other->def.name + "' on page '" + l.page + "'");
        }
    }
    for (const TrendDefinition& t : model.trends()) {
        if (&t != self && overlaps(t.layout)) {
            refuse(where + ": the place overlaps trend panel '" + t.name + "' on page '" + l.page + "'");
        }
    }
    for (const ItemDefinition& t : model.items()) {
        if (&t != self && overlaps(t.layout)) {
            refuse(where + ": the place overlaps item '" + t.name + "' on page '" + l.page + "'");
        }
    }
}

// Builds the whole definition first and hands it to the model last, so a refusal on the way leaves
// nothing behind. The answer is the new block's handle, which the other block commands accept in
// place of its name.
Var addBlock(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 1, "add_block {\"name\",\"kind\",\"binding\":{\"kind\",\"target\"},\"layout\":{...}}");
    Object::Ptr request = objectArg(args[0], "block");
    onlyEditMembers(*request, "block", {"name", "kind", "type", "binding", "layout", "configuration"});
    BlockDefinition def;
    def.name = textMember(*request, "name", "block");
    checkNewName(model, def.name, "block");
    // checkNewName looks among blocks and trend panels only, so items are checked here. A name
    // shared between them would be ambiguous, as set_layout finds all three by name.
    if (model.findItem(def.name)) refuse("block.name: an item named '" + def.name + "' exists already");

    def.kind = textMember(*request, "kind", "block");
    if (!isKnownBlockKind(def.kind)) {
        refuse("block.kind: unknown block kind '" + def.kind + "' (known: " + blockKindList() + ")");
    }

    // A new block is bound the way its kind is meant to be: a display to a
    // signal, a control to a parameter or variable, a standalone block to
    // nothing.
    if (request->has("binding")) {
        Object::Ptr b = objectArg(request->get("binding"), "block.binding");
        onlyEditMembers(*b, "block.binding", {"kind", "target"});
        def.binding.kind = textMember(*b, "kind", "block.binding");
        if (!isBindingKind(def.binding.kind)) {
            refuse("block.binding.kind: unknown binding kind '" + def.binding.kind + "' (known: " + bindingKindList() +
                   ")");
        }
        // A target is required for a real binding and refused for the kind that binds to nothing,
        // so a meaningless target is not quietly dropped.
        if (def.binding.kind != bindings::kNone) def.binding.target = textMember(*b, "target", "block.binding");
        else if (b->has("target")) refuse("block.binding.target: a block bound to nothing has no target");
    }
    const bool standalone = def.kind == kinds::kStandalone;
    const bool unbound = def.binding.kind == bindings::kNone;
    // Reads as two rules: a standalone block must be unbound, and another kind must be bound in a
    // way bindingAllowed accepts. A standalone block bound to a signal fails the first, a tuning
    // block bound to nothing the second.
    if (standalone ? !unbound : unbound || !bindingAllowed(def.kind, def.binding.kind)) {
        refuse("block.binding: a " + def.kind + " binds to " +
               (def.kind == kinds::kTuning ? std::string("a parameter or variable")
                : standalone               ? std::string("nothing")
                                           : std::string("a signal")) +
               (unbound ? std::string(", not to nothing") : ", not to a " + def.binding.kind));
    }
    const std::string& t = def.binding.target;
    // The binding kind decides where the target is looked up: signals in the simulation,
    // parameters and variables in the workspace. The same name may be known in one and not in
    // another.
    if (def.binding.kind == bindings::kSignal && !model.simulation().has(t)) refuse("block.binding.target: unknown signal '" + t + "'");
    if (def.binding.kind == bindings::kParameter && !model.workspace().hasParameter(t)) {
        refuse("block.binding.target: unknown parameter '" + t + "'");
    }
    if (def.binding.kind == bindings::kVariable && !model.workspace().hasVariable(t)) {
        refuse("block.binding.target: unknown variable '" + t + "'");
    }

    if (!request->has("layout")) refuse("block.layout: missing");
    // Without a "page" the block goes on the first page.
    def.layout = readLayout(model, *objectArg(request->get("layout"), "block.layout"), "block.layout", model.pages().front());
    // Null, since the new block is not among the model's blocks yet.
    checkFree(model, def.layout, nullptr, "block.layout");

    const std::vector<std::string>& types = customTypes(def.kind);
    // Only kinds with a configuration document have a custom type, since the type does no more
    // than choose the starting document.
    if (request->has("type") && !hasDocument(def.kind)) refuse("block.type: a " + def.kind + " has no custom type");
    if (request->has("configuration")) {
        if (!hasDocument(def.kind)) refuse("block.configuration: a " + def.kind + " has no configuration document");
        if (request->has("type")) refuse("block.configuration: give either a type or a configuration, not both");
        Var c = request->get("configuration");
        // Must be an object already: unlike the binding and the layout, a text holding JSON is not
        // accepted here.
        if (!isObject(c)) refuse("block.configuration: must be a JSON object (the configuration document)");
        def.configuration = toJson(c);
        def.hasConfiguration = true;
    } else if (hasDocument(def.kind)) {
        // With neither a type nor a configuration, the first type listed for the kind is used, so
        // each kind with a document must list at least one.
        const std::string type = request->has("type") ? textMember(*request, "type", "block") : types.front();
        if (std::find(types.begin(), types.end(), type) == types.end()) {
            std::string known;
            for (const std::string& k : types) known += (known.empty() ? "" : ", ") + k;
            refuse("block.type: a " + def.kind + " cannot be a '" + type + "' (known: " + known + ")");
        }
        def.configuration = startingDocument(def.kind, type);
        // A type can be listed and still have no document; refusing here keeps a block from being
        // added with an empty one.
        if (def.configuration.empty()) refuse("block.type: the host has no starting document for a " + type);
        def.hasConfiguration = true;
    }
    try {
        LiveBlock& lb = model.addBlock(def);
        return jsonNumber(lb.block->getHandle());
    } catch (const ModelFileError& e) {
        // The model can still refuse the finished definition; its reason is passed on as an edit
        // refusal.
        refuse(e.what());
    }
}

Var removeBlock(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 1, "remove_block NAME|HANDLE");
    LiveBlock& lb = blockArg(model, args[0]);
    // A definition can be in the model without a running block behind it. Such an entry is kept,
    // and the refusal says why.
    if (!lb.block) refuse("block '" + lb.def.name + "' is not offered by the loaded plug-in and cannot be removed here");
    model.removeBlock(lb);
    return Var();
}

Var setLayout(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 2, "set_layout NAME|HANDLE {\"x\",\"y\",\"w\",\"h\",\"page\"?}");
    // A trend panel is placed like a block.
    if (args[0].isString()) {
        // A text is tried as a trend panel, then as an item, and last as a block; a number can
        // only be a block's handle.
        if (TrendDefinition* t = model.findTrend(args[0].extract<std::string>())) {
            // placeOnGrid throws before the assignment happens, so a refused place leaves the old
            // one standing. The panel's present page is the default, and a "page" in the layout
            // moves it to another.
            t->layout = placeOnGrid(model, args[1], "layout", t->layout.page, t);
            return Var();
        }
        if (ItemDefinition* t = model.findItem(args[0].extract<std::string>())) {
            t->layout = placeOnGrid(model, args[1], "layout", t->layout.page, t);
            return Var();
        }
    }
    LiveBlock& lb = blockArg(model, args[0]);
    LayoutDefinition next = readLayout(model, *objectArg(args[1], "layout"), "layout", lb.def.layout.page);
    // The block itself is left out, so it can be shifted by one cell across its own old place.
    checkFree(model, next, &lb, "layout");
    lb.def.layout = next;
    return Var();
}

Array::Ptr pageList(const Model& model) {
    Array::Ptr a = new Array;
    for (const std::string& p : model.pages()) a->add(p);
    return a;
}

// The name must be well formed and not taken. Renaming a page to the name it already has is
// therefore refused as well.
std::string newPageName(const Model& model, const Var& v, const std::string& where) {
    const std::string name = textArg(v, where);
    if (std::string p = pageNameProblem(name); !p.empty()) refuse(where + ": " + p);
    if (hasPage(model, name)) refuse(where + ": a page named '" + name + "' exists already");
    return name;
}

// `limit` itself is allowed: with a limit of 3 the places are 0, 1, 2 and 3. Not-a-number fails
// the floor comparison and infinity the upper bound, so the cast gets only a whole number in
// range.
std::size_t indexArg(const Var& v, std::size_t limit, const std::string& where) {
    if (!isNumber(v)) refuse(where + " must be a number");
    const double d = v.convert<double>();
    if (d != std::floor(d) || d < 0 || d > static_cast<double>(limit)) {
        refuse(where + ": " + formatNumber(d) + " is not a place from 0 to " + std::to_string(limit));
    }
    return static_cast<std::size_t>(d);
}

std::string existingPage(const Model& model, const Var& v, const std::string& where) {
    const std::string name = textArg(v, where);
    if (!hasPage(model, name)) refuse(where + ": no page '" + name + "'");
    return name;
}

Var addPage(Model& model, const std::vector<Var>& args) {
    if (args.empty() || args.size() > 2) refuse("usage: add_page NAME [INDEX]");
    const std::string name = newPageName(model, args[0], "argument 1");
    auto& pages = model.pages();
    // The number of pages is a valid index here and means the end, which is also the default: with
    // two pages, index 2 appends a third.
    const std::size_t at = args.size() == 2 ? indexArg(args[1], pages.size(), "argument 2") : pages.size();
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(at), name);
    return pageList(model);
}

Var removePage(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 1, "remove_page NAME");
    const std::string name = existingPage(model, args[0], "argument 1");
    auto& pages = model.pages();
    // Other code takes pages().front() as the default page, so the list must not become empty.
    if (pages.size() == 1) refuse("page '" + name + "' is the only page; a dashboard keeps at least one");
    // Blocks, panels and items are counted separately so that the refusal can say what is in the
    // way.
    std::size_t held = 0, panels = 0, items = 0;
    for (const auto& lb : model.blocks()) held += lb->def.layout.page == name ? 1 : 0;
    for (const TrendDefinition& t : model.trends()) panels += t.layout.page == name ? 1 : 0;
    for (const ItemDefinition& t : model.items()) items += t.layout.page == name ? 1 : 0;
    if (held || panels || items) {
        std::vector<std::string> parts;
        if (held) parts.push_back(std::to_string(held) + (held == 1 ? " block" : " blocks"));
        if (panels) parts.push_back(std::to_string(panels) + (panels == 1 ? " trend panel" : " trend panels"));
        if (items) parts.push_back(std::to_string(items) + (items == 1 ? " item" : " items"));
        std::string what;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Joins the parts as a sentence does: three parts give "2 blocks, 1 trend panel and 1
            // item", two are joined by "and" alone.
            what += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
        }
        refuse("page '" + name + "' still holds " + what + "; move or remove them first");
    }
    // A button on another page may lead here; without this check it would be left pointing to a
    // page that is gone.
    for (const ItemDefinition& t : model.items()) {
        if (t.kind == itemkinds::kNav && t.target == name) {
            refuse("page '" + name + "' is where button '" + t.name + "' goes; change or remove it first");
        }
    }
    // The search cannot come up empty, because existingPage found the name and nothing has changed
    // the list since.
    pages.erase(std::find(pages.begin(), pages.end(), name));
    return pageList(model);
}

Var renamePage(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 2, "rename_page OLD NEW");
    const std::string from = existingPage(model, args[0], "argument 1");
    // Both names are checked before the first write, so a refusal cannot leave the page half
    // renamed.
    const std::string to = newPageName(model, args[1], "argument 2");
    auto& pages = model.pages();
    *std::find(pages.begin(), pages.end(), from) = to;
    // Layouts hold the page's name, not its index. Each one has to follow the rename, or its block
    // would belong to a page that is no longer listed.
    for (auto& lb : model.blocks()) {
        if (lb->def.layout.page == from) lb->def.layout.page = to;
    }
    for (TrendDefinition& t : model.trends()) {
        if (t.layout.page == from) t.layout.page = to;
    }
    for (ItemDefinition& t : model.items()) {
        if (t.layout.page == from) t.layout.page = to;
        if (t.target == from) t.target = to;
    }
    return pageList(model);
}

Var movePage(Model& model, const std::vector<Var>& args) {
    needEditArgs(args, 2, "move_page NAME INDEX");
    const std::string name = existingPage(model, args[0], "argument 1");
    auto& pages = model.pages();
    // The index is the place after the move, so the last valid one is the page count less one. The
    // subtraction cannot go below zero, since existingPage has just found a page.
    const std::size_t to = indexArg(args[1], pages.size() - 1, "argument 2");
    // Erasing comes first, which makes the index count the remaining pages: moving A to 2 in A, B,
    // C leaves B, C and then gives B, C, A.
    pages.erase(std::find(pages.begin(), pages.end(), name));
    pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(to), name);
    return pageList(model);
}

}  // namespace

// Opens objectArg to the other edit handlers, so that they too accept an object or its JSON text.
Object::Ptr editObjectArg(const Var& v, const std::string& where) { return objectArg(v, where); }

// For commands with a fixed number of arguments; one with an optional argument, such as add_page,
// checks its own range.
void needEditArgs(const std::vector<Var>& args, std::size_t n, const char* usage) {
    if (args.size() != n) refuse(std::string("usage: ") + usage);
}

// Refuses the first member not in the list, so that a typing error is reported instead of having
// no effect.
void onlyEditMembers(const Object& o, const std::string& where, std::initializer_list<const char*> allowed) {
    for (const std::string& n : o.getNames()) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return n == a; })) {
            refuse(where + ": unknown member '" + n + "'");
        }
    }
}

std::string editNameMember(const Object& o, const std::string& where) {
    if (!o.has("name")) refuse(where + ".name: missing");
    Var n = o.get("name");
    if (!n.isString()) refuse(where + ".name: must be a text");
    return n.extract<std::string>();
}

// Does not look among the grid items: a caller whose new name must differ from theirs has to ask
// findItem too, as add_block and add_item do.
void checkNewName(Model& model, const std::string& name, const std::string& where) {
    if (std::string p = itemNameProblem(name); !p.empty()) refuse(where + ".name: " + p);
    if (model.findByName(name)) refuse(where + ".name: a block named '" + name + "' exists already");
    if (model.findTrend(name)) refuse(where + ".name: a trend panel named '" + name + "' exists already");
}

// Reads and checks a place but does not store it; the caller assigns the result. `current` is the
// page used when the layout names none, and `self` is the item to leave out of the overlap check,
// null for a new one.
LayoutDefinition placeOnGrid(Model& model, const Var& layout, const std::string& where, const std::string& current,
                             const void* self) {
    LayoutDefinition l = readLayout(model, *objectArg(layout, where), where, current);
    checkFree(model, l, self, where);
    return l;
}

// A new command handled in this namespace needs its own line here; trend and item commands are
// recognised by their own name tests, and a name nobody claims is refused.
Var runEdit(Model& model, const std::string& command, const std::vector<Var>& args) {
    if (command == "add_block") return addBlock(model, args);
    if (command == "remove_block") return removeBlock(model, args);
    if (command == "set_layout") return setLayout(model, args);
    if (command == "set_layouts") return setLayouts(model, args);
    if (command == "add_page") return addPage(model, args);
    if (command == "remove_page") return removePage(model, args);
    if (command == "rename_page") return renamePage(model, args);
    if (command == "move_page") return movePage(model, args);
    if (isTrendEditCommand(command)) return runTrendEdit(model, command, args);
    if (isItemEditCommand(command)) return runItemEdit(model, command, args);
    refuse("unknown edit '" + command + "'");
}

}  // namespace vxdemo
