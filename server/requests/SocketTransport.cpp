/*
 * Passes a connection from owner to owner and releases it once: a move leaves the source with -1
 * and null, which reset() skips.
 */
#include "SocketTransport.hpp"

#include <openssl/ssl.h>
#include <unistd.h>

#include <utility>

namespace vxdemo {

SocketTransport::~SocketTransport() { reset(); }

SocketTransport::SocketTransport(SocketTransport&& other) noexcept
    : fFd(std::exchange(other.fFd, -1)), fTls(std::exchange(other.fTls, nullptr)) {}

SocketTransport& SocketTransport::operator=(SocketTransport&& other) noexcept {
    if (this != &other) {
        // The connection held so far is closed before the new one is taken over.
        reset();
        fFd = std::exchange(other.fFd, -1);
        fTls = std::exchange(other.fTls, nullptr);
    }
    return *this;
}

void SocketTransport::reset() {
    if (fTls) SSL_free(fTls);
    if (fFd >= 0) ::close(fFd);
    fTls = nullptr;
    fFd = -1;
}

}  // namespace vxdemo
