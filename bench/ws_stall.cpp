// Viewers that break off or trickle WebSocket frames, against the real host:
// how long every other viewer's feed pauses and how long an operator's write
// takes to reach the model meanwhile (plain TCP or TLS).
//
//   vx_ws_stall --host build/release/server/app/vx_hmi_server [--tls]
//               [--viewers 20] [--tricklers 10] [--seconds 30]
//
// Each trickler sends the head of a frame declaring 60 000 bytes a byte
// every 1.5 s; the host closes it at its frame deadline (10 s). With
// --tricklers 0 --viewers 400 it counts the viewers' pauses alone.
#include "load_support.hpp"
#include "raw_ws.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/SSLManager.h>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vxdemo_test::RawWebSocket;

namespace {

struct Options {
    std::string host;
    bool tls = false;
    int viewers = 20, tricklers = 10;
    double seconds = 30;
};

class Viewer {
public:
    Viewer(int port, Poco::Net::Context::Ptr tls) : fSocket(port, tls) {
        fThread = std::thread([this] {
            Clock::time_point last{};
            while (!fStop) {
                RawWebSocket::Frame f = fSocket.next(200ms);
                const Clock::time_point now = Clock::now();
                if (f.opcode == 0xFF) continue;
                if (fMeasuring && last != Clock::time_point{}) {
                    std::lock_guard<std::mutex> lock(fMutex);
                    fGaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
                }
                last = now;
                if (f.opcode == 0x1 && f.payload.find("\"throttle\":") != std::string::npos) {
                    std::lock_guard<std::mutex> lock(fMutex);
                    fModel.push_back({now, f.payload});
                }
            }
        });
    }
    ~Viewer() {
        fStop = true;
        fThread.join();
    }
    void measure(bool on) { fMeasuring = on; }
    std::vector<double> gaps() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fGaps;
    }
    Clock::time_point seen(const std::string& needle, Clock::time_point since) {
        std::lock_guard<std::mutex> lock(fMutex);
        for (const auto& m : fModel)
            if (m.first >= since && m.second.find(needle) != std::string::npos) return m.first;
        return Clock::time_point::max();
    }
    RawWebSocket& socket() { return fSocket; }

private:
    RawWebSocket fSocket;
    std::atomic<bool> fStop{false}, fMeasuring{false};
    std::mutex fMutex;
    std::vector<double> fGaps;
    std::vector<std::pair<Clock::time_point, std::string>> fModel;
    std::thread fThread;
};

/// The handle of the block named `name`, from the hello the host sends first.
std::string handleFromHello(RawWebSocket& ws, const std::string& name) {
    for (int i = 0; i < 50; ++i) {
        RawWebSocket::Frame f = ws.next(5s);
        if (f.opcode == 0xFF) break;
        if (f.opcode != 0x1 || f.payload.find("\"hello\"") == std::string::npos) continue;
        Poco::JSON::Object::Ptr frame = Poco::JSON::Parser().parse(f.payload).extract<Poco::JSON::Object::Ptr>();
        Poco::JSON::Array::Ptr list = frame->getArray("messages");
        for (std::size_t k = 0; list && k < list->size(); ++k) {
            Poco::JSON::Object::Ptr m = list->getObject(static_cast<unsigned>(k));
            if (m->getValue<std::string>("type") != "hello") continue;
            Poco::JSON::Array::Ptr blocks = m->getArray("blocks");
            for (std::size_t j = 0; j < blocks->size(); ++j) {
                Poco::JSON::Object::Ptr b = blocks->getObject(static_cast<unsigned>(j));
                if (b->getValue<std::string>("name") == name)
                    return std::to_string(static_cast<long long>(b->getValue<double>("handle")));
            }
        }
    }
    throw std::runtime_error("no hello naming " + name);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        Options o;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto value = [&] {
                if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
                return std::string(argv[++i]);
            };
            if (a == "--host") o.host = value();
            else if (a == "--tls") o.tls = true;
            else if (a == "--viewers") o.viewers = std::stoi(value());
            else if (a == "--tricklers") o.tricklers = std::stoi(value());
            else if (a == "--seconds") o.seconds = std::stod(value());
            else throw std::invalid_argument("unknown option " + a);
        }
        if (o.host.empty()) throw std::invalid_argument("--host PATH is required");
        std::vector<std::string> args = {"--port", "0"};
        Poco::Net::Context::Ptr tls;
        char dir[] = "/tmp/vx_ws_stall_XXXXXX";
        if (o.tls) {
            if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
            const std::string cert = std::string(dir) + "/cert.pem", key = std::string(dir) + "/key.pem";
            if (std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key +
                             "' -out '" + cert + "' >/dev/null 2>&1").c_str()) != 0)
                throw std::runtime_error("openssl could not make a certificate");
            args.insert(args.end(), {"--tls-cert", cert, "--tls-key", key});
            Poco::Net::initializeSSL();
            Poco::Net::Context::Params p;
            p.verificationMode = Poco::Net::Context::VERIFY_NONE;
            p.loadDefaultCAs = false;
            tls = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, p);
        }
        vxbench::ChildProcess host(o.host, args);
        const int port = host.waitForPort(30s);
        if (port <= 0) throw std::runtime_error("the host did not start:\n" + host.output());
        RawWebSocket operatorSocket(port, tls);
        const std::string knob = handleFromHello(operatorSocket, "throttleKnob");
        std::vector<std::unique_ptr<Viewer>> viewers;
        for (int i = 0; i < o.viewers; ++i) viewers.push_back(std::make_unique<Viewer>(port, tls));
        std::vector<std::unique_ptr<RawWebSocket>> tricklers;
        for (int i = 0; i < o.tricklers; ++i) tricklers.push_back(std::make_unique<RawWebSocket>(port, tls));
        std::this_thread::sleep_for(500ms);
        for (auto& v : viewers) v->measure(true);

        // The operator turns the knob once a second; viewer 0 watches the model.
        const std::string head = RawWebSocket::head(0x81, 60000);
        std::vector<double> writes;
        const Clock::time_point begin = Clock::now();
        Clock::time_point nextByte = begin, nextWrite = begin + 500ms;
        std::size_t sent = 0;
        int value = 10;
        std::vector<std::pair<Clock::time_point, int>> pending;
        while (Clock::now() - begin < std::chrono::duration<double>(o.seconds)) {
            const Clock::time_point now = Clock::now();
            if (now >= nextByte) {
                for (auto& t : tricklers)
                    if (!t->closedByHost()) t->send(head.substr(sent < head.size() ? sent : 0, 1));
                ++sent;
                nextByte += 1500ms;
            }
            if (now >= nextWrite && !viewers.empty()) {
                value = value % 80 + 10;  // two digits: no value is another's prefix
                operatorSocket.send(RawWebSocket::frame(0x81, "{\"type\":\"tuning\",\"handle\":" + knob +
                                                                  ",\"event\":\"ValueChanged\",\"value\":\"" +
                                                                  std::to_string(value) + "\"}"));
                pending.push_back({Clock::now(), value});
                nextWrite += 1000ms;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(500ms);
        for (auto& v : viewers) v->measure(false);

        std::vector<double> all, worst;
        long over150 = 0;
        for (auto& v : viewers) {
            std::vector<double> g = v->gaps();
            double w = 0;
            for (double x : g) {
                w = std::max(w, x);
                if (x > 150) ++over150;
            }
            worst.push_back(w);
            all.insert(all.end(), g.begin(), g.end());
        }
        for (const auto& p : pending) {
            const Clock::time_point seen =
                viewers[0]->seen("\"throttle\":" + std::to_string(p.second), p.first);
            if (seen != Clock::time_point::max())
                writes.push_back(std::chrono::duration<double, std::milli>(seen - p.first).count());
        }
        int closed1008 = 0;
        for (auto& t : tricklers) closed1008 += t->closeCode(5s) == 1008 ? 1 : 0;
        std::printf("%s, %d viewers, %d tricklers (a byte every 1.5 s), %.0f s\n", o.tls ? "TLS" : "plain TCP", o.viewers,
                    o.tricklers, o.seconds);
        std::printf("viewers' frame gaps: median %.1f ms, p99 %.1f ms, longest %.1f ms; %ld gaps over 150 ms\n",
                    vxbench::percentile(all, 0.5), vxbench::percentile(all, 0.99),
                    worst.empty() ? 0.0 : *std::max_element(worst.begin(), worst.end()), over150);
        std::printf("goal: every viewer's longest gap under 250 ms: %s\n",
                    !worst.empty() && *std::max_element(worst.begin(), worst.end()) < 250 ? "met" : "MISSED");
        std::printf("operator's write seen in the model: %zu of %zu, median %.1f ms, longest %.1f ms "
                    "(includes up to 100 ms until the next model message)\n",
                    writes.size(), pending.size(), vxbench::percentile(writes, 0.5),
                    writes.empty() ? 0.0 : *std::max_element(writes.begin(), writes.end()));
        std::printf("tricklers closed with 1008: %d of %d\n", closed1008, o.tricklers);
        viewers.clear();
        tricklers.clear();
        host.stop();
        if (o.tls) std::system(("rm -rf '" + std::string(dir) + "'").c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_ws_stall: %s\n", e.what());
        return 1;
    }
}
