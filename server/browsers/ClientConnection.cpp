#include "ClientConnection.hpp"

#include "NetworkLoop.hpp"
#include "WireProtocol.hpp"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>

namespace vxdemo {

namespace {

using Poco::Net::WebSocket;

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

ClientConnection::ClientConnection(const Poco::Net::WebSocket& socket, Limits limits)
    : fSocket(socket), fLimits(limits), fId(gNextId++) {}

ClientConnection::~ClientConnection() = default;

void ClientConnection::attach(NetworkLoop* loop) {
    {
        MutexLock lock(fMutex);
        fLoop = loop;
    }
    requestWrite();
}

int ClientConnection::fd() const { return fSocket.impl()->sockfd(); }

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
            fOut.head = frameHead(WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG, fOut.own.size());
        } else if (fShared) {
            fOut.shared = std::move(fShared);
        } else if (fOwn) {
            own = std::move(fOwn);
        } else if (fCloseQueued && !fCloseSent) {
            fOut.own = fClosePayload;
            fOut.isClose = true;
            fOut.head = frameHead(WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_CLOSE, fOut.own.size());
        } else {
            return false;
        }
    }
    // Merged frames and this browser's own messages are encoded for it alone.
    if (own) fOut.own = own->encode();
    if (fOut.shared) {
        fOut.data = fOut.shared->text.data();
        fOut.size = fOut.shared->text.size();
    } else {
        fOut.data = fOut.own.data();
        fOut.size = fOut.own.size();
    }
    if (fOut.head.empty()) fOut.head = frameHead(WebSocket::FRAME_TEXT, fOut.size);
    fOut.active = true;
    return true;
}

ClientConnection::Progress ClientConnection::writeSome() {
    fWriteRequested = false;
    for (;;) {
        if (fAborted) return Progress::Failed;
        if (!fOut.active && !takeNext()) return Progress::Idle;
        const std::size_t headSize = fOut.head.size();
        if (fSocket.secure()) {
            // TLS: the frame goes through the WebSocket's own framing and the
            // TLS layer in one call, which blocks up to the send timeout.
            const int flags = static_cast<unsigned char>(fOut.head[0]);
            try {
                fSocket.sendFrame(fOut.data, static_cast<int>(fOut.size), flags);
            } catch (const Poco::Exception&) {
                abort();
                return Progress::Failed;
            }
            fOut.sent = headSize + fOut.size;
            fLastProgress = Clock::now();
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
            const ssize_t n = ::sendmsg(fd(), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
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
        if (!wasClose && fOut.head.size() && (static_cast<unsigned char>(fOut.head[0]) & 0x0f) == WebSocket::FRAME_OP_TEXT)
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

bool ClientConnection::hasBufferedInput() const {
    if (fAborted || !fSocket.secure()) return false;
    try {
        return fSocket.available() > 0;
    } catch (const Poco::Exception&) {
        return false;
    }
}

bool ClientConnection::readFrame(const std::function<void(const std::string&)>& onMessage) {
    if (fAborted) return false;
    if (fDraining) {
        // The rest of a refused frame: read and dropped for a while, since
        // closing with unread data would reset the connection and the
        // browser could lose our last messages.
        char scratch[65536];
        const ssize_t n = ::recv(fd(), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
        if (n > 0) fDrained += static_cast<std::size_t>(n);
        return fDrained < (64u << 20);
    }
    try {
        int flags = 0;
        fBuffer.resize(0);
        const int n = fSocket.receiveFrame(fBuffer, flags);
        if (n == 0 && flags == 0) return false;  // the peer closed the connection
        const int opcode = flags & WebSocket::FRAME_OP_BITMASK;
        const bool fin = (flags & WebSocket::FRAME_FLAG_FIN) != 0;
        if (opcode == WebSocket::FRAME_OP_CLOSE) {
            fPeerClosed = true;
            if (fCloseSent) return false;
            close(WebSocket::WS_NORMAL_CLOSE, "");
            return true;
        }
        if (opcode == WebSocket::FRAME_OP_PING) {
            sendPong(std::string(fBuffer.begin(), fBuffer.size()));
            return true;
        }
        if (opcode == WebSocket::FRAME_OP_PONG) return true;
        if (opcode == WebSocket::FRAME_OP_BINARY) {
            send(wire::encodeError("binary frames are not accepted; send JSON text frames"));
            fDiscarding = !fin;
            fInTextMessage = false;
            return true;
        }
        if (opcode == WebSocket::FRAME_OP_TEXT) {
            fMessage.assign(fBuffer.begin(), fBuffer.size());
            fInTextMessage = !fin;
            fDiscarding = false;
        } else if (opcode == WebSocket::FRAME_OP_CONT) {
            if (fDiscarding) {
                fDiscarding = !fin;
                return true;
            }
            if (!fInTextMessage) {
                send(wire::encodeError("a continuation frame without a message to continue"));
                return true;
            }
            if (fMessage.size() + fBuffer.size() > wire::kMaxMessageBytes) {
                send(wire::encodeError("message too large (the limit is " + std::to_string(wire::kMaxMessageBytes) +
                                       " bytes)"));
                fMessage.clear();
                fInTextMessage = false;
                fDiscarding = !fin;
                return true;
            }
            fMessage.append(fBuffer.begin(), fBuffer.size());
            fInTextMessage = !fin;
        } else {
            send(wire::encodeError("unknown frame type " + std::to_string(opcode)));
            return true;
        }
        if (!fInTextMessage) {
            std::string message;
            message.swap(fMessage);
            onMessage(message);
        }
        return true;
    } catch (const Poco::Net::WebSocketException& e) {
        if (e.code() == WebSocket::WS_ERR_PAYLOAD_TOO_BIG) {
            // The rest of the frame is still on the wire: tell the browser
            // why, then close (it may reconnect).
            send(wire::encodeError("message too large (the limit is " + std::to_string(wire::kMaxMessageBytes) +
                                   " bytes); the connection is closed"));
            close(WebSocket::WS_PAYLOAD_TOO_BIG, "message too large");
            fDraining = true;
            fDrainUntil = Clock::now() + std::chrono::seconds(2);
            return true;
        }
        close(WebSocket::WS_PROTOCOL_ERROR, "protocol error");
        fDraining = true;
        fDrainUntil = Clock::now() + std::chrono::seconds(1);
        return true;
    } catch (const Poco::TimeoutException&) {
        close(WebSocket::WS_POLICY_VIOLATION, "incomplete frame");
        fDraining = true;
        fDrainUntil = Clock::now() + std::chrono::seconds(1);
        return true;
    } catch (const Poco::Exception&) {
        return false;  // the connection went away
    }
}

}  // namespace vxdemo
