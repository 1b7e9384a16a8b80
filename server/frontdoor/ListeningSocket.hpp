// The front door's listening socket: bound without SO_REUSEPORT (a port in
// use is refused), non-blocking, and an accept that survives running out of
// descriptors. Owned and used by the front door (accept() on its loop
// thread).
#pragma once

#include <string>

namespace vxdemo {

class ListeningSocket {
public:
    /// Binds and listens; throws std::runtime_error naming the address.
    ListeningSocket(const std::string& bindAddress, int port);
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    int fd() const { return fFd; }
    int port() const { return fPort; }
    void close();

    /// A new non-blocking connection and its peer's address as text, or -1
    /// when none waits. Out of descriptors, it takes the connection and
    /// closes it at once, so that the client is not left waiting and the
    /// socket does not stay readable for ever.
    int accept(std::string& peerAddress);

private:
    int fFd = -1;
    int fPort = 0;
    int fSpareFd = -1;  ///< given up to take one connection when out of descriptors
};

}  // namespace vxdemo
