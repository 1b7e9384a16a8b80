// vx_demo_load: the server's end-to-end cost on loopback.
//
// Writes a generated model of N signal-bound gauges (every signal changes at
// every step, so every block publishes at every step), a knob on a model
// parameter and a gauge that follows that parameter; starts vx_hmi_server on
// it; then measures
//   - the host's CPU share (utime + stime from /proc/<pid>/stat over an
//     interval) with no browser, and with N browsers that each receive
//     every message;
//   - the end-to-end path: a tuning event sent on the WebSocket until the
//     knob's "Value" message comes back, and until the follower gauge's
//     published value shows the new number.
// Traffic goes only to 127.0.0.1; every loop is bounded in count and time and
// the host is stopped at the end.
//
//   vx_demo_load --host build/release/server/app/vx_hmi_server [--blocks 500]
//                [--rate 100] [--seconds 5] [--events 200] [--browsers 1,2,5,10]
//
// --browsers takes a count or a list: the browsers are added step by step and
// the CPU share is measured at each count (the tuning latency afterwards,
// with every browser connected).
#include "load_support.hpp"
#include "raw_ws.hpp"

#include <Poco/Buffer.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/WebSocket.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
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
    double seconds = 5;
    int events = 200;
    std::vector<int> browsers{1};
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
        else if (a == "--seconds") o.seconds = std::max(0.5, std::min(60.0, std::atof(value().c_str())));
        else if (a == "--events") o.events = std::max(1, std::min(10000, std::atoi(value().c_str())));
        else if (a == "--browsers") {
            o.browsers.clear();
            std::istringstream list(value());
            std::string item;
            while (std::getline(list, item, ','))
                o.browsers.push_back(std::max(1, std::min(500, std::atoi(item.c_str()))));
            if (o.browsers.empty()) throw std::invalid_argument("--browsers: give a count or a list (1,2,5)");
            std::sort(o.browsers.begin(), o.browsers.end());
        }
        else throw std::invalid_argument("unknown option " + a);
    }
    if (o.host.empty()) throw std::invalid_argument("--host PATH is required");
    return o;
}

using vxbench::generatedModel;
using HostProcess = vxbench::ChildProcess;
using vxbench::cpuSeconds;
using vxbench::percentile;

/// The host's CPU share of one core over `seconds`.
double cpuShare(pid_t pid, double seconds) {
    const double before = cpuSeconds(pid);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return (cpuSeconds(pid) - before) / wall;
}

/// One browser: reads every frame on its own thread, counts publications and
/// hands the messages a test waits for to `match`.
class Browser {
public:
    explicit Browser(int port) : fSession("127.0.0.1", static_cast<Poco::UInt16>(port)) {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("Origin", "http://127.0.0.1:" + std::to_string(port));
        Poco::Net::HTTPResponse response;
        fSocket = std::make_unique<Poco::Net::WebSocket>(fSession, request, response);
        fSocket->setReceiveTimeout(Poco::Timespan(1, 0));
        fReader = std::thread([this] { readLoop(); });
    }
    ~Browser() {
        fStop = true;
        try {
            fSocket->shutdown();
        } catch (...) {
        }
        if (fReader.joinable()) fReader.join();
    }

    void send(const std::string& text) {
        fSocket->sendFrame(text.data(), static_cast<int>(text.size()), Poco::Net::WebSocket::FRAME_TEXT);
    }
    /// Watches for the first message, from now on, that contains each needle;
    /// the reader notes when each one came.
    void expect(const std::vector<std::string>& needles) {
        std::lock_guard<std::mutex> lock(fMutex);
        fNeedles = needles;
        fArrived.assign(needles.size(), Clock::time_point());
        fSeen.assign(needles.size(), false);
    }
    /// When each watched-for message came (empty for one that did not in time).
    std::vector<std::optional<Clock::time_point>> waitForExpected(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(fMutex);
        fChanged.wait_for(lock, timeout,
                          [&] { return std::all_of(fSeen.begin(), fSeen.end(), [](bool b) { return b; }); });
        std::vector<std::optional<Clock::time_point>> result;
        for (std::size_t i = 0; i < fNeedles.size(); ++i)
            result.push_back(fSeen[i] ? std::optional<Clock::time_point>(fArrived[i]) : std::nullopt);
        fNeedles.clear();
        return result;
    }
    std::string hello() {
        std::unique_lock<std::mutex> lock(fMutex);
        fChanged.wait_for(lock, std::chrono::seconds(20), [&] { return !fHello.empty(); });
        return fHello;
    }
    unsigned long long publications() const { return fPublications.load(); }
    unsigned long long bytes() const { return fBytes.load(); }
    unsigned long long frames() const { return fFrames.load(); }
    double modelTime() const { return fModelTime.load(); }
    bool closed() const { return fClosed.load(); }

private:
    void readLoop() {
        Poco::Buffer<char> buffer(0);
        while (!fStop) {
            int flags = 0;
            buffer.resize(0);
            int n = 0;
            try {
                n = fSocket->receiveFrame(buffer, flags);
            } catch (const Poco::TimeoutException&) {
                continue;
            } catch (...) {
                break;
            }
            if (n <= 0 || (flags & Poco::Net::WebSocket::FRAME_OP_BITMASK) == Poco::Net::WebSocket::FRAME_OP_CLOSE)
                break;
            fBytes += static_cast<unsigned long long>(n);
            const std::string text(buffer.begin(), static_cast<std::size_t>(n));
            // A batch frame carries many messages: count every publication.
            for (std::size_t at = text.find("\"type\":\"publish\""); at != std::string::npos;
                 at = text.find("\"type\":\"publish\"", at + 16))
                ++fPublications;
            ++fFrames;
            // The model's time, from its state messages: shows whether the
            // host still steps on time.
            for (std::size_t at = text.find("\"time\":"); at != std::string::npos; at = text.find("\"time\":", at + 7))
                fModelTime = std::strtod(text.c_str() + at + 7, nullptr);
            std::lock_guard<std::mutex> lock(fMutex);
            if (fHello.empty() && text.find("\"type\":\"hello\"") != std::string::npos) fHello = text;
            for (std::size_t i = 0; i < fNeedles.size(); ++i) {
                if (!fSeen[i] && text.find(fNeedles[i]) != std::string::npos) {
                    fSeen[i] = true;
                    fArrived[i] = Clock::now();
                    fChanged.notify_all();
                }
            }
            if (!fHello.empty()) fChanged.notify_all();
        }
        fClosed = true;
    }

    Poco::Net::HTTPClientSession fSession;
    std::unique_ptr<Poco::Net::WebSocket> fSocket;
    std::thread fReader;
    std::atomic<bool> fStop{false}, fClosed{false};
    std::atomic<unsigned long long> fPublications{0}, fBytes{0}, fFrames{0};
    std::atomic<double> fModelTime{0};
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::vector<std::string> fNeedles;
    std::vector<Clock::time_point> fArrived;
    std::vector<bool> fSeen;
    std::string fHello;
};

/// A browser on a raw socket that counts the bytes on the wire (frame heads
/// included) and, when it offered permessage-deflate, inflates every
/// compressed frame to count what it carried.
class WireBrowser {
public:
    WireBrowser(int port, const std::string& offer, const std::string& target) : fSocket(port, offer, target) {
        fReader = std::thread([this] {
            while (!fStop) {
                vxdemo_test::RawWebSocket::Frame f = fSocket.next(std::chrono::milliseconds(200));
                if (f.opcode == 0xFF) continue;
                if (f.opcode == 0x8) break;
                const std::size_t n = f.payload.size();
                fWire += n + (n < 126 ? 2 : n <= 0xffff ? 4 : 10);
                if (f.opcode != 0x1) continue;
                const std::string text = f.rsv1 ? vxdemo_test::inflateMessage(f.payload) : f.payload;
                fText += text.size();
                if (f.rsv1) ++fCompressed;
                for (std::size_t at = text.find("\"type\":\"publish\""); at != std::string::npos;
                     at = text.find("\"type\":\"publish\"", at + 16))
                    ++fPublications;
                fPublications += compactValues(text);
            }
        });
    }
    ~WireBrowser() {
        fStop = true;
        fReader.join();
    }
    const std::string& extensions() const { return fSocket.extensions; }
    /// The publications a compact frame carries: the counts of the runs of
    /// its "values" messages ({"type":"values","k":[first,count,...],...}).
    static unsigned long long compactValues(const std::string& text) {
        static const std::string marker = "{\"type\":\"values\",\"k\":[";
        unsigned long long n = 0;
        for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
            std::size_t p = at + marker.size();
            for (bool second = false; p < text.size() && text[p] != ']'; second = !second) {
                char* end = nullptr;
                const unsigned long long x = std::strtoull(text.c_str() + p, &end, 10);
                if (second) n += x;
                p = static_cast<std::size_t>(end - text.c_str());
                if (p < text.size() && text[p] == ',') ++p;
            }
        }
        return n;
    }
    unsigned long long wire() const { return fWire.load(); }
    unsigned long long text() const { return fText.load(); }
    unsigned long long publications() const { return fPublications.load(); }
    unsigned long long compressed() const { return fCompressed.load(); }

private:
    vxdemo_test::RawWebSocket fSocket;
    std::atomic<bool> fStop{false};
    std::atomic<unsigned long long> fWire{0}, fText{0}, fPublications{0}, fCompressed{0};
    std::thread fReader;
};

struct WireFigures {
    double cpu = 0, wire = 0, text = 0, publications = 0;  // per second, per browser
    bool allCompressed = true;
};

/// `count` browsers offering `offer` (none when empty), on their own: the
/// host's CPU share and what each browser gets per second.
WireFigures measureWire(pid_t pid, int port, int count, const std::string& offer, const std::string& target,
                        double seconds) {
    std::vector<std::unique_ptr<WireBrowser>> browsers;
    for (int i = 0; i < count; ++i) browsers.push_back(std::make_unique<WireBrowser>(port, offer, target));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the greeting
    std::vector<unsigned long long> wire, text, pubs, compressed;
    for (const auto& b : browsers) {
        wire.push_back(b->wire());
        text.push_back(b->text());
        pubs.push_back(b->publications());
    }
    const Clock::time_point start = Clock::now();
    WireFigures f;
    f.cpu = cpuShare(pid, seconds);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    for (std::size_t i = 0; i < browsers.size(); ++i) {
        f.wire += static_cast<double>(browsers[i]->wire() - wire[i]);
        f.text += static_cast<double>(browsers[i]->text() - text[i]);
        f.publications += static_cast<double>(browsers[i]->publications() - pubs[i]);
        f.allCompressed = f.allCompressed && !offer.empty() && browsers[i]->compressed() > 0 &&
                          browsers[i]->extensions().find("permessage-deflate") == 0;
    }
    const double per = static_cast<double>(count) * wall;
    f.wire /= per;
    f.text /= per;
    f.publications /= per;
    return f;
}

struct Handles {
    double knob = 0;
    std::string followerId;
};

Handles findHandles(const std::string& hello) {
    Poco::JSON::Parser parser;
    Poco::JSON::Object::Ptr message = parser.parse(hello).extract<Poco::JSON::Object::Ptr>();
    if (message->getValue<std::string>("type") == "batch") {
        const Poco::JSON::Array::Ptr messages = message->getArray("messages");
        for (std::size_t i = 0; i < messages->size(); ++i) {
            const Poco::JSON::Object::Ptr m = messages->getObject(static_cast<unsigned>(i));
            if (m && m->getValue<std::string>("type") == "hello") message = m;
        }
    }
    const Poco::JSON::Array::Ptr blocks = message->getArray("blocks");
    Handles h;
    for (std::size_t i = 0; i < blocks->size(); ++i) {
        const Poco::JSON::Object::Ptr b = blocks->getObject(static_cast<unsigned>(i));
        const std::string name = b->getValue<std::string>("name");
        if (name == "knob") h.knob = b->getValue<double>("handle");
        if (name == "follower") h.followerId = b->getObject("props")->getValue<std::string>("instanceId");
    }
    return h;
}

std::string handleText(double handle) {
    std::ostringstream out;
    out.precision(17);
    out << handle;
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        char modelPath[] = "/tmp/vx_demo_load_XXXXXX.json";
        const int fd = mkstemps(modelPath, 5);
        if (fd < 0) throw std::runtime_error("cannot make a model file");
        const std::string model = generatedModel(o.blocks, o.rate);
        if (write(fd, model.data(), model.size()) != static_cast<ssize_t>(model.size()))
            throw std::runtime_error("cannot write the model file");
        close(fd);

        HostProcess host(o.host, {"--model", modelPath, "--port", "0", "--rate", std::to_string(o.rate)});
        const int port = host.waitForPort(std::chrono::seconds(60));
        if (port <= 0) {
            std::fprintf(stderr, "the host did not start:\n%s\n", host.output().c_str());
            unlink(modelPath);
            return 1;
        }
        std::printf("server pid %d on port %d: %d bound blocks (+2) at %.0f Hz (%.0f publications/s)\n",
                    static_cast<int>(host.pid()), port, o.blocks, o.rate, o.blocks * o.rate);
        std::this_thread::sleep_for(std::chrono::seconds(1));  // settle

        const double idle = cpuShare(host.pid(), o.seconds);
        std::printf("CPU share, no browser:          %6.1f %% of one core\n", 100 * idle);

        // A tuning event in, the resulting messages out: measured once, with
        // the first count of browsers connected.
        auto measureTuning = [&](Browser& browser, int connected) {
            const Handles handles = findHandles(browser.hello());
            std::vector<double> toValue, toPublish;
            const std::string knob = handleText(handles.knob);
            for (int i = 0; i < o.events && !browser.closed(); ++i) {
                const int value = 1000 + i;  // a number no signal reaches
                const std::string text = std::to_string(value);
                // The knob's "Value" message, and the follower's publication of
                // the new value (its text inside a "publish" frame).
                browser.expect({"\"value\":\"" + text + "\"", "\\\"value\\\":" + text + "}"});
                const Clock::time_point sent = Clock::now();
                browser.send("{\"type\":\"tuning\",\"handle\":" + knob + ",\"event\":\"ValueChanged\",\"value\":\"" + text +
                             "\"}");
                const auto arrived = browser.waitForExpected(std::chrono::milliseconds(2000));
                if (!arrived[0]) break;
                toValue.push_back(std::chrono::duration<double, std::micro>(*arrived[0] - sent).count());
                if (arrived[1]) toPublish.push_back(std::chrono::duration<double, std::micro>(*arrived[1] - sent).count());
            }
            std::printf("tuning event -> \"Value\" message: median %.0f us, p99 %.0f us (%zu events, %d browsers)\n",
                        percentile(toValue, 0.5), percentile(toValue, 0.99), toValue.size(), connected);
            std::printf("tuning event -> published value:  median %.0f us, p99 %.0f us (%zu events; includes the wait for "
                        "the next step, %.0f us apart)\n",
                        percentile(toPublish, 0.5), percentile(toPublish, 0.99), toPublish.size(), 1e6 / o.rate);
        };

        // N browsers that each read everything, added step by step.
        std::vector<std::unique_ptr<Browser>> browsers;
        std::vector<std::pair<int, double>> shares;
        for (int n : o.browsers) {
            while (static_cast<int>(browsers.size()) < n) browsers.push_back(std::make_unique<Browser>(port));
            for (const auto& b : browsers) b->hello();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::vector<unsigned long long> published, bytes, frames;
            for (const auto& b : browsers) {
                published.push_back(b->publications());
                bytes.push_back(b->bytes());
                frames.push_back(b->frames());
            }
            const double modelBefore = browsers.front()->modelTime();
            const Clock::time_point start = Clock::now();
            const double served = cpuShare(host.pid(), o.seconds);
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            double pubs = 0, mb = 0, fps = 0;
            int closed = 0;
            for (std::size_t i = 0; i < browsers.size(); ++i) {
                pubs += static_cast<double>(browsers[i]->publications() - published[i]);
                mb += static_cast<double>(browsers[i]->bytes() - bytes[i]);
                fps += static_cast<double>(browsers[i]->frames() - frames[i]);
                closed += browsers[i]->closed() ? 1 : 0;
            }
            const double count = static_cast<double>(browsers.size());
            const double stepped = browsers.front()->modelTime() - modelBefore;
            std::printf("CPU share, %d browsers: %.1f %% of one core (%.0f publications/s, %.2f MB/s per browser; "
                        "%.0f frames/s per browser; model time %.2f s in %.2f s%s)\n",
                        n, 100 * served, pubs / count / wall, mb / count / wall / 1e6, fps / count / wall, stepped, wall,
                        closed ? "; SOME BROWSERS WERE CLOSED" : "");
            std::fflush(stdout);
            shares.push_back({n, served});
            if (shares.size() == 1) measureTuning(*browsers.front(), n);
        }
        browsers.clear();

        // The wire: the plain one (what every browser got before the compact
        // wire, and what scripts read) and the compact one the page asks for,
        // each with and without permessage-deflate; the same count of
        // browsers, one kind at a time, in the same run.
        const int wireCount = o.browsers.front();
        const std::string offer = "permessage-deflate; client_max_window_bits";
        struct Kind {
            const char* name;
            const char* target;
            bool deflate;
            WireFigures f;
        } kinds[] = {{"plain wire, no deflate ", "/ws", false, {}},
                     {"plain wire, deflate    ", "/ws", true, {}},
                     {"compact wire, no deflate", "/ws?wire=compact", false, {}},
                     {"compact wire, deflate  ", "/ws?wire=compact", true, {}}};
        for (Kind& k : kinds) {
            k.f = measureWire(host.pid(), port, wireCount, k.deflate ? offer : "", k.target, o.seconds);
            const double perValue = k.f.publications > 0 ? k.f.wire / k.f.publications : 0;
            std::printf("wire, %d browsers, %s: %8.1f kB/s per browser (%.1f kB/s inflated, %.0f values/s, %.1f bytes per "
                        "value; CPU %.1f %% of one core)%s\n",
                        wireCount, k.name, k.f.wire / 1e3, k.f.text / 1e3, k.f.publications, perValue, 100 * k.f.cpu,
                        k.deflate && !k.f.allCompressed ? "; DEFLATE WAS NOT NEGOTIATED" : "");
            std::fflush(stdout);
        }
        const WireFigures& before = kinds[0].f;      // the wire as browsers got it before deflate and the compact wire
        const WireFigures& beforeDeflate = kinds[1].f;
        const WireFigures& compactWire = kinds[3].f;  // what the page gets now
        // Both wires coalesce a block's publications within a frame: the
        // compact one must deliver as many values as the plain one.
        const double expected = before.publications;
        const bool delivered = compactWire.publications >= 0.9 * expected;
        const double ratio = before.wire > 0 ? compactWire.wire / before.wire : 0;
        std::printf("goal: bytes per browser at most 0.3x the plain wire's: %.1f kB/s against %.1f kB/s (%.3fx): %s\n",
                    compactWire.wire / 1e3, before.wire / 1e3, ratio,
                    ratio > 0 && ratio <= 0.3 && compactWire.allCompressed && delivered ? "met" : "MISSED");
        const double ratioDeflate = beforeDeflate.wire > 0 ? compactWire.wire / beforeDeflate.wire : 0;
        std::printf("goal: bytes per browser at most 0.3x the plain wire's with deflate: %.1f kB/s against %.1f kB/s "
                    "(%.3fx): %s\n",
                    compactWire.wire / 1e3, beforeDeflate.wire / 1e3, ratioDeflate,
                    ratioDeflate > 0 && ratioDeflate <= 0.3 && delivered ? "met" : "MISSED");
        // The peer that kept up sent 117 kB/s at 200 gauges x 10 Hz: 58.5 bytes a value.
        const double perValue = compactWire.publications > 0 ? compactWire.wire / compactWire.publications : 0;
        std::printf("goal: at most the best peer's 58.5 bytes per delivered value: %.1f bytes (%.0f of %.0f values/s "
                    "delivered): %s\n",
                    perValue, compactWire.publications, expected, perValue > 0 && perValue <= 58.5 && delivered ? "met" : "MISSED");
        host.stop();
        unlink(modelPath);
        const bool met = idle < 0.25;
        std::printf("goal: %d blocks at %.0f Hz under 25%% of one core without a browser: %s\n", o.blocks, o.rate,
                    met ? "met" : "MISSED");
        if (shares.size() > 1 && shares.front().second > 0)
            std::printf("CPU share growth from %d to %d browsers: %.2fx\n", shares.front().first, shares.back().first,
                        shares.back().second / shares.front().second);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_demo_load: %s\n", e.what());
        return 2;
    }
}
