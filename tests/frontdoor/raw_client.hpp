// A raw HTTP/1.1 client for the front door's tests: a blocking loopback
// socket (optionally from a chosen 127.0.0.x address, optionally TLS), bytes
// sent as given, answers read one at a time by their Content-Length.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace vxdemo::test {

struct RawAnswer {
    std::string statusLine;
    int status = 0;
    std::map<std::string, std::string> headers;  ///< names in lower case
    std::string body;
    bool has(const std::string& name) const { return headers.count(name) > 0; }
};

class RawClient {
public:
    /// Connects to 127.0.0.1:`port` from `source` (an address of 127/8).
    explicit RawClient(int port, const std::string& source = "127.0.0.1");
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    /// TLS from here on (a client handshake with `context`); false when it fails.
    bool startTls(ssl_ctx_st* context);
    int fd() const { return fFd; }
    bool connected() const { return fFd >= 0; }
    /// False when the peer is gone.
    bool send(const std::string& bytes);
    /// The next answer; empty when the connection closed (or nothing came
    /// within `wait`). `headRequest`: the answer has no body.
    std::optional<RawAnswer> readAnswer(std::chrono::milliseconds wait = std::chrono::milliseconds(5000),
                                        bool headRequest = false);
    /// True when the peer closes (EOF or reset) within `wait`; what arrives
    /// before is kept for readAnswer().
    bool closedWithin(std::chrono::milliseconds wait);
    /// Exactly `size` bytes, or fewer when the connection ends or `wait` passes.
    std::string readBytes(std::size_t size, std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

private:
    /// Reads more into fBuffer; false on EOF, error or time-out.
    bool fill(std::chrono::steady_clock::time_point until);
    int fFd = -1;
    ssl_st* fTls = nullptr;
    std::string fBuffer;
    bool fEof = false;
};

}  // namespace vxdemo::test
