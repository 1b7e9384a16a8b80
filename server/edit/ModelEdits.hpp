// Building the dashboard while it runs: blocks added, removed and placed,
// pages added, renamed and removed. One implementation for the script
// commands (standard input, POST /api/script) and the browsers' "edit"
// messages. Block thread only.
//
// Every operation checks everything before it changes anything: a refused
// edit throws EditError with the reason and leaves the model as it was.
#pragma once

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxdemo {

class Model;
struct LiveBlock;
struct LayoutDefinition;

class EditError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The edit commands, in the order "help" lists them. Inline: the wire
/// decoder checks a browser's command without linking the model.
inline const std::vector<std::string>& editCommandNames() {
    static const std::vector<std::string> names = {"add_block",   "remove_block", "set_layout", "set_layouts", "add_page",
                                                   "remove_page", "rename_page",  "move_page",
                                                   "add_trend",   "set_trend",    "remove_trend",
                                                   "add_item",    "set_item",     "remove_item"};
    return names;
}
/// Brings back the dashboard the last import replaced (the host keeps it,
/// not the model: see ServerHost::undoImport). A browser sends it as an
/// edit; a script as a command of its own.
inline const char* const kUndoImport = "undo_import";

inline bool isEditCommand(const std::string& name) {
    for (const std::string& n : editCommandNames()) {
        if (n == name) return true;
    }
    return false;
}

/// An object argument: a JSON object, or (from a script) its JSON text.
Poco::JSON::Object::Ptr editObjectArg(const Poco::Dynamic::Var& v, const std::string& where);

/// Refuses ("usage: " + `usage`) unless there are `n` arguments.
void needEditArgs(const std::vector<Poco::Dynamic::Var>& args, std::size_t n, const char* usage);

/// Refuses ("WHERE: unknown member 'm'") a member of `o` not in `allowed`.
void onlyEditMembers(const Poco::JSON::Object& o, const std::string& where, std::initializer_list<const char*> allowed);

/// The "name" member of a new panel's or item's object ("WHERE.name: ...").
std::string editNameMember(const Poco::JSON::Object& o, const std::string& where);

/// Refuses a new block's, panel's or item's `name` ("WHERE.name: ...") that
/// is no valid name or is a block's or a trend panel's already (an item's
/// the caller checks where it must).
void checkNewName(Model& model, const std::string& name, const std::string& where);

/// A place for a block or trend panel from a layout argument: inside the
/// grid, on a page of the model (`current` when it names none), overlapping
/// no block or panel on that page but `self` (the item being moved; null
/// for a new one). Throws EditError.
LayoutDefinition placeOnGrid(Model& model, const Poco::Dynamic::Var& layout, const std::string& where,
                             const std::string& current, const void* self);

/// Runs one edit command. `args` are the command's arguments as JSON
/// values: add_block OBJECT; remove_block NAME|HANDLE; set_layout
/// NAME|HANDLE OBJECT; add_page NAME [INDEX]; remove_page NAME;
/// rename_page OLD NEW; move_page NAME INDEX; add_trend OBJECT; set_trend
/// NAME OBJECT; remove_trend NAME (see TrendEdits); add_item OBJECT;
/// set_item NAME OBJECT; remove_item NAME (see ItemEdits); set_layouts LIST (see
/// LayoutEdits). set_layout takes a
/// panel's or an item's name as well as a block's. Returns what the command
/// answers (add_block: the new block's handle; the others: the page list
/// or nothing). Throws EditError.
Poco::Dynamic::Var runEdit(Model& model, const std::string& command, const std::vector<Poco::Dynamic::Var>& args);

}  // namespace vxdemo
