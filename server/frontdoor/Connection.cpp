/*
 * Wraps one non-blocking socket, plain or under TLS, behind calls that do what they can now and
 * report Progress, WouldBlock, Eof or Failed. read appends to input, write sends output from
 * written on, and tlsResult notes which way a stalled OpenSSL call waits. wantedEvents turns that
 * note and the phase into epoll events, so it is to be asked after the call that stalled.
 */
#include "Connection.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vxdemo {

Connection::Connection(std::uint64_t id, int fd, std::string peerAddress)
    : fId(id), fFd(fd), fPeerAddress(std::move(peerAddress)) {}

// After release() both members are empty and nothing is closed here, as the new owner has them.
Connection::~Connection() {
    if (fTls) SSL_free(fTls);
    if (fFd >= 0) ::close(fFd);
}

void Connection::release(int& fd, ssl_st*& tls) {
    fd = fFd;
    tls = fTls;
    fFd = -1;
    fTls = nullptr;
}

Connection::Io Connection::peekFirstByte(unsigned char& byte) {
    const ssize_t n = ::recv(fFd, &byte, 1, MSG_PEEK);
    if (n == 1) return Io::Progress;
    if (n == 0) return Io::Eof;
    // An interrupted call counts as WouldBlock: the byte is still there, and epoll reports the
    // socket again.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Io::WouldBlock : Io::Failed;
}

bool Connection::beginTls(ssl_ctx_st* context) {
    fTls = SSL_new(context);
    if (!fTls) return false;
    SSL_set_fd(fTls, fFd);
    SSL_set_accept_state(fTls);
    // A write that waits is retried from where it stopped, with what is left.
    SSL_set_mode(fTls, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return true;
}

Connection::Io Connection::tlsResult(int result, bool reading) {
    fTlsWantsRead = false;
    fTlsWantsWrite = false;
    // SSL_get_error also looks at the thread's error queue, which all connections on that thread
    // share; hence ERR_clear_error before each TLS call whose result is judged here, and again
    // after a failure.
    switch (SSL_get_error(fTls, result)) {
    case SSL_ERROR_WANT_READ:
        fTlsWantsRead = true;
        return Io::WouldBlock;
    case SSL_ERROR_WANT_WRITE:
        fTlsWantsWrite = true;
        return Io::WouldBlock;
    case SSL_ERROR_ZERO_RETURN:
        // The peer's close_notify is an orderly end of input for a reader, but a write or
        // handshake can then not be finished.
        return reading ? Io::Eof : Io::Failed;
    default:
        ERR_clear_error();
        return Io::Failed;
    }
}

Connection::Io Connection::handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(fTls);
    if (result == 1) {
        fTlsWantsRead = fTlsWantsWrite = false;
        return Io::Progress;
    }
    return tlsResult(result, false);
}

Connection::Io Connection::read(char* scratch, std::size_t size) {
    if (fTls) {
        ERR_clear_error();
        const int n = SSL_read(fTls, scratch, static_cast<int>(size));
        if (n <= 0) return tlsResult(n, true);
        input.append(scratch, static_cast<std::size_t>(n));
        fTlsWantsRead = fTlsWantsWrite = false;
        return Io::Progress;
    }
    const ssize_t n = ::recv(fFd, scratch, size, 0);
    if (n > 0) {
        input.append(scratch, static_cast<std::size_t>(n));
        return Io::Progress;
    }
    if (n == 0) return Io::Eof;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Io::WouldBlock : Io::Failed;
}

Connection::Io Connection::write() {
    while (written < output.size()) {
        const std::size_t left = output.size() - written;
        if (fTls) {
            ERR_clear_error();
            // The cap keeps the length within int: of 3,000,000 bytes left, 1,048,576 are offered.
            // Partial writes are on, so fewer may be taken and the loop goes round again.
            const int n = SSL_write(fTls, output.data() + written, static_cast<int>(std::min<std::size_t>(left, 1 << 20)));
            if (n <= 0) return tlsResult(n, false);
            fTlsWantsRead = fTlsWantsWrite = false;
            written += static_cast<std::size_t>(n);
        } else {
            const ssize_t n = ::send(fFd, output.data() + written, left, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno == EAGAIN || errno == EWOULDBLOCK ? Io::WouldBlock : Io::Failed;
            }
            written += static_cast<std::size_t>(n);
        }
    }
    return Io::Progress;
}

Connection::Io Connection::discard() {
    char scratch[16384];
    // At most 16 reads of 16 KiB, so 256 KiB a call, and a client that keeps sending cannot hold
    // the loop. Progress means more may be waiting.
    for (int turn = 0; turn < 16; ++turn) {
        const ssize_t n = ::recv(fFd, scratch, sizeof scratch, 0);
        if (n == 0) return Io::Eof;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Io::WouldBlock : Io::Failed;
    }
    return Io::Progress;
}

void Connection::shutdownWrite() {
    if (fTls) {
        ERR_clear_error();
        SSL_shutdown(fTls);  // close_notify, not waiting for the peer's
        ERR_clear_error();
    }
    ::shutdown(fFd, SHUT_WR);
}

std::uint32_t Connection::wantedEvents() const {
    switch (phase) {
    case Phase::Sniff:
    case Phase::Lingering:
        return EPOLLIN;
    case Phase::Handshake:
        // A TLS call may wait for the opposite direction: a read for the socket to be writable, a
        // write for it to be readable.
        return fTlsWantsWrite ? EPOLLOUT : EPOLLIN;
    case Phase::Reading:
        return fTlsWantsWrite ? EPOLLOUT : EPOLLIN;
    case Phase::Writing:
        return fTlsWantsRead ? EPOLLIN : EPOLLOUT;
    case Phase::Dispatched:
        // Asked for nothing, epoll still reports EPOLLHUP and EPOLLERR, so a hang-up is noticed
        // while a worker has the request.
        return 0;
    }
    return 0;
}

}  // namespace vxdemo
