// What the load programs share: a child process with its output collected,
// its CPU time, and percentiles of the figures they measure.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vxbench {

/// A child process (the host, a broker): started with a pipe on its standard
/// output and error, which a thread drains (keeping the lines until the port
/// is known).
class ChildProcess {
public:
    ChildProcess(const std::string& path, const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        fPid = fork();
        if (fPid < 0) throw std::runtime_error("fork failed");
        if (fPid == 0) {
            // Standard output and error share one pipe, so the reader sees both in a single
            // stream.
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(path.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            // Reached only when execv fails; _exit ends the forked copy without running the
            // parent's exit handlers or flushing its stdio buffers a second time.
            _exit(127);
        }
        // The parent must drop its write end, otherwise read never reports end of file and the
        // join in the destructor would hang.
        close(fds[1]);
        fReader = std::thread([this, fd = fds[0]] {
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard<std::mutex> lock(fMutex);
                // The size is checked before appending, so the text can pass 1 MiB by less than
                // one buffer. Later output is still read but dropped, which keeps the child from
                // blocking on a full pipe.
                if (fOutput.size() < (1u << 20)) fOutput.append(buffer, static_cast<std::size_t>(n));
                fChanged.notify_all();
            }
            close(fd);
        });
    }
    ~ChildProcess() {
        // Stopping comes before joining because the reader thread ends only once the write end of
        // the pipe is closed, which the child holds while it runs.
        stop();
        if (fReader.joinable()) fReader.join();
    }

    int waitForPort(std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> lock(fMutex);
        int port = -1;
        // The predicate runs with fMutex held and searches the whole collected text, so a line
        // printed before this call is found at once. On timeout the port stays -1.
        fChanged.wait_for(lock, timeout, [&] {
            for (const std::string marker : {"Serving http://127.0.0.1:", "Serving https://127.0.0.1:"}) {
                const std::size_t at = fOutput.find(marker);
                if (at == std::string::npos) continue;
                port = std::atoi(fOutput.c_str() + at + marker.size());
                return true;
            }
            return false;
        });
        return port;
    }
    std::string output() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fOutput;
    }
    pid_t pid() const { return fPid; }

    void stop() {
        // After the child is reaped fPid is -1, so a second call, such as the destructor's after
        // an explicit stop, does nothing; kill with -1 would signal every process it may reach.
        if (fPid <= 0) return;
        kill(fPid, SIGTERM);
        // 100 polls 50 ms apart give the child about 5 s to exit on SIGTERM.
        for (int i = 0; i < 100; ++i) {
            int status = 0;
            if (waitpid(fPid, &status, WNOHANG) == fPid) {
                fPid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows can collect
        // the child.
        kill(fPid, SIGKILL);
        waitpid(fPid, nullptr, 0);
        fPid = -1;
    }

private:
    pid_t fPid = -1;
    std::thread fReader;
    // Guards fOutput, which the reader thread appends to while callers search or copy it.
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::string fOutput;
};

/// CPU seconds (user + system) the process has used so far.
inline double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name sits in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last closing one. A process that is gone leaves the text empty and
    // gives 0.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // Skipping the parenthesis and the space makes the first word read field 3, hence the loop's
    // start at 3.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // Both times are in clock ticks: at 100 ticks a second, 250 ticks give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// The value below which the share `p` (0 to 1) of `v` lies.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // With 4 values, p = 0.5 picks index 2, and p = 1 would give 4 but is capped to 3.
    const std::size_t at = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[at];
}

/// N gauges on sine signals of different phases, a knob on "throttle" and a
/// gauge on "follow" (= throttle). Blocks carry the library's default document.
inline std::string generatedModel(int blocks, double rate) {
    std::ostringstream out;
    out << "{\"format\":\"vx-demo-model/1\",\"name\":\"load\",\"rate\":" << rate
        << ",\"parameters\":{\"throttle\":20},\"variables\":{},\"signals\":[";
    // Written first and without a comma, so each signal in the loop can begin with one, even when
    // blocks is 0.
    out << "{\"name\":\"follow\",\"kind\":\"linear\",\"input\":\"throttle\",\"gain\":1,\"offset\":0}";
    for (int i = 0; i < blocks; ++i)
        out << ",{\"name\":\"s" << i << "\",\"kind\":\"sine\",\"amplitude\":40,\"frequency\":0.5,\"offset\":50,"
            << "\"phase\":" << (i * 7) % 360 << "}";
    out << "],\"blocks\":[";
    out << "{\"name\":\"knob\",\"kind\":\"CustomTuningWebBlock\",\"binding\":{\"kind\":\"parameter\","
           "\"target\":\"throttle\"},\"layout\":{\"x\":0,\"y\":0,\"w\":1,\"h\":1},\"configuration\":{\"type\":"
           "\"CircularGauge\",\"settings\":{\"BindingType\":\"param\"},\"components\":[]}}";
    out << ",{\"name\":\"follower\",\"kind\":\"CustomWebBlock\",\"binding\":{\"kind\":\"signal\",\"target\":"
           "\"follow\"},\"layout\":{\"x\":1,\"y\":0,\"w\":1,\"h\":1}}";
    // Gauges fill rows of 20 from y = 1, below the knob and follower: block 25 lands at x = 5, y =
    // 2. Each binds to the signal of the same index, so both loops need the same count.
    for (int i = 0; i < blocks; ++i)
        out << ",{\"name\":\"g" << i << "\",\"kind\":\"CustomWebBlock\",\"binding\":{\"kind\":\"signal\","
            << "\"target\":\"s" << i << "\"},\"layout\":{\"x\":" << i % 20 << ",\"y\":" << 1 + i / 20
            << ",\"w\":1,\"h\":1}}";
    out << "]}";
    return out.str();
}

}  // namespace vxbench
