#include "raw_ws.hpp"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>

#include <random>
#include <stdexcept>

namespace vxdemo_test {

RawWebSocket::RawWebSocket(int port, Poco::Net::Context::Ptr tls) {
    const Poco::Net::SocketAddress address("127.0.0.1", static_cast<Poco::UInt16>(port));
    if (tls) {
        fSocket = Poco::Net::SecureStreamSocket(address, tls);
    } else {
        fSocket = Poco::Net::StreamSocket(address);
    }
    fSocket.setNoDelay(true);
    const std::string own = "127.0.0.1:" + std::to_string(port);
    const std::string request = "GET /ws HTTP/1.1\r\nHost: " + own + "\r\nOrigin: " + (tls ? "https://" : "http://") +
                                own +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!send(request)) throw Poco::Net::NetException("cannot send the upgrade");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::size_t end;
    while ((end = fIn.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(fIn.size() + 1, until)) throw Poco::Net::NetException("no answer to the upgrade");
    }
    const std::string answer = fIn.substr(0, end);
    fIn.erase(0, end + 4);
    if (answer.rfind("HTTP/1.1 101", 0) != 0) throw Poco::Net::NetException("upgrade refused: " + answer);
}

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
    h += std::string("\x12\x34\x56\x78", 4);
    return h;
}

std::string RawWebSocket::frame(unsigned first, const std::string& payload, bool masked) {
    std::string f = head(first, payload.size());
    if (!masked) {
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

bool RawWebSocket::fill(std::size_t bytes, std::chrono::steady_clock::time_point until) {
    char buffer[65536];
    while (fIn.size() < bytes) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
        try {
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
        for (std::size_t i = 0; i < extra; ++i) length = (length << 8) | static_cast<unsigned char>(fIn[2 + i]);
        at += extra;
    }
    if (!fill(at + length, until)) return f;
    f.opcode = static_cast<unsigned char>(fIn[0]) & 0x0f;
    f.payload = fIn.substr(at, static_cast<std::size_t>(length));
    fIn.erase(0, at + static_cast<std::size_t>(length));
    return f;
}

int RawWebSocket::closeCode(std::chrono::milliseconds timeout) {
    if (fCloseCode != -2) return fCloseCode;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        Frame f = next(left);
        if (f.opcode == 0xFF) return -1;
        if (f.opcode == 0x1) texts.push_back(f.payload);
        if (f.opcode != 0x8) continue;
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
            if (f.opcode == 0xFF) break;
            if (f.opcode == 0x1) texts.push_back(f.payload);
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

}  // namespace vxdemo_test
