// A WebSocket client over a raw socket for the protocol tests: it sends
// whatever bytes a test builds (broken frames, half frames, a byte at a
// time) and reads the host's frames as they are, close frames included.
// Plain TCP, or TLS with a client context.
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

    std::vector<std::string> texts;

private:
    bool fill(std::size_t bytes, std::chrono::steady_clock::time_point until);

    Poco::Net::StreamSocket fSocket;
    std::string fIn;
    int fCloseCode = -2;  // -2: no close frame yet
};

}  // namespace vxdemo_test
