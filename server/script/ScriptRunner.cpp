/*
 * Runs one parsed script request against the host's model and returns its outputs or an error
 * text. runScript() looks the name up in kCommands, then tries "help", then takes a name with a
 * dot as an object-system method. The commands check their arguments and the model's write bounds
 * before they change anything, and throw when they refuse. runScript() turns exceptions into a
 * failed result, so its caller gets a ScriptResult either way, and scriptResultText() writes that
 * as JSON.
 */
#include "ScriptRunner.hpp"

#include "FiniteNumber.hpp"
#include "JsonText.hpp"
#include "Model.hpp"
#include "ModelEdits.hpp"
#include "ScriptValues.hpp"
#include "WireProtocol.hpp"
#include "GridItem.hpp"
#include "TrendPanel.hpp"

#include "host/engine.hpp"
#include "host/prm_desc.hpp"
#include "host/ustring.hpp"
#include "host/zcos.hpp"

#include <Poco/JSON/Object.h>

#include <cmath>
#include <stdexcept>

namespace vxdemo {

namespace {

using fl::i18n::to_utf16;
using fl::i18n::to_utf8;
using Poco::JSON::Array;
using Poco::JSON::Object;

// A request turned down with a text meant for the script's author: runScript() catches it like
// other exceptions and puts what() into result.error.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Wants exactly n arguments. Call it first: handleArg() and textArg() index r.args without a range
// check.
void needArgs(const ScriptRequest& r, std::size_t n, const char* usage) {
    if (r.args.size() != n) throw Refused(std::string("usage: ") + usage);
}

// Takes a number only: 3 is a handle, the quoted text "3" is not. `i` counts from 0, the message
// from 1.
double handleArg(const ScriptRequest& r, std::size_t i) {
    const double* h = std::get_if<double>(&r.args[i]);
    if (!h) throw Refused("argument " + std::to_string(i + 1) + " must be a block handle (a number)");
    return *h;
}

// Takes a text only, so an unquoted 12 is refused here because the parser made it a number; "12"
// in quotes passes.
std::string textArg(const ScriptRequest& r, std::size_t i) {
    if (const std::string* s = std::get_if<std::string>(&r.args[i])) return *s;
    throw Refused("argument " + std::to_string(i + 1) + " must be a text");
}

// Finds the block among the model's own, so a handle known only elsewhere in the engine is refused
// as well.
LiveBlock& blockArg(Model& model, const ScriptRequest& r, std::size_t i) {
    double h = handleArg(r, i);
    LiveBlock* lb = model.findByHandle(h);
    if (!lb) throw Refused("no block with handle " + formatNumber(h) + " in the model (see \"blocks\")");
    return *lb;
}

// Sets a block parameter through the engine's set_param, after checking the handle, the name and,
// for the state index, the model's bounds.
void runSetParam(const ScriptRequest& r, Model& model) {
    needArgs(r, 3, "set_param HANDLE NAME VALUE");
    LiveBlock& lb = blockArg(model, r, 0);
    const std::string name = textArg(r, 1);
    if (!lb.block->findPrmDesc(name)) throw Refused("block '" + lb.def.name + "' has no parameter '" + name + "'");
    // Asked before the engine is called, so a refused index leaves the block as it was.
    if (name == "SelectedStateIndex") {
        const std::string refusal = model.writeBounds().stateIndexRefusal(lb, r.argTexts[2]);
        if (!refusal.empty()) throw Refused(refusal);
    }
    KxArrayPtr handle(kxCreateDoubleScalar(lb.block->getHandle()));
    KxArrayPtr nameArray(kxCreateString(name.c_str()));
    // A row of numbers goes as an engine array (Limits, ScaleColors...);
    // everything else as the text the script wrote.
    KxArrayPtr value = std::holds_alternative<std::vector<double>>(r.args[2])
                           ? toEngineArray(r.args[2])
                           : KxArrayPtr(kxCreateString(r.argTexts[2].c_str()));
    // Borrowed pointers in the order set_param takes them; the three KxArrayPtr objects above own
    // the arrays until the call is over.
    const kxArray* inputs[] = {handle.get(), nameArray.get(), value.get()};
    host::evaluate("set_param", 0, nullptr, 3, inputs);
}

// Array parameters come back as JSON values made from the engine array, the other kinds as their
// text in UTF-8.
Poco::Dynamic::Var runGetParam(const ScriptRequest& r, Model& model) {
    needArgs(r, 2, "get_param HANDLE NAME");
    LiveBlock& lb = blockArg(model, r, 0);
    const std::string name = textArg(r, 1);
    const VXPrmDesc* desc = lb.block->findPrmDesc(name);
    if (!desc) throw Refused("block '" + lb.def.name + "' has no parameter '" + name + "'");
    if (desc->getKind() == VXPrmKind::KxArray) {
        // Owns the array the block returns; toJsonValue() only borrows it.
        KxArrayPtr a(lb.block->getParamArrayByName(name));
        return toJsonValue(a.get());
    }
    return to_utf8(lb.block->getParamByName(name));
}

// Writes one model parameter or variable. The value must be finite and within the bounds before
// the name is looked up, and nothing is written until these checks have passed.
void runSet(const ScriptRequest& r, Model& model) {
    needArgs(r, 2, "set NAME VALUE (a model parameter or variable)");
    const std::string name = textArg(r, 0);
    const double* v = std::get_if<double>(&r.args[1]);
    // "set NAME 1e999" typed on the console ends here: the parser does not take an overflowing
    // number as a number, so the argument is a text.
    if (!v) throw Refused("argument 2 must be a number");
    if (!std::isfinite(*v)) throw Refused("argument 2 must be a finite number");
    // What the blocks bound to it show: a knob cannot show 1e12.
    const std::string refusal = model.writeBounds().modelValueRefusal(model, name, *v);
    if (!refusal.empty()) throw Refused(refusal);
    host::Workspace& ws = model.workspace();
    // Parameters are asked first, so a name that is both is set as a parameter.
    if (ws.hasParameter(name)) {
        ws.setParameter(name, *v);
    } else if (ws.hasVariable(name)) {
        ws.setVariable(name, *v);
    } else {
        throw Refused("the model has no parameter or variable '" + name + "'");
    }
}

// Hands the request to runEdit() with each ScriptValue turned into a Var. A JSON object is still
// text at this point and goes on as text.
Poco::Dynamic::Var runEditCommand(const ScriptRequest& r, Model& model) {
    std::vector<Poco::Dynamic::Var> args;
    for (const ScriptValue& v : r.args) {
        if (const double* d = std::get_if<double>(&v)) {
            args.emplace_back(*d);
        } else if (const std::string* s = std::get_if<std::string>(&v)) {
            args.emplace_back(*s);
        } else if (const bool* b = std::get_if<bool>(&v)) {
            args.emplace_back(*b);
        } else {
            // Only a row of numbers is left here, so std::get below cannot throw.
            Array::Ptr row = new Array;
            for (double d : std::get<std::vector<double>>(v)) row->add(d);
            args.emplace_back(row);
        }
    }
    return runEdit(model, r.call, args);
}

Array::Ptr blockList(Model& model) {
    Array::Ptr list = new Array;
    for (const auto& lb : model.blocks()) {
        // An entry without a live block has nothing to describe and is left out of the list.
        if (lb->block) list->add(wire::blockRecord(*lb, wire::BlockDetail::Summary));
    }
    return list;
}

// Calls an object-system method with the script's arguments as engine arrays and returns its
// outputs as JSON. Two groups of calls are checked first: package methods whose first argument is
// a number, and notifyBlock.
Array::Ptr runMethod(const ScriptRequest& r, Model& model) {
    // The package's methods take a block handle first: keep scripts away from
    // the library's prototypes, which are no blocks of the model.
    if (r.call.rfind("Kestrin.CustomWebBlocks.", 0) == 0 && !r.args.empty()) {
        if (const double* h = std::get_if<double>(&r.args[0])) {
            // Refused only when the handle does name a block and that block is not the model's. A
            // number that names no block goes on to the method, which deals with it.
            if (!model.findByHandle(*h) && VXBlock::Handle2Block(*h, false)) {
                throw Refused("handle " + formatNumber(*h) + " is not a block of the model");
            }
        }
    }
    // A named value handed to a block as a tuning event ends up in a model
    // parameter or variable: it must be a finite number, as at the wire.
    // The block's bounds hold as they do for a browser's.
    if (r.call == "Kestrin.CustomWebBlocks.notifyBlock" && r.args.size() >= 3) {
        // The arguments are handle, name and value, so argTexts[1] is the event's name and
        // argTexts[2] its value.
        const std::string& name = r.argTexts[1];
        const double* h = std::get_if<double>(&r.args[0]);
        LiveBlock* lb = h ? model.findByHandle(*h) : nullptr;
        double number = 0;
        if (name == "ValueChanging" || name == "ValueChanged") {
            // Reads the text rather than the typed value, so 5 and "5" are treated alike.
            if (!parseFiniteNumber(r.argTexts[2], number)) throw Refused("the value of a tuning event must be a finite number");
            // Bounds belong to a block of the model; without one only the check for a finite
            // number applies.
            const std::string refusal = lb ? model.writeBounds().tuningRefusal(*lb, number) : std::string();
            if (!refusal.empty()) throw Refused(refusal);
        } else if (name == "SelectedStateIndex" && lb) {
            const std::string refusal = model.writeBounds().stateIndexRefusal(*lb, r.argTexts[2]);
            if (!refusal.empty()) throw Refused(refusal);
        }
    }
    // Keeps the arrays alive during the call while `args` borrows them. Growth of this vector
    // moves the owning pointers, not the arrays, so the borrowed pointers stay valid.
    std::vector<KxArrayPtr> owned;
    std::vector<const kxArray*> args;
    for (const ScriptValue& v : r.args) {
        owned.push_back(toEngineArray(v));
        args.push_back(owned.back().get());
    }
    std::vector<KxArrayPtr> outputs = zcos::callMethod(r.call, args);
    Array::Ptr out = new Array;
    for (const KxArrayPtr& o : outputs) out->add(toJsonValue(o.get()));
    return out;
}

/// ack_alarm NAME, shelve_alarm NAME SECONDS [REASON], unshelve_alarm NAME.
/// The journal names the console or the API as the one who acted; a script's
/// shelve may leave out the reason, as it could before shelves had one.
std::size_t runAlarmCommand(const ScriptRequest& r, ScriptHost& host, ScriptOrigin origin) {
    AlarmAction a;
    if (r.call == "shelve_alarm") {
        // Three arguments pass at once and needArgs() accepts two, so one or four end in the usage
        // text.
        if (r.args.size() != 3) needArgs(r, 2, "shelve_alarm NAME SECONDS [REASON]");
        const double* seconds = std::get_if<double>(&r.args[1]);
        if (!seconds) throw Refused("argument 2 must be a number of seconds");
        a.action = "shelve";
        a.seconds = *seconds;
        // One argument only: a reason of several words has to be quoted.
        if (r.args.size() == 3) a.reason = r.argTexts.at(2);
    } else {
        needArgs(r, 1, r.call == "ack_alarm" ? "ack_alarm NAME" : "unshelve_alarm NAME");
        a.action = r.call == "ack_alarm" ? "ack" : "unshelve";
    }
    // Taken from the text, so an alarm named 12 can be given without quotes, unlike the names read
    // by textArg().
    a.names.push_back(r.argTexts.at(0));
    return host.applyAlarmAction(a, origin == ScriptOrigin::StandardInput ? "console" : "api");
}

/// One script command: its name, its lines in "help" (usage, then what it
/// does) and what runs it. The one table both the dispatch and the help
/// text are made from.
struct ScriptCommandEntry {
    const char* name;
    // Ends with a line break, since scriptHelpText() joins the entries as they are.
    const char* help;
    // A plain function pointer: the lambdas in the table capture nothing and get all they need as
    // parameters.
    void (*run)(const ScriptRequest& r, ScriptHost& host, ScriptOrigin origin, ScriptResult& result);
};

// Shared by the edit commands, which runEdit() tells apart by r.call. The host hears of the edit
// only when it succeeded, because a throw from runEditCommand() skips modelEdited().
void runEditEntry(const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult& result) {
    result.outputs->add(runEditCommand(r, host.model()));
    host.modelEdited();
}

// Shared by the three alarm commands. The count goes out as a double, as the counts of "reload"
// and "undo_import" do.
void runAlarmEntry(const ScriptRequest& r, ScriptHost& host, ScriptOrigin origin, ScriptResult& result) {
    result.outputs->add(static_cast<double>(runAlarmCommand(r, host, origin)));
}

// "call" has no entry: a name with a dot is an object-system method.
const ScriptCommandEntry kCommands[] = {
    {"set_param", "set_param HANDLE NAME VALUE set a block parameter through the engine's set_param\n",
     [](const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult&) { runSetParam(r, host.model()); }},
    {"get_param", "get_param HANDLE NAME       read a block parameter\n",
     [](const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult& result) {
         result.outputs->add(runGetParam(r, host.model()));
     }},
    {"set", "set NAME VALUE              set a model parameter or variable\n",
     [](const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult&) { runSet(r, host.model()); }},
    {"blocks", "blocks                      list the blocks with their handles, bindings and layouts\n",
     [](const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult& result) {
         needArgs(r, 0, "blocks");
         result.outputs->add(blockList(host.model()));
     }},
    {"add_block",
     "add_block {BLOCK}           add a block: {\"name\",\"kind\",\"binding\":{\"kind\",\"target\"},\n"
     "                            \"layout\":{\"x\",\"y\",\"w\",\"h\",\"page\"},\"type\"?,\"configuration\"?}\n",
     runEditEntry},
    {"remove_block", "remove_block NAME|HANDLE    destroy a block\n", runEditEntry},
    {"set_layout", "set_layout NAME|HANDLE {LAYOUT} move or resize a block, or put it on another page\n", runEditEntry},
    {"set_layouts",
     "set_layouts {PLACE} ...     move or resize several blocks, trend panels and items of one page as one\n"
     "                            edit, each {\"block\"|\"trend\"|\"item\": NAME, \"x\", \"y\", \"w\", \"h\"},\n"
     "                            checked as a whole\n",
     runEditEntry},
    {"add_page", "add_page NAME [INDEX]       add a page (tab)\n", runEditEntry},
    {"remove_page", "remove_page NAME            remove an empty page\n", runEditEntry},
    {"rename_page", "rename_page OLD NEW         rename a page\n", runEditEntry},
    {"move_page", "move_page NAME INDEX        put a page at another place among the tabs\n", runEditEntry},
    {"trends", "trends                      list the trend panels with their series, windows and layouts\n",
     [](const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult& result) {
         needArgs(r, 0, "trends");
         result.outputs->add(trendsJson(host.model().trends()));
     }},
    {"add_trend",
     "add_trend {TREND}           add a trend panel: {\"name\",\"title\"?,\"series\":[NAME,...] (1 to 10\n"
     "                            signals, parameters or variables),\"window\"? (seconds, 10 to 86400,\n"
     "                            default 60),\"layout\":{\"x\",\"y\",\"w\",\"h\",\"page\"}}\n",
     runEditEntry},
    {"set_trend", "set_trend NAME {SETTINGS}   change a trend panel's \"title\", \"series\" or \"window\"\n",
     runEditEntry},
    {"remove_trend", "remove_trend NAME           remove a trend panel (set_layout places one like a block)\n",
     runEditEntry},
    {"items", "items                       list the texts, values, images, tables and page buttons\n",
     [](const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult& result) {
         needArgs(r, 0, "items");
         result.outputs->add(itemsJson(host.model().items()));
     }},
    {"add_item",
     "add_item {ITEM}             add a grid item: {\"name\",\"kind\" (text, value, image, table, nav),\n"
     "                            its kind's settings,\"layout\":{\"x\",\"y\",\"w\",\"h\",\"page\"}}\n",
     runEditEntry},
    {"set_item", "set_item NAME {SETTINGS}    change an item's settings (its kind's members)\n", runEditEntry},
    {"remove_item", "remove_item NAME            remove an item (set_layout places one like a block)\n", runEditEntry},
    {"model", "model                       the model's parameters, variables and signals\n",
     [](const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult& result) {
         needArgs(r, 0, "model");
         result.outputs->add(wire::modelState(host.model()));
     }},
    {"save", "save                        write the model file\n",
     [](const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult& result) {
         needArgs(r, 0, "save");
         SaveTicket ticket = host.save();
         result.outputs->add(ticket.path);
         // The command does not wait for the disk: the path is given at once, and what tells of
         // the finished write is passed on in `pending`. An ok result alone therefore does not
         // mean that the file is written.
         result.pending.push_back(std::move(ticket.written));
     }},
    {"undo_import", "undo_import                 bring back the dashboard the last import replaced\n",
     [](const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult& result) {
         needArgs(r, 0, "undo_import");
         result.outputs->add(static_cast<double>(host.undoImport()));
     }},
    {"reload", "reload                      load the model file again\n",
     [](const ScriptRequest& r, ScriptHost& host, ScriptOrigin, ScriptResult& result) {
         needArgs(r, 0, "reload");
         result.outputs->add(static_cast<double>(host.reload()));
     }},
    {"ack_alarm", "ack_alarm NAME              acknowledge an alarm\n", runAlarmEntry},
    {"shelve_alarm", "shelve_alarm NAME SECONDS [REASON]  shelve an alarm for a while\n", runAlarmEntry},
    {"unshelve_alarm", "unshelve_alarm NAME         end an alarm's shelving\n", runAlarmEntry},
    {"quit", "quit                        stop the host (standard input only)\n",
     [](const ScriptRequest&, ScriptHost& host, ScriptOrigin origin, ScriptResult&) {
         // The origin comes from runScript()'s caller, not from the request, so a request cannot
         // claim to be the console.
         if (origin != ScriptOrigin::StandardInput) throw Refused("quit is taken from standard input only");
         host.requestQuit();
     }},
};

// Compares whole names, case included. Null means that the name is no table command, and
// runScript() then tries "help" and the methods.
const ScriptCommandEntry* findCommand(const std::string& name) {
    for (const ScriptCommandEntry& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

}  // namespace

std::string scriptHelpText() {
    // Written by hand because "call" has no table entry; the rest follows in the table's order.
    std::string text =
        "call NAME ARGS...          call an object-system method, e.g. call Kestrin.CustomWebBlocks.getConfiguration 3\n";
    for (const ScriptCommandEntry& c : kCommands) text += c.help;
    return text;
}

// Runs a request and reports failure in the result instead of throwing. `origin` decides whether
// "quit" is allowed and how an alarm action is signed.
ScriptResult runScript(const ScriptRequest& r, ScriptHost& host, ScriptOrigin origin) {
    ScriptResult result;
    try {
        const std::string& c = r.call;
        // The table comes before the test for a dot. Since the parser drops the word "call", "call
        // blocks" runs the blocks command too.
        if (const ScriptCommandEntry* command = findCommand(c)) {
            command->run(r, host, origin, result);
        } else if (c == "help") {
            result.outputs->add(scriptHelpText());
        } else if (c.find('.') != std::string::npos) {
            result.outputs = runMethod(r, host.model());
        } else {
            // An empty name ends here as well, so blank lines and comment lines have to be skipped
            // before this call.
            throw Refused("unknown command '" + c + "' (try help)");
        }
    } catch (const std::exception& e) {
        result.ok = false;
        // A fresh array, so outputs added before the throw do not show up in a failed result.
        result.outputs = new Array;
        result.error = e.what();
        // An exception may carry no text; a failed result still has to say something.
        if (result.error.empty()) result.error = "the call failed";
    } catch (...) {
        result.ok = false;
        result.outputs = new Array;
        result.error = "the call failed with an unknown exception";
    }
    return result;
}

// Writes "outputs" or "error" beside "ok", never both, so a reader can choose by "ok" alone.
std::string scriptResultText(const ScriptResult& result) {
    Object::Ptr o = new Object;
    o->set("ok", result.ok);
    if (result.ok) {
        o->set("outputs", result.outputs);
    } else {
        o->set("error", result.error);
    }
    return toJson(o);
}

}  // namespace vxdemo
