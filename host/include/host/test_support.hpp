// Test support: observe what reached the front end, the channels, the engine
// and the information sink. A Recorder installs itself on construction and
// restores the previous sinks on destruction; use one at a time. Thread-safe
// recording (the engine thread may report).
#pragma once

#include "host/engine.hpp"
#include "host/message_service.hpp"
#include "host/web_block.hpp"

#include <cstdint>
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
    mutable std::mutex fMutex;
    std::vector<FrontEndMessage> fFrontEnd;
    std::vector<Publication> fPublications;
    std::vector<EngineCall> fEngineCalls;
    std::vector<ustring> fInfos;
    std::uint64_t fToken = 0;
};

}  // namespace testing
}  // namespace host
