// Starts the real vx_hmi_server binary for integration tests and collects
// what it prints.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace vxdemo_test {

class HostProcess {
public:
    /// Starts the host with `args` (the program name is added). Standard
    /// input is a pipe the test can write to.
    explicit HostProcess(const std::vector<std::string>& args);
    /// Kills the host if it still runs.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    /// The port of "Serving http(s)://127.0.0.1:PORT/", or -1 when the host
    /// exits or the line does not come in time.
    int waitForPort(std::chrono::milliseconds timeout);
    /// Waits for a line of standard output, after those already taken,
    /// that satisfies `match`; empty when none comes in time.
    std::string waitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout);
    void writeStdin(const std::string& text);
    /// Sends `signal` and returns at once.
    void signal(int signal);
    /// SIGTERM (or `signal`), then the exit status; -1 when the host had to be
    /// killed, -2 when it died of a signal.
    int stop(int signal, std::chrono::milliseconds timeout);
    /// Waits for the host to end by itself; the exit status as stop().
    int waitForExit(std::chrono::milliseconds timeout);
    std::string standardError() const;
    std::string standardOutput() const;
    /// The host's process id (-1 once it has ended).
    pid_t pid() const { return fPid; }

private:
    void readPipe(int fd, std::string& into);
    int reap(std::chrono::milliseconds timeout);

    pid_t fPid = -1;
    int fStdin = -1;
    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    std::string fOut, fErr;
    std::size_t fLinesTaken = 0;
    bool fOutClosed = false;
    int fExitStatus = -3;
    std::thread fOutReader, fErrReader;
};

}  // namespace vxdemo_test
