// One client connection while the front door holds it: its descriptor and
// TLS state, what it has received and not yet used, the answer being
// written, where it is in its request cycle and its deadline. Reads and
// writes never block; under TLS they go through the connection's OpenSSL
// object on the non-blocking descriptor, whose want-read/want-write decides
// what the loop waits for next.
//
// Owned by the front door's loop thread; only it touches a Connection.
#pragma once

#include "HttpMessage.hpp"
#include "RequestReader.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace vxdemo {

class Connection {
public:
    using Clock = std::chrono::steady_clock;

    enum class Phase {
        Sniff,       ///< TLS port, nothing received yet: TLS or plain HTTP?
        Handshake,   ///< TLS handshake
        Reading,     ///< a request (or, idle, none begun)
        Dispatched,  ///< with a worker; nothing read meanwhile
        Writing,     ///< an answer
        Lingering,   ///< answer written, write side shut: reading what is left until the peer closes
    };
    enum class Io { Progress, WouldBlock, Eof, Failed };

    Connection(std::uint64_t id, int fd, std::string peerAddress);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::uint64_t id() const { return fId; }
    int fd() const { return fFd; }
    ssl_st* tls() const { return fTls; }
    const std::string& peerAddress() const { return fPeerAddress; }

    /// The first byte received, without taking it; -1 with Io::WouldBlock.
    Io peekFirstByte(unsigned char& byte);
    /// Starts TLS with `context`; false when OpenSSL refuses.
    bool beginTls(ssl_ctx_st* context);
    Io handshake();
    /// Appends at most `size` received bytes to `input`, read through
    /// `scratch` (the loop's, so that an idle connection holds no read buffer).
    Io read(char* scratch, std::size_t size);
    /// Writes what is left of `output`.
    Io write();
    /// Reads and drops what arrives (lingering, raw bytes even under TLS).
    Io discard();
    /// Shuts the write side (TLS: close_notify first) before lingering.
    void shutdownWrite();
    /// Lets the descriptor and TLS state go (to a new owner); the
    /// connection no longer closes them.
    void release(int& fd, ssl_st*& tls);

    /// The events epoll should wait for in the present phase.
    std::uint32_t wantedEvents() const;

    Phase phase = Phase::Reading;
    Clock::time_point deadline;
    bool deadlineCounts = false;  ///< passing it counts as a time-out (not idle keep-alive)
    bool answered = false;        ///< an answer began for the present request
    bool plainOnTlsPort = false;  ///< answered with a redirect to https, then closed
    std::string input;            ///< received, not yet used
    std::string output;           ///< the answer
    std::size_t written = 0;      ///< of output
    std::unique_ptr<RequestReader> reader;
    bool closeAfterAnswer = false;
    bool headRequest = false;
    bool http10 = false;  ///< the request being answered is HTTP/1.0
    std::uint32_t registeredEvents = 0;  ///< what epoll waits for now
    bool peerGone = false;  ///< hung up while its request was with a worker
    std::function<void(SocketTransport, std::string)> takeOver;

private:
    Io tlsResult(int result, bool reading);

    const std::uint64_t fId;
    int fFd;
    ssl_st* fTls = nullptr;
    const std::string fPeerAddress;
    bool fTlsWantsRead = false;   ///< the last TLS call waits for the socket to be readable
    bool fTlsWantsWrite = false;  ///< ... writable
};

}  // namespace vxdemo
