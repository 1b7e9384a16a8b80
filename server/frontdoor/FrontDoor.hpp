// The server's front door: the listening socket, every connection until it
// is handed over (WebSocket) or closed, the TLS handshake, HTTP/1.1 request
// framing (RFC 9112) and the bounds that keep slow or many clients from
// shutting others out. One thread waits on every connection (epoll) and
// never blocks on one; whole requests go to a pool of worker threads that
// run the handler; answers are written back without blocking.
//
// Construct, start() and stop() from one thread; port() and counters() from
// any. The handler runs on the workers (Limits::workers), the body limit and
// a 101 answer's takeOver on the loop thread. Constructing raises the
// process's open-file soft limit to its hard limit; start() ignores SIGPIPE
// if nothing handles it (OpenSSL writes to the descriptors itself).
// docs/threads.md#front-door and docs/robustness.md#front-door say more.
#pragma once

#include "HttpMessage.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

struct ssl_ctx_st;

namespace vxdemo {

class FrontDoor {
public:
    struct Limits {
        std::size_t maxConnections = 4000;        ///< open at once (beyond: closed at accept)
        std::size_t maxConnectionsPerAddress = 256;
        std::size_t maxRequestsInFlightPerAddress = 16;  ///< with a worker or queued for one
        std::size_t maxQueuedRequests = 512;      ///< all addresses (beyond: 503)
        std::size_t workers = 16;
        std::size_t maxHeaderBytes = 16 * 1024;   ///< request line and header block
        std::chrono::milliseconds handshakeDeadline{10000};  ///< TLS handshake
        std::chrono::milliseconds headerDeadline{10000};     ///< from a request's first byte to its header block's end
        std::chrono::milliseconds bodyDeadline{60000};       ///< from the header block's end to the body's end
        std::chrono::milliseconds idleDeadline{5000};        ///< keep-alive: no request begun
        std::chrono::milliseconds writeDeadline{30000};      ///< an answer must be taken by then
    };

    /// Binds `bindAddress`:`port` (0 picks a free port; never SO_REUSEPORT,
    /// so a port in use is refused). `tls`: serve TLS (plain HTTP arriving on
    /// this port is answered with a redirect to https). Throws
    /// std::runtime_error naming the address when it cannot be bound.
    FrontDoor(const std::string& bindAddress, int port, ssl_ctx_st* tls, Limits limits, HttpHandler handler,
              HttpBodyLimit bodyLimit);
    ~FrontDoor();
    FrontDoor(const FrontDoor&) = delete;
    FrontDoor& operator=(const FrontDoor&) = delete;

    /// Header fields every answer carries (safety headers, HSTS under TLS):
    /// added to the front door's own answers (refusals, 503s, time-outs,
    /// redirects) and to a handler's answer that lacks them. Before start().
    void setCommonHeaders(HttpHeaders headers);
    void start();
    /// Stops accepting, lets answers being written go out briefly, closes
    /// every connection not handed over and joins the threads.
    void stop();
    int port() const;

    struct Counters {
        std::size_t open = 0;
        std::size_t refusedAtAccept = 0;  ///< over a connection limit
        std::size_t timedOut = 0;         ///< a deadline passed (not the keep-alive wait)
        std::size_t badRequests = 0;      ///< framing refused (400/413/431/501/505)
    };
    Counters counters() const;

private:
    class Impl;
    std::unique_ptr<Impl> fImpl;
};

}  // namespace vxdemo
