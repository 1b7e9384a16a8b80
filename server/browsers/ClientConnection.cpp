#include "ClientConnection.hpp"

#include "NetworkLoop.hpp"
#include "WireProtocol.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace vxdemo {

namespace {

std::atomic<std::uint64_t> gNextId{1};

/// A server frame's header (servers never mask): FIN, the opcode and the
/// payload length.
std::string frameHead(int flags, std::size_t size) {
    std::string h;
    h += static_cast<char>(flags & 0xff);
    if (size < 126) {
        h += static_cast<char>(size);
    } else if (size <= 0xffff) {
        h += static_cast<char>(126);
        h += static_cast<char>((size >> 8) & 0xff);
        h += static_cast<char>(size & 0xff);
    } else {
        h += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) h += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xff);
    }
    return h;
}

}  // namespace

ClientConnection::ClientConnection(SocketTransport transport, std::string preread, Limits limits)
    : fTransport(std::move(transport)),
      fTls(fTransport.tls()),
      fFd(fTransport.fd()),
      fLimits(limits),
      fId(gNextId++),
      fPreread(std::move(preread)),
      fReader(wire::kMaxMessageBytes) {
    if (fFd >= 0) {
        const int flags = ::fcntl(fFd, F_GETFL, 0);
        if (flags >= 0) ::fcntl(fFd, F_SETFL, flags | O_NONBLOCK);
        const int on = 1;
        ::setsockopt(fFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    // Partial writes, as with send(): a frame goes out as room comes.
    if (fTls) SSL_set_mode(fTls, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
}

ClientConnection::~ClientConnection() = default;

void ClientConnection::useDeflate(const ws::DeflateParams& params) {
    fDeflate = params;
    fReader.useDeflate(params.clientWindowBits, !params.clientNoContextTakeover);
}

void ClientConnection::attach(NetworkLoop* loop) {
    {
        MutexLock lock(fMutex);
        fLoop = loop;
    }
    requestWrite();
}

int ClientConnection::fd() const { return fFd; }

void ClientConnection::requestWrite() {
    NetworkLoop* loop;
    {
        MutexLock lock(fMutex);
        loop = fLoop;
    }
    // One request until the loop has looked: a burst of sends wakes it once.
    if (loop && !fWriteRequested.exchange(true)) loop->requestWrite(fId);
}

bool ClientConnection::overLimits() const {
    return fOwn && (fOwn->orderedCount() > fLimits.maxMessages || fOwn->bytes() > fLimits.maxBytes);
}

bool ClientConnection::send(const std::shared_ptr<const SharedFrame>& frame) {
    if (!frame || frame->content.empty()) return isOpen();
    bool overflow = false;
    {
        MutexLock lock(fMutex);
        if (fClosing || fCloseQueued) return false;
        if (!fShared && !fOwn) {
            fShared = frame;
        } else {
            if (!fOwn) {
                fOwn = std::make_unique<OutboundFrame>();
                fOwn->append(fShared->content);
                fShared.reset();
            }
            fOwn->append(frame->content);
            ++fFramesMerged;
            overflow = overLimits();
        }
    }
    if (overflow) {
        abort();
        return false;
    }
    requestWrite();
    return true;
}

bool ClientConnection::send(std::string text) {
    bool overflow = false;
    {
        MutexLock lock(fMutex);
        if (fClosing || fCloseQueued) return false;
        if (!fOwn) {
            fOwn = std::make_unique<OutboundFrame>();
            if (fShared) fOwn->append(fShared->content);
            fShared.reset();
        }
        fOwn->addOrdered(std::make_shared<const std::string>(std::move(text)));
        overflow = overLimits();
    }
    if (overflow) {
        abort();
        return false;
    }
    requestWrite();
    return true;
}

void ClientConnection::sendPong(std::string payload) {
    {
        MutexLock lock(fMutex);
        // A peer that pings without reading gets no more than a few answers.
        if (fClosing || fCloseQueued || fPongs.size() >= 8) return;
        fPongs.push_back(payload.substr(0, 125));
    }
    requestWrite();
}

void ClientConnection::close(std::uint16_t statusCode, const std::string& reason) {
    {
        MutexLock lock(fMutex);
        if (fClosing || fCloseQueued) return;
        fCloseQueued = true;
        fClosePayload += static_cast<char>(statusCode >> 8);
        fClosePayload += static_cast<char>(statusCode & 0xff);
        fClosePayload += reason.substr(0, 120);
    }
    requestWrite();
}

void ClientConnection::abort() {
    const bool wasAborted = fAborted.exchange(true);
    fClosing = true;
    {
        MutexLock lock(fMutex);
        fShared.reset();
        fOwn.reset();
        fPongs.clear();
    }
    if (!wasAborted) {
        // A TCP shutdown (not a WebSocket close frame): the loop sees the
        // socket end and lets the connection go.
        ::shutdown(fd(), SHUT_RDWR);
        requestWrite();
    }
}

bool ClientConnection::takeNext() {
    std::unique_ptr<OutboundFrame> own;
    {
        MutexLock lock(fMutex);
        fOut = Out();
        if (fAborted) return false;
        if (!fPongs.empty()) {
            fOut.own = std::move(fPongs.front());
            fPongs.pop_front();
            fOut.head = frameHead(0x80 | ws::kPong, fOut.own.size());
        } else if (fShared) {
            fOut.shared = std::move(fShared);
        } else if (fOwn) {
            own = std::move(fOwn);
        } else if (fCloseQueued && !fCloseSent) {
            fOut.own = fClosePayload;
            fOut.isClose = true;
            fOut.head = frameHead(0x80 | ws::kClose, fOut.own.size());
        } else {
            return false;
        }
    }
    // Merged frames and this browser's own messages are encoded for it alone.
    if (own) fOut.own = own->encode();
    // Data frames go compressed when negotiated (RSV1); control frames never.
    const bool compress = fDeflate && fOut.head.empty();
    if (fOut.shared) {
        const std::string& bytes =
            compress ? fOut.shared->compressed(fDeflate->serverWindowBits) : fOut.shared->text;
        fOut.data = bytes.data();
        fOut.size = bytes.size();
    } else {
        if (compress) fOut.own = ws::deflateMessage(fOut.own, fDeflate->serverWindowBits);
        fOut.data = fOut.own.data();
        fOut.size = fOut.own.size();
    }
    if (fOut.head.empty()) fOut.head = frameHead(0x80 | (compress ? 0x40 : 0) | ws::kText, fOut.size);
    fOut.active = true;
    return true;
}

ClientConnection::Progress ClientConnection::writeSome() {
    fWriteRequested = false;
    for (;;) {
        if (fAborted) return Progress::Failed;
        if (!fOut.active && !takeNext()) return Progress::Idle;
        const std::size_t headSize = fOut.head.size();
        if (fTls) {
            // TLS: the head, then the payload, each as far as the socket takes it.
            const bool inHead = fOut.sent < headSize;
            const char* from = inHead ? fOut.head.data() + fOut.sent : fOut.data + (fOut.sent - headSize);
            const std::size_t left = inHead ? headSize - fOut.sent : fOut.size - (fOut.sent - headSize);
            Io status = Io::Done;
            const std::size_t n = left ? writeBytes(from, left, status) : 0;
            if (status == Io::WouldBlock) return Progress::Blocked;
            if (status == Io::Ended) {
                abort();
                return Progress::Failed;
            }
            fOut.sent += n;
            fLastProgress = Clock::now();
            if (fOut.sent < headSize + fOut.size) continue;
        } else {
            iovec parts[2];
            int count = 0;
            if (fOut.sent < headSize) {
                parts[count++] = {const_cast<char*>(fOut.head.data()) + fOut.sent, headSize - fOut.sent};
                if (fOut.size) parts[count++] = {const_cast<char*>(fOut.data), fOut.size};
            } else {
                const std::size_t at = fOut.sent - headSize;
                parts[count++] = {const_cast<char*>(fOut.data) + at, fOut.size - at};
            }
            msghdr msg{};
            msg.msg_iov = parts;
            msg.msg_iovlen = static_cast<decltype(msg.msg_iovlen)>(count);
            const ssize_t n = ::sendmsg(fFd, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::Blocked;
                abort();
                return Progress::Failed;
            }
            fOut.sent += static_cast<std::size_t>(n);
            fLastProgress = Clock::now();
            if (fOut.sent < headSize + fOut.size) continue;
        }
        const bool wasClose = fOut.isClose;
        if (!wasClose && fOut.head.size() && (static_cast<unsigned char>(fOut.head[0]) & 0x0f) == ws::kText)
            ++fFramesWritten;
        fOut = Out();
        if (wasClose) {
            // Our close frame is out: wait a moment for the browser's answer.
            fCloseSent = true;
            fClosing = true;
            fCloseDeadline = Clock::now() + std::chrono::seconds(1);
            if (fPeerClosed) {
                abort();
                return Progress::Failed;
            }
            return Progress::Idle;
        }
    }
}

bool ClientConnection::checkTimers(Clock::time_point now) {
    if (fAborted) return false;
    if (fOut.active && now - fLastProgress > fLimits.stalledAfter) {
        abort();  // the browser stopped reading
        return false;
    }
    // Every browser shares the loop, so no frame may take its time: a peer
    // that trickles one is failed, whatever it sends after.
    if (!fDraining && fReader.inFrame() && now - fFrameStart > fLimits.frameDeadline)
        failConnection(ws::kPolicyViolation, "frame not completed in time");
    if (fCloseSent && now > fCloseDeadline) {
        abort();
        return false;
    }
    if (fDraining && now > fDrainUntil) {
        abort();
        return false;
    }
    return true;
}

bool ClientConnection::wantsRead() const {
    if (fAborted) return false;
    if (fReadAgain || !fPreread.empty()) return true;
    return fTls && SSL_pending(fTls) > 0;
}

bool ClientConnection::takeRefusal(std::uint16_t& code, std::string& reason) {
    if (!fRefusalCode) return false;
    code = fRefusalCode;
    reason.swap(fRefusalReason);
    fRefusalCode = 0;
    return true;
}

void ClientConnection::finish() {
    // The peer may be gone or not reading: closing the socket later must not
    // wait on a TLS close alert.
    if (fTls) SSL_set_quiet_shutdown(fTls, 1);
}

std::size_t ClientConnection::readBytes(char* into, std::size_t size, Io& status) {
    status = Io::Done;
    if (fTls) {
        ERR_clear_error();
        const int n = SSL_read(fTls, into, static_cast<int>(size));
        fTlsReadWantsWrite = false;
        if (n > 0) return static_cast<std::size_t>(n);
        const int e = SSL_get_error(fTls, n);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            fTlsReadWantsWrite = e == SSL_ERROR_WANT_WRITE;
            status = Io::WouldBlock;
        } else {
            status = Io::Ended;
        }
        return 0;
    }
    for (;;) {
        const ssize_t n = ::recv(fFd, into, size, MSG_DONTWAIT);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        status = (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? Io::WouldBlock : Io::Ended;
        return 0;
    }
}

std::size_t ClientConnection::writeBytes(const char* data, std::size_t size, Io& status) {
    status = Io::Done;
    ERR_clear_error();
    const int n = SSL_write(fTls, data, static_cast<int>(std::min<std::size_t>(size, 1u << 30)));
    if (n > 0) return static_cast<std::size_t>(n);
    const int e = SSL_get_error(fTls, n);
    status = (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) ? Io::WouldBlock : Io::Ended;
    return 0;
}

/// What the frames of this connection carry, for its reader.
struct ClientConnection::Reading : ws::FrameReader::Handler {
    Reading(ClientConnection& c, const std::function<void(const std::string&)>& m) : connection(c), onMessage(m) {}
    void onText(std::string& message) override { onMessage(message); }
    void onBinary() override {
        connection.send(wire::encodeError("binary frames are not accepted; send JSON text frames"));
    }
    void onPing(const std::string& payload) override { connection.sendPong(payload); }
    void onClose(std::uint16_t code) override {
        connection.fPeerClosed = true;
        if (connection.fCloseSent) {
            connection.abort();
            return;
        }
        // Echo the peer's code, as the RFC asks.
        connection.close(code ? code : ws::kNormalClosure, "");
    }
    ClientConnection& connection;
    const std::function<void(const std::string&)>& onMessage;
};

void ClientConnection::failConnection(std::uint16_t code, const std::string& reason) {
    if (code == ws::kMessageTooBig) {
        // Tell the browser why, then close (it may reconnect).
        send(wire::encodeError("message too large (the limit is " + std::to_string(wire::kMaxMessageBytes) +
                               " bytes); the connection is closed"));
    }
    close(code, reason);
    fRefusalCode = code;
    fRefusalReason = reason;
    // The rest of what the peer sends is read and dropped for a while, since
    // closing with unread data would reset the connection and the browser
    // could lose our last messages.
    fDraining = true;
    fDrainUntil = Clock::now() + (code == ws::kMessageTooBig ? std::chrono::seconds(2) : std::chrono::seconds(1));
}

void ClientConnection::consume(const char* data, std::size_t size, ws::FrameReader::Handler& handler) {
    if (fDraining || fReader.closed()) {
        fDrained += size;
        if (fDrained > (64u << 20)) {
            abort();
            return;
        }
    }
    // After a refusal the frames are still read where they can be told
    // apart, so that the browser's answer to our close ends the connection at
    // once: until its socket ends, a browser counts itself connected yet
    // sends nothing.
    if (fReader.closed() || (fDraining && !fReader.seekingClose())) return;
    const bool wasFailed = fReader.failed();
    if (!fReader.feed(data, size, handler)) {
        if (wasFailed) return;
        // Our error and close go first; then the rest, for the peer's close.
        failConnection(fReader.failCode(), fReader.failReason());
        const std::size_t taken = fReader.taken();
        fDrained += size - taken;
        if (fReader.seekingClose() && taken < size) fReader.feed(data + taken, size - taken, handler);
        return;
    }
    if (fReader.taken() < size && !fReader.closed()) {
        // Inflating took this turn's share: the rest waits for the next.
        fPreread.assign(data + fReader.taken(), size - fReader.taken());
        fReadAgain = true;
    }
    if (fReader.inFrame() && fReader.framesBegun() != fFrameTimed) {
        fFrameTimed = fReader.framesBegun();
        fFrameStart = Clock::now();
    }
}

bool ClientConnection::readSome(const std::function<void(const std::string&)>& onMessage) {
    if (fAborted) return false;
    fReadAgain = false;
    Reading handler(*this, onMessage);
    if (!fPreread.empty()) {
        std::string early;
        early.swap(fPreread);
        consume(early.data(), early.size(), handler);
        if (!fPreread.empty()) return true;  // paused: read again next turn
    }
    // A bounded share a turn: one fast sender must not hold the others up.
    constexpr std::size_t kBudget = 256u << 10;
    char buffer[16384];
    std::size_t taken = 0;
    while (!fAborted) {
        if (taken >= kBudget) {
            fReadAgain = true;
            return true;
        }
        Io status;
        const std::size_t n = readBytes(buffer, sizeof buffer, status);
        if (status == Io::WouldBlock) return true;
        if (status == Io::Ended) return false;
        taken += n;
        consume(buffer, n, handler);
        if (!fPreread.empty()) return true;  // paused: read again next turn
    }
    return false;
}

}  // namespace vxdemo
