// Slow clients against the HTTP front door, in this process: 1 000
// connections that trickle header bytes (one a second, from 127.0.0.2..9 and
// some from 127.0.0.1), and a normal client asking for the login page every
// 50 ms meanwhile. Prints the normal requests' latency against the goal
// "login page answers within 1 s". The front door runs with its default
// limits (header deadline 10 s), so the slow connections stay for the whole
// run unless --seconds is longer.
//
//   vx_frontdoor_slowloris [--connections 1000] [--seconds 8] [--tls]
//
// With --tls the front door serves TLS: half the slow connections trickle
// after their handshake, the other half never begin one; the normal client
// does a full handshake for every request.
#include "load_support.hpp"
#include "raw_client.hpp"
#include "tls_context.hpp"

#include "FrontDoor.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using vxdemo::test::RawClient;

struct Options {
    int connections = 1000;
    double seconds = 8;
    bool tls = false;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--connections" && i + 1 < argc) {
            o.connections = std::atoi(argv[++i]);
        } else if (a == "--seconds" && i + 1 < argc) {
            o.seconds = std::atof(argv[++i]);
        } else if (a == "--tls") {
            o.tls = true;
        } else {
            std::fprintf(stderr, "usage: vx_frontdoor_slowloris [--connections N] [--seconds S] [--tls]\n");
            std::exit(2);
        }
    }
    return o;
}

/// Resident memory of this process in MiB.
double residentMiB() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

const std::string& loginPage() {
    static const std::string page = "<!doctype html><html><head><title>Sign in</title></head><body>" +
                                    std::string(2000, ' ') + "<form method=post action=/api/login></form></body></html>";
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::unique_ptr<vxdemo::test::TestTls> tls;
    if (o.tls) tls = std::make_unique<vxdemo::test::TestTls>();

    vxdemo::FrontDoor door(
        "127.0.0.1", 0, tls ? tls->server : nullptr, vxdemo::FrontDoor::Limits{},
        [](const vxdemo::HttpRequest& request, vxdemo::HttpResponse& response) {
            if (request.path != "/login.html") {
                response.status = 404;
                return;
            }
            response.headers.add("Content-Type", "text/html; charset=utf-8");
            response.body = loginPage();
        },
        [](const vxdemo::HttpRequest&) { return std::size_t(64 * 1024); });
    door.start();

    const double residentBefore = residentMiB();
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < o.connections; ++i) {
        const std::string source = i % 8 == 7 ? "127.0.0.1" : "127.0.0." + std::to_string(2 + i % 7);
        auto client = std::make_unique<RawClient>(door.port(), source);
        if (!client->connected()) {
            std::fprintf(stderr, "vx_frontdoor_slowloris: connection %d failed\n", i);
            return 1;
        }
        const bool handshake = tls && i % 2 == 0;
        if (handshake && !client->startTls(tls->client)) {
            std::fprintf(stderr, "vx_frontdoor_slowloris: handshake %d failed\n", i);
            return 1;
        }
        if (!tls || handshake) client->send("GET /login.html HTTP/1.1\r\nHost: t\r\nX-Slow: ");
        slow.push_back(std::move(client));
    }

    std::atomic<bool> trickling{true};
    std::thread trickler([&] {
        while (trickling) {
            for (int i = 0; i < o.connections; ++i) {
                if (!tls || i % 2 == 0) slow[static_cast<std::size_t>(i)]->send("a");
            }
            for (int t = 0; t < 10 && trickling; ++t) std::this_thread::sleep_for(100ms);
        }
    });

    std::vector<double> latencies;
    int failed = 0;
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
    while (Clock::now() < end) {
        const auto start = Clock::now();
        RawClient normal(door.port());
        bool ok = normal.connected() && (!tls || normal.startTls(tls->client)) &&
                  normal.send("GET /login.html HTTP/1.1\r\nHost: t\r\n\r\n");
        const auto answer = ok ? normal.readAnswer(10s) : std::nullopt;
        ok = answer && answer->status == 200 && answer->body == loginPage();
        if (ok) {
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        } else {
            ++failed;
        }
        std::this_thread::sleep_for(50ms);
    }
    const double residentDuring = residentMiB();
    trickling = false;
    trickler.join();
    const auto counters = door.counters();

    const double worst = latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end());
    std::printf("%s, %d slow connections (a header byte a second%s), %.0f s\n", tls ? "TLS" : "plain TCP", o.connections,
                tls ? "; half never begin the handshake" : "", o.seconds);
    std::printf("login page: %zu answered, %d failed; latency median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                latencies.size(), failed, vxbench::percentile(latencies, 0.5), vxbench::percentile(latencies, 0.99),
                worst);
    std::printf("goal: login page answers within 1 s: %s (max %.2f ms)\n",
                failed == 0 && !latencies.empty() && worst < 1000 ? "met" : "MISSED", worst);
    std::printf("front door: %zu open, %zu refused at accept, %zu timed out\n", counters.open, counters.refusedAtAccept,
                counters.timedOut);
    std::printf("resident memory: %.1f MiB before, %.1f MiB with the slow connections (clients included)\n",
                residentBefore, residentDuring);
    slow.clear();
    door.stop();
    return failed == 0 ? 0 : 1;
}
