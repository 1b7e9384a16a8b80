/*
 * Speaks the WebSocket protocol byte by byte over a Poco socket: a constructor connects and
 * upgrades, head() and frame() build client frames as strings, and send() writes any bytes
 * unchecked. Incoming bytes gather in fIn, where fill() appends and next() cuts one complete frame
 * off the front; closeCode(), closedByHost() and message() are loops over next(). endsWithin()
 * reads the socket directly and leaves fIn alone. fCloseCode keeps the host's close code once
 * closeCode() or closedByHost() has met it. ClientDeflater and inflateMessage() wrap zlib for
 * compressed payloads, taking off and putting back the four-byte flush tail.
 */
#include "raw_ws.hpp"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vxdemo_test {

RawWebSocket::RawWebSocket(int port, Poco::Net::Context::Ptr tls) : RawWebSocket(port, std::string(), tls) {}

RawWebSocket::RawWebSocket(int port, const std::string& offer, Poco::Net::Context::Ptr tls)
    : RawWebSocket(port, offer, "/ws", tls) {}

RawWebSocket::RawWebSocket(int port, const std::string& offer, const std::string& target,
                           Poco::Net::Context::Ptr tls) {
    const Poco::Net::SocketAddress address("127.0.0.1", static_cast<Poco::UInt16>(port));
    if (tls) {
        // Poco sockets are handles on a shared, reference-counted implementation, so assigning a
        // SecureStreamSocket to the plain StreamSocket member keeps the TLS behaviour.
        fSocket = Poco::Net::SecureStreamSocket(address, tls);
    } else {
        fSocket = Poco::Net::StreamSocket(address);
    }
    // Without this, Nagle's algorithm could hold back small writes and join them, spoiling tests
    // that send a frame in pieces.
    fSocket.setNoDelay(true);
    upgrade(port, static_cast<bool>(tls), offer, target);
}

// Sends the HTTP request and reads the answer up to its blank line. Of the answer, only the status
// line and the extensions header are looked at, which is why a fixed key will do. The Origin's
// scheme follows `secure`, so that it matches the way the page would have been served.
void RawWebSocket::upgrade(int port, bool secure, const std::string& offer, const std::string& target) {
    const std::string own = "127.0.0.1:" + std::to_string(port);
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + own + "\r\nOrigin: " + (secure ? "https://" : "http://") + own +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!offer.empty()) request += "Sec-WebSocket-Extensions: " + offer + "\r\n";
    request += "\r\n";
    if (!send(request)) throw Poco::Net::NetException("cannot send the upgrade");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t end;
    while ((end = fIn.find("\r\n\r\n")) == std::string::npos) {
        // Asking for one byte more than is held means "wait for anything new"; one read may bring
        // much more.
        if (!fill(fIn.size() + 1, until)) throw Poco::Net::NetException("no answer to the upgrade");
    }
    const std::string answer = fIn.substr(0, end);
    // The host may send frames right behind its answer. Only the answer and its four-byte end are
    // removed, so next() finds those frames in fIn.
    fIn.erase(0, end + 4);
    if (answer.rfind("HTTP/1.1 101", 0) != 0) throw Poco::Net::NetException("upgrade refused: " + answer);
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Header names are case-insensitive. The cast to unsigned char is needed because tolower()
        // is undefined for negative values.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != "sec-websocket-extensions") continue;
        std::size_t at = colon + 1;
        while (at < line.size() && line[at] == ' ') ++at;
        extensions = line.substr(at);
    }
}

// The length takes the shortest of three forms: in the second byte below 126, in two more bytes up
// to 65535, else in eight, high byte first. A length of 300 (0x012C) gives FE 01 2C after the
// first byte. Nothing ties `length` to a real payload, so a test can declare more than it sends.
std::string RawWebSocket::head(unsigned first, std::uint64_t length) {
    std::string h(1, static_cast<char>(first));
    if (length < 126) {
        h += static_cast<char>(0x80 | length);
    } else if (length <= 0xffff) {
        h += static_cast<char>(0x80 | 126);
        h += static_cast<char>(length >> 8);
        h += static_cast<char>(length & 0xff);
    } else {
        h += static_cast<char>(0x80 | 127);
        for (int s = 56; s >= 0; s -= 8) h += static_cast<char>((length >> s) & 0xff);
    }
    // The masking key must be the same four bytes as `mask` in frame(), since the receiver unmasks
    // with the key it finds here.
    h += std::string("\x12\x34\x56\x78", 4);
    return h;
}

// frame(0x81, "Hi") gives 81 82 12 34 56 78 5A 5D: 0x48 ^ 0x12 is 0x5A and 0x69 ^ 0x34 is 0x5D.
std::string RawWebSocket::frame(unsigned first, const std::string& payload, bool masked) {
    std::string f = head(first, payload.size());
    if (!masked) {
        // An unmasked frame is the masked head with the mask bit cleared and the key, its last
        // four bytes, cut off.
        f[1] = static_cast<char>(f[1] & 0x7f);
        f.resize(f.size() - 4);
        return f + payload;
    }
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    for (std::size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ mask[i & 3]);
    return f;
}

bool RawWebSocket::send(const std::string& bytes) {
    try {
        std::size_t sent = 0;
        // sendBytes() may take only part of the data, so the loop goes on from where it stopped.
        while (sent < bytes.size()) {
            const int n = fSocket.sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

// Waits until fIn holds at least `bytes` in total, not that many more. On false, whatever did
// arrive stays in fIn, so a later call can carry on from there.
bool RawWebSocket::fill(std::size_t bytes, std::chrono::steady_clock::time_point until) {
    char buffer[65536];
    while (fIn.size() < bytes) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
        try {
            // available() comes first because TLS may hold decrypted bytes that polling the socket
            // would not show. A deadline already past is clamped to a zero wait, so data that is
            // waiting is still read; closedByHost() relies on this.
            if (fSocket.available() <= 0 &&
                !fSocket.poll(Poco::Timespan(std::max<long long>(0, left.count())), Poco::Net::Socket::SELECT_READ))
                return false;
            const int n = fSocket.receiveBytes(buffer, sizeof buffer);
            if (n <= 0) return false;
            fIn.append(buffer, static_cast<std::size_t>(n));
        } catch (const Poco::Exception&) {
            return false;
        }
    }
    return true;
}

// Nothing is taken from fIn until the whole frame is there, so after a timeout the next call
// starts again at the same frame. The 0xFF mark cannot clash with a real opcode, which has four
// bits.
RawWebSocket::Frame RawWebSocket::next(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    Frame f;
    f.opcode = 0xFF;
    if (!fill(2, until)) return f;
    const auto b1 = static_cast<unsigned char>(fIn[1]);
    std::size_t at = 2;
    std::uint64_t length = b1 & 0x7f;
    const std::size_t extra = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (!fill(2 + extra, until)) return f;
    if (extra) {
        length = 0;
        // The extended length comes high byte first: 01 then 2C gives 1 * 256 + 44 = 300.
        for (std::size_t i = 0; i < extra; ++i) length = (length << 8) | static_cast<unsigned char>(fIn[2 + i]);
        at += extra;
    }
    if (!fill(at + length, until)) return f;
    const auto b0 = static_cast<unsigned char>(fIn[0]);
    f.opcode = b0 & 0x0f;
    f.fin = (b0 & 0x80) != 0;
    f.rsv1 = (b0 & 0x40) != 0;
    f.reserved23 = (b0 & 0x30) != 0;
    f.payload = fIn.substr(at, static_cast<std::size_t>(length));
    fIn.erase(0, at + static_cast<std::size_t>(length));
    return f;
}

int RawWebSocket::closeCode(std::chrono::milliseconds timeout) {
    // The close frame is consumed when read, so its code is remembered for later calls.
    if (fCloseCode != -2) return fCloseCode;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        Frame f = next(left);
        if (f.opcode == 0xFF) return -1;
        if (f.opcode == 0x1) texts.push_back(f.rsv1 ? inflateMessage(f.payload) : f.payload);
        if (f.opcode != 0x8) continue;
        // The code is the payload's first two bytes, high byte first: 03 E8 is 1000. Any reason
        // text after them is dropped.
        fCloseCode = f.payload.size() < 2 ? 0
                                          : (static_cast<unsigned char>(f.payload[0]) << 8) |
                                                static_cast<unsigned char>(f.payload[1]);
        return fCloseCode;
    }
}

bool RawWebSocket::endsWithin(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
        try {
            if (fSocket.available() <= 0 &&
                !fSocket.poll(Poco::Timespan(std::max<long long>(0, left.count())), Poco::Net::Socket::SELECT_READ))
                return false;
            // Zero bytes from a read means that the host has shut the connection down in order.
            if (fSocket.receiveBytes(buffer, sizeof buffer) <= 0) return true;
        } catch (const Poco::Exception&) {
            return true;  // reset: ended all the same
        }
    }
}

bool RawWebSocket::closedByHost() {
    if (fCloseCode == -2) {
        for (;;) {
            Frame f = next(std::chrono::milliseconds(0));
            // Here 0xFF may just mean that no whole frame is waiting. fCloseCode then stays -2 and
            // a later call looks again.
            if (f.opcode == 0xFF) break;
            if (f.opcode == 0x1) texts.push_back(f.rsv1 ? inflateMessage(f.payload) : f.payload);
            if (f.opcode == 0x8) {
                fCloseCode = f.payload.size() < 2 ? 0
                                                  : (static_cast<unsigned char>(f.payload[0]) << 8) |
                                                        static_cast<unsigned char>(f.payload[1]);
                break;
            }
        }
    }
    return fCloseCode != -2;
}

RawWebSocket::Frame RawWebSocket::message(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // All frames of one message share a single deadline, so each read gets only the time that is
    // left.
    auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    };
    Frame first;
    do {
        first = next(left());
    } while (first.opcode == 0x9 || first.opcode == 0xA);
    if (first.opcode == 0xFF || first.opcode == 0x8) return first;
    while (!first.fin) {
        Frame more = next(left());
        if (more.opcode == 0x9 || more.opcode == 0xA) continue;
        if (more.opcode != 0x0) return more;  // broken: the test sees what came
        first.payload += more.payload;
        first.fin = more.fin;
    }
    // RSV1 is set on the first frame only and the deflate data runs across the fragments, so
    // inflating has to wait until they are joined.
    if (first.rsv1) first.payload = inflateMessage(first.payload);
    return first;
}

struct ClientDeflater::State {
    z_stream z{};
};

// The negative window size asks zlib for raw deflate, without its header and checksum.
ClientDeflater::ClientDeflater(int windowBits, bool keepContext) : fState(new State), fKeepContext(keepContext) {
    // zlib's raw deflate has no 8-bit window; 9 it is (its matches stay
    // within what a test gives it).
    if (deflateInit2(&fState->z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -std::max(9, windowBits), 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        // The destructor does not run when a constructor throws, so the state is freed by hand.
        delete fState;
        throw std::runtime_error("deflateInit2 failed");
    }
}

ClientDeflater::~ClientDeflater() {
    deflateEnd(&fState->z);
    delete fState;
}

std::string ClientDeflater::compress(const std::string& message) {
    z_stream& z = fState->z;
    // Forgets the earlier messages, so that this one can be inflated by itself.
    if (!fKeepContext) deflateReset(&z);
    // zlib makes nothing of no input after a flush: an empty stored block's
    // first byte is what a browser sends (the rest is the tail).
    if (message.empty()) return std::string(1, '\0');
    std::string out(deflateBound(&z, static_cast<uLong>(message.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.data()));
    z.avail_in = static_cast<uInt>(message.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    // A single call has to take all the input, which is why `out` is sized from deflateBound()
    // with room to spare for the flush.
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate failed");
    out.resize(out.size() - z.avail_out);
    if (out.size() < 4 || out.compare(out.size() - 4, 4, std::string("\0\0\xff\xff", 4)) != 0)
        throw std::runtime_error("no sync flush tail");
    out.resize(out.size() - 4);
    return out;
}

// Each call starts a fresh stream, so the message must not refer back to earlier ones.
std::string inflateMessage(const std::string& payload, int windowBits) {
    z_stream z{};
    if (inflateInit2(&z, -windowBits) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    const std::string in = payload + std::string("\0\0\xff\xff", 4);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::string out;
    char buffer[65536];
    int r = Z_OK;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        r = inflate(&z, Z_SYNC_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (r == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    // Z_BUF_ERROR only says that no further progress was possible, for example when the output had
    // ended exactly at the buffer's end, so it does not count as bad data.
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) throw std::runtime_error("bad deflate data from the host");
    return out;
}

}  // namespace vxdemo_test
