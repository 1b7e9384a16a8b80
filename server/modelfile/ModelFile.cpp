/*
 * Turns the JSON text of a model file into a ModelDescription and writes such a description back
 * as text. Reading goes through parseModelFile, which parses the text and lets one FileReader fill
 * its description member by member; sets of the names met so far check later references, so the
 * order of the steps matters. A problem ends the reading through fail, which gets the place in the
 * file, such as blocks[0].kind, and a message. Writing goes through writeModelFile, which builds
 * an ordered JSON object from small functions, one for each larger member. Both formats can be
 * read, but the second is the one written, so a file of the first version comes out upgraded.
 */
#include "ModelFile.hpp"

#include "AlarmFile.hpp"
#include "JsonText.hpp"
#include "ModbusFile.hpp"
#include "ModelReading.hpp"
#include "MqttSettings.hpp"
#include "GridItem.hpp"
#include "GridLayout.hpp"
#include "TrendPanel.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace vxdemo {

namespace {

using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

// Version 1 had no pages: its blocks go on one page of this name.
const char* const kFirstPage = "Main";
// Also the format assumed when a file has no "format" member. The reader accepts both texts; the
// writer uses kFormat2.
const char* const kFormat1 = "vx-demo-model/1";
const char* const kFormat2 = "vx-demo-model/2";
// Units sit beside values in legends and column headings.
constexpr std::size_t kMaxUnitCharacters = 16;

using model_reading::arrayAt;
using model_reading::fail;
using model_reading::isArray;
using model_reading::isNumber;
using model_reading::isObject;
using model_reading::numberAt;
using model_reading::objectAt;
using model_reading::textAt;

/// Member names in file order.
std::vector<std::string> names(const Object& o) { return o.getNames(); }

// A letter or '_' first, then letters, digits or '_': "_t1" passes, "2nd" and "" do not. The cast
// to unsigned char is needed because std::isalpha is undefined for negative values, which a plain
// char from UTF-8 text can have.
bool isIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Refuses the first member of o that is not in the allowed list, so a misspelt optional member is
// reported instead of being silently ignored. Members that a reading function learns to accept
// must be added to its list as well.
void onlyMembers(const Object& o, const std::string& where, std::initializer_list<const char*> allowed) {
    for (const std::string& n : names(o)) {
        if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return n == a; })) {
            std::string list;
            for (const char* a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
            // A name that is no identifier is quoted, so that the place
            // stays readable even when empty or holding ": ".
            const std::string member = isIdentifier(n) ? n : "\"" + n + "\"";
            // At top level the place is the member alone; deeper down it is joined with a dot. An
            // unknown "a b" in the first block gives blocks[0]."a b".
            fail(where.empty() ? member : where + "." + member, "unknown member (expected " + list + ")");
        }
    }
}

/// Text of a parameter value in the file: a text as it is, a number in its
/// shortest form, a logical as "on"/"off" (the host's boolean spelling).
std::string parameterText(const Var& v, const std::string& where) {
    // What leaves here is text, and the writer puts it back as text: 2.5 in a file is later
    // written as "2.5", and true as "on". An object or array becomes its JSON text.
    if (v.isString()) return v.extract<std::string>();
    if (v.isBoolean()) return v.extract<bool>() ? "on" : "off";
    if (isNumber(v)) return formatNumber(v.convert<double>());
    if (isObject(v) || isArray(v)) return toJson(v);
    // The function has no return after this, so it relies on fail throwing. A null value, for
    // example, ends up here.
    fail(where, "must be a text, a number or a logical");
}

// Inputs of the computed signal kinds, looked up by readSignal. The kinds "mqtt" and "modbus" are
// not in the table, since readSignal handles them before the lookup. A new kind also has to be
// added to the list in readSignal's "unknown signal kind" message, which is written out by hand.
const std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>>& signalInputs() {
    // kind → (required inputs, optional inputs)
    static const std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> table = {
        {"lag", {{"input", "timeConstant"}, {}}},
        {"sine", {{"amplitude", "frequency"}, {"offset", "phase"}}},
        {"threshold", {{"input", "threshold"}, {}}},
        {"linear", {{"input"}, {"gain", "offset"}}},
    };
    return table;
}


// ---- the broker connection: the "mqtt" member and signals of kind "mqtt" ----

/// A topic a value goes to or comes from: one topic, not a filter.
void checkTopic(const std::string& topic, const std::string& where) {
    if (topic.empty()) fail(where, "must not be empty");
    // MQTT puts a two-byte length before a topic, so 65535 bytes is the most it can carry. The
    // limit counts bytes, not characters.
    if (topic.size() > 65535) fail(where, "a topic is at most 65535 bytes long");
    if (!isValidUtf8(topic)) fail(where, "must be valid UTF-8");
    // The length 3 is given so that the NUL character belongs to the set. Without it the string
    // would end at the NUL and a topic holding one would pass.
    if (topic.find_first_of(std::string("+#\0", 3)) != std::string::npos) {
        fail(where, "a topic here names one topic; the wildcards '+' and '#' are not allowed");
    }
}

// Fills the parts of def that belong to a broker signal; name and kind were set by readSignal.
// Optional members that are missing leave the defaults of SignalDefinition in place.
void readMqttSignal(const Object& s, const std::string& where, SignalDefinition& def) {
    onlyMembers(s, where, {"name", "kind", "topic", "field", "staleAfter", "initial"});
    if (!s.has("topic")) fail(where + ".topic", "missing (an 'mqtt' signal needs it)");
    def.topic = textAt(s.get("topic"), where + ".topic");
    checkTopic(def.topic, where + ".topic");
    if (s.has("field")) {
        def.field = textAt(s.get("field"), where + ".field");
        // An empty field already means that the message is a bare number, and the writer leaves it
        // out then. Accepting "" would give two spellings for one meaning.
        if (def.field.empty()) fail(where + ".field", "must not be empty (leave it out for a bare number)");
    }
    if (s.has("staleAfter")) {
        def.staleAfter = numberAt(s.get("staleAfter"), where + ".staleAfter");
        if (def.staleAfter <= 0) fail(where + ".staleAfter", "must be above 0 seconds");
    }
    if (s.has("initial")) def.initial = numberAt(s.get("initial"), where + ".initial");
}

// The two name sets must be complete, so this is called after parameters and variables have been
// read.
MqttDefinition readMqttMember(const Var& v, const std::set<std::string>& parameterNames,
                              const std::set<std::string>& variableNames) {
    MqttDefinition d;
    // Set even for an empty object, so that "mqtt": {} is told apart from no member at all and is
    // written again by writeModelFile.
    d.present = true;
    Object::Ptr o = objectAt(v, "mqtt");
    // Tested before onlyMembers, which would refuse it too, but with a plain "unknown member" that
    // does not say where the password should go.
    if (o->has("password")) {
        fail("mqtt.password", "a password does not belong in a model file; give the host --mqtt-password-file FILE "
                              "or the environment variable VX_MQTT_PASSWORD");
    }
    onlyMembers(*o, "mqtt", {"broker", "clientId", "username", "publish", "subscribe", "alarmTopic"});
    if (o->has("alarmTopic")) {
        d.alarmTopic = textAt(o->get("alarmTopic"), "mqtt.alarmTopic");
        checkTopic(d.alarmTopic, "mqtt.alarmTopic");
    }
    if (o->has("broker")) {
        d.broker = textAt(o->get("broker"), "mqtt.broker");
        try {
            // Called for its check alone: the result is dropped and the text is kept as it was
            // written. Its MqttUrlError is turned into a failure that carries the place in the
            // file.
            parseMqttUrl(d.broker);
        } catch (const MqttUrlError& e) {
            fail("mqtt.broker", e.what());
        }
    }
    if (o->has("clientId")) {
        d.clientId = textAt(o->get("clientId"), "mqtt.clientId");
        if (d.clientId.size() > 256 || !isValidUtf8(d.clientId)) fail("mqtt.clientId", "must be UTF-8, at most 256 bytes");
    }
    if (o->has("username")) {
        d.username = textAt(o->get("username"), "mqtt.username");
        if (!isValidUtf8(d.username)) fail("mqtt.username", "must be valid UTF-8");
    }
    // Shared by "publish" and "subscribe", both objects from a name to a topic. A missing member
    // leaves the list empty, and pairs keep the order in which names gives them.
    auto readTopics = [&](const char* member, std::vector<std::pair<std::string, std::string>>& out) {
        if (!o->has(member)) return;
        const std::string where = std::string("mqtt.") + member;
        Object::Ptr t = objectAt(o->get(member), where);
        for (const std::string& n : names(*t)) {
            // Signal names are in neither set, so a signal is refused here even though it exists
            // in the model.
            if (!parameterNames.count(n) && !variableNames.count(n)) {
                fail(where + "." + n, "unknown name '" + n + "' (not a parameter or variable)");
            }
            std::string topic = textAt(t->get(n), where + "." + n);
            checkTopic(topic, where + "." + n);
            out.emplace_back(n, topic);
        }
    };
    readTopics("publish", d.publish);
    readTopics("subscribe", d.subscribe);
    return d;
}

/// The "pages" member (version 2): page names, in tab order, at least one,
/// each used once.
std::vector<std::string> readPages(const Var& v) {
    Array::Ptr a = arrayAt(v, "pages");
    if (a->size() == 0) fail("pages", "a model needs at least one page");
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::string where = "pages[" + std::to_string(i) + "]";
        std::string name = textAt(a->get(static_cast<unsigned>(i)), where);
        if (std::string problem = pageNameProblem(name); !problem.empty()) fail(where, problem);
        // A linear search in the result itself, which keeps the tab order that a set would lose.
        // The comparison is exact, so "Main" and "main" are two pages.
        if (std::find(pages.begin(), pages.end(), name) != pages.end()) {
            fail(where, "the page name '" + name + "' is used twice");
        }
        pages.push_back(name);
    }
    return pages;
}

}  // namespace

// Returns the reason why a name is refused, or an empty text when it is acceptable, so a caller
// can add its own place as readPages does. It looks at one name alone; whether the name is used
// twice is for the caller to check.
std::string pageNameProblem(const std::string& name) {
    if (name.empty()) return "a page name must not be empty";
    // Bytes, not characters: a name of 40 letters that take two bytes each in UTF-8 has 80 bytes
    // and is refused.
    if (name.size() > 64) return "a page name has at most 64 bytes";
    for (unsigned char c : name) {
        // c is unsigned, so bytes from 0x80 up, as in UTF-8 letters, are not below 0x20 and pass.
        if (c < 0x20 || c == 0x7f) return "a page name must not hold control characters";
    }
    return {};
}

namespace {

/// Reading one model file: one function per top-level member, in the order
/// the members depend on each other (names before the signals and blocks
/// that refer to them). A new member gets a function of its own here.
struct FileReader {
    // Must be set before read is called; parseModelFile does this once it knows that the root is
    // an object.
    Object::Ptr top;
    std::string format = kFormat1;
    ModelDescription m;
    std::set<std::string> modelNames;  // parameters, variables and signals share one name space
    // The same names split by sort, because a binding or an MQTT topic accepts only some sorts.
    // modelNames alone could not tell a variable from a signal.
    std::set<std::string> parameterNames, variableNames, signalNames;

    // Enters a name into the shared name space. Sections are read one after the other, so the
    // later use is the one reported: with a parameter "gain" and a first signal "gain", the place
    // is signals[0].name.
    void claim(const std::string& name, const std::string& where) {
        if (!isIdentifier(name)) fail(where, "'" + name + "' is not a valid name (letters, digits, '_')");
        if (!modelNames.insert(name).second) fail(where, "the name '" + name + "' is used twice");
    }

    // Settles the version and the page list, which readBlock and readLayout depend on. After it
    // m.pages holds at least one page: kFirstPage for the first version, or the checked list,
    // which readPages refuses when empty.
    void readFormat() {
        // No format member: the first version (files written by hand).
        if (top->has("format")) {
            format = textAt(top->get("format"), "format");
            if (format != kFormat1 && format != kFormat2) {
                fail("format", "unsupported format '" + format + "' (expected '" + kFormat2 + "' or '" + kFormat1 + "')");
            }
        }
        if (format == kFormat1) {
            // Upgrade: one page holds every block.
            if (top->has("pages")) fail("pages", std::string("pages need the format '") + kFormat2 + "'");
            m.pages = {kFirstPage};
        } else {
            if (!top->has("pages")) fail("pages", "missing");
            m.pages = readPages(top->get("pages"));
        }
    }

    void readHeader() {
        if (top->has("name")) m.name = textAt(top->get("name"), "name");
        if (top->has("rate")) {
            m.rate = numberAt(top->get("rate"), "rate");
            if (m.rate < 1 || m.rate > 1000) fail("rate", "must be from 1 to 1000 steps per second");
        }
    }

    // Reads "parameters" or "variables". Each name goes into modelNames through claim and into the
    // section's own set; each value goes into out. Because both sections share modelNames, a
    // variable cannot repeat the name of a parameter.
    void readValues(const char* section, std::vector<std::pair<std::string, double>>& out, std::set<std::string>& set) {
        if (!top->has(section)) return;
        Object::Ptr o = objectAt(top->get(section), section);
        for (const std::string& n : names(*o)) {
            const std::string where = std::string(section) + "." + n;
            claim(n, where);
            const Var v = o->get(n);
            if (isObject(v)) {
                // {"kind": "modbus", ...}: the value comes from a device.
                Object::Ptr def = v.extract<Object::Ptr>();
                onlyMembers(*def, where, {"kind", "initial", "device", "table", "address", "type", "scale", "offset", "write"});
                if (!def->has("kind")) fail(where + ".kind", "missing (a value given as an object names its source: \"modbus\")");
                const std::string kind = textAt(def->get("kind"), where + ".kind");
                if (kind != "modbus") fail(where + ".kind", "unknown kind '" + kind + "' (known: modbus)");
                // The point is kept apart from the value, under the same name, and valuesMember
                // joins the two again when writing. m.devices is passed along, so the devices have
                // to be read before the values.
                m.modbusValues.emplace_back(n, readModbusPoint(*def, where, m.devices, true));
                // Every value needs an entry in out, also one from a device. Without "initial" it
                // starts at 0, and the writer leaves a 0 out again, so both directions agree.
                out.emplace_back(n, def->has("initial") ? numberAt(def->get("initial"), where + ".initial") : 0.0);
            } else {
                out.emplace_back(n, numberAt(v, where));
            }
            set.insert(n);
        }
    }

    // Type names are not passed to claim: they have a name space of their own, so a type may have
    // the same name as a parameter or signal.
    void readEnumTypes(const Var& v) {
        Object::Ptr o = objectAt(v, "enumTypes");
        for (const std::string& n : names(*o)) {
            const std::string where = "enumTypes." + n;
            if (!isIdentifier(n)) fail(where, "'" + n + "' is not a valid type name");
            m.enumTypes.emplace_back(n, readEnumType(*objectAt(o->get(n), where), where));
        }
    }

    static EnumTypeDefinition readEnumType(const Object& t, const std::string& where) {
        onlyMembers(t, where, {"labels", "values"});
        EnumTypeDefinition def;
        if (!t.has("labels")) fail(where + ".labels", "missing");
        Array::Ptr labels = arrayAt(t.get("labels"), where + ".labels");
        if (labels->size() == 0) fail(where + ".labels", "must name at least one member");
        for (std::size_t k = 0; k < labels->size(); ++k) {
            def.labels.push_back(textAt(labels->get(static_cast<unsigned>(k)), where + ".labels[" + std::to_string(k) + "]"));
        }
        if (!t.has("values")) {
            // Without "values" the members are numbered from 0: the labels "off", "on" and "auto"
            // get 0, 1 and 2. The writer later puts these numbers into the file.
            for (std::size_t k = 0; k < def.labels.size(); ++k) def.values.push_back(static_cast<double>(k));
            return def;
        }
        Array::Ptr values = arrayAt(t.get("values"), where + ".values");
        // Label k and value k belong together by position, so lists of different lengths cannot be
        // matched up.
        if (values->size() != labels->size()) {
            fail(where + ".values", "must have as many entries as labels (" + std::to_string(labels->size()) + ")");
        }
        for (std::size_t k = 0; k < values->size(); ++k) {
            def.values.push_back(numberAt(values->get(static_cast<unsigned>(k)), where + ".values[" + std::to_string(k) + "]"));
        }
        return def;
    }

    void readSignals(const Var& v) {
        Array::Ptr a = arrayAt(v, "signals");
        // Names first, so that a signal may read a signal declared after it.
        for (std::size_t i = 0; i < a->size(); ++i) {
            const std::string where = "signals[" + std::to_string(i) + "]";
            Object::Ptr s = objectAt(a->get(static_cast<unsigned>(i)), where);
            if (!s->has("name")) fail(where + ".name", "missing");
            std::string n = textAt(s->get("name"), where + ".name");
            claim(n, where + ".name");
            signalNames.insert(n);
        }
        for (std::size_t i = 0; i < a->size(); ++i) {
            // The first pass has checked that each entry is an object with a text as "name", which
            // is why neither is tested again here or at the start of readSignal.
            m.signals.push_back(readSignal(*a->getObject(static_cast<unsigned>(i)), "signals[" + std::to_string(i) + "]"));
        }
    }

    // Reads one signal by its kind. "mqtt" and "modbus" have fixed member lists and return early;
    // the other kinds take their inputs from the signalInputs table, where each input may be a
    // number or a name.
    SignalDefinition readSignal(const Object& s, const std::string& where) {
        SignalDefinition def;
        def.name = s.getValue<std::string>("name");
        if (!s.has("kind")) fail(where + ".kind", "missing");
        def.kind = textAt(s.get("kind"), where + ".kind");
        if (def.kind == "mqtt") {
            readMqttSignal(s, where, def);
            return def;
        }
        if (def.kind == "modbus") {
            onlyMembers(s, where, {"name", "kind", "initial", "device", "table", "address", "type", "scale", "offset", "write"});
            def.modbus = readModbusPoint(s, where, m.devices, false);
            if (s.has("initial")) def.initial = numberAt(s.get("initial"), where + ".initial");
            return def;
        }
        // find is used instead of an index because the table is const and an unknown kind must be
        // reported.
        auto kindIt = signalInputs().find(def.kind);
        if (kindIt == signalInputs().end()) {
            fail(where + ".kind", "unknown signal kind '" + def.kind + "' (known: lag, sine, threshold, linear, mqtt, modbus)");
        }
        const auto& required = kindIt->second.first;
        const auto& optional = kindIt->second.second;
        // Goes by the members present in the file, so a wrong one is named exactly. Optional
        // inputs that are missing get no entry in def.inputs; missing required ones are caught by
        // the loop that follows.
        for (const std::string& member : names(s)) {
            if (member == "name" || member == "kind") continue;
            const std::string mw = where + "." + member;
            if (member == "initial") {
                def.initial = numberAt(s.get(member), mw);
                continue;
            }
            bool known = std::find(required.begin(), required.end(), member) != required.end() ||
                         std::find(optional.begin(), optional.end(), member) != optional.end();
            if (!known) fail(mw, "not an input of a '" + def.kind + "' signal");
            def.inputs[member] = readOperand(s.get(member), mw);
        }
        for (const std::string& r : required) {
            if (!def.inputs.count(r)) fail(where + "." + r, "missing (a '" + def.kind + "' signal needs it)");
        }
        // Only a number written in the file can be judged here. When timeConstant names another
        // value, that value is not checked. The index adds no entry, since the loop above has made
        // sure that the input is there.
        if (def.kind == "lag" && !def.inputs["timeConstant"].isName() && def.inputs["timeConstant"].number <= 0) {
            fail(where + ".timeConstant", "must be above 0");
        }
        return def;
    }

    /// A signal's input: a number, or the name of a parameter, variable or
    /// signal.
    Operand readOperand(const Var& v, const std::string& mw) const {
        Operand op;
        if (!v.isString()) {
            op.number = numberAt(v, mw);
            return op;
        }
        op.name = v.extract<std::string>();
        // Complete for signals as well, thanks to the first pass in readSignals. Without that
        // pass, a signal reading one declared further down would fail here.
        if (!modelNames.count(op.name)) fail(mw, "unknown name '" + op.name + "' (not a parameter, variable or signal)");
        return op;
    }

    /// "units": name → unit text, for names the model declares. A unit is
    /// shown beside values in legends and headings, so it is kept short and
    /// printable.
    void readUnits(const Var& v) {
        // Runs after the parameters, variables and signals, whose names all have to be in
        // modelNames by now.
        Object::Ptr o = objectAt(v, "units");
        for (const std::string& n : names(*o)) {
            const std::string where = "units." + n;
            if (!modelNames.count(n)) fail(where, "no signal, parameter or variable has this name");
            std::string unit = textAt(o->get(n), where);
            if (unit.empty()) fail(where, "must not be empty (leave the name out for no unit)");
            if (!isValidUtf8(unit)) fail(where, "must be valid UTF-8");
            std::size_t characters = 0;
            for (unsigned char c : unit) {
                if (c < 0x20 || c == 0x7f) fail(where, "must not hold control characters");
                // Counts characters rather than bytes: "°C" is the three bytes C2 B0 43, of which
                // B0 is a continuation byte, so it counts as 2. This works because the text was
                // checked to be valid UTF-8 just before.
                if ((c & 0xC0) != 0x80) ++characters;  // not a continuation byte
            }
            if (characters > kMaxUnitCharacters) {
                fail(where, "give a text of at most " + std::to_string(kMaxUnitCharacters) + " characters");
            }
            m.units.emplace_back(n, unit);
        }
    }

    void readBlocks(const Var& v) {
        Array::Ptr a = arrayAt(v, "blocks");
        // Block names are unique among themselves but are not entered in modelNames, so a block
        // may have the same name as a signal.
        std::set<std::string> blockNames;
        for (std::size_t i = 0; i < a->size(); ++i) {
            const std::string where = "blocks[" + std::to_string(i) + "]";
            m.blocks.push_back(readBlock(*objectAt(a->get(static_cast<unsigned>(i)), where), where, blockNames));
        }
    }

    BlockDefinition readBlock(const Object& b, const std::string& where, std::set<std::string>& blockNames) {
        onlyMembers(b, where, {"name", "kind", "binding", "layout", "configuration", "parameters", "storedValues"});
        BlockDefinition def;
        if (!b.has("name")) fail(where + ".name", "missing");
        def.name = textAt(b.get("name"), where + ".name");
        if (def.name.empty()) fail(where + ".name", "must not be empty");
        if (!blockNames.insert(def.name).second) fail(where + ".name", "the block name '" + def.name + "' is used twice");
        if (!b.has("kind")) fail(where + ".kind", "missing");
        def.kind = textAt(b.get("kind"), where + ".kind");
        if (!isKnownBlockKind(def.kind)) {
            fail(where + ".kind", "unknown block kind '" + def.kind + "' (known: " + blockKindList() + ")");
        }
        if (b.has("binding")) def.binding = readBinding(*objectAt(b.get("binding"), where + ".binding"), def.kind, where + ".binding");
        // Set before the layout is read, so that a block without a layout, or with a layout that
        // names no page, lands on the first page. front needs a page list that is not empty, which
        // readFormat ensures.
        def.layout.page = m.pages.front();
        if (b.has("layout")) readLayout(*objectAt(b.get("layout"), where + ".layout"), where + ".layout", def.layout);
        if (b.has("configuration")) {
            def.configuration = readConfiguration(b.get("configuration"), def.kind, where + ".configuration");
            def.hasConfiguration = true;
        }
        readTexts(b, "parameters", where, def.parameters);
        readTexts(b, "storedValues", where, def.storedValues);
        return def;
    }

    // Checks in steps that build on each other: the kind is known, the block kind may have it, and
    // the target exists among the names of that sort.
    BindingDefinition readBinding(const Object& bo, const std::string& kind, const std::string& bw) {
        onlyMembers(bo, bw, {"kind", "target"});
        BindingDefinition binding;
        if (!bo.has("kind")) fail(bw + ".kind", "missing");
        binding.kind = textAt(bo.get("kind"), bw + ".kind");
        const std::string& k = binding.kind;
        if (!isBindingKind(k)) fail(bw + ".kind", "unknown binding kind '" + k + "' (known: " + bindingKindList() + ")");
        if (!bindingAllowed(kind, k)) fail(bw + ".kind", "a " + kind + " cannot be bound to a " + k);
        if (k == bindings::kNone) {
            // A target that would have no effect is refused rather than ignored.
            if (bo.has("target")) fail(bw + ".target", "a block bound to nothing has no target");
            return binding;
        }
        if (!bo.has("target")) fail(bw + ".target", "missing");
        binding.target = textAt(bo.get("target"), bw + ".target");
        // The last case stands for variables, so a further binding kind would need a case of its
        // own here. Binding to a parameter under the name of a signal fails, although the name
        // exists in the model.
        const std::set<std::string>& pool = k == bindings::kSignal      ? signalNames
                                            : k == bindings::kParameter ? parameterNames
                                                                        : variableNames;
        if (!pool.count(binding.target)) fail(bw + ".target", "unknown " + k + " '" + binding.target + "'");
        return binding;
    }

    /// Grid units; a layout of the first version has no page (its blocks
    /// are on the one page).
    void readLayout(const Object& lo, const std::string& lw, LayoutDefinition& layout) {
        if (format == kFormat1) {
            onlyMembers(lo, lw, {"x", "y", "w", "h"});
        } else {
            onlyMembers(lo, lw, {"x", "y", "w", "h", "page"});
            if (lo.has("page")) {
                layout.page = textAt(lo.get("page"), lw + ".page");
                if (std::find(m.pages.begin(), m.pages.end(), layout.page) == m.pages.end()) {
                    fail(lw + ".page", "no page '" + layout.page + "' in \"pages\"");
                }
            }
        }
        // The two arrays run in parallel: index 0 and 1 are the position, 2 and 3 the size. A
        // member that is missing keeps the default of LayoutDefinition.
        double* fields[] = {&layout.x, &layout.y, &layout.w, &layout.h};
        const char* fieldNames[] = {"x", "y", "w", "h"};
        for (int f = 0; f < 4; ++f) {
            if (!lo.has(fieldNames[f])) continue;
            *fields[f] = numberAt(lo.get(fieldNames[f]), lw + "." + fieldNames[f]);
            // A size must be above 0, while a position may be 0: "x": 0 passes and "w": 0 fails.
            if (f >= 2 && *fields[f] <= 0) fail(lw + "." + fieldNames[f], "must be above 0");
            if (f < 2 && *fields[f] < 0) fail(lw + "." + fieldNames[f], "must not be negative");
        }
    }

    /// The document's compact text.
    static std::string readConfiguration(const Var& c, const std::string& kind, const std::string& cw) {
        // Asked first, so a block kind without a document is refused whatever the value looks
        // like.
        if (!hasDocument(kind)) fail(cw, "a " + kind + " has no configuration document (use parameters)");
        if (isObject(c)) return toJson(c);
        // A text is passed on as it is: the block's setter judges it.
        if (c.isString()) return c.extract<std::string>();
        fail(cw, "must be a JSON object (the configuration document)");
    }

    static void readTexts(const Object& b, const char* member, const std::string& where,
                          std::vector<std::pair<std::string, std::string>>& out) {
        if (!b.has(member)) return;
        const std::string pw = where + "." + member;
        Object::Ptr po = objectAt(b.get(member), pw);
        for (const std::string& n : names(*po)) {
            if (n.empty()) fail(pw, "a parameter name must not be empty");
            // Keeps the document in one place: it has its own member, which readConfiguration
            // checks against the block kind.
            if (n == "Configuration") fail(pw + "." + n, "give the document as the block's \"configuration\"");
            out.emplace_back(n, parameterText(po->get(n), pw + "." + n));
        }
    }

    // Built from m.blocks at each call, so it is complete only after readBlocks.
    std::set<std::string> blockNames() const {
        std::set<std::string> out;
        for (const BlockDefinition& b : m.blocks) out.insert(b.name);
        return out;
    }

    // The steps follow their dependencies: pages before blocks, devices before the values and
    // signals that may use them, all names before units, blocks, mqtt and alarms, and blocks
    // before trends and items. Moving a step up can turn a valid reference into an "unknown name"
    // failure. A member that is absent leaves its part of m as it was.
    ModelDescription read() {
        // Every top-level member the reader knows, each read below.
        onlyMembers(*top, "",
                    {"format", "name", "rate", "parameters", "variables", "enumTypes", "signals", "units", "pages",
                     "blocks", "mqtt", "alarms", "trends", "items", "devices"});
        readFormat();
        readHeader();
        if (top->has("devices")) m.devices = readDevices(top->get("devices"));
        readValues("parameters", m.parameters, parameterNames);
        readValues("variables", m.variables, variableNames);
        if (top->has("enumTypes")) readEnumTypes(top->get("enumTypes"));
        if (top->has("signals")) readSignals(top->get("signals"));
        if (top->has("units")) readUnits(top->get("units"));
        if (top->has("blocks")) readBlocks(top->get("blocks"));
        if (top->has("mqtt")) m.mqtt = readMqttMember(top->get("mqtt"), parameterNames, variableNames);
        if (top->has("alarms")) m.alarms = readAlarms(top->get("alarms"), modelNames);
        if (top->has("trends")) m.trends = readTrends(top->get("trends"), m, blockNames());
        if (top->has("items")) {
            // Holds the names of blocks and trends together, which is why the items are read last.
            std::set<std::string> taken = blockNames();
            for (const TrendDefinition& t : m.trends) taken.insert(t.name);
            m.items = readItems(top->get("items"), m, taken);
        }
        return m;
    }
};

}  // namespace

// Text that is not valid JSON is reported as a ModelFileError with the place "(file)", so a caller
// need not know JsonTextError. Each call uses a new FileReader, so nothing carries over from one
// file to the next.
ModelDescription parseModelFile(const std::string& text) {
    Var root;
    try {
        root = parseJson(text, 256, true);
    } catch (const JsonTextError& e) {
        throw ModelFileError(std::string("(file): ") + e.what());
    }
    if (!isObject(root)) fail("(file)", "a model file must hold one JSON object");
    FileReader reader;
    reader.top = root.extract<Object::Ptr>();
    return reader.read();
}

namespace {

// The reverse of readOperand: a name becomes a JSON text and a number a JSON number, and that
// difference alone tells them apart when the file is read again.
Var operandVar(const Operand& op) {
    if (op.isName()) return op.name;
    return jsonNumber(op.number);
}

// Without this option a Poco object sorts its keys by name. With it they keep the order in which
// they were set, so the written file follows the order of the set calls below.
Object::Ptr orderedObject() { return new Object(Poco::JSON_PRESERVE_KEY_ORDER); }

// Leaves out what the reader would refuse: an empty field, or a staleAfter that is not above 0.
void writeMqttSignal(const SignalDefinition& s, Object& o) {
    o.set("topic", s.topic);
    if (!s.field.empty()) o.set("field", s.field);
    if (s.staleAfter > 0) o.set("staleAfter", jsonNumber(s.staleAfter));
}

/// The "mqtt" member as read; there is no password to leave out, as the
/// reader refuses one.
Object::Ptr mqttMember(const MqttDefinition& d) {
    Object::Ptr o = orderedObject();
    if (!d.broker.empty()) o->set("broker", d.broker);
    if (!d.clientId.empty()) o->set("clientId", d.clientId);
    if (!d.username.empty()) o->set("username", d.username);
    auto topics = [&](const char* member, const std::vector<std::pair<std::string, std::string>>& list) {
        if (list.empty()) return;
        Object::Ptr t = orderedObject();
        for (const auto& p : list) t->set(p.first, p.second);
        o->set(member, t);
    };
    topics("publish", d.publish);
    topics("subscribe", d.subscribe);
    if (!d.alarmTopic.empty()) o->set("alarmTopic", d.alarmTopic);
    return o;
}

}  // namespace

namespace {

// Writing: one function per top-level member, in the order they are written.

Object::Ptr valuesMember(const std::vector<std::pair<std::string, double>>& values,
                         const std::vector<std::pair<std::string, ModbusPoint>>& modbus) {
    Object::Ptr o = orderedObject();
    for (const auto& p : values) {
        // m.modbusValues holds the points of parameters and variables in one list. Looking them up
        // by name is enough, since claim lets a name occur once in the whole model.
        auto point = std::find_if(modbus.begin(), modbus.end(), [&](const auto& q) { return q.first == p.first; });
        if (point == modbus.end()) {
            o->set(p.first, jsonNumber(p.second));
            continue;
        }
        Object::Ptr def = orderedObject();
        def->set("kind", std::string("modbus"));
        if (p.second != 0) def->set("initial", jsonNumber(p.second));
        writeModbusPoint(point->second, *def);
        o->set(p.first, def);
    }
    return o;
}

Object::Ptr enumTypesMember(const std::vector<std::pair<std::string, EnumTypeDefinition>>& enumTypes) {
    Object::Ptr enums = orderedObject();
    for (const auto& e : enumTypes) {
        Object::Ptr t = orderedObject();
        Array::Ptr labels = new Array;
        for (const std::string& l : e.second.labels) labels->add(l);
        Array::Ptr values = new Array;
        for (double v : e.second.values) values->add(jsonNumber(v));
        t->set("labels", labels);
        // Written even when the numbers are just 0, 1, 2, so the file states them and does not
        // depend on the reader's default.
        t->set("values", values);
        enums->set(e.first, t);
    }
    return enums;
}

Array::Ptr signalsMember(const std::vector<SignalDefinition>& list) {
    Array::Ptr signals = new Array;
    for (const SignalDefinition& s : list) {
        Object::Ptr o = orderedObject();
        o->set("name", s.name);
        o->set("kind", s.kind);
        // readSignal fills inputs for the kinds of the signalInputs table only, so this loop adds
        // nothing to an "mqtt" or "modbus" signal that came from a file.
        for (const auto& in : s.inputs) o->set(in.first, operandVar(in.second));
        if (s.kind == "mqtt") writeMqttSignal(s, *o);
        if (s.kind == "modbus") writeModbusPoint(s.modbus, *o);
        if (s.initial != 0) o->set("initial", jsonNumber(s.initial));
        signals->add(o);
    }
    return signals;
}

Object::Ptr unitsMember(const std::vector<std::pair<std::string, std::string>>& units) {
    Object::Ptr o = orderedObject();
    for (const auto& p : units) o->set(p.first, p.second);
    return o;
}

Array::Ptr pagesMember(const std::vector<std::string>& list) {
    Array::Ptr pages = new Array;
    for (const std::string& p : list) pages->add(p);
    // The reader refuses an empty page list, so a description without pages still gets one.
    // blocksMember falls back to the same name, which keeps the blocks on a page that exists.
    if (list.empty()) pages->add(std::string(kFirstPage));
    return pages;
}

Object::Ptr blockMember(const BlockDefinition& b, const std::string& firstPage) {
    Object::Ptr o = orderedObject();
    o->set("name", b.name);
    o->set("kind", b.kind);
    Object::Ptr binding = orderedObject();
    binding->set("kind", b.binding.kind);
    // The reader refuses a target on a block bound to nothing, so none is written for it, whatever
    // the description holds.
    if (b.binding.kind != bindings::kNone) binding->set("target", b.binding.target);
    o->set("binding", binding);
    // A copy, because b is const and the page may have to be filled in. The written layout then
    // names its page openly.
    LayoutDefinition layout = b.layout;
    if (layout.page.empty()) layout.page = firstPage;
    o->set("layout", gridLayoutJson(layout));
    if (b.hasConfiguration) {
        // Nested for readability; a text that is no JSON object stays a text.
        Var doc;
        try {
            doc = parseJson(b.configuration, 256, true);
        } catch (const JsonTextError&) {
        }
        if (isObject(doc)) {
            o->set("configuration", doc);
        } else {
            o->set("configuration", b.configuration);
        }
    }
    auto texts = [&](const char* member, const std::vector<std::pair<std::string, std::string>>& values) {
        if (values.empty()) return;
        Object::Ptr po = orderedObject();
        for (const auto& p : values) po->set(p.first, p.second);
        o->set(member, po);
    };
    texts("parameters", b.parameters);
    texts("storedValues", b.storedValues);
    return o;
}

Array::Ptr blocksMember(const ModelDescription& m) {
    const std::string firstPage = m.pages.empty() ? std::string(kFirstPage) : m.pages.front();
    Array::Ptr blocks = new Array;
    for (const BlockDefinition& b : m.blocks) blocks->add(blockMember(b, firstPage));
    return blocks;
}

}  // namespace

// Writes the second format whatever the model was read from: a first-version file comes back with
// "pages": ["Main"] and its blocks on that page. Parameters, variables, enum types, signals and
// blocks are written even when empty; devices, units, alarms, trends and items are left out then.
std::string writeModelFile(const ModelDescription& m) {
    Object::Ptr top = orderedObject();
    top->set("format", kFormat2);
    top->set("name", m.name);
    top->set("rate", jsonNumber(m.rate));
    if (!m.devices.empty()) top->set("devices", devicesJson(m.devices));
    top->set("parameters", valuesMember(m.parameters, m.modbusValues));
    top->set("variables", valuesMember(m.variables, m.modbusValues));
    top->set("enumTypes", enumTypesMember(m.enumTypes));
    top->set("signals", signalsMember(m.signals));
    if (!m.units.empty()) top->set("units", unitsMember(m.units));
    top->set("pages", pagesMember(m.pages));
    top->set("blocks", blocksMember(m));
    // Goes by present rather than by content, so an empty "mqtt" object in the file is kept.
    if (m.mqtt.present) top->set("mqtt", mqttMember(m.mqtt));
    if (!m.alarms.empty()) top->set("alarms", writeAlarms(m.alarms));
    if (!m.trends.empty()) top->set("trends", trendsJson(m.trends));
    if (!m.items.empty()) top->set("items", itemsJson(m.items));
    return toJson(top, 2) + "\n";
}

}  // namespace vxdemo
