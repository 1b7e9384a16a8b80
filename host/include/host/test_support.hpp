// Test support: observe what reached the front end, the channels, the engine
// and the information sink. A Recorder installs itself on construction and
// restores the previous sinks on destruction (nest them, last in first out).
// Thread-safe recording (the engine thread may report).
#pragma once

#include "host/engine.hpp"
#include "host/message_service.hpp"
#include "host/web_block.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace host {
namespace testing {

struct FrontEndMessage {
    double handle;
    std::string name;
    FrontEndValue value;
    /// The text (UTF-8) of a text message, "true"/"false" for a boolean.
    std::string text() const;
    bool isBoolean() const { return value.index() == 1; }
};

struct Publication {
    std::string channel, text, extra;
    PublishPath path;
};

struct EngineCall {
    std::string function;
    /// Text forms of the inputs: char arrays as their UTF-8 text, numeric
    /// scalars as "%.17g", anything else as "<class>".
    std::vector<std::string> args;
};

class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<FrontEndMessage> frontEnd() const;
    std::vector<Publication> publications() const;
    std::vector<EngineCall> engineCalls() const;
    std::vector<ustring> infos() const;
    /// Front-end messages with this name, in order.
    std::vector<FrontEndMessage> frontEndNamed(const std::string& name) const;
    void clear();

private:
    struct State;
    /// Shared with the installed callbacks, so that a callback still running
    /// on another thread never touches a destroyed recorder.
    std::shared_ptr<State> fState;
    FrontEndSink fPreviousFrontEnd;
    EvaluationObserver fPreviousObserver;
    InfoSink fPreviousInfo;
    std::uint64_t fToken = 0;
};

/// An enumerated type known to the engine test double.
struct EnumTypeFixture {
    std::vector<std::string> labels;
    std::vector<double> values;
};

/// Behaviour of the engine test double for
/// "vorlic.hmi.getEnumDefintionForValidType"(name) → (valid, values, labels).
struct EnumEngineDouble {
    /// Known types by name. Defaults: "OnOff" {Off=0, On=1},
    /// "TrafficLight" {Red=1, Yellow=2, Green=3}, "Gear" {Park=0, Reverse=1,
    /// Neutral=2, Drive=3}.
    std::map<std::string, EnumTypeFixture> types;
    ustring printOut;        ///< printed on the engine's output during each call
    ustring printErr;        ///< printed on the engine's error output
    std::string failWith;    ///< non-empty: the call raises an EngineError with this text
    /// Replace results by arrays of the wrong kind: "cellValid" (first result
    /// a cell), "structValues" (second a struct), "missingLabels" (third
    /// unset), "labelsAsChar" (third a single char array), "valuesAsCell"
    /// (second a cell of doubles), "nestedLabelCells" (each label in a
    /// one-element cell), "missingLabelCell" (a null cell among the labels).
    std::string resultMode;
};

/// Registers the double (replacing any earlier one) and returns its
/// behaviour, which tests may change between calls (block thread only).
EnumEngineDouble& installEnumEngineDouble();

}  // namespace testing
}  // namespace host
