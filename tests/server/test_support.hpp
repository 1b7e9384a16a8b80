// Small helpers the host integration tests share: scratch files, message
// matching and starting or stopping the host.
#pragma once

#include "host_process.hpp"
#include "ws_client.hpp"

#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Stringifier.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vxdemo_test {

// Generous hang guard: the sanitizer build is several times slower.
constexpr std::chrono::seconds kWait{30};

inline std::string typeOf(const Message& m) { return m && m->has("type") ? m->getValue<std::string>("type") : ""; }

inline std::function<bool(const Message&)> ofType(const std::string& type) {
    return [type](const Message& m) { return typeOf(m) == type; };
}

/// The block of this list with this name; null when there is none.
inline Message blockIn(const Poco::JSON::Array::Ptr& blocks, const std::string& name) {
    for (std::size_t i = 0; i < blocks->size(); ++i) {
        Message b = blocks->getObject(static_cast<unsigned>(i));
        if (b->getValue<std::string>("name") == name) return b;
    }
    return nullptr;
}

/// The block of the hello message with this name; null when there is none.
inline Message blockNamed(const Message& hello, const std::string& name) {
    return blockIn(hello->getArray("blocks"), name);
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

/// Writes a file only its owner may read or write, as the host asks of a
/// secret (a users file, a token, a key).
inline void writeSecretFile(const std::string& path, const std::string& text) {
    writeFile(path, text);
    ::chmod(path.c_str(), 0600);
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// A scratch directory, removed with the files it holds (flat).
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vx_demo_test") {
        std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
        path = ::mkdtemp(&tmpl[0]);
    }
    ~TempDir() {
        for (const std::string& f : files()) ::unlink(file(f).c_str());
        ::rmdir(path.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::vector<std::string> files() const {
        std::vector<std::string> out;
        if (DIR* d = ::opendir(path.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back(n);
            }
            ::closedir(d);
        }
        return out;
    }
    /// The files but the host's own state (its kept values and sessions):
    /// what a save left.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const std::string& f : files()) {
            if (!isHostState(f)) out.push_back(f);
        }
        return out;
    }
    /// Removes the host's own state files (for a test that takes the directory away).
    void removeHostState() const {
        for (const std::string& f : files()) {
            if (isHostState(f)) ::unlink(file(f).c_str());
        }
    }
    static bool isHostState(const std::string& name) {
        for (const char* kept : {"values.sqlite", "sessions.sqlite"}) {
            if (name.rfind(kept, 0) == 0) return true;  // with its -journal
        }
        // The history database beside the model (NAME.history.sqlite, -wal, -shm): opened
        // by the historian's writer when it gets to it, so present or not by timing.
        return name.find(".history.sqlite") != std::string::npos;
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

/// Starts the host with `args` and waits for its port.
inline void startHost(std::unique_ptr<HostProcess>& host, int& port, const std::vector<std::string>& args) {
    host = std::make_unique<HostProcess>(args);
    port = host->waitForPort(kWait);
    ASSERT_GT(port, 0) << "the host did not start:\n" << host->standardError();
}

/// Waits (up to kWait) until the host's standard error holds `text`, which
/// it may print just before it serves: standard error is read apart from the
/// line that tells the port. Returns what it printed.
inline std::string waitForStandardError(const HostProcess& host, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    std::string err = host.standardError();
    while (err.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        err = host.standardError();
    }
    return err;
}

/// Stops a started host and expects a clean exit.
inline void stopHost(const std::unique_ptr<HostProcess>& host) {
    if (host) {
        int status = host->stop(SIGTERM, kWait);
        EXPECT_EQ(status, 0) << "the host did not stop cleanly:\n" << host->standardError();
    }
}

/// A JSON value as compact text (comparing documents in failure messages).
inline std::string compactJson(const Poco::Dynamic::Var& v) {
    std::ostringstream out;
    Poco::JSON::Stringifier::condense(v, out);
    return out.str();
}

/// A test with a demo host of its own: start() runs it on a free port with
/// any extra options, and it is stopped (and must exit cleanly) after the test.
class HostTest : public ::testing::Test {
protected:
    void TearDown() override { stopHost(host); }

    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        startHost(host, port, args);
    }

    /// Runs a script command over POST /api/script: the error text (empty on
    /// success) and, when asked, the first output.
    std::string edit(const std::string& call, const std::string& args, Poco::Dynamic::Var* output = nullptr) {
        auto reply = postScript(port, "{\"call\":\"" + call + "\",\"args\":" + args + "}");
        Message r = parseObject(reply.second);
        if (!r) return "<no reply: " + reply.second + ">";
        if (!r->getValue<bool>("ok")) return r->getValue<std::string>("error");
        if (output) *output = r->getArray("outputs")->get(0);
        return {};
    }

    /// The model file as GET /api/model-file exports it.
    std::string exported() { return httpGet(port, "/api/model-file").body; }

    std::unique_ptr<HostProcess> host;
    int port = -1;
};

}  // namespace vxdemo_test
