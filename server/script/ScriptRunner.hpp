// Runs script requests (see ScriptCommand) against the running host. Block
// thread only: methods of the object system and "set_param" touch blocks.
#pragma once

#include "AlarmService.hpp"

#include <stdexcept>

#include "ScriptCommand.hpp"

#include <Poco/JSON/Array.h>

#include <future>
#include <string>
#include <vector>

namespace vxdemo {

class Model;

/// A save handed over to be written off the block thread: where to, and
/// its outcome once the file is on disk (empty: written, else the reason).
struct SaveTicket {
    std::string path;
    std::shared_future<std::string> written;
};

/// What a script may ask of the host beyond the model itself.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual Model& model() = 0;
    /// Takes the model's snapshot and hands it to be written; returns at
    /// once. Throws when there is nothing to save to.
    virtual SaveTicket save() = 0;
    /// Reloads the model file; returns the number of blocks. Throws on
    /// failure, leaving the running model as it was.
    virtual std::size_t reload() = 0;
    virtual void requestQuit() = 0;
    /// Acknowledges, shelves or unshelves alarms as `user`; returns how many
    /// changed. Throws with the reason when none did.
    virtual std::size_t applyAlarmAction(const AlarmAction& action, const std::string& user) {
        (void)action;
        (void)user;
        throw std::runtime_error("this host has no alarms");
    }
    /// Puts back the dashboard the last import replaced (the imported one is
    /// kept in its stead, so a second call imports it again); returns the
    /// number of blocks. Throws when no import replaced one.
    virtual std::size_t undoImport() { throw std::runtime_error("this host keeps no dashboard an import replaced"); }
    /// An edit command changed the dashboard: tell whoever shows it.
    virtual void modelEdited() {}
};

/// Where a request came from: "quit" is taken from standard input only.
enum class ScriptOrigin { StandardInput, Http };

struct ScriptResult {
    bool ok = true;
    Poco::JSON::Array::Ptr outputs = new Poco::JSON::Array;
    std::string error;
    /// Work the request started that ends off the block thread (a save's
    /// writing): the answer waits for each, away from the block thread,
    /// and one that fails makes it a failure with that reason.
    std::vector<std::shared_future<std::string>> pending;
};

/// Runs one request. Never throws: failures (unknown command or method,
/// wrong arguments, an exception from the block or the engine) come back
/// as ok == false with the reason.
ScriptResult runScript(const ScriptRequest& request, ScriptHost& host, ScriptOrigin origin);

/// {"ok":true,"outputs":[...]} or {"ok":false,"error":"..."}
std::string scriptResultText(const ScriptResult& result);

/// The text of "help".
std::string scriptHelpText();

}  // namespace vxdemo
