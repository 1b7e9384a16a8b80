/*
 * Records what the host sends out so that tests can inspect it, and stands in for the engine
 * function that describes enumerated types. A Recorder installs its own sinks on construction;
 * they append to one mutex-guarded state, the accessors return copies of it, and destruction puts
 * the earlier sinks back. The engine double works from a single process-wide behaviour object,
 * whose fields choose the results, the printed text or the failure of enumDefinition.
 */
#include "host/test_support.hpp"

#include <locale>
#include <sstream>

namespace host {
namespace testing {

namespace {

// Texts are recorded without quotes, so the text 5 and the number 5 look alike. With 17 digits a
// double survives the round trip, at the price of 0.1 being recorded as 0.10000000000000001.
// Anything else is reduced to its class name in angle brackets.
std::string argumentText(const kxArray* a) {
    if (!a) return "<null>";
    if (kxIsChar(a)) return kxGetUtf8String(a);
    if (kxIsNumeric(a) && kxIsScalar(a) && !kxIsComplex(a)) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out.precision(17);  // as "%.17g", whatever the global locale
        out << kxGetScalar(a);
        return out.str();
    }
    return std::string("<") + kxGetClassName(a) + ">";
}

}  // namespace

std::string FrontEndMessage::text() const {
    if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    return fl::i18n::to_utf8(std::get<ustring>(value));
}

// The sinks hold this through their own shared_ptr, so a callback that outlives the Recorder still
// writes into live memory.
struct Recorder::State {
    std::mutex mutex;
    std::vector<FrontEndMessage> frontEnd;
    std::vector<Publication> publications;
    std::vector<EngineCall> engineCalls;
    std::vector<ustring> infos;
};

Recorder::Recorder() : fState(std::make_shared<State>()) {
    const std::shared_ptr<State> state = fState;
    fPreviousFrontEnd = getFrontEndSink();
    setFrontEndSink([state](WebBlock* block, const std::string& name, const FrontEndValue& value) {
        // The handle is read before the lock is taken, so no block code runs under the mutex. A
        // message without a block is recorded with handle 0.
        const double handle = block ? block->getHandle() : 0.0;
        std::lock_guard<std::mutex> lock(state->mutex);
        state->frontEnd.push_back(FrontEndMessage{handle, name, value});
    });
    fToken = subscribeChannel("", [state](const std::string& channel, const std::string& text,
                                          const std::string& extra, PublishPath path) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->publications.push_back(Publication{channel, text, extra, path});
    });
    fPreviousObserver =
        setEvaluationObserver([state](const std::string& name, int nrhs, const kxArray* const inputs[]) {
            EngineCall call{name, {}};
            // Arguments are turned into text during the call, since the arrays belong to the
            // caller and may be gone when a test looks at the record.
            for (int i = 0; i < nrhs; ++i) call.args.push_back(argumentText(inputs ? inputs[i] : nullptr));
            std::lock_guard<std::mutex> lock(state->mutex);
            state->engineCalls.push_back(std::move(call));
        });
    fPreviousInfo = setInfoSink([state](const ustring& text) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->infos.push_back(text);
    });
}

// Undoes the constructor's steps in reverse. Each recorder puts back the sinks it found, so nested
// recorders have to be destroyed innermost first.
Recorder::~Recorder() {
    setInfoSink(std::move(fPreviousInfo));
    setEvaluationObserver(std::move(fPreviousObserver));
    unsubscribeChannel(fToken);
    setFrontEndSink(std::move(fPreviousFrontEnd));
}

std::vector<FrontEndMessage> Recorder::frontEnd() const {
    std::lock_guard<std::mutex> lock(fState->mutex);
    return fState->frontEnd;
}

std::vector<Publication> Recorder::publications() const {
    std::lock_guard<std::mutex> lock(fState->mutex);
    return fState->publications;
}

std::vector<EngineCall> Recorder::engineCalls() const {
    std::lock_guard<std::mutex> lock(fState->mutex);
    return fState->engineCalls;
}

std::vector<ustring> Recorder::infos() const {
    std::lock_guard<std::mutex> lock(fState->mutex);
    return fState->infos;
}

std::vector<FrontEndMessage> Recorder::frontEndNamed(const std::string& name) const {
    std::lock_guard<std::mutex> lock(fState->mutex);
    std::vector<FrontEndMessage> named;
    for (const FrontEndMessage& m : fState->frontEnd) {
        if (m.name == name) named.push_back(m);
    }
    return named;
}

// Empties all four records under one lock. The sinks stay installed, and recording goes on.
void Recorder::clear() {
    std::lock_guard<std::mutex> lock(fState->mutex);
    fState->frontEnd.clear();
    fState->publications.clear();
    fState->engineCalls.clear();
    fState->infos.clear();
}

// ---- the engine test double for enumerated types ----------------------------

namespace {

// Labels and values pair up by index: Green, the third label of TrafficLight, has the value 3.
EnumEngineDouble defaultBehaviour() {
    EnumEngineDouble d;
    d.types["OnOff"] = {{"Off", "On"}, {0, 1}};
    d.types["TrafficLight"] = {{"Red", "Yellow", "Green"}, {1, 2, 3}};
    d.types["Gear"] = {{"Park", "Reverse", "Neutral", "Drive"}, {0, 1, 2, 3}};
    return d;
}

// The object is never deleted, so it remains usable while other statics are being destroyed.
EnumEngineDouble& behaviour() {
    static EnumEngineDouble* b = new EnumEngineDouble;
    return *b;
}

KxArrayPtr rowOfDoubles(const std::vector<double>& values) {
    // No values give a 0-by-0 matrix, not a 1-by-0 one.
    KxArrayPtr a(kxCreateDoubleMatrix(values.empty() ? 0 : 1, values.size(), kxREAL));
    double* pr = kxGetPr(a.get());
    for (std::size_t i = 0; i < values.size(); ++i) pr[i] = values[i];
    return a;
}

void enumDefinition(int nlhs, kxArray* outputs[], int nrhs, const kxArray* const inputs[], const EngineOutput& io) {
    // Both prints come before the failure, so a test can have one call produce output and an error
    // together.
    const EnumEngineDouble& b = behaviour();
    if (!b.printOut.empty()) io.print(b.printOut);
    if (!b.printErr.empty()) io.printError(b.printErr);
    if (!b.failWith.empty()) throw EngineError(b.failWith);
    if (nrhs < 1 || !kxIsChar(inputs[0]))
        throw EngineError("vorlic.hmi.getEnumDefintionForValidType expects the type name as a text.");

    const auto it = b.types.find(kxGetUtf8String(inputs[0]));
    const bool valid = it != b.types.end();
    // An unknown type is not an error here: the first result is false, and values and labels are
    // built from this empty fixture.
    static const EnumTypeFixture none;
    const EnumTypeFixture& type = valid ? it->second : none;
    const std::string& mode = b.resultMode;

    KxArrayPtr first(kxCreateLogicalScalar(valid));
    if (mode == "cellValid") {
        KxArrayPtr cell(kxCreateCellMatrix(1, 1));
        // The cell takes over the array, hence the release; keeping it in `first` as well would
        // give it two owners.
        kxSetCell(cell.get(), 0, first.release());
        first = std::move(cell);
    }

    KxArrayPtr second;
    if (mode == "structValues") {
        const char* field = "value";
        second.reset(kxCreateStructMatrix(1, 1, 1, &field));
    } else if (mode == "valuesAsCell") {
        second.reset(kxCreateCellMatrix(type.values.empty() ? 0 : 1, type.values.size()));
        for (std::size_t i = 0; i < type.values.size(); ++i)
            kxSetCell(second.get(), i, kxCreateDoubleScalar(type.values[i]));
    } else {
        second = rowOfDoubles(type.values);
    }

    KxArrayPtr third;
    if (mode == "missingLabels") {
        // left unset
    } else if (mode == "labelsAsChar") {
        // Only the first label is returned in this mode, whatever the number of values.
        third.reset(kxCreateString(type.labels.empty() ? "" : type.labels.front().c_str()));
    } else {
        third.reset(kxCreateCellMatrix(type.labels.empty() ? 0 : 1, type.labels.size()));
        for (std::size_t i = 0; i < type.labels.size(); ++i) {
            if (mode == "missingLabelCell" && i + 1 == type.labels.size()) continue;  // a null cell
            kxArray* label = kxCreateString(type.labels[i].c_str());
            if (mode == "nestedLabelCells") {
                kxArray* wrapper = kxCreateCellMatrix(1, 1);
                kxSetCell(wrapper, 0, label);
                label = wrapper;
            }
            kxSetCell(third.get(), i, label);
        }
    }

    // Only requested outputs are handed over. With nlhs 1 the values and labels stay in their
    // KxArrayPtr and are freed on return.
    KxArrayPtr* results[3] = {&first, &second, &third};
    for (int i = 0; i < nlhs && i < 3; ++i) outputs[i] = results[i]->release();
}

}  // namespace

// Replaces the whole behaviour, so settings left by an earlier test are gone. The reference
// returned is the live object: setting failWith on it affects the next call without a new
// registration.
EnumEngineDouble& installEnumEngineDouble() {
    EnumEngineDouble& b = behaviour();
    b = defaultBehaviour();
    registerEngineFunction("vorlic.hmi.getEnumDefintionForValidType", enumDefinition);
    return b;
}

}  // namespace testing
}  // namespace host
