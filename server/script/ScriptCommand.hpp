// Script requests: what a line on standard input or a POST /api/script body
// asks for. Parsing is pure; running a request is ScriptRunner's job.
#pragma once

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace vxdemo {

/// An argument as the script wrote it: a number, a text, a logical, or a
/// row of numbers. A JSON object argument arrives as its compact JSON text.
using ScriptValue = std::variant<double, std::string, bool, std::vector<double>>;

struct ScriptRequest {
    /// "call" names a method of the object system by its full name; the host's
    /// own commands are "set_param", "get_param", "set", "blocks", "trends", "items", "model",
    /// "save", "reload", "quit", "help" and the edit commands "add_block",
    /// "remove_block", "set_layout", "set_layouts", "add_page", "remove_page", "rename_page",
    /// "move_page", "add_trend", "set_trend", "remove_trend", "add_item", "set_item",
    /// "remove_item".
    std::string call;
    std::vector<ScriptValue> args;
    /// Each argument as written (numbers keep their spelling: "5" stays "5").
    std::vector<std::string> argTexts;
};

/// A request that cannot be read; the text says where.
class ScriptSyntaxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One line of standard input: "call NAME ARG...", "set_param H NAME VALUE",
/// "get_param H NAME", "set NAME VALUE", "blocks", "model", "save", "reload",
/// "quit", "help". Arguments are separated by blanks; a JSON string literal
/// ("two words") is a text, a number is a number, true/false are logicals,
/// [1,2,3] is a row of numbers, {...} is a JSON object (to its matching
/// brace, blanks included), any other word is a text. An empty line or a
/// line starting with '#' gives an empty `call`.
ScriptRequest parseScriptLine(const std::string& line);

/// A POST /api/script body: {"call":NAME,"args":[...]}.
ScriptRequest parseScriptJson(const std::string& body);

}  // namespace vxdemo
