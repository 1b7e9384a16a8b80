/*
 * Keeps a process-wide table of named functions and calls them on kxArray arguments, with an
 * optional observer of calls and an optional sink for information texts. State is read and changed
 * under one mutex, but callbacks run after it is released. evaluate reports failure by throwing;
 * vxsvFEVAL_NoThrow wraps it and returns a diagnostic, or null for success.
 */
#include "host/engine.hpp"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace host {

namespace {

struct EngineState {
    std::mutex mutex;
    // Held by shared_ptr so that a call can take its own reference under the lock; a function
    // replaced or removed while it runs stays alive until that call ends.
    std::map<std::string, std::shared_ptr<const EngineFunction>> functions;
    std::shared_ptr<const EvaluationObserver> observer;
    std::shared_ptr<const InfoSink> infoSink;
};

/// Immortal: the engine thread may still evaluate while the process exits.
EngineState& state() {
    static EngineState* s = new EngineState;
    return *s;
}

void destroyOutputs(int nlhs, kxArray* outputs[]) {
    for (int i = 0; i < nlhs; ++i) {
        kxDestroyArray(outputs[i]);
        outputs[i] = nullptr;
    }
}

}  // namespace

void registerEngineFunction(const std::string& name, EngineFunction fn) {
    // An empty function means removal, so a name in the table has something to call.
    auto shared = fn ? std::make_shared<const EngineFunction>(std::move(fn)) : nullptr;
    EngineState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (shared) s.functions[name] = std::move(shared);
    else s.functions.erase(name);
}

void unregisterEngineFunction(const std::string& name) {
    EngineState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.functions.erase(name);
}

bool hasEngineFunction(const std::string& name) {
    EngineState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.functions.count(name) != 0;
}

void evaluate(const std::string& name, int nlhs, kxArray* outputs[], int nrhs, const kxArray* const inputs[],
              const EngineOutput& io) {
    if (nlhs < 0 || nrhs < 0) throw EngineError("Negative argument count in a call to '" + name + "'.");
    if (nlhs > 0 && !outputs) throw EngineError("No output slots given for a call to '" + name + "'.");
    if (nrhs > 0 && !inputs) throw EngineError("No inputs given for a call to '" + name + "'.");
    // Cleared before the call, so that destroyOutputs meets either null or an array the function
    // stored, not a stale pointer.
    for (int i = 0; i < nlhs; ++i) outputs[i] = nullptr;

    std::shared_ptr<const EngineFunction> fn;
    std::shared_ptr<const EvaluationObserver> observer;
    {
        EngineState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto it = s.functions.find(name);
        if (it != s.functions.end()) fn = it->second;
        observer = s.observer;
    }
    // Function and observer run without the lock: they may evaluate or register.
    if (observer) (*observer)(name, nrhs, inputs);
    // Checked after the observer has run, so calls to undefined names are observed too.
    if (!fn) throw EngineError("Undefined function '" + name + "'.");
    try {
        (*fn)(nlhs, outputs, nrhs, inputs, io);
    } catch (...) {
        // A function that throws after filling some slots leaves none behind: with nlhs = 2 and
        // only outputs[0] set, that array is destroyed and both slots end as null.
        destroyOutputs(nlhs, outputs);
        throw;
    }
}

EvaluationObserver setEvaluationObserver(EvaluationObserver observer) {
    auto shared = observer ? std::make_shared<const EvaluationObserver>(std::move(observer)) : nullptr;
    EngineState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // After the swap, shared holds the previous observer, which is returned so that a caller can
    // put it back later; an empty function means there was none.
    std::swap(s.observer, shared);
    return shared ? *shared : EvaluationObserver();
}

InfoSink setInfoSink(InfoSink sink) {
    auto shared = sink ? std::make_shared<const InfoSink>(std::move(sink)) : nullptr;
    EngineState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::swap(s.infoSink, shared);
    return shared ? *shared : InfoSink();
}

}  // namespace host

vxsvDiagnostic vxsvFEVAL_NoThrow(int nlhs, kxArray* outputs[], int nrhs, kxArray* inputs[], const char* name,
                                 void* /*workspace*/, bool /*dequeue*/, void* /*reserved*/) {
    // Made up front: even an allocation failure must come back as a failure.
    static const vxsvDiagnostic* outOfMemory = new vxsvDiagnostic(
        vxsvCreateDiagnosticFromMessageID("VxHost:errors", "CaughtException", {u"Out of memory."}));
    try {
        // Tested here because evaluate takes a std::string, which cannot be built from null.
        if (!name) throw host::EngineError("No function name given.");
        host::evaluate(name, nlhs, outputs, nrhs, inputs);
        return nullptr;
    } catch (const host::EngineError& e) {
        return vxsvCreateDiagnosticFromMessageID("VxHost:errors", "EngineError", {fl::i18n::to_utf16(e.what())});
    } catch (...) {
        // Building the diagnostic may itself throw, for instance when memory is short; the one
        // prepared earlier is then returned without a new allocation.
        try {
            return vxsvCreateDiagnosticFromCatchClause();
        } catch (...) {
            return *outOfMemory;
        }
    }
}

void vxsvReportAsInfo(const ustring& text) {
    std::shared_ptr<const host::InfoSink> sink;
    {
        host::EngineState& s = host::state();
        std::lock_guard<std::mutex> lock(s.mutex);
        sink = s.infoSink;
    }
    if (sink) {
        (*sink)(text);
        return;
    }
    // Written as bytes: the text is never interpreted as a format.
    const std::string utf8 = fl::i18n::to_utf8(text) + "\n";
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}
