// permessage-deflate's parts on their own: the answer to a browser's offer,
// our compressor keeping to the window it was given, the inflater's bound
// on what a small input may become, and a shared frame compressed once for
// every thread that asks.
#include "MessageInflater.hpp"
#include "PerMessageDeflate.hpp"
#include "SharedFrame.hpp"
#include "WebSocketFrames.hpp"
#include "raw_ws.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <thread>

namespace {

using vxdemo::ws::DeflateParams;
using vxdemo::ws::MessageInflater;
using vxdemo::ws::negotiateDeflate;

struct OfferCase {
    const char* label;
    const char* offer;
    const char* answer;  // nullptr: the extension is not answered
    int serverBits, clientBits;
    bool clientNoContext;
};

TEST(NegotiateDeflate, TakesTheFirstOfferItCanHonourAndAnswersItWithoutServerContext) {
    const char* plain = "permessage-deflate; server_no_context_takeover";
    const OfferCase cases[] = {
        {"no offer", "", nullptr, 0, 0, false},
        {"another extension only", "x-webkit-deflate-frame", nullptr, 0, 0, false},
        {"plain offer", "permessage-deflate", plain, 15, 15, false},
        {"the browsers' offer", "permessage-deflate; client_max_window_bits", plain, 15, 15, false},
        {"client_max_window_bits with a value", "permessage-deflate; client_max_window_bits=10",
         "permessage-deflate; server_no_context_takeover; client_max_window_bits=10", 15, 10, false},
        {"client_max_window_bits=8", "permessage-deflate; client_max_window_bits=8",
         "permessage-deflate; server_no_context_takeover; client_max_window_bits=8", 15, 8, false},
        {"a quoted value", "permessage-deflate; client_max_window_bits=\"12\"",
         "permessage-deflate; server_no_context_takeover; client_max_window_bits=12", 15, 12, false},
        {"server_max_window_bits=10", "permessage-deflate; server_max_window_bits=10",
         "permessage-deflate; server_no_context_takeover; server_max_window_bits=10", 10, 15, false},
        {"server_no_context_takeover asked", "permessage-deflate;server_no_context_takeover", plain, 15, 15, false},
        {"client_no_context_takeover", "permessage-deflate; client_no_context_takeover",
         "permessage-deflate; server_no_context_takeover; client_no_context_takeover", 15, 15, true},
        {"every parameter",
         "permessage-deflate; server_no_context_takeover; client_no_context_takeover; server_max_window_bits=12; "
         "client_max_window_bits=11",
         "permessage-deflate; server_no_context_takeover; client_no_context_takeover; server_max_window_bits=12; "
         "client_max_window_bits=11",
         12, 11, true},
        // Offers we do not take: the handshake goes on without the extension.
        {"server_max_window_bits=8 (no compressor keeps to it)", "permessage-deflate; server_max_window_bits=8", nullptr,
         0, 0, false},
        {"server_max_window_bits without a value", "permessage-deflate; server_max_window_bits", nullptr, 0, 0, false},
        {"a window of 16 bits", "permessage-deflate; client_max_window_bits=16", nullptr, 0, 0, false},
        {"a window of 7 bits", "permessage-deflate; client_max_window_bits=7", nullptr, 0, 0, false},
        {"a leading zero", "permessage-deflate; client_max_window_bits=010", nullptr, 0, 0, false},
        {"a value on a flag", "permessage-deflate; client_no_context_takeover=1", nullptr, 0, 0, false},
        {"an unknown parameter", "permessage-deflate; max_window_bits=10", nullptr, 0, 0, false},
        {"a duplicate parameter", "permessage-deflate; client_max_window_bits; client_max_window_bits=10", nullptr, 0,
         0, false},
        {"an empty parameter", "permessage-deflate;", nullptr, 0, 0, false},
        {"an unbalanced quote", "permessage-deflate; client_max_window_bits=\"10", nullptr, 0, 0, false},
        // Several offers: the first we can take.
        {"two offers, the first unsupported",
         "permessage-deflate; server_max_window_bits=8, permessage-deflate; client_max_window_bits",
         plain, 15, 15, false},
        {"two offers, the first with an unknown parameter",
         "permessage-deflate; foo=1, permessage-deflate; client_max_window_bits=9",
         "permessage-deflate; server_no_context_takeover; client_max_window_bits=9", 15, 9, false},
        {"two acceptable offers", "permessage-deflate; server_max_window_bits=11, permessage-deflate",
         "permessage-deflate; server_no_context_takeover; server_max_window_bits=11", 11, 15, false},
        {"after another extension", "x-webkit-deflate-frame, permessage-deflate; client_max_window_bits", plain, 15, 15,
         false},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(c.label);
        const vxdemo::ws::DeflateNegotiation n = negotiateDeflate(c.offer);
        if (!c.answer) {
            EXPECT_FALSE(n.params.has_value());
            EXPECT_EQ(n.answer, "");
            continue;
        }
        ASSERT_TRUE(n.params.has_value());
        EXPECT_EQ(n.answer, c.answer);
        EXPECT_EQ(n.params->serverWindowBits, c.serverBits);
        EXPECT_EQ(n.params->clientWindowBits, c.clientBits);
        EXPECT_EQ(n.params->clientNoContextTakeover, c.clientNoContext);
    }
}

std::string randomText(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, ' ');
    for (char& c : s) c = static_cast<char>('a' + random() % 26);
    return s;
}

/// Inflates one message with our inflater; throws on anything but Ok.
std::string inflateWith(int bits, const std::string& payload) {
    MessageInflater inflater(bits, false);
    std::string out;
    if (inflater.inflate(payload.data(), payload.size(), out, 64u << 20) != MessageInflater::Result::Ok ||
        inflater.finish(out, (64u << 20) - out.size()) != MessageInflater::Result::Ok)
        throw std::runtime_error("bad data");
    return out;
}

/// Inflates a byte at a time, so that every reference must lie within the
/// window of 2^bits bytes (zlib lets a reference reach into the output of
/// the same call, whatever the window). Throws on a reference too far back.
std::string inflateStrictly(int bits, const std::string& payload) {
    z_stream z{};
    if (inflateInit2(&z, -bits) != Z_OK) throw std::runtime_error("inflateInit2");
    const std::string in = payload + std::string("\0\0\xff\xff", 4);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::string out;
    int r = Z_OK;
    while (r == Z_OK) {
        char c;
        z.next_out = reinterpret_cast<Bytef*>(&c);
        z.avail_out = 1;
        r = inflate(&z, Z_SYNC_FLUSH);
        if (z.avail_out == 0) out += c;
        if (z.avail_in == 0 && z.avail_out == 1) break;
    }
    inflateEnd(&z);
    if (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END) throw std::runtime_error("too far back");
    return out;
}

// A browser that asked for server_max_window_bits=N has an inflater of
// 2^N bytes: our frames must never refer further back than that.
TEST(DeflateMessage, KeepsToItsWindowAndInflatesToTheSameText) {
    for (int bits = 9; bits <= 15; ++bits) {
        SCOPED_TRACE("window bits " + std::to_string(bits));
        const std::size_t window = std::size_t{1} << bits;
        // A block repeated at three quarters of the window: the compressor
        // uses the repeat, which a window half as large cannot reach.
        const std::string near = randomText(window * 3 / 4, static_cast<unsigned>(bits));
        const std::string z = vxdemo::ws::deflateMessage(near + near, bits);
        EXPECT_LT(z.size(), near.size() + near.size() / 2) << "the repeat was not used";
        EXPECT_EQ(inflateStrictly(bits, z), near + near);
        // The check has teeth: a window half as large cannot follow.
        if (bits > 9) {
            EXPECT_THROW(inflateStrictly(bits - 1, z), std::runtime_error);
        }
        // A repeat just past the window must not be used.
        if (bits < 15) {
            const std::string far = randomText(window + 64, static_cast<unsigned>(100 + bits));
            const std::string zf = vxdemo::ws::deflateMessage(far + far, bits);
            EXPECT_EQ(inflateStrictly(bits, zf), far + far);
        }
    }
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{125}, std::size_t{70000}, std::size_t{1} << 20}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string text = randomText(size, 7);
        EXPECT_EQ(inflateWith(15, vxdemo::ws::deflateMessage(text, 15)), text);
        // And as a browser would inflate it.
        EXPECT_EQ(vxdemo_test::inflateMessage(vxdemo::ws::deflateMessage(text, 15)), text);
    }
}

struct Collect : vxdemo::ws::FrameReader::Handler {
    void onText(std::string& message) override { texts.push_back(message); }
    void onBinary() override { ++binaries; }
    void onPing(const std::string&) override {}
    void onClose(std::uint16_t) override {}
    std::vector<std::string> texts;
    int binaries = 0;
};

// A few kilobytes that inflate to 64 MiB: the reader must give up at the
// 1 MiB limit, holding no more than the limit and zlib's own state at any
// time, and having read no more of the input than the limit's worth.
TEST(FrameReaderDeflate, AZipBombFailsWith1009HoldingNoMoreThanTheMessageLimit) {
    constexpr std::size_t kLimit = 1u << 20;
    vxdemo_test::ClientDeflater deflater(15, false);
    const std::string bomb = deflater.compress(std::string(64u << 20, ' '));
    for (unsigned opcode : {0x1u, 0x2u}) {
        SCOPED_TRACE(opcode == 1 ? "text" : "binary");
        const std::string frame = vxdemo_test::RawWebSocket::frame(0x80 | 0x40 | opcode, bomb);
        vxdemo::ws::FrameReader reader(kLimit);
        reader.useDeflate(15, true);
        Collect handler;
        std::size_t fed = 0, peak = 0;
        constexpr std::size_t kPiece = 256;
        while (fed < frame.size() && !reader.failed()) {
            const std::size_t n = std::min(kPiece, frame.size() - fed);
            reader.feed(frame.data() + fed, n, handler);
            fed += n;
            peak = std::max(peak, reader.held());
        }
        EXPECT_EQ(reader.failCode(), vxdemo::ws::kMessageTooBig);
        EXPECT_TRUE(handler.texts.empty());
        EXPECT_EQ(handler.binaries, 0);
        // The message, zlib's state and window, and one piece of input.
        EXPECT_LE(peak, kLimit + (64u << 10)) << "held " << peak << " bytes";
        // A text is kept as it comes; a binary message only counted.
        if (opcode == 0x1) {
            EXPECT_GT(peak, kLimit / 2) << "the text was not kept as it came";
        } else {
            EXPECT_LT(peak, 128u << 10) << "a binary message's bytes were kept";
        }
        // 64 MiB of spaces compress about 1000:1: the limit is reached a
        // little past a thousandth of the input.
        EXPECT_LT(fed, frame.size() / 8) << "the reader went on inflating past the limit";
    }
}

TEST(FrameReaderDeflate, MessagesReferToTheOnesBeforeOnlyWhileTheContextIsKept) {
    const std::string first = "{\"type\":\"no-such\",\"id\":\"" + randomText(3000, 3) + "\"}";
    const std::string second = first + " ";
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "context kept" : "no context");
        vxdemo_test::ClientDeflater deflater(15, keep);
        const std::string a = deflater.compress(first), b = deflater.compress(second);
        if (keep) {
            EXPECT_LT(b.size(), 100u) << "the second message should refer to the first";
        }
        vxdemo::ws::FrameReader reader(1u << 20);
        reader.useDeflate(15, keep);
        Collect handler;
        const std::string bytes =
            vxdemo_test::RawWebSocket::frame(0xC1, a) + vxdemo_test::RawWebSocket::frame(0xC1, b);
        ASSERT_TRUE(reader.feed(bytes.data(), bytes.size(), handler)) << reader.failReason();
        EXPECT_EQ(handler.texts, (std::vector<std::string>{first, second}));
    }
    // A reader told there is no context cannot follow a sender that kept it.
    vxdemo_test::ClientDeflater keeping(15, true);
    const std::string a = keeping.compress(first), b = keeping.compress(second);
    vxdemo::ws::FrameReader reader(1u << 20);
    reader.useDeflate(15, false);
    Collect handler;
    const std::string bytes = vxdemo_test::RawWebSocket::frame(0xC1, a) + vxdemo_test::RawWebSocket::frame(0xC1, b);
    EXPECT_FALSE(reader.feed(bytes.data(), bytes.size(), handler));
    EXPECT_EQ(reader.failCode(), vxdemo::ws::kInvalidPayload);
    EXPECT_EQ(handler.texts, (std::vector<std::string>{first}));
}

// One write of a few kilobytes may hold many messages that each inflate to
// nearly the limit: a feed stops once it has inflated its share, at a
// frame's start, and the rest reads on from there when handed in again.
TEST(FrameReaderDeflate, AFeedStopsAfterItsShareOfInflatingAndGoesOnFromThere) {
    vxdemo_test::ClientDeflater deflater(15, true);
    std::string bytes;
    std::vector<std::string> sent;
    for (int i = 0; i < 5; ++i) {
        sent.push_back("{\"id\":\"" + std::string(600u << 10, static_cast<char>('a' + i)) + "\"}");
        bytes += vxdemo_test::RawWebSocket::frame(0xC1, deflater.compress(sent.back()));
    }
    ASSERT_LT(bytes.size(), 64u << 10);
    vxdemo::ws::FrameReader reader(1u << 20);
    reader.useDeflate(15, true);
    Collect handler;
    std::size_t at = 0;
    int feeds = 0;
    while (at < bytes.size() && feeds < 20) {
        ASSERT_TRUE(reader.feed(bytes.data() + at, bytes.size() - at, handler)) << reader.failReason();
        ++feeds;
        // Never past the share by more than one message.
        EXPECT_LE(handler.texts.size(), static_cast<std::size_t>(2 * feeds));
        at += reader.taken();
    }
    EXPECT_EQ(handler.texts, sent);
    EXPECT_EQ(feeds, 3) << "two messages of 600 KiB a feed";
}

// Every loop thread that sends a broadcast frame to a deflate browser asks
// for its compressed bytes: they are made once and shared.
TEST(SharedFrameDeflate, ItsCompressedBytesAreMadeOnceForEveryThreadAndEachWindow) {
    vxdemo::OutboundFrame content;
    for (int i = 0; i < 200; ++i)
        content.addOrdered(std::make_shared<const std::string>("{\"type\":\"publish\",\"block\":" + std::to_string(i) +
                                                               ",\"value\":" + std::to_string(i * 0.5) + "}"));
    const auto frame = std::make_shared<const vxdemo::SharedFrame>(std::move(content));
    std::vector<const std::string*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = &frame->compressed(15); });
    for (auto& t : threads) t.join();
    for (const std::string* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(vxdemo_test::inflateMessage(*seen[0]), frame->text);
    EXPECT_LT(seen[0]->size(), frame->text.size() / 3);
    const std::string& small = frame->compressed(10);
    EXPECT_NE(&small, seen[0]);
    EXPECT_EQ(inflateStrictly(10, small), frame->text);
}

}  // namespace
