/*
 * Senders on any thread leave their data in a few slots under fMutex and wake the one writer
 * thread, which takes the next item under the lock and writes it with the lock released. A slow
 * browser therefore never makes a sender wait for the network. Nothing goes out before
 * startWriter(). close() lets waiting data leave first, while abort() throws it away and shuts the
 * socket down.
 */
#include "ClientConnection.hpp"

#include <Poco/Exception.h>

#include <sys/socket.h>

namespace vxdemo {

namespace {
std::atomic<std::uint64_t> gNextId{1};
}

ClientConnection::ClientConnection(const Poco::Net::WebSocket& socket, Limits limits)
    : fSocket(socket), fLimits(limits), fId(gNextId++) {}

ClientConnection::~ClientConnection() {
    // Abort comes first: it wakes a writer that is waiting or blocked in a send, so that join()
    // can return.
    abort();
    join();
}

void ClientConnection::startWriter() { fWriter = std::thread([this] { writerLoop(); }); }

// Call with fMutex held. Only fOwn is measured, so a lone broadcast frame in fShared passes
// whatever its size. By default 16384 ordered messages still fit and one more is over.
bool ClientConnection::overLimits() const {
    return fOwn && (fOwn->orderedCount() > fLimits.maxMessages || fOwn->bytes() > fLimits.maxBytes);
}

bool ClientConnection::send(const std::shared_ptr<const SharedFrame>& frame) {
    if (!frame || frame->content.empty()) return isOpen();
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fClosing || fCloseQueued) return false;
        // At most one of fShared and fOwn is set. If A, B and C arrive during one write, A waits
        // in fShared, B moves A into a new fOwn and joins it, and C is appended: one frame to
        // write, fFramesMerged up by 2.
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
    // abort() locks fMutex itself, so it may run only after the block above has released it.
    if (overflow) {
        abort();
        return false;
    }
    fWake.notify_one();
    return true;
}

bool ClientConnection::send(std::string text) {
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(fMutex);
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
    fWake.notify_one();
    return true;
}

void ClientConnection::sendPong(std::string payload) {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        // A peer that pings without reading gets no more than a few answers.
        if (fClosing || fCloseQueued || fPongs.size() >= 8) return;
        fPongs.push_back(std::move(payload));
    }
    fWake.notify_one();
}

void ClientConnection::close(std::uint16_t statusCode, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fClosing || fCloseQueued) return;
        fCloseQueued = true;
        // High byte first: 1000 (0x03E8) becomes 0x03 0xE8. With at most 120 bytes of reason the
        // payload is 122, under the 125 a control frame may carry.
        fClosePayload += static_cast<char>(statusCode >> 8);
        fClosePayload += static_cast<char>(statusCode & 0xff);
        fClosePayload += reason.substr(0, 120);
    }
    fWake.notify_one();
}

void ClientConnection::abort() {
    bool wasClosing = fClosing.exchange(true);
    {
        // fClosing is set before the lock is taken: a sender that locks later sees it and queues
        // nothing, and the writer cannot miss the wake-up between testing its condition and going
        // to sleep.
        std::lock_guard<std::mutex> lock(fMutex);
        fShared.reset();
        fOwn.reset();
        fPongs.clear();
    }
    fWake.notify_all();
    if (!wasClosing) {
        // A TCP shutdown (not a WebSocket close frame): the reader's poll and
        // receive return, a blocked send fails.
        ::shutdown(fSocket.impl()->sockfd(), SHUT_RDWR);
    }
}

void ClientConnection::join() {
    if (fWriter.joinable() && fWriter.get_id() != std::this_thread::get_id()) fWriter.join();
}

void ClientConnection::writerLoop() {
    using Poco::Net::WebSocket;
    for (;;) {
        std::shared_ptr<const SharedFrame> shared;
        std::unique_ptr<OutboundFrame> own;
        std::string control;
        int flags = WebSocket::FRAME_TEXT;
        {
            std::unique_lock<std::mutex> lock(fMutex);
            fWake.wait(lock, [this] { return fClosing || !fPongs.empty() || fShared || fOwn || fCloseQueued; });
            if (fClosing) break;
            // One item per round: pongs first, then data, then the close frame, which therefore
            // leaves only when nothing else waits.
            if (!fPongs.empty()) {
                control = std::move(fPongs.front());
                fPongs.pop_front();
                flags = WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_PONG;
            } else if (fShared || fOwn) {
                // The moves leave both slots empty, so whatever is sent during the write below
                // starts a fresh pending frame.
                shared = std::move(fShared);
                own = std::move(fOwn);
            } else {
                control = fClosePayload;
                flags = WebSocket::FRAME_FLAG_FIN | WebSocket::FRAME_OP_CLOSE;
            }
        }
        try {
            if (shared) {
                fSocket.sendFrame(shared->text.data(), static_cast<int>(shared->text.size()), flags);
            } else if (own) {
                // Merged or own messages: encoded for this browser alone.
                const std::string text = own->encode();
                own.reset();
                fSocket.sendFrame(text.data(), static_cast<int>(text.size()), flags);
            } else {
                fSocket.sendFrame(control.data(), static_cast<int>(control.size()), flags);
            }
        } catch (const Poco::Exception&) {
            abort();
            break;
        }
        if (shared || (flags & 0x0f) == WebSocket::FRAME_OP_TEXT) ++fFramesWritten;
        if ((flags & 0x0f) == WebSocket::FRAME_OP_CLOSE) {
            // Our close frame is out: the reader sees the peer's answer or EOF.
            fClosing = true;
            break;
        }
    }
}

}  // namespace vxdemo
