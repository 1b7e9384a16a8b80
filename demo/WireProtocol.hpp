// The messages between the demo host and its browsers (one JSON text per
// WebSocket frame). Decoding is a pure function: no sockets, no blocks, so
// that it can be tested and fuzzed alone. Any thread.
#pragma once

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vxdemo {
namespace wire {

/// Largest message (frame payload or request body) the host accepts.
constexpr std::size_t kMaxMessageBytes = 1u << 20;
/// Deepest nesting of arrays and objects in a message.
constexpr std::size_t kMaxDepth = 64;
/// Longest named-value name.
constexpr std::size_t kMaxNameBytes = 256;

/// {"type":"param","handle":H,"name":N,"value":V}: a named value for
/// paramUpdated. `value` is UTF-8 (a JSON value other than a string arrives
/// as its compact JSON text).
struct ParamMessage {
    double handle = 0;
    std::string name;
    std::string value;
};

/// {"type":"tuning","handle":H,"event":"ValueChanging"|"ValueChanged","value":T}
struct TuningMessage {
    double handle = 0;
    std::string event;
    std::string value;
};

/// {"type":"save"}
struct SaveMessage {};

/// {"type":"alarm","action":A,"names":[...],"seconds":S}: acknowledge
/// ("ack"; no names: all waiting), "shelve" (with seconds), "unshelve",
/// "outOfService", "inService".
struct AlarmMessage {
    std::string action;
    std::vector<std::string> names;
    double seconds = 0;
};

/// {"type":"alarmDefinitions","alarms":[...]}: the model's alarm definitions
/// replaced (engineer); `alarms` is the array's JSON text, checked on the
/// block thread as the model file's "alarms" member is.
struct AlarmDefinitionsMessage {
    std::string alarms;
};

/// {"type":"edit","command":C,"args":[...]}: building the dashboard, with
/// the same commands and arguments as the script's (see ModelEdits).
/// `args` is the array's compact JSON text, read on the block thread.
struct EditMessage {
    std::string command;
    std::string args = "[]";
};

using ClientMessage =
    std::variant<ParamMessage, TuningMessage, SaveMessage, AlarmMessage, AlarmDefinitionsMessage, EditMessage>;

/// A decoded message, or the reason it was refused. `id` is the optional
/// "id" member of the request (number or string), echoed in replies.
struct Decoded {
    std::optional<ClientMessage> message;
    std::string error;  ///< set when `message` is empty
    Poco::Dynamic::Var id;
};

/// Decodes one browser message. Never throws.
Decoded decodeClientMessage(const std::string& text);

// ---- server → browser -------------------------------------------------

/// {"type":"error","message":M[,"id":ID]}
std::string encodeError(const std::string& message, const Poco::Dynamic::Var& id = Poco::Dynamic::Var());
/// {"type":"param","handle":H,"name":N,"value":"text"}
std::string encodeParamText(double handle, const std::string& name, const std::string& utf8Text);
/// {"type":"param","handle":H,"name":N,"value":true|false}
std::string encodeParamBool(double handle, const std::string& name, bool value);
/// {"type":"publish","channel":C,"text":T}
std::string encodePublish(const std::string& channel, const std::string& text);
/// {"type":"saved","path":P[,"id":ID]}
std::string encodeSaved(const std::string& path, const Poco::Dynamic::Var& id = Poco::Dynamic::Var());
/// {"type":"edited","command":C,"result":R[,"id":ID]}: the edit was applied
/// (every browser then gets the new hello).
std::string encodeEdited(const std::string& command, const Poco::Dynamic::Var& result,
                         const Poco::Dynamic::Var& id = Poco::Dynamic::Var());
/// {"type":"block","block":BLOCK}
std::string encodeBlock(const Poco::JSON::Object::Ptr& block);

}  // namespace wire
}  // namespace vxdemo
