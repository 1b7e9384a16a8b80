// A bounded load test of the demo host on loopback: several WebSocket
// clients send tuning events and named values as fast as they can, for a
// fixed count, while the model publishes at its rate. Afterwards the host
// still answers, its resident memory is back near where it started (the
// figures are printed and recorded; the bound is loose) and no block's
// configuration was lost: each is the one it started with, except the one
// block that a client reconfigured in order, which holds the last text sent.
#include "support/json_validity.hpp"

#include "server/host_process.hpp"
#include "server/ws_client.hpp"

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Stringifier.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using vxdemo_test::HostProcess;
using vxdemo_test::Message;
using vxdemo_test::WsClient;

// A sanitized host keeps freed memory in quarantine: its RSS says nothing
// about leaks (LeakSanitizer checks those when the host exits).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kClients = 4;
constexpr int kMessagesPerClient = 3000;

/// The pid of the process whose command line holds `marker`, or -1.
int pidWithArgument(const std::string& marker) {
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    int found = -1;
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == getpid()) continue;
        // Other tests start and end processes meanwhile: one that ends while
        // its command line is read fails the read (ESRCH) and is not ours.
        std::string cmdline;
        try {
            std::ifstream in("/proc/" + std::string(entry->d_name) + "/cmdline", std::ios::binary);
            cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        if (cmdline.find(marker) != std::string::npos) found = pid;
    }
    closedir(proc);
    return found;
}

/// VmRSS of `pid` in KiB (0 when unreadable).
long residentKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

std::string text(const Poco::Dynamic::Var& v) { return v.isEmpty() ? std::string() : v.convert<std::string>(); }

struct BlockInfo {
    double handle = 0;
    std::string name, kind, configuration;
};

/// Every block of a "hello" message, by name.
std::map<std::string, BlockInfo> blocksOf(const Message& hello) {
    std::map<std::string, BlockInfo> out;
    const Poco::JSON::Array::Ptr blocks = hello->getArray("blocks");
    for (std::size_t i = 0; blocks && i < blocks->size(); ++i) {
        const Poco::JSON::Object::Ptr b = blocks->getObject(static_cast<unsigned>(i));
        BlockInfo info;
        info.handle = b->getValue<double>("handle");
        info.name = text(b->get("name"));
        info.kind = text(b->get("kind"));
        const Poco::JSON::Object::Ptr props = b->getObject("props");
        if (props && props->has("Configuration")) info.configuration = text(props->get("Configuration"));
        out[info.name] = info;
    }
    return out;
}

Message hello(WsClient& client) {
    return client.waitFor([](const Message& m) { return text(m->get("type")) == "hello"; }, 10s);
}

std::string quoted(const std::string& s) {
    std::ostringstream out;
    Poco::JSON::Stringifier::formatString(s, out, Poco::JSON_WRAP_STRINGS);
    return out.str();
}

std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

TEST(DemoHostLoad, ClientsFloodTheHostAndItKeepsEveryConfiguration) {
    const std::string marker = "/tmp/vx-load-" + std::to_string(getpid()) + ".json";
    HostProcess host({"--port", "0", "--rate", "50", "--save-to", marker});
    const int port = host.waitForPort(20s);
    ASSERT_GT(port, 0) << host.standardError();
    const int pid = pidWithArgument(marker);
    ASSERT_GT(pid, 0);

    std::map<std::string, BlockInfo> before;
    {
        WsClient first(port);
        const Message h = hello(first);
        ASSERT_TRUE(h);
        before = blocksOf(h);
    }
    ASSERT_TRUE(before.count("throttleKnob") && before.count("overspeedLamp") && before.count("gearSwitch"));
    std::this_thread::sleep_for(1s);  // let the model settle into its steady state
    const long rssStart = residentKiB(pid);

    // The lamp is reconfigured by client 0 only, so the last text it sends must win.
    const std::string lampConfiguration = R"({"components":[],"settings":{"BindingType":"signal"},"type":"Lamp","n":)";
    std::atomic<int> sent{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    std::vector<std::unique_ptr<WsClient>> connections;
    for (int c = 0; c < kClients; ++c) connections.push_back(std::make_unique<WsClient>(port));
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            WsClient& ws = *connections[c];
            const auto h = [&](const char* name) { return number(before.at(name).handle); };
            for (int i = 0; i < kMessagesPerClient; ++i) {
                std::string msg;
                switch (i % 6) {
                    case 0:
                    case 1:
                        msg = R"({"type":"tuning","handle":)" + h("throttleKnob") + R"(,"event":")" +
                              (i % 2 ? "ValueChanged" : "ValueChanging") + R"(","value":)" +
                              number((i * 7 + c) % 100) + "}";
                        break;
                    case 2:
                        msg = R"({"type":"param","handle":)" + h("speedGauge") +
                              R"(,"name":"cachedValues","value":{"ScaleMin":"0","ScaleMax":"100","TickInterval":"auto","fixedAspectRatio":"on"}})";
                        break;
                    case 3:
                        msg = R"({"type":"param","handle":)" + h("gearSwitch") + R"(,"name":"SelectedStateIndex","value":")" +
                              std::to_string(i % 4) + "\"}";
                        break;
                    case 4:
                        // Texts that are no configuration: refused, nothing stored.
                        msg = R"({"type":"param","handle":)" + h(i % 12 == 4 ? "levelGauge" : "gearSwitch") +
                              R"(,"name":"Configuration","value":)" + quoted(i % 12 == 4 ? "[1,2,3]" : "{\"type\":") + "}";
                        break;
                    default:
                        if (c == 0) {
                            msg = R"({"type":"param","handle":)" + h("overspeedLamp") + R"(,"name":"Configuration","value":)" +
                                  quoted(lampConfiguration + std::to_string(i) + ",\"silentUpdate\":true}") + "}";
                        } else {
                            msg = R"({"type":"param","handle":)" + h("noteButton") + R"(,"name":"NoSuchName","value":"x"})";
                        }
                }
                // Every request carries an id, so that a refusal (the host
                // takes at most 64 waiting requests of one browser) names it.
                msg.insert(msg.size() - 1, ",\"id\":\"c" + std::to_string(c) + "-" + std::to_string(i) + "\"");
                ws.send(msg);
                ++sent;
            }
            // The block thread serves a browser's requests in order: once a
            // save is answered, everything sent before it has been handled.
            for (int attempt = 0; attempt < 100; ++attempt) {
                ws.send(R"({"type":"save","id":"end"})");
                const Message m = ws.waitFor(
                    [](const Message& r) { return r->has("id") && text(r->get("id")) == "end"; }, 10s);
                if (m && text(m->get("type")) == "saved") break;
                std::this_thread::sleep_for(10ms);
            }
        });
    }
    for (auto& t : clients) t.join();
    // Requests refused for flow control, by client and index.
    std::vector<std::vector<bool>> refused(kClients, std::vector<bool>(kMessagesPerClient, false));
    int refusals = 0;
    for (int c = 0; c < kClients; ++c) {
        while (const Message m = connections[c]->waitFor(
                   [](const Message& r) { return text(r->get("type")) == "error" && r->has("id"); }, 200ms)) {
            const std::string id = text(m->get("id"));
            const std::size_t dash = id.find('-');
            if (id.rfind("c", 0) != 0 || dash == std::string::npos) continue;
            refused[std::stoi(id.substr(1, dash - 1))][std::stoi(id.substr(dash + 1))] = true;
            ++refusals;
        }
    }
    int lastLamp = -1;
    for (int i = 0; i < kMessagesPerClient; ++i)
        if (i % 6 == 5 && !refused[0][i]) lastLamp = i;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long rssPeak = residentKiB(pid);
    for (auto& ws : connections) ws.reset();

    // The host still answers: a new browser gets the whole model ...
    WsClient after(port);
    const Message h = hello(after);
    ASSERT_TRUE(h) << "no hello after the load";
    const std::map<std::string, BlockInfo> now = blocksOf(h);
    // ... and a script call gets the lamp's configuration.
    const auto [status, body] = vxdemo_test::postScript(
        port, R"({"call":"Kestrin.CustomWebBlocks.getConfiguration","args":[)" +
                  number(before.at("overspeedLamp").handle) + "]}");
    EXPECT_EQ(status, 200) << body;
    EXPECT_NE(body.find("\"ok\":true"), std::string::npos) << body;

    std::this_thread::sleep_for(1s);
    const long rssEnd = residentKiB(pid);

    // No configuration lost.
    ASSERT_EQ(now.size(), before.size());
    for (const auto& [name, info] : before) {
        SCOPED_TRACE(name);
        const std::string& configuration = now.at(name).configuration;
        if (info.kind == "CustomGaugeWebBlock") continue;  // keeps no document
        testsupport::expectParsesEverywhere(configuration);
        if (name == "overspeedLamp") {
            const Message lamp = vxdemo_test::parseObject(configuration);
            ASSERT_TRUE(lamp);
            EXPECT_EQ(lamp->getValue<int>("n"), lastLamp);
            EXPECT_FALSE(lamp->has("silentUpdate"));
        } else {
            EXPECT_EQ(configuration, info.configuration);
        }
    }

    std::printf("[load] %d clients x %d messages in %.2f s (%.0f messages/s), %d refused for flow control; "
                "host RSS start %ld KiB, after the burst %ld KiB, end %ld KiB (%+ld KiB)\n",
                kClients, kMessagesPerClient, seconds, sent.load() / seconds, refusals, rssStart, rssPeak, rssEnd,
                rssEnd - rssStart);
    ::testing::Test::RecordProperty("rss_start_kib", std::to_string(rssStart));
    ::testing::Test::RecordProperty("rss_end_kib", std::to_string(rssEnd));
    // Loose: queues and allocator caches may keep some; a leak per message would not fit.
    if (!kSanitized) {
        EXPECT_LT(rssEnd, rssStart + 64 * 1024);
    }
    // A clean exit: under LeakSanitizer a leak would make the status non-zero.
    EXPECT_EQ(host.stop(SIGTERM, 20s), 0) << host.standardError();
    std::remove(marker.c_str());  // what the saves wrote
}

}  // namespace
