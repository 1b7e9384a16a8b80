// Script lines from standard input, run one at a time on the block thread;
// each result is printed as one line on standard output.
//
// At the end of input the reader stops; when standard input is a terminal
// (Ctrl-D) the host is asked to quit as well. Its thread polls, so stop()
// ends it within 200 ms, or once the line being run has its answer (at most
// 30 s).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace vxdemo {

class DemoHost;
struct ScriptRequest;

class StdinReader {
public:
    explicit StdinReader(DemoHost& host) : fHost(host) {}
    ~StdinReader() { stop(); }
    void start();
    void stop();
    /// Told of each script run (for the audit trail); set before start().
    void setObserver(std::function<void(const ScriptRequest&, bool ok)> observer) { fObserver = std::move(observer); }

private:
    void run();
    void handleLine(const std::string& line);

    DemoHost& fHost;
    std::function<void(const ScriptRequest&, bool)> fObserver;
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

}  // namespace vxdemo
