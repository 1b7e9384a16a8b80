// An accepted TCP connection, plain or TLS: its descriptor and, under TLS,
// its OpenSSL state after the handshake. Owns both: closes and frees them
// when destroyed. Moves between threads (front door to network loop); one
// thread at a time uses it.
#pragma once

struct ssl_st;

namespace vxdemo {

class SocketTransport {
public:
    SocketTransport() = default;
    /// Takes `fd` (and `tls`, which may be null) over.
    SocketTransport(int fd, ssl_st* tls) : fFd(fd), fTls(tls) {}
    ~SocketTransport();
    SocketTransport(SocketTransport&& other) noexcept;
    SocketTransport& operator=(SocketTransport&& other) noexcept;
    SocketTransport(const SocketTransport&) = delete;
    SocketTransport& operator=(const SocketTransport&) = delete;

    int fd() const { return fFd; }
    ssl_st* tls() const { return fTls; }
    bool valid() const { return fFd >= 0; }

private:
    void reset();
    int fFd = -1;
    ssl_st* fTls = nullptr;
};

}  // namespace vxdemo
