// The real host's permessage-deflate (RFC 7692), as the usual protocol
// suite's compression sections test it: our messages come compressed and
// decode right at every size and to every browser of a broadcast; the
// browser's compressed messages are read in one frame or many, with and
// without context, for every window; RSV1 where it may not be fails 1002,
// bad compressed data 1007, a message that inflates past 1 MiB 1009. The
// host answers an echo: an unknown message type's error carries the
// message's "id" back.
#include "raw_ws.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace std::chrono_literals;
using vxdemo_test::ClientDeflater;
using vxdemo_test::kWait;
using vxdemo_test::RawWebSocket;

namespace {

const char* const kBrowserOffer = "permessage-deflate; client_max_window_bits";
const char* const kPlainAnswer = "permessage-deflate; server_no_context_takeover";

std::string frame(unsigned first, const std::string& payload) { return RawWebSocket::frame(first, payload); }

std::string randomText(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, ' ');
    for (char& c : s) c = static_cast<char>('a' + random() % 26);
    return s;
}

/// A message the host answers with an error that carries `id` back.
std::string echo(const std::string& id) { return "{\"type\":\"no-such\",\"id\":\"" + id + "\"}"; }
std::string echoed(const std::string& id) { return "\"id\":\"" + id + "\""; }

/// Reads the host's messages until every needle has been in one (several
/// answers may share a frame). Every data message on the way must have come
/// compressed exactly when `compressed`.
::testing::AssertionResult answers(RawWebSocket& ws, std::vector<std::string> needles, bool compressed) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < until) {
        RawWebSocket::Frame m;
        try {
            m = ws.message(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
        } catch (const std::exception& e) {
            return ::testing::AssertionFailure() << "a message did not inflate: " << e.what();
        }
        if (m.opcode == 0xFF) break;
        if (m.opcode == 0x8) return ::testing::AssertionFailure() << "the host closed the connection";
        if (m.reserved23) return ::testing::AssertionFailure() << "RSV2 or RSV3 set";
        if (m.rsv1 != compressed)
            return ::testing::AssertionFailure() << "a message came " << (m.rsv1 ? "compressed" : "uncompressed");
        if (m.payload.empty() || m.payload[0] != '{') return ::testing::AssertionFailure() << "not JSON: " << m.payload.substr(0, 80);
        needles.erase(std::remove_if(needles.begin(), needles.end(),
                                     [&](const std::string& n) { return m.payload.find(n) != std::string::npos; }),
                      needles.end());
        if (needles.empty()) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no message held " << needles.front().substr(0, 80);
}
::testing::AssertionResult answers(RawWebSocket& ws, const std::string& needle, bool compressed) {
    return answers(ws, std::vector<std::string>{needle}, compressed);
}

class WebSocketDeflateTest : public vxdemo_test::HostTest {};

TEST_F(WebSocketDeflateTest, OurMessagesComeCompressedAndDecodeAtEverySize) {
    start();
    RawWebSocket ws(port, kBrowserOffer);
    EXPECT_EQ(ws.extensions, kPlainAnswer);
    // The greeting, then one answer per size (a frame over 64 KiB takes the
    // 64-bit length), to messages sent compressed and not.
    ASSERT_TRUE(answers(ws, "\"type\":\"hello\"", true));
    ClientDeflater deflater(15, true);
    for (std::size_t size : {0, 1, 100, 125, 126, 1000, 65535, 65536, 70000, 300000}) {
        SCOPED_TRACE("id of " + std::to_string(size) + " bytes");
        const std::string id = randomText(size, static_cast<unsigned>(size));
        ASSERT_TRUE(ws.send(frame(0xC1, deflater.compress(echo(id)))));
        EXPECT_TRUE(answers(ws, echoed(id), true));
        const std::string other = randomText(size, static_cast<unsigned>(size + 1));
        ASSERT_TRUE(ws.send(frame(0x81, echo(other))));
        EXPECT_TRUE(answers(ws, echoed(other), true));
    }
    // An empty message, compressed to one empty stored block and to no
    // bytes at all: read as empty text, it gets the JSON error.
    ASSERT_TRUE(ws.send(frame(0xC1, deflater.compress(""))));
    EXPECT_TRUE(answers(ws, "\"type\":\"error\"", true));
    ASSERT_TRUE(ws.send(frame(0xC1, "")));
    EXPECT_TRUE(answers(ws, "\"type\":\"error\"", true));
    // A compressed binary message gets the same answer as a plain one.
    ASSERT_TRUE(ws.send(frame(0xC2, deflater.compress("\x01\x02\x03"))));
    EXPECT_TRUE(answers(ws, "binary frames are not accepted", true));
    // Many messages that inflate large, in one write: read a share a turn,
    // every one answered.
    std::string many;
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i) {
        ids.push_back(std::string(500u << 10, static_cast<char>('a' + i)) + std::to_string(i));
        many += frame(0xC1, deflater.compress(echo(ids.back())));
    }
    ASSERT_TRUE(ws.send(many));
    std::vector<std::string> needles;
    for (const std::string& id : ids) needles.push_back(echoed(id));
    EXPECT_TRUE(answers(ws, needles, true));
    // The context was kept through all of it.
    ASSERT_TRUE(ws.send(frame(0xC1, deflater.compress(echo("still")))));
    EXPECT_TRUE(answers(ws, echoed("still"), true));
}

TEST_F(WebSocketDeflateTest, CompressedMessagesAreReadInOneFrameOrManyWithAndWithoutContextForEveryWindow) {
    start();
    for (int bits = 8; bits <= 15; ++bits) {
        for (bool keep : {true, false}) {
            SCOPED_TRACE("window " + std::to_string(bits) + (keep ? ", context kept" : ", no context"));
            std::string offer = "permessage-deflate; client_max_window_bits=" + std::to_string(bits);
            if (!keep) offer += "; client_no_context_takeover";
            RawWebSocket ws(port, offer);
            std::string expected = kPlainAnswer;
            if (!keep) expected += "; client_no_context_takeover";
            EXPECT_EQ(ws.extensions, expected + "; client_max_window_bits=" + std::to_string(bits));
            // Messages of three quarters of the window: each refers to the
            // one before when the context is kept, within the window.
            const std::string block = randomText((std::size_t{3} << bits) / 4 - 40, static_cast<unsigned>(bits));
            ClientDeflater deflater(bits, keep);
            for (int k = 0; k < 4; ++k) {
                const std::string id = block + std::to_string(k);
                const std::string z = deflater.compress(echo(id));
                if (k % 2 == 0) {
                    ASSERT_TRUE(ws.send(frame(0xC1, z)));
                } else {
                    // Three fragments, RSV1 on the first only, a ping between.
                    const std::size_t third = z.size() / 3;
                    ASSERT_TRUE(ws.send(frame(0x41, z.substr(0, third)) + frame(0x89, "p") +
                                        frame(0x00, z.substr(third, third)) + frame(0x80, z.substr(2 * third))));
                }
                EXPECT_TRUE(answers(ws, echoed(id), true)) << "message " << k;
            }
        }
    }
}

/// The handle of the block named `name`, from the greeting's hello.
std::string handleOf(RawWebSocket& ws, const std::string& name) {
    for (int i = 0; i < 50; ++i) {
        RawWebSocket::Frame m = ws.message(kWait);
        if (m.opcode != 0x1) return "";
        vxdemo_test::Message batch = vxdemo_test::parseObject(m.payload);
        if (!batch || !batch->has("messages")) continue;
        Poco::JSON::Array::Ptr list = batch->getArray("messages");
        for (std::size_t k = 0; k < list->size(); ++k) {
            vxdemo_test::Message hello = list->getObject(static_cast<unsigned>(k));
            if (vxdemo_test::typeOf(hello) != "hello") continue;
            vxdemo_test::Message b = vxdemo_test::blockNamed(hello, name);
            if (b) return std::to_string(static_cast<long long>(b->getValue<double>("handle")));
        }
    }
    return "";
}

TEST_F(WebSocketDeflateTest, ABroadcastReachesEveryBrowserCompressedForItsWindowOrPlain) {
    start();
    struct Viewer {
        const char* offer;
        const char* answer;
        bool compressed;
    };
    const Viewer kinds[] = {
        {kBrowserOffer, kPlainAnswer, true},
        {kBrowserOffer, kPlainAnswer, true},
        {"permessage-deflate; server_max_window_bits=10", "permessage-deflate; server_no_context_takeover; server_max_window_bits=10",
         true},
        {"permessage-deflate; client_no_context_takeover",
         "permessage-deflate; server_no_context_takeover; client_no_context_takeover", true},
        {"", "", false},
    };
    std::vector<std::unique_ptr<RawWebSocket>> viewers;
    for (const Viewer& v : kinds) {
        viewers.push_back(std::make_unique<RawWebSocket>(port, v.offer));
        EXPECT_EQ(viewers.back()->extensions, v.answer);
    }
    const std::string knob = handleOf(*viewers.back(), "throttleKnob");
    ASSERT_FALSE(knob.empty()) << "no hello";
    for (std::size_t i = 0; i + 1 < viewers.size(); ++i) ASSERT_TRUE(answers(*viewers[i], "\"type\":\"hello\"", true));
    ASSERT_TRUE(viewers.back()->send(
        frame(0x81, "{\"type\":\"tuning\",\"handle\":" + knob + ",\"event\":\"ValueChanged\",\"value\":\"42\"}")));
    for (std::size_t i = 0; i < viewers.size(); ++i) {
        SCOPED_TRACE("viewer " + std::to_string(i) + ": " + kinds[i].offer);
        EXPECT_TRUE(answers(*viewers[i], "\"throttle\":42", kinds[i].compressed));
    }
}

struct Refusal {
    const char* label;
    std::string bytes;
    int code;
};

TEST_F(WebSocketDeflateTest, RsvBitsWhereTheyMayNotBeBadDataAndZipBombsFailWithTheirCodes) {
    start();
    ClientDeflater fresh(15, false);
    const std::string hello = fresh.compress(echo("hello"));
    ClientDeflater keeping(15, true);
    keeping.compress(echo("first"));
    const std::string refersBack = keeping.compress(echo("first"));  // a new connection has no "first"
    const std::string bomb = fresh.compress(std::string(64u << 20, ' '));
    std::string bombInPieces = frame(0x41, bomb.substr(0, 1000));
    for (std::size_t at = 1000; at < bomb.size(); at += 1000)
        bombInPieces += frame(at + 1000 >= bomb.size() ? 0x80 : 0x00, bomb.substr(at, 1000));
    const Refusal cases[] = {
        // RSV1 only on a data message's first frame.
        {"RSV1 on a continuation", frame(0x41, hello.substr(0, 4)) + frame(0xC0, hello.substr(4)), 1002},
        {"RSV1 on the continuation of a plain message", frame(0x01, "{\"type\":") + frame(0xC0, "\"x\"}"), 1002},
        {"RSV1 on a ping", frame(0xC9, "p"), 1002},
        {"RSV1 on a pong", frame(0xCA, "p"), 1002},
        {"RSV1 on a close", frame(0xC8, std::string("\x03\xe8", 2)), 1002},
        {"RSV2 with deflate", frame(0xA1, hello), 1002},
        {"RSV3 with deflate", frame(0x91, hello), 1002},
        // Data that does not inflate, or not to UTF-8.
        {"a reserved block type", frame(0xC1, "\xff\xff\xff"), 1007},
        {"a stored block whose length check fails", frame(0xC1, std::string("\x00\x05\x00\x00\x00", 5)), 1007},
        {"a reference before the first byte", frame(0xC1, refersBack), 1007},
        {"invalid UTF-8 once inflated", frame(0xC1, fresh.compress("{\"a\":\"\xff\"}")), 1007},
        {"a character cut off at the end", frame(0xC1, fresh.compress("{\"a\":\"\xe2\x82")), 1007},
        // Binary, so that the bytes after the cut are not refused as UTF-8.
        {"a message cut off inside a stored block", frame(0xC2, std::string("\x00\x10\x00\xef\xff", 5) + "ab"), 1007},
        // 64 MiB from 64 KiB: refused at the 1 MiB limit, as it inflates.
        {"a zip bomb in one frame", frame(0xC1, bomb), 1009},
        {"a zip bomb in fragments", bombInPieces, 1009},
        {"a binary zip bomb", frame(0xC2, bomb), 1009},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        RawWebSocket ws(port, kBrowserOffer);
        ASSERT_EQ(ws.extensions, kPlainAnswer);
        ws.send(c.bytes);
        EXPECT_EQ(ws.closeCode(kWait), c.code);
        if (c.code == 1009) {
            bool said = false;
            for (const std::string& t : ws.texts) said = said || t.find("message too large") != std::string::npos;
            EXPECT_TRUE(said) << "no \"message too large\" before the close";
        }
    }
    // The host goes on serving.
    RawWebSocket after(port, kBrowserOffer);
    ASSERT_TRUE(after.send(frame(0xC1, hello)));
    EXPECT_TRUE(answers(after, echoed("hello"), true));
}

TEST_F(WebSocketDeflateTest, OffersItCannotTakeGetAnUncompressedConnection) {
    start();
    for (const char* offer : {"permessage-deflate; server_max_window_bits=8", "permessage-deflate; unknown_thing",
                              "permessage-deflate; client_max_window_bits=9; client_max_window_bits=9",
                              "x-webkit-deflate-frame"}) {
        SCOPED_TRACE(offer);
        RawWebSocket ws(port, offer);
        EXPECT_EQ(ws.extensions, "");
        ASSERT_TRUE(ws.send(frame(0x81, echo("plain"))));
        EXPECT_TRUE(answers(ws, echoed("plain"), false));
        ASSERT_TRUE(ws.send(frame(0xC1, ClientDeflater(15, false).compress(echo("x")))));
        EXPECT_EQ(ws.closeCode(kWait), 1002);
    }
}

TEST_F(WebSocketDeflateTest, SwitchedOffTheHostAnswersNoOfferAndRefusesCompressedMessages) {
    start({"--ws-deflate", "off"});
    RawWebSocket ws(port, kBrowserOffer);
    EXPECT_EQ(ws.extensions, "");
    ASSERT_TRUE(ws.send(frame(0x81, echo("plain"))));
    EXPECT_TRUE(answers(ws, echoed("plain"), false));
    ASSERT_TRUE(ws.send(frame(0xC1, ClientDeflater(15, false).compress(echo("x")))));
    EXPECT_EQ(ws.closeCode(kWait), 1002);
}

}  // namespace
