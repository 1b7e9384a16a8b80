// A WebSocket client over a raw socket for the protocol tests: it sends
// whatever bytes a test builds (broken frames, half frames, a byte at a
// time) and reads the host's frames as they are, close frames included.
// Plain TCP, or TLS with a client context. It may offer extensions
// (permessage-deflate): ClientDeflater and inflateMessage() compress and
// inflate as a browser does.
#pragma once

#include <Poco/Net/Context.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vxdemo_test {

class RawWebSocket {
public:
    /// Connects to 127.0.0.1:PORT and upgrades /ws with the page's own
    /// Origin. Throws Poco::Exception when the host refuses.
    explicit RawWebSocket(int port, Poco::Net::Context::Ptr tls = nullptr);
    /// The same, offering `extensions` (a Sec-WebSocket-Extensions value).
    RawWebSocket(int port, const std::string& extensions, Poco::Net::Context::Ptr tls = nullptr);
    /// The same on `target` ("/ws?wire=compact").
    RawWebSocket(int port, const std::string& extensions, const std::string& target,
                 Poco::Net::Context::Ptr tls = nullptr);

    /// A client frame: `first` is the first byte (FIN, RSV bits, opcode),
    /// masked unless `masked` is false.
    static std::string frame(unsigned first, const std::string& payload, bool masked = true);
    /// Only the head of a masked frame declaring `length` payload bytes.
    static std::string head(unsigned first, std::uint64_t length);

    /// Sends bytes as they are. False when the host has closed the socket.
    bool send(const std::string& bytes);

    struct Frame {
        unsigned opcode = 0;
        std::string payload;
        bool fin = true, rsv1 = false;
        bool reserved23 = false;  // RSV2 or RSV3
    };
    /// The next frame from the host; opcode 0xFF when the connection ended or
    /// nothing came in time.
    Frame next(std::chrono::milliseconds timeout);
    /// Reads until the host's close frame: its code, 0 for one without a code,
    /// -1 when the connection ended without one or none came in time.
    /// Text frames met on the way are kept in `texts`.
    int closeCode(std::chrono::milliseconds timeout);

    /// Reads and drops what comes until the host ends the connection: true
    /// when it did within `timeout`.
    bool endsWithin(std::chrono::milliseconds timeout);

    /// True once the host's close frame has come (reads what waits, without
    /// waiting); closeCode() then returns its code.
    bool closedByHost();

    /// The next whole data message from the host (pings and pongs skipped),
    /// inflated when its first frame has RSV1; opcode 0xFF when none came,
    /// or 0x8 for the host's close. `rsv1` says whether it came compressed.
    Frame message(std::chrono::milliseconds timeout);

    std::vector<std::string> texts;
    /// The host's Sec-WebSocket-Extensions answer (empty when none).
    std::string extensions;

private:
    void upgrade(int port, bool secure, const std::string& offer, const std::string& target);
    bool fill(std::size_t bytes, std::chrono::steady_clock::time_point until);

    Poco::Net::StreamSocket fSocket;
    std::string fIn;
    int fCloseCode = -2;  // -2: no close frame yet
};

/// A browser's compressor for permessage-deflate: raw deflate with a window
/// of 2^windowBits (9 to 15; 8 is made with 9, as zlib does), each message
/// flushed and its 00 00 FF FF tail taken off. `keepContext`: later
/// messages may refer to earlier ones.
class ClientDeflater {
public:
    ClientDeflater(int windowBits, bool keepContext);
    ~ClientDeflater();
    ClientDeflater(const ClientDeflater&) = delete;
    ClientDeflater& operator=(const ClientDeflater&) = delete;
    std::string compress(const std::string& message);

private:
    struct State;
    State* fState;
    bool fKeepContext;
};

/// A compressed message's payload inflated (its tail put back) with a
/// window of 2^windowBits; throws std::runtime_error on bad data.
std::string inflateMessage(const std::string& payload, int windowBits = 15);

}  // namespace vxdemo_test
