/*
 * Runs a Python Modbus server as a child process and talks to it in text lines over two pipes. The
 * constructor spawns the script and waits for its "PORT" line; after that each request is one line
 * written to the child's input, answered by one line that readLine() takes from its output. Bytes
 * read beyond a line stay in fBuffer for the next call, so requests and replies must keep strict
 * turns. stop() ends the child and may be called more than once.
 */
#include "modbus_test_server.hpp"

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vxdemo_test {

namespace {

const char* const kPython = "/usr/bin/python3";

std::string scriptPath() { return std::string(VX_TEST_SOURCE_DIR) + "/server/modbus/modbus_test_server.py"; }

}  // namespace

std::string ModbusTestServer::missing() {
    if (::access(kPython, X_OK) != 0) return "/usr/bin/python3 is missing";
    // Only the exit status of the import counts; the interpreter's error text is thrown away.
    const std::string probe = std::string(kPython) + " -c 'import pymodbus.server.async_io' 2>/dev/null";
    if (std::system(probe.c_str()) != 0) {
        return "python3-pymodbus (with python3-serial-asyncio) is not installed: run scripts/setup.sh";
    }
    return {};
}

ModbusTestServer::ModbusTestServer(int port) {
    int toChild[2], fromChild[2];
    // On an early return the ids and the port keep their initial -1, which is how a caller sees
    // that nothing started.
    if (::pipe(toChild) != 0) return;
    if (::pipe(fromChild) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // Without this the child would hold the writing end of its own input and would not see end of
    // file when the parent closes it.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    const std::string script = scriptPath();
    const std::string portText = std::to_string(port);
    char* argv[] = {const_cast<char*>(kPython), const_cast<char*>(script.c_str()), const_cast<char*>(portText.c_str()),
                    nullptr};
    if (::posix_spawn(&fPid, kPython, &actions, nullptr, argv, environ) != 0) fPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    fIn = toChild[1];
    fOut = fromChild[0];
    if (fPid < 0) return;
    const std::string line = readLine();
    // "PORT 1502" gives 1502. Another line, or none in time, leaves the port at -1.
    if (line.rfind("PORT ", 0) == 0) fPort = std::stoi(line.substr(5));
}

ModbusTestServer::~ModbusTestServer() {
    stop();
    if (fOut >= 0) ::close(fOut);
}

void ModbusTestServer::stop() {
    if (fIn >= 0) {
        ::close(fIn);
        // Resetting both members makes the destructor's later call do nothing.
        fIn = -1;
    }
    if (fPid > 0) {
        ::kill(fPid, SIGTERM);
        int status = 0;
        ::waitpid(fPid, &status, 0);
        fPid = -1;
    }
}

std::string ModbusTestServer::readLine() {
    // Ten seconds: the interpreter's start on a loaded machine.
    for (;;) {
        // One read may bring half a line or several, so the buffer is searched before waiting for
        // more.
        const auto nl = fBuffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = fBuffer.substr(0, nl);
            fBuffer.erase(0, nl + 1);
            return line;
        }
        pollfd p{fOut, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return {};
        char chunk[4096];
        const ssize_t n = ::read(fOut, chunk, sizeof chunk);
        if (n <= 0) return {};
        fBuffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string ModbusTestServer::command(const std::string& line) {
    if (fIn < 0) return {};
    const std::string text = line + "\n";
    // A short write counts as failure, and the caller gets an empty reply.
    if (::write(fIn, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {};
    return readLine();
}

void ModbusTestServer::set(char table, int address, const std::vector<int>& values) {
    std::string line = std::string("set ") + table + " " + std::to_string(address);
    for (int v : values) line += " " + std::to_string(v);
    command(line);
}

std::vector<int> ModbusTestServer::get(char table, int address, int count) {
    std::istringstream in(command(std::string("get ") + table + " " + std::to_string(address) + " " + std::to_string(count)));
    // The first word is dropped: "ok 5 6" gives {5, 6}, and an empty reply an empty list.
    std::string ok;
    in >> ok;
    std::vector<int> out;
    for (int v; in >> v;) out.push_back(v);
    return out;
}

void ModbusTestServer::lock(int address) { command("lock " + std::to_string(address)); }

}  // namespace vxdemo_test
