// vx_block_thread_load: how far the model falls behind real time while the
// block thread also greets browsers and takes saves. Writes the load tool's
// model of N gauges (every block publishes at every step), starts
// vx_hmi_server on it with one viewer connected, and measures the model's
// real-time factor (model seconds per wall second, from GET /api/model at
// both ends of the interval; missed steps are skipped, so a busy block
// thread shows as a factor below 1) in each case:
//   - the viewer alone;
//   - 5 page loads a second (connect, take the hello, leave);
//   - one client reconnecting in a loop;
//   - 100 browser saves a second;
//   - script saves back to back (each answered once the file is on disk).
// Traffic goes only to 127.0.0.1; the host is stopped at the end.
//
//   vx_block_thread_load --host build/release/server/app/vx_hmi_server
//                        [--blocks 500] [--rate 100] [--seconds 10]
#include "load_support.hpp"

#include <Poco/Buffer.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/StreamCopier.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string host;
    int blocks = 500;
    double rate = 100;
    double seconds = 10;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + ": missing value");
            return argv[++i];
        };
        if (a == "--host") o.host = value();
        else if (a == "--blocks") o.blocks = std::max(1, std::min(5000, std::atoi(value().c_str())));
        else if (a == "--rate") o.rate = std::max(1.0, std::min(1000.0, std::atof(value().c_str())));
        else if (a == "--seconds") o.seconds = std::max(1.0, std::min(120.0, std::atof(value().c_str())));
        else throw std::invalid_argument("unknown option " + a);
    }
    if (o.host.empty()) throw std::invalid_argument("--host PATH is required");
    return o;
}

std::unique_ptr<Poco::Net::WebSocket> openSocket(Poco::Net::HTTPClientSession& session, int port) {
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    request.set("Origin", "http://127.0.0.1:" + std::to_string(port));
    Poco::Net::HTTPResponse response;
    auto socket = std::make_unique<Poco::Net::WebSocket>(session, request, response);
    socket->setReceiveTimeout(Poco::Timespan(10, 0));
    return socket;
}

/// One page load: connect, read frames until the hello, leave.
void loadPage(int port) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    auto socket = openSocket(session, port);
    Poco::Buffer<char> buffer(0);
    for (int frames = 0; frames < 1000; ++frames) {
        int flags = 0;
        buffer.resize(0);
        const int n = socket->receiveFrame(buffer, flags);
        if (n <= 0) break;
        if (std::string(buffer.begin(), std::min<std::size_t>(static_cast<std::size_t>(n), 64)).find("\"hello\"") !=
                std::string::npos ||
            std::string(buffer.begin(), static_cast<std::size_t>(n)).find("\"type\":\"hello\"") != std::string::npos)
            break;
    }
    socket->shutdown();
}

/// The model's time, from GET /api/model.
double modelTime(int port) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/api/model", Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
    const std::size_t at = body.rfind("\"time\":");
    if (at == std::string::npos) throw std::runtime_error("no model time in " + body.substr(0, 200));
    return std::strtod(body.c_str() + at + 7, nullptr);
}

void postScript(int port, const std::string& body) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    session.setTimeout(Poco::Timespan(30, 0));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/api/script", Poco::Net::HTTPMessage::HTTP_1_1);
    request.setContentType("application/json");
    request.setContentLength(static_cast<std::streamsize>(body.size()));
    request.set("Origin", "http://127.0.0.1:" + std::to_string(session.getPort()));
    session.sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::string answer;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), answer);
    if (answer.find("\"ok\":true") == std::string::npos) throw std::runtime_error("script save: " + answer);
}

/// A browser that reads every frame and throws it away (so that the host
/// encodes and sends everything a page would get).
class Viewer {
public:
    explicit Viewer(int port) : fSession("127.0.0.1", static_cast<Poco::UInt16>(port)), fSocket(openSocket(fSession, port)) {
        fSocket->setReceiveTimeout(Poco::Timespan(0, 200000));
        fReader = std::thread([this] {
            Poco::Buffer<char> buffer(0);
            while (!fStop) {
                int flags = 0;
                buffer.resize(0);
                try {
                    if (fSocket->receiveFrame(buffer, flags) <= 0) break;
                } catch (const Poco::TimeoutException&) {
                } catch (...) {
                    break;
                }
            }
        });
    }
    ~Viewer() {
        fStop = true;
        if (fReader.joinable()) fReader.join();
        try {
            fSocket->shutdown();
        } catch (...) {
        }
    }
    void send(const std::string& text) {
        fSocket->sendFrame(text.data(), static_cast<int>(text.size()), Poco::Net::WebSocket::FRAME_TEXT);
    }

private:
    Poco::Net::HTTPClientSession fSession;
    std::unique_ptr<Poco::Net::WebSocket> fSocket;
    std::atomic<bool> fStop{false};
    std::thread fReader;
};

struct Case {
    const char* name;
    const char* goal;  ///< printed with the figure; empty: none
    double floor;      ///< the goal's least factor (0: none)
    /// Runs the load until `stop`; `port` is the host's.
    std::function<void(int port, Viewer& viewer, const std::atomic<bool>& stop, std::atomic<int>& count)> load;
};

/// Repeats `body` every `period` (or back to back when zero) until `stop`.
void every(std::chrono::microseconds period, const std::atomic<bool>& stop, std::atomic<int>& count,
           const std::function<void()>& body) {
    Clock::time_point next = Clock::now();
    while (!stop) {
        body();
        ++count;
        if (period.count() == 0) continue;
        next += period;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        char dirTemplate[] = "/tmp/vx_block_thread_load_XXXXXX";
        const std::string dir = mkdtemp(dirTemplate);
        const std::string modelPath = dir + "/load.json";
        std::ofstream(modelPath) << vxbench::generatedModel(o.blocks, o.rate);
        const std::vector<Case> cases = {
            {"viewer only", "", 0, [](int, Viewer&, const std::atomic<bool>& stop, std::atomic<int>&) {
                 while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
             }},
            {"5 page loads a second", "goal: >= 0.99x", 0.99,
             [](int port, Viewer&, const std::atomic<bool>& stop, std::atomic<int>& count) {
                 every(std::chrono::milliseconds(200), stop, count, [&] { loadPage(port); });
             }},
            {"a client reconnecting in a loop", "goal: >= 0.99x", 0.99,
             [](int port, Viewer&, const std::atomic<bool>& stop, std::atomic<int>& count) {
                 every(std::chrono::microseconds(0), stop, count, [&] { loadPage(port); });
             }},
            {"100 browser saves a second", "goal: >= 0.99x", 0.99,
             [](int, Viewer& viewer, const std::atomic<bool>& stop, std::atomic<int>& count) {
                 every(std::chrono::milliseconds(10), stop, count, [&] { viewer.send("{\"type\":\"save\"}"); });
             }},
            {"script saves back to back", "goal: >= 0.99x", 0.99,
             [](int port, Viewer&, const std::atomic<bool>& stop, std::atomic<int>& count) {
                 every(std::chrono::microseconds(0), stop, count, [&] { postScript(port, "{\"call\":\"save\"}"); });
             }},
        };
        std::printf("model: %d gauges on their own signals, %.0f steps a second; %.0f s per case\n", o.blocks, o.rate,
                    o.seconds);
        bool missed = false;
        for (const Case& c : cases) {
            vxbench::ChildProcess host(o.host, {"--model", modelPath, "--port", "0", "--rate", std::to_string(o.rate)});
            const int port = host.waitForPort(std::chrono::seconds(30));
            if (port <= 0) throw std::runtime_error("the host did not start:\n" + host.output());
            Viewer viewer(port);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::atomic<bool> stop{false};
            std::atomic<int> count{0};
            std::thread load([&] {
                try {
                    c.load(port, viewer, stop, count);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s: %s\n", c.name, e.what());
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double model0 = modelTime(port);
            const Clock::time_point wall0 = Clock::now();
            const int count0 = count.load();
            std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
            const double model1 = modelTime(port);
            const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
            const int done = count.load() - count0;
            stop = true;
            load.join();
            const double factor = (model1 - model0) / wall;
            const bool short_ = c.floor > 0 && factor < c.floor;
            missed = missed || short_;
            std::printf("%-34s real-time factor %.3fx (%d done, %.1f a second)%s%s%s\n", c.name, factor, done,
                        done / wall, c.goal[0] ? " " : "", c.goal, short_ ? " MISSED" : "");
            std::fflush(stdout);
        }
        std::remove(modelPath.c_str());
        rmdir(dir.c_str());
        return missed ? 1 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_block_thread_load: %s\n", e.what());
        return 2;
    }
}
