#include "host_process.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vxdemo_test {

HostProcess::HostProcess(const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    // Close-on-exec everywhere: another host started later must not inherit
    // our ends (the dup2'd descriptors 0, 1, 2 lose the flag).
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> all = {VX_SERVER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The host blocks SIGINT/SIGTERM itself; start it with the default mask.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    if (::posix_spawn(&fPid, VX_SERVER_PATH, &actions, &attr, argv.data(), environ) != 0) fPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    fStdin = in[1];
    fOutReader = std::thread([this, fd = out[0]] { readPipe(fd, fOut); });
    fErrReader = std::thread([this, fd = err[0]] { readPipe(fd, fErr); });
}

HostProcess::~HostProcess() {
    if (fPid > 0 && fExitStatus == -3) {
        ::kill(fPid, SIGKILL);
        reap(std::chrono::seconds(10));
    }
    if (fStdin >= 0) ::close(fStdin);
    if (fOutReader.joinable()) fOutReader.join();
    if (fErrReader.joinable()) fErrReader.join();
    // A sanitizer build of the host reports on its standard error and may
    // still answer every request: the test that started it fails with the
    // report.
    for (const char* report : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                               "SUMMARY: UndefinedBehaviorSanitizer"}) {
        const std::size_t at = fErr.find(report);
        if (at != std::string::npos) ADD_FAILURE() << "the host's sanitizer reported:\n" << fErr.substr(at, 16384);
    }
}

void HostProcess::readPipe(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(fMutex);
        into.append(buf, static_cast<std::size_t>(n));
        fChanged.notify_all();
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(fMutex);
    if (&into == &fOut) fOutClosed = true;
    fChanged.notify_all();
}

std::string HostProcess::waitForLine(const std::function<bool(const std::string&)>& match,
                                     std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(fMutex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Complete lines after those already taken.
        std::size_t pos = 0, line = 0;
        while (true) {
            std::size_t nl = fOut.find('\n', pos);
            if (nl == std::string::npos) break;
            if (line >= fLinesTaken) {
                std::string text = fOut.substr(pos, nl - pos);
                fLinesTaken = line + 1;
                if (match(text)) return text;
            }
            pos = nl + 1;
            ++line;
        }
        if (fOutClosed) return std::string();
        if (fChanged.wait_until(lock, deadline) == std::cv_status::timeout) return std::string();
    }
}

int HostProcess::waitForPort(std::chrono::milliseconds timeout) {
    const std::string plain = "Serving http://127.0.0.1:", secure = "Serving https://127.0.0.1:";
    std::string line = waitForLine(
        [&](const std::string& l) { return l.rfind(plain, 0) == 0 || l.rfind(secure, 0) == 0; }, timeout);
    if (line.empty()) return -1;
    return std::atoi(line.c_str() + (line.rfind(plain, 0) == 0 ? plain.size() : secure.size()));
}

void HostProcess::signal(int signal) {
    if (fPid > 0) ::kill(fPid, signal);
}

void HostProcess::writeStdin(const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fStdin, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

int HostProcess::reap(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(fPid, &status, WNOHANG);
        if (r == fPid) {
            fExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            return fExitStatus;
        }
        if (r < 0) return fExitStatus;
        if (std::chrono::steady_clock::now() >= deadline) return -3;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int HostProcess::stop(int signal, std::chrono::milliseconds timeout) {
    if (fPid <= 0) return -1;
    if (fExitStatus != -3) return fExitStatus;
    ::kill(fPid, signal);
    int status = reap(timeout);
    if (status == -3) {
        ::kill(fPid, SIGKILL);
        reap(std::chrono::seconds(10));
        fExitStatus = -1;
        return -1;
    }
    return status;
}

int HostProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (fPid <= 0) return -1;
    if (fExitStatus != -3) return fExitStatus;
    return reap(timeout);
}

std::string HostProcess::standardError() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fErr;
}

std::string HostProcess::standardOutput() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fOut;
}

}  // namespace vxdemo_test
