/*
 * Applies one data edit to a model description and returns a new description, or throws a
 * DataEditError naming the member at fault. runDataEdit picks the function for the command, which
 * checks the arguments against the current model. A Document then holds that model as model file
 * JSON; the edit changes the JSON and parseModelFile reads it back, so the reader's rules hold for
 * edits too and the description passed in stays as it was. The put functions, shared by add and
 * set, tell Document::read where the edit landed, so that a refusal by the reader can name the
 * edit's own member.
 */
#include "DataEdits.hpp"

#include "BlockKinds.hpp"
#include "JsonText.hpp"
#include "ModelFile.hpp"
#include "ModelReading.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <set>
#include <utility>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;
using model_reading::isArray;
using model_reading::isObject;

// Ends the edit. `field` is the member of the edit's object at fault; it is empty when the refusal
// concerns the command or the edit as a whole.
[[noreturn]] void refuse(const std::string& field, const std::string& text) { throw DataEditError(field, text); }

// The count must match exactly, because the edits index `args` afterwards without looking at its
// size.
void needArgs(const std::vector<Var>& args, std::size_t n, const char* usage) {
    if (args.size() != n) refuse("", std::string("usage: ") + usage);
}

// The message says "argument 1" whatever is passed, so this is for args[0].
std::string nameArg(const Var& v, const char* what) {
    if (!v.isString()) refuse("", std::string("argument 1 must be the ") + what + "'s name");
    return v.extract<std::string>();
}

// An EditError is turned into a refusal without a field, the same form a wrong argument count
// gets.
Object::Ptr objectArg(const Var& v, const std::string& where) {
    try {
        return editObjectArg(v, where);
    } catch (const EditError& e) {
        refuse("", e.what());
    }
}

// Without this option a Poco object keeps its members sorted by name, and the order in which they
// were set would be lost.
Object::Ptr ordered() { return new Object(Poco::JSON_PRESERVE_KEY_ORDER); }

/// A copy of `o` without the members `drop`.
Object::Ptr without(const Object& o, std::initializer_list<const char*> drop) {
    // The copy is shallow: nested objects and arrays stay shared with `o`. With an empty `drop` it
    // is a plain copy, which the set edits use to add a name without touching the parsed argument.
    Object::Ptr out = ordered();
    for (const std::string& n : o.getNames()) {
        if (std::none_of(drop.begin(), drop.end(), [&](const char* d) { return n == d; })) out->set(n, o.get(n));
    }
    return out;
}

// Stops at the first member that is not allowed and makes it the refused field: a "topic" on a
// plain parameter is refused as "topic".
void onlyMembers(const Object& o, std::initializer_list<const char*> allowed, const std::string& what) {
    for (const std::string& n : o.getNames()) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return n == a; })) {
            refuse(n, "not a member of " + what);
        }
    }
}

// A missing member and one that is not a text both give an empty string, so a caller that must
// tell them apart asks has() or isString() first.
std::string textOf(const Object& o, const char* member) {
    const Var v = o.get(member);
    return v.isString() ? v.extract<std::string>() : std::string();
}

/// Where in the file a refusal of the reader lands, and the edit's member it
/// is about: "signals[3].timeConstant" is the "timeConstant" of the entry at
/// "signals[3]"; a place with a fixed field ("units.x": "unit") names that
/// field whatever lies below it.
struct Place {
    std::string prefix;
    std::string field;  ///< empty: the member below the prefix
};

/// The model file's text of a model, as JSON to edit, and reading it back.
class Document {
public:
    // Goes through the written text, so an edit works on the form the reader takes. The parsed
    // tree is this Document's own and no change to it reaches `m`.
    explicit Document(const ModelDescription& m) : fTop(parseJson(writeModelFile(m), 256, true).extract<Object::Ptr>()) {}

    // Gets the member or makes it, replacing one that is not an object. The empty object stays in
    // the text even if nothing is put in it, so use existing() where the mere presence of a member
    // has a meaning.
    Object::Ptr object(const char* member) {
        if (!fTop->has(member) || !isObject(fTop->get(member))) fTop->set(member, ordered());
        return fTop->getObject(member);
    }
    /// The object member, or null when the file has none.
    Object::Ptr existing(const char* member) const {
        return fTop->has(member) && isObject(fTop->get(member)) ? fTop->getObject(member) : nullptr;
    }
    // The same get-or-make one level down; `parent` itself is changed when the member has to be
    // made.
    Object::Ptr objectIn(Object::Ptr parent, const char* member) {
        if (!parent->has(member) || !isObject(parent->get(member))) parent->set(member, ordered());
        return parent->getObject(member);
    }
    /// The entries of an array member (a copy: put them back with setList).
    std::vector<Object::Ptr> list(const char* member) const {
        std::vector<Object::Ptr> out;
        // A missing member counts as an empty list, so the first signal, device or alarm can be
        // added to a file that has none.
        if (!fTop->has(member) || !isArray(fTop->get(member))) return out;
        Array::Ptr a = fTop->getArray(member);
        for (std::size_t i = 0; i < a->size(); ++i) out.push_back(a->getObject(static_cast<unsigned>(i)));
        return out;
    }
    void setList(const char* member, const std::vector<Object::Ptr>& entries) {
        // A list that has lost its last entry leaves the file altogether instead of staying as an
        // empty array.
        if (entries.empty()) {
            fTop->remove(member);
            return;
        }
        Array::Ptr a = new Array;
        for (const Object::Ptr& e : entries) a->add(e);
        fTop->set(member, a);
    }

    /// The edited text read as a model file; a refusal names the edit's
    /// member when it lies in one of `places`.
    ModelDescription read(const std::vector<Place>& places) const {
        try {
            return parseModelFile(toJson(Var(fTop)));
        } catch (const ModelFileError& e) {
            // The reader's message is split at its first ": " into place and text:
            // "signals[3].timeConstant: too small" gives "signals[3].timeConstant" and "too
            // small". Without that separator the place is empty and the whole message is the text.
            const std::string message = e.what();
            const std::size_t colon = message.find(": ");
            const std::string where = colon == std::string::npos ? std::string() : message.substr(0, colon);
            const std::string text = colon == std::string::npos ? message : message.substr(colon + 2);
            // The first place that matches decides, since refuse() does not return.
            for (const Place& p : places) {
                if (where == p.prefix) refuse(p.field, text);
                // The dot is part of the comparison, so a refusal at "units.temp2" is not taken
                // for one below "units.temp".
                if (where.compare(0, p.prefix.size() + 1, p.prefix + ".") != 0) continue;
                if (!p.field.empty()) refuse(p.field, text);
                // Only the first member below the prefix is named: "signals[3].inputs[0].name"
                // leaves "inputs[0].name", which is cut at the '[' to "inputs".
                const std::string below = where.substr(p.prefix.size() + 1);
                refuse(below.substr(0, below.find_first_of(".[")), text);
            }
            // The refusal lies outside what the edit touched, so no field is named and the message
            // keeps its place in the file.
            refuse("", message);
        }
    }

private:
    Object::Ptr fTop;
};

// Answers entries.size() when no entry has the name; a caller must rule that out before it indexes
// or erases.
std::size_t indexOf(const std::vector<Object::Ptr>& entries, const std::string& name) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (textOf(*entries[i], "name") == name) return i;
    }
    return entries.size();
}

std::string indexed(const char* member, std::size_t i) { return std::string(member) + "[" + std::to_string(i) + "]"; }

// ---- signals, parameters and variables ----------------------------------------

const char* const kSignal = "signal";
const char* const kParameter = "parameter";
const char* const kVariable = "variable";

/// The role of a value of the model ("signal", "parameter", "variable"), or
/// empty when it has none of that name.
std::string roleOf(const ModelDescription& m, const std::string& name) {
    // Signals, parameters and variables share one set of names here: addValue refuses a name found
    // in any of the three, whatever role the new value has.
    for (const SignalDefinition& s : m.signals) {
        if (s.name == name) return kSignal;
    }
    for (const auto& p : m.parameters) {
        if (p.first == name) return kParameter;
    }
    for (const auto& v : m.variables) {
        if (v.first == name) return kVariable;
    }
    return std::string();
}

// Anything but a parameter gives "variables", so signals, which are a list and not a section, must
// be dealt with before this is asked.
const char* sectionOf(const std::string& role) { return role == kParameter ? "parameters" : "variables"; }

/// Puts value `v` (an add_value/set_value object) into the document in its
/// role's section; `at` is the signal's place (the end for a new one).
/// Answers where a refusal of the reader belongs.
std::vector<Place> putValue(Document& doc, const std::string& role, const std::string& name, const Object& v,
                            std::size_t at) {
    std::vector<Place> places;
    Object::Ptr units = doc.object("units");
    // The old unit goes first, so an edit that leaves "unit" out clears it. A unit that is not a
    // text is still put in, for the reader to judge.
    units->remove(name);
    if (v.has("unit")) {
        const Var u = v.get("unit");
        // An empty unit is none: the file leaves the name out.
        if (!u.isString() || !u.extract<std::string>().empty()) units->set(name, u);
    }
    places.push_back({"units." + name, "unit"});
    if (role == kSignal) {
        // The role is told by the section and the unit is kept in "units", so neither belongs in
        // the entry. The other members go in as they came; their checks are the reader's.
        Object::Ptr entry = without(v, {"role", "unit"});
        std::vector<Object::Ptr> signals = doc.list("signals");
        if (at < signals.size()) signals[at] = entry;
        else signals.push_back(entry);
        doc.setList("signals", signals);
        // With three signals a new one has `at` 3; the list then holds four, min(3, 3) is 3 and
        // the place is "signals[3]". The empty field lets read() name the member below it.
        places.push_back({indexed("signals", std::min(at, signals.size() - 1)), ""});
        return places;
    }
    Object::Ptr section = doc.object(sectionOf(role));
    // A "kind" that is not a text becomes an empty string here and is refused below as an unknown
    // kind; only a missing one means plain.
    const std::string kind = v.has("kind") ? textOf(v, "kind") : std::string("plain");
    const Var initial = v.has("initial") ? v.get("initial") : Var(0);
    // An "mqtt" member is made only for a value set from MQTT: its presence
    // alone starts the broker connection.
    if (Object::Ptr mqtt = doc.existing("mqtt")) doc.objectIn(mqtt, "subscribe")->remove(name);
    // An old subscription under this name is gone by now, so a value changed from mqtt to plain or
    // modbus does not keep its topic.
    if (kind == "plain") {
        onlyMembers(v, {"role", "name", "unit", "kind", "initial"}, "a plain " + role);
        section->set(name, initial);
    } else if (kind == "modbus") {
        // The section gets an object here instead of a bare value. It keeps "kind" and any
        // "initial" as sent; the default of 0 is not filled in.
        section->set(name, without(v, {"role", "name", "unit"}));
    } else if (kind == "mqtt") {
        onlyMembers(v, {"role", "name", "unit", "kind", "topic", "initial"}, "a " + role + " set from MQTT");
        if (!v.has("topic")) refuse("topic", "missing (a " + role + " set from MQTT needs its topic)");
        // The value is stored in two parts under the same name: its initial value in the section,
        // as for a plain one, and its topic in mqtt.subscribe. Hence the extra place for "topic".
        section->set(name, initial);
        doc.objectIn(doc.object("mqtt"), "subscribe")->set(name, v.get("topic"));
        places.push_back({"mqtt.subscribe." + name, "topic"});
    } else {
        refuse("kind", "unknown kind '" + kind + "' of a " + role + " (known: plain, modbus, mqtt)");
    }
    // A modbus value is an object, so the member below is at fault and the field stays empty. For
    // the others the section holds just the initial value, and a refusal there can only be about
    // "initial".
    places.push_back({std::string(sectionOf(role)) + "." + name, kind == "modbus" ? "" : "initial"});
    return places;
}

// Tells a missing name from one that is not a text, which textOf would not.
std::string valueName(const Object& v) {
    if (!v.has("name")) refuse("name", "missing");
    const Var n = v.get("name");
    if (!n.isString()) refuse("name", "must be a text");
    return n.extract<std::string>();
}

// A role that is not a text reads as empty and so fails the same test as a misspelt one.
std::string roleMember(const Object& v) {
    if (!v.has("role")) refuse("role", "missing (signal, parameter or variable)");
    const std::string role = textOf(v, "role");
    if (role != kSignal && role != kParameter && role != kVariable) {
        refuse("role", "must be signal, parameter or variable");
    }
    return role;
}

// A leading digit is accepted. Valid names hold no '.' or '[', the characters at which read()
// takes a place apart. The unsigned char parameter matters: isalnum is undefined for negative
// values, which bytes above 127 can be as plain char.
bool isIdentifier(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

ModelDescription addValue(const ModelDescription& now, const std::vector<Var>& args) {
    needArgs(args, 1, "add_value {\"role\",\"name\",\"unit\"?,...}");
    Object::Ptr v = objectArg(args[0], "value");
    const std::string role = roleMember(*v);
    const std::string name = valueName(*v);
    if (!isIdentifier(name)) refuse("name", "'" + name + "' is not a valid name (1 to 64 letters, digits, '_')");
    if (std::string r = roleOf(now, name); !r.empty()) refuse("name", "a " + r + " named '" + name + "' exists already");
    Document doc(now);
    // signals.size() as the place makes putValue append a signal; for the other roles the place is
    // not used.
    return doc.read(putValue(doc, role, name, *v, now.signals.size()));
}

ModelDescription setValue(const ModelDescription& now, const std::vector<Var>& args) {
    needArgs(args, 2, "set_value NAME {\"role\"?,\"unit\"?,...}");
    const std::string name = nameArg(args[0], "value");
    // The role comes from the model, not from the argument, so "role" may be left out; if given,
    // it has to agree.
    const std::string role = roleOf(now, name);
    if (role.empty()) refuse("", "no signal, parameter or variable named '" + name + "' in the model");
    Object::Ptr v = objectArg(args[1], "value");
    if (v->has("role") && textOf(*v, "role") != role) {
        refuse("role", "'" + name + "' is a " + role + " and stays one; remove it and add it again to change that");
    }
    if (v->has("name") && textOf(*v, "name") != name) refuse("name", "a value keeps its name ('" + name + "')");
    // The argument replaces the old value as a whole and is not merged into it. A plain parameter
    // with unit "bar" and initial 5, set with {"initial": 7}, ends up with 7 and no unit.
    v = without(*v, {});
    v->set("name", name);
    // For a parameter or variable the search runs to the end, which does no harm because putValue
    // uses the place for signals only.
    std::size_t at = 0;
    while (at < now.signals.size() && now.signals[at].name != name) ++at;
    Document doc(now);
    return doc.read(putValue(doc, role, name, *v, at));
}

/// What in the model uses the value `name`: blocks, trend panels, alarms and
/// signals, by their names ("block 'speedGauge'").
std::vector<std::string> usersOf(const ModelDescription& m, const Document& doc, const std::string& name) {
    // Blocks are looked up in the JSON, trends, alarms and signals in the description, so `doc`
    // must still be the unedited text of `m`.
    std::vector<std::string> users;
    for (const Object::Ptr& b : doc.list("blocks")) {
        if (b->has("binding") && isObject(b->get("binding")) && textOf(*b->getObject("binding"), "target") == name) {
            users.push_back("block '" + textOf(*b, "name") + "'");
        }
    }
    for (const TrendDefinition& t : m.trends) {
        // A trend panel is listed once, however many of its series show the value.
        if (std::find(t.series.begin(), t.series.end(), name) != t.series.end()) users.push_back("trend panel '" + t.name + "'");
    }
    for (const AlarmDefinition& a : m.alarms) {
        if (a.signal == name) users.push_back("alarm '" + a.name + "'");
    }
    for (const SignalDefinition& s : m.signals) {
        // The signal being asked about is not left out: one that has itself among its inputs
        // counts as its own user.
        if (std::any_of(s.inputs.begin(), s.inputs.end(), [&](const auto& in) { return in.second.name == name; })) {
            users.push_back("signal '" + s.name + "'");
        }
    }
    return users;
}

std::string listed(const std::vector<std::string>& items) {
    std::string out;
    // Two items read "a and b", three read "a, b and c".
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return out;
}

ModelDescription removeValue(const ModelDescription& now, const std::vector<Var>& args) {
    needArgs(args, 1, "remove_value NAME");
    const std::string name = nameArg(args[0], "value");
    const std::string role = roleOf(now, name);
    if (role.empty()) refuse("", "no signal, parameter or variable named '" + name + "' in the model");
    Document doc(now);
    // Refused rather than taking its users along: a removal of a value
    // should not take a screen's blocks with it unasked.
    if (std::vector<std::string> users = usersOf(now, doc, name); !users.empty()) {
        refuse("", "'" + name + "' is used by " + listed(users) + "; bind, change or remove them first");
    }
    if (role == kSignal) {
        std::vector<Object::Ptr> signals = doc.list("signals");
        // The erase relies on the signal being in the list, which roleOf has established: indexOf
        // answers the end for an unknown name, and erasing the end is undefined.
        signals.erase(signals.begin() + static_cast<std::ptrdiff_t>(indexOf(signals, name)));
        doc.setList("signals", signals);
    } else {
        doc.object(sectionOf(role))->remove(name);
    }
    // The unit is stored apart from the value and would otherwise stay behind under a name that no
    // longer exists.
    doc.object("units")->remove(name);
    // Its topics go with it: a mapping of a name the model lacks is refused.
    if (Object::Ptr mqtt = doc.existing("mqtt")) {
        doc.objectIn(mqtt, "subscribe")->remove(name);
        doc.objectIn(mqtt, "publish")->remove(name);
    }
    // No places are given, as a removal has no members that a refusal could be about.
    return doc.read({});
}

// ---- devices ------------------------------------------------------------------

ModelDescription putDevice(const ModelDescription& now, const Object& d, std::size_t at) {
    // `at` counts the description's devices but indexes the file's list, so both must be in the
    // same order. A place at the end appends.
    Document doc(now);
    std::vector<Object::Ptr> devices = doc.list("devices");
    Object::Ptr entry = without(d, {});
    if (at < devices.size()) devices[at] = entry;
    else devices.push_back(entry);
    doc.setList("devices", devices);
    return doc.read({{indexed("devices", std::min(at, devices.size() - 1)), ""}});
}

// Answers devices.size() when there is none of that name, which callers test for and putDevice
// takes as "append".
std::size_t deviceIndex(const ModelDescription& m, const std::string& name) {
    std::size_t i = 0;
    while (i < m.devices.size() && m.devices[i].name != name) ++i;
    return i;
}

ModelDescription addDevice(const ModelDescription& now, const std::vector<Var>& args) {
    needArgs(args, 1, "add_device {\"name\",\"protocol\",\"host\",...}");
    Object::Ptr d = objectArg(args[0], "device");
    const std::string name = valueName(*d);
    // Only text and uniqueness are checked here; unlike a value's name, a device's is not held to
    // isIdentifier.
    if (deviceIndex(now, name) < now.devices.size()) refuse("name", "a device named '" + name + "' exists already");
    return putDevice(now, *d, now.devices.size());
}

ModelDescription setDevice(const ModelDescription& now, const std::vector<Var>& args) {
    needArgs(args, 2, "set_device NAME {\"protocol\",\"host\",...}");
    const std::string name = nameArg(args[0], "device");
    const std::size_t at = deviceIndex(now, name);
    if (at == now.devices.size()) refuse("", "no device named '" + name + "' in the model");
    // As with set_value, the argument becomes the whole new entry: a member left out is gone, not
    // kept from the old device. The name is filled in from the first argument.
    Object::Ptr d = without(*objectArg(args[1], "device"), {});
    if (d->has("name") && textOf(*d, "name") != name) refuse("name", "a device keeps its name ('" + name + "')");
    d->set("name", name);
    return putDevice(now, *d, at);
}

ModelDescription removeDevice(const ModelDescription& now, const std::vector<Var>& args) {
    needArgs(args, 1, "remove_device NAME");
    const std::string name = nameArg(args[0], "device");
    const std::size_t at = deviceIndex(now, name);
    if (at == now.devices.size()) refuse("", "no device named '" + name + "' in the model");
    std::vector<std::string> users;
    for (const SignalDefinition& s : now.signals) {
        // The kind is tested as well, so a device name in a signal of another kind does not hold
        // up the removal.
        if (s.kind == "modbus" && s.modbus.device == name) users.push_back("signal '" + s.name + "'");
    }
    // Parameters and variables read over Modbus are kept in modbusValues and not among the
    // signals, so both must be searched; roleOf supplies the word for the message.
    for (const auto& p : now.modbusValues) {
        if (p.second.device == name) users.push_back(roleOf(now, p.first) + " '" + p.first + "'");
    }
    if (!users.empty()) refuse("", "device '" + name + "' is read by " + listed(users) + "; change or remove them first");
    Document doc(now);
    std::vector<Object::Ptr> devices = doc.list("devices");
    devices.erase(devices.begin() + static_cast<std::ptrdiff_t>(at));
    doc.setList("devices", devices);
    return doc.read({});
}

// ---- bindings -----------------------------------------------------------------

ModelDescription rebindBlock(const ModelDescription& now, const std::vector<Var>& args) {
    needArgs(args, 2, "rebind_block NAME {\"kind\",\"target\"}");
    const std::string name = nameArg(args[0], "block");
    // Blocks are found in the JSON list itself, so `at` is directly the place to edit and to
    // report.
    Document doc(now);
    std::vector<Object::Ptr> blocks = doc.list("blocks");
    const std::size_t at = indexOf(blocks, name);
    if (at == blocks.size()) refuse("", "no block named '" + name + "' in the model");
    Object::Ptr b = objectArg(args[1], "binding");
    onlyMembers(*b, {"kind", "target"}, "a binding");
    const std::string kind = textOf(*b, "kind");
    const std::string blockKind = textOf(*blocks[at], "kind");
    // Checked in two steps so that the refusal fits: first whether the kind exists at all, then
    // whether this kind of block takes it, with the ones it does take listed.
    if (!isBindingKind(kind)) refuse("kind", "unknown binding kind '" + kind + "' (known: " + bindingKindList() + ")");
    if (!bindingAllowed(blockKind, kind)) {
        std::string fits;
        for (const std::string& k : offeredBindings(blockKind)) fits += (fits.empty() ? "" : " or ") + k;
        refuse("kind", "a " + blockKind + " binds to " + fits + ", not to " + kind);
    }
    // The binding is built afresh, so nothing of the old one survives. For kNone it holds only the
    // kind, and a target sent along is dropped.
    Object::Ptr binding = ordered();
    binding->set("kind", kind);
    if (kind != bindings::kNone) {
        if (!b->has("target") || !b->get("target").isString()) refuse("target", "missing (the " + kind + " to show)");
        const std::string target = textOf(*b, "target");
        // Compares a role with a binding kind, so the two must be spelt alike. It refuses an
        // unknown target and also one of another role: a parameter's name under kind "signal" does
        // not pass.
        if (roleOf(now, target) != kind) refuse("target", "no " + kind + " named '" + target + "' in the model");
        binding->set("target", target);
    }
    blocks[at]->set("binding", binding);
    doc.setList("blocks", blocks);
    // A refusal at "blocks[2].binding.target" is reported as "target".
    return doc.read({{indexed("blocks", at) + ".binding", ""}});
}

// ---- alarm definitions --------------------------------------------------------

ModelDescription putAlarm(const ModelDescription& now, const Object& a, std::size_t at) {
    // Works as putDevice does, with the same need: the file's alarms must be in the description's
    // order for `at` to hit the right one.
    Document doc(now);
    std::vector<Object::Ptr> alarms = doc.list("alarms");
    Object::Ptr entry = without(a, {});
    if (at < alarms.size()) alarms[at] = entry;
    else alarms.push_back(entry);
    doc.setList("alarms", alarms);
    return doc.read({{indexed("alarms", std::min(at, alarms.size() - 1)), ""}});
}

// Answers alarms.size() when no alarm has the name.
std::size_t alarmIndex(const ModelDescription& m, const std::string& name) {
    std::size_t i = 0;
    while (i < m.alarms.size() && m.alarms[i].name != name) ++i;
    return i;
}

ModelDescription addAlarm(const ModelDescription& now, const std::vector<Var>& args) {
    needArgs(args, 1, "add_alarm {\"name\",\"signal\",...}");
    Object::Ptr a = objectArg(args[0], "alarm");
    const std::string name = valueName(*a);
    if (alarmIndex(now, name) < now.alarms.size()) refuse("name", "an alarm named '" + name + "' exists already");
    return putAlarm(now, *a, now.alarms.size());
}

ModelDescription setAlarm(const ModelDescription& now, const std::vector<Var>& args) {
    needArgs(args, 2, "set_alarm NAME {\"signal\",...}");
    const std::string name = nameArg(args[0], "alarm");
    const std::size_t at = alarmIndex(now, name);
    if (at == now.alarms.size()) refuse("", "no alarm named '" + name + "' in the model");
    // Again a full replacement: the new definition has just the members sent, plus the name.
    Object::Ptr a = without(*objectArg(args[1], "alarm"), {});
    if (a->has("name") && textOf(*a, "name") != name) refuse("name", "an alarm keeps its name ('" + name + "')");
    a->set("name", name);
    return putAlarm(now, *a, at);
}

// Unlike a value or a device, an alarm is removed without a search for users.
ModelDescription removeAlarm(const ModelDescription& now, const std::vector<Var>& args) {
    needArgs(args, 1, "remove_alarm NAME");
    const std::string name = nameArg(args[0], "alarm");
    const std::size_t at = alarmIndex(now, name);
    if (at == now.alarms.size()) refuse("", "no alarm named '" + name + "' in the model");
    Document doc(now);
    std::vector<Object::Ptr> alarms = doc.list("alarms");
    alarms.erase(alarms.begin() + static_cast<std::ptrdiff_t>(at));
    doc.setList("alarms", alarms);
    return doc.read({});
}

}  // namespace

// The names must be the same as in dataEditCommandNames, which the wire decoder checks against: a
// command added only there gets this far and ends in the refusal at the bottom.
ModelDescription runDataEdit(const ModelDescription& now, const std::string& command, const std::vector<Var>& args) {
    if (command == "add_value") return addValue(now, args);
    if (command == "set_value") return setValue(now, args);
    if (command == "remove_value") return removeValue(now, args);
    if (command == "add_device") return addDevice(now, args);
    if (command == "set_device") return setDevice(now, args);
    if (command == "remove_device") return removeDevice(now, args);
    if (command == "rebind_block") return rebindBlock(now, args);
    if (command == "add_alarm") return addAlarm(now, args);
    if (command == "set_alarm") return setAlarm(now, args);
    if (command == "remove_alarm") return removeAlarm(now, args);
    // refuse() is [[noreturn]], so no return is needed after it.
    refuse("", "unknown edit '" + command + "'");
}

}  // namespace vxdemo
