// vx_mqtt_load: the server fed by an MQTT broker on loopback.
//
// Starts a mosquitto broker on a free loopback port (generated configuration)
// and vx_hmi_server on a generated model of N signals of kind "mqtt", each
// bound to a gauge; connects one browser (a WebSocket client that reads every
// frame); then publishes RATE messages a second in total, round robin over
// the N topics, for SECONDS. Every message carries a number never sent
// before, so the frame that brings it to the browser tells the latency from
// the publish call on the broker's client to the frame read by the browser.
// Prints the host's CPU share over the run and the latency's median and p99.
// Traffic goes only to 127.0.0.1; the broker and the host are stopped at the
// end.
//
//   vx_mqtt_load --host build/release/server/app/vx_hmi_server [--signals 500]
//                [--messages 10000] [--seconds 10]
#include "load_support.hpp"

#include <Poco/Buffer.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/WebSocket.h>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Defaults for a run. The host path has none, so parse() refuses a command line without it.
struct Options {
    std::string host;
    int signals = 500;
    int messages = 10000;
    double seconds = 10;
};

// Turns the command line into a run's settings and throws on an unknown option, a missing value or
// no host path; main() prints that and returns 2. Numbers are clamped, not refused: "--signals
// 9000" gives 5000, and "--signals abc" reads as 0 and becomes 1.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and moves i onto it, so the loop doesn't read the
        // value as the next option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + ": missing value");
            return argv[++i];
        };
        if (a == "--host") o.host = value();
        else if (a == "--signals") o.signals = std::max(1, std::min(5000, std::atoi(value().c_str())));
        else if (a == "--messages") o.messages = std::max(1, std::min(200000, std::atoi(value().c_str())));
        else if (a == "--seconds") o.seconds = std::max(1.0, std::min(120.0, std::atof(value().c_str())));
        else throw std::invalid_argument("unknown option " + a);
    }
    if (o.host.empty()) throw std::invalid_argument("--host PATH is required");
    return o;
}

// Signal s<i> listens on topic load/s<i> and gauge g<i> is bound to it; main() builds its publish
// topics from the same pattern, so the two must change together.
std::string generatedModel(int signals) {
    std::ostringstream out;
    out << "{\"format\":\"vx-demo-model/1\",\"name\":\"mqtt-load\",\"rate\":50,\"signals\":[";
    for (int i = 0; i < signals; ++i)
        out << (i ? "," : "") << "{\"name\":\"s" << i << "\",\"kind\":\"mqtt\",\"topic\":\"load/s" << i
            << "\",\"staleAfter\":5}";
    out << "],\"blocks\":[";
    // Gauges fill rows of 20: number 45 lands at x 5, y 2.
    for (int i = 0; i < signals; ++i)
        out << (i ? "," : "") << "{\"name\":\"g" << i << "\",\"kind\":\"CustomWebBlock\",\"binding\":{\"kind\":"
            << "\"signal\",\"target\":\"s" << i << "\"},\"layout\":{\"x\":" << i % 20 << ",\"y\":" << i / 20
            << ",\"w\":1,\"h\":1}}";
    out << "]}";
    return out.str();
}

// Returns a port number that was free when asked, or -1 when the socket can't be bound or read
// back.
int freeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    // sin_port is still zero here, which makes the kernel pick the port; getsockname then reads
    // the choice back.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    // Released before returning, because the broker has to listen on this port itself.
    close(fd);
    return port;
}

using Child = vxbench::ChildProcess;
using vxbench::cpuSeconds;
using vxbench::percentile;

// Message i carries kFirstValue + i, so the reader gets i back by subtraction: 1000042 is message
// 42.
constexpr long long kFirstValue = 1000000;  // above anything else on the wire

/// The browser: reads every frame and notes when each sent number arrived.
class Browser {
public:
    // The constructor does the WebSocket handshake and then starts the reader. The arrivals are
    // held by reference and must outlive this object, and epoch must be the one the send times are
    // counted from, or the differences mean nothing.
    Browser(int port, std::vector<std::atomic<long long>>& arrivals, Clock::time_point epoch)
        : fSession("127.0.0.1", static_cast<Poco::UInt16>(port)), fArrivals(arrivals), fEpoch(epoch) {
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
        Poco::Net::HTTPResponse response;
        fSocket = std::make_unique<Poco::Net::WebSocket>(fSession, request, response);
        // Wakes a quiet readLoop() once a second so that it sees fStop.
        fSocket->setReceiveTimeout(Poco::Timespan(1, 0));
        fReader = std::thread([this] { readLoop(); });
    }
    // The flag goes up before the shutdown so the reader ends at its next check, and the join
    // keeps the thread from using members that are being destroyed. A failing shutdown is
    // swallowed, since a destructor must not throw.
    ~Browser() {
        fStop = true;
        try {
            fSocket->shutdown();
        } catch (...) {
        }
        if (fReader.joinable()) fReader.join();
    }
    bool closed() const { return fClosed; }
    unsigned long long frames() const { return fFrames; }

private:
    void readLoop() {
        Poco::Buffer<char> buffer(0);
        // The text is value\": with a backslash, the form a key takes when JSON is carried inside
        // a JSON string.
        const std::string marker = "value\\\":";
        while (!fStop) {
            int flags = 0;
            // receiveFrame appends to the buffer, so without this the previous frame would still
            // be at its front.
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
            // Taken once, before the search, so values in one frame share an arrival time and
            // parsing isn't counted as latency.
            const long long now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - fEpoch).count();
            ++fFrames;
            const std::string text(buffer.begin(), static_cast<std::size_t>(n));
            // A frame may carry one publication or several (batched).
            for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
                const long long v = std::atoll(text.c_str() + at + marker.size());
                const long long index = v - kFirstValue;
                // Drops numbers that aren't from this run, such as a signal's value before its
                // first message, which gives a negative index.
                if (index >= 0 && index < static_cast<long long>(fArrivals.size())) {
                    long long expected = -1;
                    // Stores only over -1, so the first arrival stands when a later frame repeats
                    // the value.
                    fArrivals[static_cast<std::size_t>(index)].compare_exchange_strong(expected, now);
                }
            }
        }
        fClosed = true;
    }

    Poco::Net::HTTPClientSession fSession;
    std::unique_ptr<Poco::Net::WebSocket> fSocket;
    std::vector<std::atomic<long long>>& fArrivals;
    Clock::time_point fEpoch;
    std::thread fReader;
    // fStop goes from the destructor to the reader, fClosed from the reader to main(). They are
    // declared after the thread but are ready in time, because it starts in the constructor's
    // body.
    std::atomic<bool> fStop{false}, fClosed{false};
    std::atomic<unsigned long long> fFrames{0};
};

std::string findMosquitto() {
    for (const char* p : {"/usr/sbin/mosquitto", "/usr/local/sbin/mosquitto", "/usr/bin/mosquitto"})
        if (access(p, X_OK) == 0) return p;
    throw std::runtime_error("mosquitto not found (scripts/setup.sh installs it)");
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = parse(argc, argv);
        // An array, not a literal: mkdtemp writes the real name over the X's.
        char dir[] = "/tmp/vx_mqtt_load_XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("cannot make a scratch directory");
        const std::string modelPath = std::string(dir) + "/model.json", confPath = std::string(dir) + "/broker.conf";
        std::ofstream(modelPath) << generatedModel(o.signals);
        const int brokerPort = freeLoopbackPort();
        std::string conf = "listener " + std::to_string(brokerPort) + " 127.0.0.1\nallow_anonymous true\n"
                           "persistence false\nmax_queued_messages 100000\n";
        // Mosquitto started as root switches to another account unless the configuration names
        // one; this keeps it on the current user.
        if (const passwd* pw = getpwuid(getuid())) conf += std::string("user ") + pw->pw_name + "\n";
        std::ofstream(confPath) << conf;
        Child broker(findMosquitto(), {"-c", confPath});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        Child host(o.host, {"--model", modelPath, "--port", "0", "--mqtt", "mqtt://127.0.0.1:" + std::to_string(brokerPort)});
        int port = -1;
        // Waits up to 60 s for the host to print the port it took for "--port 0". The 25 is the
        // length of the searched text, so atoi starts at the first digit.
        for (int i = 0; i < 600 && port < 0; ++i) {
            const std::string out = host.output();
            const std::size_t at = out.find("Serving http://127.0.0.1:");
            if (at != std::string::npos) port = std::atoi(out.c_str() + at + 25);
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (port <= 0) throw std::runtime_error("the host did not start:\n" + host.output());
        // Waits at most 10 s for the host's broker connection, then goes on either way.
        for (int i = 0; i < 100 && host.output().find("mqtt: connected") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));

        mosquitto_lib_init();
        mosquitto* client = mosquitto_new("vx-mqtt-load", true, nullptr);
        mosquitto_max_inflight_messages_set(client, 0);
        if (mosquitto_connect(client, "127.0.0.1", brokerPort, 30) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("the load publisher cannot connect to the broker");
        // A library thread now serves the connection, leaving the loop below free to keep its
        // pace.
        mosquitto_loop_start(client);

        const std::size_t total = static_cast<std::size_t>(o.messages * o.seconds);
        std::vector<std::atomic<long long>> arrivals(total);
        std::vector<long long> sentAt(total, -1);
        // -1 marks a value not seen yet, which no real offset from epoch can equal. It must be in
        // place before the browser's thread starts.
        for (auto& a : arrivals) a = -1;
        const Clock::time_point epoch = Clock::now();
        // Declared after arrivals, so it is destroyed first and its thread has ended before the
        // vector goes.
        Browser browser(port, arrivals, epoch);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // hello and the first model state

        std::printf("server pid %d: %d signals of kind mqtt bound to gauges, %d messages/s for %.0f s, one browser\n",
                    static_cast<int>(host.pid()), o.signals, o.messages, o.seconds);
        const double cpuBefore = cpuSeconds(host.pid()), brokerBefore = cpuSeconds(broker.pid());
        const Clock::time_point start = Clock::now();
        // Paced in 1 ms slices.
        const double perMs = o.messages / 1000.0;
        // The messages owed so far, fractions included: at 2500 a second each slice adds 2.5, so
        // the first sends 3 and the second 2.
        double due = 0;
        std::size_t sent = 0;
        for (int slice = 0; sent < total; ++slice) {
            due += perMs;
            while (static_cast<double>(sent) < due && sent < total) {
                const std::string topic = "load/s" + std::to_string(sent % static_cast<std::size_t>(o.signals));
                const std::string payload = std::to_string(kFirstValue + static_cast<long long>(sent));
                // Stamped before the publish call, so the call's own time is part of the latency.
                sentAt[sent] = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - epoch).count();
                mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 0,
                                  false);
                ++sent;
            }
            // Slices end at fixed times from start, so a late one is followed by shorter sleeps or
            // none and the delay doesn't add up.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(slice + 1));
        }
        // The time really taken, so the rate and CPU shares hold even when sending ran past the
        // requested seconds.
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = (cpuSeconds(host.pid()) - cpuBefore) / wall;
        const double brokerCpu = (cpuSeconds(broker.pid()) - brokerBefore) / wall;
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the last frames

        std::vector<double> latency;
        for (std::size_t i = 0; i < total; ++i) {
            const long long a = arrivals[i].load();
            // Values that never arrived are left out of the percentiles and show only in the
            // count. Microseconds become milliseconds: 3500 gives 3.5.
            if (a >= 0 && sentAt[i] >= 0) latency.push_back(static_cast<double>(a - sentAt[i]) / 1000.0);
        }
        std::printf("sent %zu messages in %.2f s (%.0f/s)\n", total, wall, static_cast<double>(total) / wall);
        std::printf("host CPU share:   %6.1f %% of one core (broker %.1f %%)\n", 100 * cpu, 100 * brokerCpu);
        std::printf("reached the browser: %zu of %zu values (%.1f %%; the rest were superseded before a frame went out)\n",
                    latency.size(), total, 100.0 * static_cast<double>(latency.size()) / static_cast<double>(total));
        std::printf("publish -> frame in browser: median %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(latency, 0.5),
                    percentile(latency, 0.99), percentile(latency, 1.0));
        if (browser.closed()) std::printf("note: the host closed the browser's connection\n");

        // Disconnecting comes first: loop_stop without force waits for the network thread, which
        // ends once the client has disconnected.
        mosquitto_disconnect(client);
        mosquitto_loop_stop(client, false);
        mosquitto_destroy(client);
        mosquitto_lib_cleanup();
        host.stop();
        broker.stop();
        // Both files go first, since rmdir removes only an empty directory.
        std::remove(modelPath.c_str());
        std::remove(confPath.c_str());
        rmdir(dir);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vx_mqtt_load: %s\n", e.what());
        return 2;
    }
}
