/*
 * Opens the listening socket in the constructor and hands out connections one at a time from
 * accept(). A spare descriptor, held open on /dev/null, is given up for a moment when descriptors
 * run out, so that a waiting connection can still be taken and closed. Peer addresses are turned
 * into text in one form for IPv4, whichever family the socket has.
 */
#include "ListeningSocket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vxdemo {

namespace {

// Gives an empty string for a family other than IPv4 and IPv6.
std::string addressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {0};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            // One address, one count: a mapped IPv4 peer is its IPv4 address.
            ::inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        }
    }
    return text;
}

}  // namespace

ListeningSocket::ListeningSocket(const std::string& bindAddress, int port) {
    const std::string where = bindAddress + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With an empty bind address getaddrinfo gets a null node, and AI_PASSIVE then makes the
    // result the wildcard address.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int status = ::getaddrinfo(bindAddress.empty() ? nullptr : bindAddress.c_str(), service.c_str(), &hints, &found);
    if (status != 0 || !found) {
        throw std::runtime_error("cannot bind " + where + ": " + ::gai_strerror(status));
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::freeaddrinfo(found);
        throw std::runtime_error("cannot bind " + where + ": " + std::strerror(errno));
    }
    // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (found->ai_family == AF_INET6) {
        // An IPv6 wildcard socket then takes IPv4 clients too; they arrive as mapped addresses,
        // which addressText() unwraps.
        const int zero = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    const int bound = ::bind(fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (bound != 0 || ::listen(fd, 1024) != 0) {
        // Copied before close(), which may change errno.
        const std::string why = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot bind " + where + ": " + why);
    }
    // Asks the kernel for the port, since port 0 lets it choose one.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    fPort = local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    // Set only once nothing can throw any more: the destructor does not run for a failed
    // constructor, so the paths above close the descriptor themselves.
    fFd = fd;
    fSpareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

ListeningSocket::~ListeningSocket() {
    close();
    if (fSpareFd >= 0) ::close(fSpareFd);
}

void ListeningSocket::close() {
    if (fFd >= 0) ::close(fFd);
    // Makes a second call harmless, as when the destructor follows an explicit close().
    fFd = -1;
}

int ListeningSocket::accept(std::string& peerAddress) {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(fFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            peerAddress = addressText(peer);
            return fd;
        }
        // An interrupted call or a client that left while queued says nothing about the next
        // connection, so try again.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EMFILE || errno == ENFILE) && fSpareFd >= 0) {
            ::close(fSpareFd);
            const int taken = ::accept4(fFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (taken >= 0) ::close(taken);
            // Taken back before the next round; if this fails, fSpareFd is negative and the branch
            // above is skipped from then on.
            fSpareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (taken >= 0) continue;
        }
        return -1;
    }
}

}  // namespace vxdemo
