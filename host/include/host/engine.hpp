// Engine services: evaluation of engine functions and information reports.
//
// Engine functions are registered by the host application (the host layer
// registers "set_param" itself, see registerStandardEngineFunctions). They run
// on whichever thread evaluates them: vxsvFEVAL_NoThrow evaluates on the
// calling thread; the command distributor evaluates on its engine thread.
#pragma once

#include "host/diagnostic.hpp"
#include "host/kx_array.hpp"
#include "host/ustring.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

/// Where an engine function prints while it runs. Texts are appended to the
/// caller's buffers (UTF-16); a null buffer discards the text.
struct EngineOutput {
    ustring* out = nullptr;
    ustring* err = nullptr;
    void print(const ustring& text) const { if (out) *out += text; }
    void printError(const ustring& text) const { if (err) *err += text; }
};

/// An engine function. `outputs` has `nlhs` slots, all null on entry; the
/// function stores new arrays (ownership passes to the caller) and may leave
/// slots null. It reports failure by throwing (any exception type).
using EngineFunction = std::function<void(int nlhs, kxArray* outputs[], int nrhs,
                                          const kxArray* const inputs[], const EngineOutput& io)>;

/// Thrown by the engine when an evaluation fails (unknown function, error
/// raised by a function).
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Registers (or replaces) an engine function. Thread-safe.
void registerEngineFunction(const std::string& name, EngineFunction fn);
void unregisterEngineFunction(const std::string& name);
bool hasEngineFunction(const std::string& name);

/// Evaluates on the calling thread, throwing on failure (EngineError for an
/// unknown function or bad arguments, or whatever the function raised).
/// `outputs` slots are set to null first, then filled with new arrays owned by
/// the caller; on failure every slot is null again (nothing leaks).
void evaluate(const std::string& name, int nlhs, kxArray* outputs[], int nrhs,
              const kxArray* const inputs[], const EngineOutput& io = {});

/// Registers the host's standard functions: "set_param"(handle, name, value),
/// which sets a block parameter through its descriptor, exactly as a dialog
/// does (changed-by-user flag, setter, handleParamChange). `handle` is a real
/// 1x1 double, `name` a char array, `value` a char array, an empty double
/// array (the empty text), or, for an engine-array parameter, any array. A
/// failing setter raises an EngineError with the diagnostic's message. Runs on
/// the evaluating thread, which must be the block thread.
void registerStandardEngineFunctions();

/// Observes every evaluation (vxsvFEVAL_NoThrow, evaluate and the command
/// distributor) before it runs, on the evaluating thread. Test and host use;
/// null removes the observer.
using EvaluationObserver = std::function<void(const std::string& name, int nrhs, const kxArray* const inputs[])>;
/// Installs `observer` and returns the one it replaces. Thread-safe.
EvaluationObserver setEvaluationObserver(EvaluationObserver observer);

/// Receives every information report (vxsvReportAsInfo). Installed by the host
/// application; the default writes to standard error. Called on the thread
/// that reports.
using InfoSink = std::function<void(const ustring& text)>;
/// Installs `sink` (null restores the default) and returns the sink it
/// replaces (null for the default). Thread-safe.
InfoSink setInfoSink(InfoSink sink);

}  // namespace host

/// No-throw evaluation: runs `name` on the calling thread; any failure becomes
/// a diagnostic (null on success): "VxHost:errors:EngineError" for an
/// EngineError, "VxHost:errors:CaughtException" for any other exception, each
/// with the exception's text as argument {0}. `workspace` and `reserved` are unused by this
/// host and must be null; `dequeue` is accepted and ignored.
vxsvDiagnostic vxsvFEVAL_NoThrow(int nlhs, kxArray* outputs[], int nrhs, kxArray* inputs[],
                                 const char* name, void* workspace, bool dequeue, void* reserved);

/// Reports `text` as an information message. The text is literal: nothing in
/// it is expanded as a format.
void vxsvReportAsInfo(const ustring& text);
