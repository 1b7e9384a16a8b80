// The messages between the demo host and its browsers (one JSON text per
// WebSocket frame): every message a browser sends is decoded here and every
// message it is sent is built here, nowhere else (docs/wire-format.md).
//
// WireProtocol.cpp holds the decoder and the messages made of plain values:
// pure functions, no sockets, no blocks, so that they can be tested and
// fuzzed alone; any thread. WireMessages.cpp holds the messages made from
// the running model (hello, block records, model state, alarms): block
// thread.
#pragma once

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vxdemo {

class AlarmEngine;
class Model;
struct LiveBlock;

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

/// {"type":"alarm","action":A,"names":[...],"seconds":S,"reason":R}:
/// acknowledge ("ack"; no names: all waiting), "shelve" (with seconds and a
/// reason), "unshelve", "outOfService", "inService".
struct AlarmMessage {
    std::string action;
    std::vector<std::string> names;
    double seconds = 0;
    std::string reason;  ///< "shelve": as sent (the host checks it); empty when left out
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
/// {"type":"error","message":M,"field":F,"text":T[,"id":ID]}: a refused data
/// edit, with the member of its object the refusal is about (F, empty for
/// the edit as a whole) and the reason without the place (T), so that a
/// form shows T under its field F.
std::string encodeFieldError(const std::string& message, const std::string& field, const std::string& text,
                             const Poco::Dynamic::Var& id);
/// {"type":"error","message":M,"code":"session-ended","reason":R,"idleMinutes":N}:
/// the page's session ended (R: a SessionEnd name), so the page goes to the
/// login page, which says why. The page reads the code, never the message.
std::string encodeSessionEnded(const std::string& message, const std::string& reason, long idleMinutes);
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

/// The two ends of a frame, {"type":"batch","messages":[MSG,...]}: the
/// frame (OutboundFrame) writes its messages' texts between them.
constexpr char kBatchHead[] = "{\"type\":\"batch\",\"messages\":[";
constexpr char kBatchTail[] = "]}";

// ---- server → browser, made from the running model (block thread) -----

/// How much of a block a record holds.
enum class BlockDetail {
    /// {"handle","name","kind","binding":{"kind","target"},
    ///  "layout":{"x","y","w","h","page"}}: what the "blocks" script
    /// command lists.
    Summary,
    /// The summary and "customType", "props", "params", "error" (and
    /// "propsError" when the props could not be read): BLOCK of the hello
    /// and "block" messages.
    Full,
};

/// The one record of a block of the model (its library block must exist).
Poco::JSON::Object::Ptr blockRecord(const LiveBlock& block, BlockDetail detail = BlockDetail::Full);

/// {"type":"hello","model":{"name","rate"},"pages":[...],"kinds":[KIND...],
/// "blocks":[BLOCK...],"trends":[...],"items":[...],"units":{NAME:UNIT}[,"notice":{"code","text"}]};
/// `notice`: how the model started (see Model::notice()); `rate` is the
/// rate the host steps at; `units` only names that have one. A new
/// top-level member of the dashboard goes in here, next to "pages".
std::string encodeHello(const Model& model, double rate);
/// The same hello with its "blocks" array's elements given as text (each
/// block's record, as toJson() writes it, separated by commas): a browser's
/// greeting reuses the records it made before (GreetingCache).
std::string encodeHelloWithBlocks(const Model& model, double rate, const std::string& blockTexts);

/// {"type":"model","time":T,"now":MS,"parameters":{...},"variables":{...},
/// "signals":{...},"quality":{NAME:{"quality","time","reason"?}}}, with
/// "stale":[NAME,...] when some signal with a staleAfter is stale or
/// waiting. The object is also the "model" script command's answer.
Poco::JSON::Object::Ptr modelState(const Model& model);
/// modelState() as text, written without building the object (it goes to
/// every browser ten times a second).
std::string encodeModelState(const Model& model);

/// Every value and stamp of the model now, for the compact wire's state
/// (CompactState): signals in model order, then parameters, then variables.
struct StateSnapshot;
StateSnapshot stateSnapshot(const Model& model);

/// STATUS of alarm `i` with its definition: {"name","signal","priority",
/// "message","state","level","value","unit","valueText","input",
/// "inputReason"?,"since","raised","shelved","shelvedFor"?,"shelvedBy"?,
/// "shelveReason"? (the last three while shelved),"outOfService",
/// "acknowledgedBy"}. Also what GET /api/alarms lists.
Poco::JSON::Object::Ptr alarmStatus(const AlarmEngine& engine, std::size_t i);

/// {"type":"alarms","full":F,"alarms":[STATUS...]}: every alarm when
/// `full` (with "definitions": the model file's "alarms" array, and
/// "shelveMaxSeconds": the longest shelve taken), else those of `changed`.
std::string encodeAlarms(const AlarmEngine& engine, const std::vector<std::size_t>& changed, bool full);

}  // namespace wire
}  // namespace vxdemo
