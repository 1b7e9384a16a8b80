// The real host's WebSocket as RFC 6455 has it: broken frames fail the
// connection with the code the RFC names, and no browser that sends half a
// frame, or trickles one, holds up the others (plain and TLS). A second
// server on a port in use does not start.
#include "raw_ws.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <Poco/Net/SSLManager.h>

#include <atomic>
#include <sys/wait.h>

using namespace std::chrono_literals;
using vxdemo_test::HostProcess;
using vxdemo_test::kWait;
using vxdemo_test::RawWebSocket;

namespace {

using Clock = std::chrono::steady_clock;

std::string text(unsigned first, const std::string& payload) { return RawWebSocket::frame(first, payload); }
std::string closeWith(int code, const std::string& reason = "") {
    std::string p;
    p += static_cast<char>(code >> 8);
    p += static_cast<char>(code & 0xff);
    return text(0x88, p + reason);
}

struct Case {
    const char* label;
    std::string bytes;
    int code;  // the host's close code
};

class WebSocketProtocolTest : public vxdemo_test::HostTest {};

TEST_F(WebSocketProtocolTest, FramesThatBreakTheProtocolFailTheConnectionWithTheirCode) {
    start();
    const std::string bigPing(126, 'p');
    const Case cases[] = {
        // Framing (sections 1-4 of the usual suite).
        {"unmasked text frame", RawWebSocket::frame(0x81, "{}", false), 1002},
        {"RSV1 without an extension", text(0x81 | 0x40, "{}"), 1002},
        {"RSV2", text(0x81 | 0x20, "{}"), 1002},
        {"RSV3", text(0x81 | 0x10, "{}"), 1002},
        {"RSV bits on a ping", text(0x89 | 0x70, "x"), 1002},
        {"reserved data opcode 3", text(0x83, ""), 1002},
        {"reserved data opcode 7", text(0x87, "x"), 1002},
        {"reserved control opcode B", text(0x8B, ""), 1002},
        {"reserved control opcode F", text(0x8F, "x"), 1002},
        {"64-bit length with its top bit set", std::string("\x81\xff\x80\0\0\0\0\0\0\0\x12\x34\x56\x78", 14), 1002},
        // Control frames and fragments (section 5).
        {"ping over 125 bytes", text(0x89, bigPing), 1002},
        {"close over 125 bytes", text(0x88, std::string("\x03\xe8", 2) + std::string(124, 'r')), 1002},
        {"fragmented ping", text(0x09, "a") + text(0x80, "b"), 1002},
        {"continuation without a message", text(0x80, "x"), 1002},
        {"first fragment of a continuation", text(0x00, "x") + text(0x80, "y"), 1002},
        {"new text frame inside a fragmented message", text(0x01, "{\"ty") + text(0x81, "{}"), 1002},
        {"new binary frame inside a fragmented message", text(0x01, "{") + text(0x82, "x"), 1002},
        // UTF-8 (section 6).
        {"invalid UTF-8 in one frame", text(0x81, "{\"a\":\"\xff\"}"), 1007},
        {"overlong encoding", text(0x81, "\xc0\xaf"), 1007},
        {"UTF-16 surrogate", text(0x81, "\xed\xa0\x80"), 1007},
        {"past U+10FFFF", text(0x81, "\xf4\x90\x80\x80"), 1007},
        {"invalid across fragments", text(0x01, "{\"a\":\"\xce") + text(0x80, "\x41\"}"), 1007},
        {"a character cut off at the message's end", text(0x01, "{\"a\":\"") + text(0x80, "\xe2\x82"), 1007},
        // Close frames (section 7).
        {"close with a one-byte payload", text(0x88, "\x03"), 1002},
        {"close code 0", closeWith(0), 1002},
        {"close code 999", closeWith(999), 1002},
        {"close code 1004", closeWith(1004), 1002},
        {"close code 1005", closeWith(1005), 1002},
        {"close code 1006", closeWith(1006), 1002},
        {"close code 1015", closeWith(1015), 1002},
        {"close code 1016", closeWith(1016), 1002},
        {"close code 2000", closeWith(2000), 1002},
        {"close code 2999", closeWith(2999), 1002},
        {"close code 5000", closeWith(5000), 1002},
        {"close reason not UTF-8", closeWith(1000, "\xff\xfe"), 1002},
        // Fine, then closed by the peer: the code is echoed.
        {"close 1000", closeWith(1000, "bye"), 1000},
        {"close 1001", closeWith(1001), 1001},
        {"close 1011", closeWith(1011), 1011},
        {"close 3000", closeWith(3000), 3000},
        {"close 4999", closeWith(4999), 4999},
        {"close without a code", text(0x88, ""), 1000},
        // Too large.
        {"text frame over 1 MiB", RawWebSocket::head(0x81, (1u << 20) + 1), 1009},
        {"binary frame over 1 MiB", RawWebSocket::head(0x82, (1u << 20) + 1), 1009},
        {"fragments adding up to over 1 MiB", text(0x01, std::string(1u << 19, ' ')) + text(0x00, std::string(1u << 19, ' ')) +
                                                   RawWebSocket::head(0x80, 1),
         1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RawWebSocket ws(port);
        ws.send(c.bytes);
        EXPECT_EQ(ws.closeCode(kWait), c.code);
    }
}

// A browser answers our close and keeps counting itself connected until the
// host ends the socket; it sends nothing meanwhile. So after a refusal the
// host must still find that answer behind the refused frame and end the
// connection on it, not on its own deadline a second later.
TEST_F(WebSocketProtocolTest, AfterARefusalTheBrowsersCloseAnswerEndsTheConnectionAtOnce) {
    start();
    std::string fragments = text(0x01, std::string(64u << 10, ' '));  // the way a browser sends a large message
    for (int i = 0; i < 16; ++i) fragments += text(0x00, std::string(64u << 10, ' '));
    fragments += text(0x80, std::string(64u << 10, ' '));
    const std::string badMiddle = "{\"a\":\"" + std::string(100u << 10, 'x') + "\xff" + std::string(300u << 10, 'x') + "\"}";
    struct Refused {
        const char* label;
        std::string bytes;
        int code;
        const char* error;  // the JSON error that comes before the close, if any
    };
    const Refused cases[] = {
        {"one frame over 1 MiB, sent whole", text(0x81, std::string(1100u << 10, 'x')), 1009, "message too large"},
        {"fragments adding up to over 1 MiB", fragments, 1009, "message too large"},
        {"a ping and the rest of the message after the refused fragment",
         text(0x01, std::string(1u << 20, ' ')) + text(0x00, std::string(64u << 10, ' ')) + text(0x89, "p") +
             text(0x80, "}"),
         1009, "message too large"},
        {"invalid UTF-8 early in a long frame", text(0x81, badMiddle), 1007, nullptr},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.label);
        RawWebSocket ws(port);
        ASSERT_TRUE(ws.send(c.bytes));
        ASSERT_EQ(ws.closeCode(kWait), c.code);
        if (c.error) {
            bool said = false;
            for (const std::string& t : ws.texts) said = said || t.find(c.error) != std::string::npos;
            EXPECT_TRUE(said) << "no \"" << c.error << "\" before the close";
        }
        ASSERT_TRUE(ws.send(closeWith(c.code)));
        // Well under the host's one second wait for an answer that never comes.
        EXPECT_TRUE(ws.endsWithin(500ms)) << "the host kept the socket open after the close handshake";
    }
    // A close in the same write as the refused frame ends it too.
    RawWebSocket ws(port);
    ASSERT_TRUE(ws.send(text(0x81, std::string(1100u << 10, 'x')) + closeWith(1000)));
    EXPECT_EQ(ws.closeCode(kWait), 1009);
    EXPECT_TRUE(ws.endsWithin(500ms));
}

TEST_F(WebSocketProtocolTest, ValidFramesGetTheApplicationsAnswersAndTheConnectionStaysOpen) {
    start();
    RawWebSocket ws(port);
    // Pings (also between fragments) are answered with their payload; a
    // character split between fragments is whole; an unknown message gets
    // the application's JSON error, and a binary one too.
    ws.send(text(0x89, "hello?"));
    ws.send(text(0x01, "{\"type\":\"no-such\",\"v\":\"\xe2") + text(0x89, "mid") + text(0x00, "\x82") +
            text(0x80, "\xac\"}"));
    ws.send(text(0x82, "\x01\x02"));
    ws.send(text(0x8A, "unasked pong"));
    std::vector<std::string> pongs;
    bool unknownType = false, binary = false;
    const auto until = Clock::now() + kWait;
    while ((pongs.size() < 2 || !unknownType || !binary) && Clock::now() < until) {
        RawWebSocket::Frame f = ws.next(kWait);
        ASSERT_NE(f.opcode, 0xFFu) << "the host closed a connection that did nothing wrong";
        ASSERT_NE(f.opcode, 0x8u) << "the host closed a connection that did nothing wrong";
        if (f.opcode == 0xA) pongs.push_back(f.payload);
        if (f.opcode == 0x1 && f.payload.find("\"error\"") != std::string::npos) {
            unknownType = unknownType || f.payload.find("no-such") != std::string::npos ||
                          f.payload.find("type") != std::string::npos;
            binary = binary || f.payload.find("binary") != std::string::npos;
        }
    }
    EXPECT_EQ(pongs, (std::vector<std::string>{"hello?", "mid"}));
    EXPECT_TRUE(unknownType);
    EXPECT_TRUE(binary);
}

// ---- no browser stalls the others -------------------------------------------------------

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// A viewer that reads every frame and notes the longest gap between two.
class Viewer {
public:
    Viewer(int port, Poco::Net::Context::Ptr tls) : fSocket(port, tls) {
        fThread = std::thread([this] {
            Clock::time_point last{};
            while (!fStop) {
                RawWebSocket::Frame f = fSocket.next(500ms);
                const Clock::time_point now = Clock::now();
                if (f.opcode == 0xFF) {
                    if (fMeasuring) fWorst = std::max<long>(fWorst, 500);
                    continue;
                }
                if (fMeasuring && last != Clock::time_point{})
                    fWorst = std::max<long>(fWorst, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()));
                last = now;
                if (f.opcode == 0x1) {
                    std::lock_guard<std::mutex> lock(fMutex);
                    fTexts.push_back({now, f.payload});
                }
            }
        });
    }
    ~Viewer() {
        fStop = true;
        fThread.join();
    }
    void measure(bool on) { fMeasuring = on; }
    long worstGapMs() const { return fWorst; }
    RawWebSocket& socket() { return fSocket; }
    /// When a text frame holding `needle` came after `since`; max() if none.
    Clock::time_point seen(const std::string& needle, Clock::time_point since) {
        std::lock_guard<std::mutex> lock(fMutex);
        for (const auto& t : fTexts)
            if (t.first >= since && t.second.find(needle) != std::string::npos) return t.first;
        return Clock::time_point::max();
    }
    /// The handle of the block named `name`, from the hello.
    std::string handleOf(const std::string& name) {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> lock(fMutex);
                for (const auto& t : fTexts) {
                    vxdemo_test::Message frame = vxdemo_test::parseObject(t.second);
                    if (!frame || !frame->has("messages")) continue;
                    Poco::JSON::Array::Ptr list = frame->getArray("messages");
                    for (std::size_t k = 0; k < list->size(); ++k) {
                        vxdemo_test::Message m = list->getObject(static_cast<unsigned>(k));
                        if (vxdemo_test::typeOf(m) != "hello") continue;
                        vxdemo_test::Message b = vxdemo_test::blockNamed(m, name);
                        if (b) return std::to_string(static_cast<long long>(b->getValue<double>("handle")));
                    }
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return "";
    }

private:
    RawWebSocket fSocket;
    std::atomic<bool> fStop{false}, fMeasuring{false};
    std::atomic<long> fWorst{0};
    std::mutex fMutex;
    std::vector<std::pair<Clock::time_point, std::string>> fTexts;
    std::thread fThread;
};

class WebSocketStallTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) {
            Poco::Net::initializeSSL();
            cert = dir.file("cert.pem");
            key = dir.file("key.pem");
            ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" + key +
                          "' -out '" + cert + "' >/dev/null 2>&1"),
                      0);
            Poco::Net::Context::Params p;
            p.verificationMode = Poco::Net::Context::VERIFY_NONE;
            p.loadDefaultCAs = false;
            tls = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, p);
        }
    }
    void TearDown() override {
        vxdemo_test::stopHost(host);
        host.reset();
        tls = nullptr;
        if (GetParam()) Poco::Net::uninitializeSSL();
    }
    void start() {
        std::vector<std::string> args = {"--port", "0", "--ws-frame-deadline", "3"};
        if (GetParam()) args.insert(args.end(), {"--tls-cert", cert, "--tls-key", key});
        vxdemo_test::startHost(host, port, args);
    }
    vxdemo_test::TempDir dir{"vx_ws_stall"};
    std::string cert, key;
    Poco::Net::Context::Ptr tls;
    std::unique_ptr<HostProcess> host;
    int port = -1;
};

TEST_P(WebSocketStallTest, TenViewersTricklingHalfFramesHoldUpNoOtherViewerNorAnOperatorsWrite) {
    start();
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < 3; ++i) viewers.push_back(std::make_unique<Viewer>(port, tls));
    const std::string knob = viewers[0]->handleOf("throttleKnob");
    ASSERT_FALSE(knob.empty()) << "no hello";
    std::vector<std::unique_ptr<RawWebSocket>> tricklers;
    for (int i = 0; i < 10; ++i) tricklers.push_back(std::make_unique<RawWebSocket>(port, tls));
    std::this_thread::sleep_for(300ms);
    for (auto& v : viewers) v->measure(true);

    // Each declares a 60 000-byte frame and sends it a byte every 1.5 s;
    // the host closes each one at the frame deadline (3 s here).
    const std::string head = RawWebSocket::head(0x81, 60000);
    std::size_t sent = 0;
    const Clock::time_point begin = Clock::now();
    Clock::time_point wrote{};
    while (Clock::now() - begin < 6s) {
        // A trickler stops once closed: writing on would reset the connection
        // and lose the close frame before the test reads it.
        for (auto& t : tricklers)
            if (!t->closedByHost()) t->send(head.substr(sent < head.size() ? sent : 0, 1));
        ++sent;
        if (wrote == Clock::time_point{} && Clock::now() - begin > 1s) {
            wrote = Clock::now();
            viewers[1]->socket().send(text(0x81, "{\"type\":\"tuning\",\"handle\":" + knob +
                                                     ",\"event\":\"ValueChanged\",\"value\":\"42\"}"));
        }
        std::this_thread::sleep_for(1500ms);
    }
    for (auto& v : viewers) v->measure(false);

    for (auto& t : tricklers) EXPECT_EQ(t->closeCode(kWait), 1008);
    // Generous bounds: the point is that nobody waits for the tricklers
    // (who held everyone for as long as they went on before); the figures
    // against their goals are the benchmark's (bench: ws_stall).
    for (auto& v : viewers) EXPECT_LT(v->worstGapMs(), 1000) << "a viewer's feed stalled";
    const Clock::time_point seen = viewers[2]->seen("\"throttle\":42", wrote);
    ASSERT_NE(seen, Clock::time_point::max()) << "the operator's write never reached the model";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(seen - wrote).count(), 1000);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebSocketStallTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Tls" : "Plain"; });

TEST(WebSocketHostStart, ASecondServerOnAPortInUseFailsNamingTheAddressAndPort) {
    HostProcess first({"--port", "0"});
    const int port = first.waitForPort(kWait);
    ASSERT_GT(port, 0) << first.standardError();
    HostProcess second({"--port", std::to_string(port)});
    EXPECT_EQ(second.waitForExit(kWait), 1);
    const std::string err = second.standardError();
    EXPECT_NE(err.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << err;
    EXPECT_NE(err.find("in use"), std::string::npos) << err;
    // The first one still serves alone.
    EXPECT_EQ(vxdemo_test::httpGet(port, "/api/health").status, 200);
    EXPECT_EQ(first.stop(SIGTERM, kWait), 0);
}

}  // namespace
