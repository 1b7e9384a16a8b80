// The browser messages made from the running model: the block record, hello,
// the model state and the alarm states (declared in WireProtocol.hpp).
#include "WireProtocol.hpp"

#include "AlarmEngine.hpp"
#include "AlarmFile.hpp"
#include "CompactState.hpp"
#include "BlockKinds.hpp"
#include "JsonText.hpp"
#include "Model.hpp"
#include "GridItem.hpp"
#include "TrendPanel.hpp"
#include "WireText.hpp"

#include "host/block_info.hpp"
#include "host/ustring.hpp"

#include <Poco/JSONString.h>
#include <Poco/JSON/Array.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace vxdemo {
namespace wire {

namespace {

using fl::i18n::to_utf8;
using Poco::Dynamic::Var;
using Poco::JSON::Array;
using Poco::JSON::Object;

Object::Ptr layoutRecord(const LayoutDefinition& l) {
    Object::Ptr o = new Object;
    o->set("x", jsonNumber(l.x));
    o->set("y", jsonNumber(l.y));
    o->set("w", jsonNumber(l.w));
    o->set("h", jsonNumber(l.h));
    o->set("page", l.page);
    return o;
}

/// What the full record adds to the summary: what the page needs to draw
/// the block and what the block last told it.
void addDrawing(const vx_hmi::DashboardBlock& block, const LiveBlock& lb, Object& o) {
    // Stays empty, and is written as null, when the block has no custom type or the getter throws.
    Var customType;
    try {
        std::string t = to_utf8(block.getCustomBlockType());
        if (!t.empty()) customType = t;
    } catch (const std::exception&) {
    }
    o.set("customType", customType);
    Object::Ptr props = new Object;
    // A block whose properties cannot be read still gets its record: "props" is sent anyway and
    // the error text goes beside it as "propsError".
    try {
        // The unique_ptr takes over the raw pointer, so the info is freed even when
        // getSerializedProps() throws.
        std::unique_ptr<WebBlockInfo> info(block.createBlockInfo());
        if (info) info->getSerializedProps(props);
    } catch (const std::exception& e) {
        o.set("propsError", std::string(e.what()));
    }
    o.set("props", props);
    Object::Ptr params = new Object;
    for (const auto& r : lb.replay) {
        // Anything that is not text is taken as a bool, and std::get throws for another
        // alternative: a new type in the variant needs its own branch here.
        if (const ustring* text = std::get_if<ustring>(&r.second)) {
            params->set(r.first, to_utf8(*text));
        } else {
            params->set(r.first, std::get<bool>(r.second));
        }
    }
    o.set("params", params);
    // Null means no error. When the query itself throws, the exception's text takes the place of
    // the block's own message.
    Var error;
    try {
        if (block.isBlockInErrorStateInternal()) error = to_utf8(block.getRebindingErrorMessage());
    } catch (const std::exception& e) {
        error = std::string(e.what());
    }
    o.set("error", error);
}

}  // namespace

// lb.block must be set, since the handle is read from it at every detail; encodeHello() skips
// entries without one. Name, kind and layout come from the definition, while the binding is asked
// from lb.binding(). Only BlockDetail::Full adds the members of addDrawing().
Object::Ptr blockRecord(const LiveBlock& lb, BlockDetail detail) {
    const vx_hmi::DashboardBlock* block = lb.block.get();
    Object::Ptr o = new Object;
    o->set("handle", jsonNumber(block->getHandle()));
    o->set("name", lb.def.name);
    o->set("kind", lb.def.kind);
    const BindingDefinition bound = lb.binding();
    Object::Ptr binding = new Object;
    binding->set("kind", bound.kind);
    binding->set("target", bound.target);
    o->set("binding", binding);
    o->set("layout", layoutRecord(lb.def.layout));
    if (detail == BlockDetail::Full) addDrawing(*block, lb, *o);
    return o;
}

namespace {

/// KIND: what a new block may be: a kind the loaded plug-in offers, its
/// custom types and the bindings that fit it.
Array::Ptr kindRecords(const Model& model) {
    Array::Ptr list = new Array;
    for (const std::string& k : blockKinds()) {
        if (!model.offersKind(k)) continue;
        Object::Ptr o = new Object;
        o->set("kind", k);
        Array::Ptr types = new Array;
        for (const std::string& t : customTypes(k)) types->add(t);
        o->set("types", types);
        Array::Ptr bindings = new Array;
        for (const std::string& b : offeredBindings(k)) bindings->add(b);
        o->set("bindings", bindings);
        list->add(o);
    }
    return list;
}

}  // namespace

// blockTexts is the inside of a JSON array: finished records joined by commas, without the
// brackets, or empty for no blocks. It is pasted in as it is, so a stray comma or a broken record
// would make the whole hello unreadable.
std::string encodeHelloWithBlocks(const Model& model, double rate, const std::string& blockTexts) {
    Object::Ptr hello = new Object;
    hello->set("type", "hello");
    Object::Ptr m = new Object;
    m->set("name", model.name());
    m->set("rate", jsonNumber(rate));
    hello->set("model", m);
    Array::Ptr pages = new Array;
    for (const std::string& p : model.pages()) pages->add(p);
    hello->set("pages", pages);
    hello->set("kinds", kindRecords(model));
    hello->set("trends", trendsJson(model.trends()));
    hello->set("items", itemsJson(model.items()));
    Object::Ptr units = new Object;
    for (const auto& u : model.description().units) {
        // Values without a unit are left out, so a name missing from "units" has none.
        if (!u.second.empty()) units->set(u.first, u.second);
    }
    hello->set("units", units);
    if (!model.notice().code.empty()) {
        Object::Ptr notice = new Object;
        notice->set("code", model.notice().code);
        notice->set("text", model.notice().text);
        hello->set("notice", notice);
    }
    // The members are written in name order: "blocks" comes first.
    const std::string rest = toJson(hello);
    std::string text;
    text.reserve(blockTexts.size() + rest.size() + 16);
    text += "{\"blocks\":[";
    text += blockTexts;
    text += "],";
    // Starts at 1 to drop the opening brace of rest, which the text already has. With blockTexts
    // A,B and rest {"items":[]} the result is {"blocks":[A,B],"items":[]}. The comma written
    // before it is right because rest always has members, "type" at least.
    text.append(rest, 1, std::string::npos);
    return text;
}

std::string encodeHello(const Model& model, double rate) {
    std::string blocks;
    for (const auto& lb : model.blocks()) {
        if (!lb->block) continue;
        // Tests the text, not a loop index: when the first entries are skipped for having no
        // block, no leading comma appears.
        if (!blocks.empty()) blocks += ',';
        blocks += toJson(blockRecord(*lb));
    }
    return encodeHelloWithBlocks(model, rate, blocks);
}

namespace {

/// Bad always says why; stale only when its lost source said.
bool carriesReason(const Stamp& stamp) {
    return stamp.quality == Quality::Bad || (stamp.quality == Quality::Stale && !stamp.reason.empty());
}

/// {"quality":Q,"time":MS|null,"reason":TEXT?}
Object::Ptr stampRecord(const Stamp& stamp) {
    Object::Ptr o = new Object;
    o->set("quality", std::string(qualityName(stamp.quality)));
    // Nothing delivered yet: no time.
    if (stamp.quality == Quality::Waiting || stamp.timeMs == 0) {
        o->set("time", Var());
    } else {
        o->set("time", static_cast<Poco::Int64>(stamp.timeMs));
    }
    if (carriesReason(stamp)) o->set("reason", stamp.reason);
    return o;
}

}  // namespace

// Builds the model message as a JSON object; encodeModelState() writes the same members as text,
// so a member added or made conditional here must change there too. Signals and the names of
// valueNames() share the one "quality" object, and "stale" is present only when some signal is
// stale.
Object::Ptr modelState(const Model& model) {
    Object::Ptr o = new Object;
    o->set("type", "model");
    o->set("time", jsonNumber(model.simulation().time()));
    o->set("now", static_cast<Poco::Int64>(model.nowMs()));
    Object::Ptr params = new Object, vars = new Object, signals = new Object, quality = new Object;
    for (const auto& p : model.workspace().parameters()) params->set(p.first, jsonNumber(p.second));
    for (const auto& v : model.workspace().variables()) vars->set(v.first, jsonNumber(v.second));
    const Simulation& sim = model.simulation();
    const std::vector<SignalDefinition>& defs = model.description().signals;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        signals->set(defs[i].name, jsonNumber(sim.valueAt(i)));
        quality->set(defs[i].name, stampRecord(sim.stampAt(i)));
    }
    const std::vector<std::string>& names = model.valueNames();
    for (std::size_t i = 0; i < names.size(); ++i) quality->set(names[i], stampRecord(model.valueStampAt(i)));
    o->set("parameters", params);
    o->set("variables", vars);
    o->set("signals", signals);
    o->set("quality", quality);
    const std::vector<std::string> stale = model.staleSignals();
    if (!stale.empty()) {
        Array::Ptr list = new Array;
        for (const std::string& n : stale) list->add(n);
        o->set("stale", list);
    }
    return o;
}

namespace {

// The model message goes to every browser ten times a second and carries a
// number and a stamp for every value: written straight into the text, the
// same members modelState() holds (a test compares the two).

void appendStamp(std::string& out, const Stamp& stamp) {
    // The members go in name order (quality, reason, time), as the JSON library's default object
    // writes them.
    out += "{\"quality\":\"";
    out += qualityName(stamp.quality);
    out += '"';
    if (carriesReason(stamp)) {
        out += ",\"reason\":";
        appendString(out, stamp.reason);
    }
    out += ",\"time\":";
    if (stamp.quality == Quality::Waiting || stamp.timeMs == 0) {
        out += "null";
    } else {
        appendInteger(out, stamp.timeMs);
    }
    out += '}';
}

void appendValues(std::string& out, const char* member, const std::map<std::string, double>& values) {
    // Starts with a comma, so this can never write an object's first member. The map is sorted by
    // name, which gives the values the same order as in modelState().
    out += ",\"";
    out += member;
    out += "\":{";
    bool first = true;
    for (const auto& v : values) {
        if (!first) out += ',';
        first = false;
        appendString(out, v.first);
        out += ':';
        appendNumber(out, v.second);
    }
    out += '}';
}

}  // namespace

// Writes the top-level members in name order, from "now" to "variables", and must keep in step
// with modelState(). Inside "quality" and "signals" the order is that of the definitions, whereas
// modelState()'s objects sort by name: the two texts can therefore differ in order while holding
// the same members.
std::string encodeModelState(const Model& model) {
    const Simulation& sim = model.simulation();
    const std::vector<SignalDefinition>& defs = model.description().signals;
    const std::vector<std::string>& names = model.valueNames();
    std::string out;
    // An estimate that saves reallocations, not a limit: 50 signals and 30 names reserve 128 + 80
    // * 80 = 6528 bytes, and a longer text simply grows.
    out.reserve(128 + (defs.size() + names.size()) * 80);
    out += "{\"now\":";
    appendInteger(out, model.nowMs());
    appendValues(out, "parameters", model.workspace().parameters());
    out += ",\"quality\":{";
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (i) out += ',';
        appendString(out, defs[i].name);
        out += ':';
        appendStamp(out, sim.stampAt(i));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Continues the list the signals began: the first name needs a comma exactly when a signal
        // was written before it.
        if (i || !defs.empty()) out += ',';
        appendString(out, names[i]);
        out += ':';
        appendStamp(out, model.valueStampAt(i));
    }
    out += "},\"signals\":{";
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (i) out += ',';
        appendString(out, defs[i].name);
        out += ':';
        appendNumber(out, sim.valueAt(i));
    }
    out += '}';
    const std::vector<std::string> stale = model.staleSignals();
    if (!stale.empty()) {
        out += ",\"stale\":[";
        for (std::size_t i = 0; i < stale.size(); ++i) {
            if (i) out += ',';
            appendString(out, stale[i]);
        }
        out += ']';
    }
    out += ",\"time\":";
    appendNumber(out, sim.time());
    out += ",\"type\":\"model\"";
    appendValues(out, "variables", model.workspace().variables());
    out += '}';
    return out;
}

// Fills values and stamps as parallel arrays over the three name lists laid end to end. With 2
// signals and 3 parameters, the first variable has index 5 in both. Each name must therefore add
// exactly one value and one stamp.
StateSnapshot stateSnapshot(const Model& model) {
    const Simulation& sim = model.simulation();
    const std::vector<SignalDefinition>& defs = model.description().signals;
    StateSnapshot s;
    s.time = sim.time();
    s.now = model.nowMs();
    const std::size_t count = defs.size() + model.workspace().parameters().size() + model.workspace().variables().size();
    s.values.reserve(count);
    s.stamps.reserve(count);
    s.signals.reserve(defs.size());
    for (std::size_t i = 0; i < defs.size(); ++i) {
        s.signals.push_back(defs[i].name);
        s.values.push_back(sim.valueAt(i));
        s.stamps.push_back(sim.stampAt(i));
    }
    auto group = [&](const std::map<std::string, double>& values, std::vector<std::string>& names) {
        names.reserve(values.size());
        for (const auto& v : values) {
            names.push_back(v.first);
            s.values.push_back(v.second);
            // A negative index means the model keeps no stamp for this name. It then counts as
            // good at the snapshot's own time; leaving the stamp out would shift all later stamps
            // against their values.
            const long at = model.valueIndexOf(v.first);
            s.stamps.push_back(at >= 0 ? model.valueStampAt(static_cast<std::size_t>(at)) : Stamp{Quality::Good, s.now, {}});
        }
    };
    // Parameters must come before variables, as the shared index depends on it.
    group(model.workspace().parameters(), s.parameters);
    group(model.workspace().variables(), s.variables);
    return s;
}

// The index i addresses the definitions, the statuses and the units alike and must be in range for
// each. The object keeps the order in which the members are set, unlike the sorted ones used for
// the model state.
Object::Ptr alarmStatus(const AlarmEngine& engine, std::size_t i) {
    const AlarmDefinition& d = engine.definitions()[i];
    const AlarmStatus& s = engine.statuses()[i];
    Object::Ptr o = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("name", d.name);
    o->set("signal", d.signal);
    o->set("priority", d.priority);
    o->set("message", d.message);
    o->set("state", std::string(alarmStateName(s.state)));
    o->set("level", std::string(alarmLevelName(s.level)));
    o->set("value", jsonNumber(s.value));
    o->set("unit", engine.unitOf(i));
    o->set("valueText", valueText(s.value, engine.unitOf(i)));
    o->set("input", std::string(qualityName(s.input)));
    // Sent for a bad input only; a stale one shows its quality without a reason here.
    if (s.input == Quality::Bad) o->set("inputReason", s.inputReason);
    o->set("since", s.sinceMs);
    o->set("raised", s.raisedMs);
    o->set("shelved", s.shelved);
    if (s.shelved) {
        // The time left on the engine's clock, not an end time: shelved until 130 at engine time
        // 100 gives 30. At 131 the difference would be -1 and is sent as 0.
        o->set("shelvedFor", jsonNumber(std::max(0.0, s.shelvedUntil - engine.time())));
        o->set("shelvedBy", s.shelvedBy);
        o->set("shelveReason", s.shelveReason);
    }
    o->set("outOfService", s.outOfService);
    o->set("acknowledgedBy", s.acknowledgedBy);
    return o;
}

// With full set, every alarm is sent and `changed` is ignored. Otherwise only the indices in
// `changed` are sent, in their given order, and each must be a valid alarm index; an empty list
// still gives a message with an empty "alarms" array.
std::string encodeAlarms(const AlarmEngine& engine, const std::vector<std::size_t>& changed, bool full) {
    Object::Ptr o = new Object(Poco::JSON_PRESERVE_KEY_ORDER);
    o->set("type", "alarms");
    o->set("full", full);
    Array::Ptr list = new Array;
    if (full) {
        for (std::size_t i = 0; i < engine.definitions().size(); ++i) list->add(alarmStatus(engine, i));
    } else {
        for (std::size_t i : changed) list->add(alarmStatus(engine, i));
    }
    o->set("alarms", list);
    // For the engineers' editor: the definitions as the model file has them;
    // for the shelving form: the longest shelve the host takes.
    if (full) {
        o->set("definitions", writeAlarms(engine.definitions()));
        o->set("shelveMaxSeconds", jsonNumber(engine.maxShelveSeconds()));
    }
    return toJson(Var(o));
}

}  // namespace wire
}  // namespace vxdemo
