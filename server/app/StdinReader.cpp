/*
 * Turns bytes from standard input into script lines and answers them in order on its own thread.
 * run() gathers bytes up to a newline; handleLine() parses the line, waits for the host, tells the
 * observer and prints the result. Refused lines get a failed result in the same form.
 */
#include "StdinReader.hpp"

#include "DemoHost.hpp"
#include "ScriptCommand.hpp"
#include "ScriptRunner.hpp"
#include "WireProtocol.hpp"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace vxdemo {

namespace {

void printFailure(const std::string& message) {
    ScriptResult failed;
    failed.ok = false;
    failed.error = message;
    std::printf("%s\n", scriptResultText(failed).c_str());
    // A pipe is fully buffered, so without the flush a program waiting for the answer would not
    // see it yet.
    std::fflush(stdout);
}

}  // namespace

void StdinReader::start() { fThread = std::thread([this] { run(); }); }

void StdinReader::stop() {
    fStop = true;
    // joinable() lets the destructor call this again, or before start(). fStop stays set, so a
    // later start() would read nothing.
    if (fThread.joinable()) fThread.join();
}

void StdinReader::handleLine(const std::string& line) {
    ScriptRequest request;
    try {
        request = parseScriptLine(line);
    } catch (const ScriptSyntaxError& e) {
        printFailure(e.what());
        return;
    }
    // A line without a call gets no answer and is not reported to the observer.
    if (request.call.empty()) return;
    bool ok = false;
    std::string result = fHost.runScriptAndWait(request, ScriptOrigin::StandardInput, std::chrono::seconds(30), ok);
    if (fObserver) fObserver(request, ok);
    std::printf("%s\n", result.c_str());
    std::fflush(stdout);
}

void StdinReader::run() {
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    std::string pending;
    bool overlong = false;
    char buf[4096];
    while (!fStop) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int r = ::poll(&p, 1, 200);
        // Timeouts and interrupted polls come back here to test fStop.
        if (r <= 0) continue;
        if (p.revents & POLLNVAL) return;  // no standard input at all
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        if (n == 0) {
            // End of input: a user's Ctrl-D means quit; a closed pipe or
            // /dev/null (a service, a test) means nothing more to read.
            if (terminal) fHost.requestQuit();
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                if (overlong) {
                    printFailure("line too long; ignored");
                } else {
                    if (!pending.empty() && pending.back() == '\r') pending.pop_back();
                    handleLine(pending);
                }
                pending.clear();
                overlong = false;
            } else if (!overlong) {
                pending += buf[i];
                // Dropping the text at once bounds memory; the rest is skipped up to the newline,
                // which gives one failure for the whole line.
                if (pending.size() > wire::kMaxMessageBytes) {
                    overlong = true;
                    pending.clear();
                }
            }
        }
    }
}

}  // namespace vxdemo
