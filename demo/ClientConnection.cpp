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
    abort();
    join();
}

void ClientConnection::startWriter() { fWriter = std::thread([this] { writerLoop(); }); }

bool ClientConnection::enqueue(Frame frame, bool control) {
    bool overflow = false;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fClosing || fCloseQueued) return false;
        const std::size_t size = frame.payload ? frame.payload->size() : 0;
        // Control frames are tiny and must get through; data frames obey the limits.
        if (!control && (fQueue.size() >= fLimits.maxMessages || fQueuedBytes + size > fLimits.maxBytes)) {
            overflow = true;
        } else {
            fQueuedBytes += size;
            fQueue.push_back(std::move(frame));
        }
    }
    if (overflow) {
        abort();
        return false;
    }
    fWake.notify_one();
    return true;
}

bool ClientConnection::send(std::shared_ptr<const std::string> text) {
    return enqueue({Poco::Net::WebSocket::FRAME_TEXT, std::move(text)}, false);
}

void ClientConnection::sendPong(std::string payload) {
    enqueue({Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_PONG,
             std::make_shared<const std::string>(std::move(payload))},
            true);
}

void ClientConnection::close(std::uint16_t statusCode, const std::string& reason) {
    std::string payload;
    payload += static_cast<char>(statusCode >> 8);
    payload += static_cast<char>(statusCode & 0xff);
    payload += reason.substr(0, 120);
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fClosing || fCloseQueued) return;
        fCloseQueued = true;
        fQueue.push_back({Poco::Net::WebSocket::FRAME_FLAG_FIN | Poco::Net::WebSocket::FRAME_OP_CLOSE,
                          std::make_shared<const std::string>(std::move(payload))});
    }
    fWake.notify_one();
}

void ClientConnection::abort() {
    bool wasClosing = fClosing.exchange(true);
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fQueue.clear();
        fQueuedBytes = 0;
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
    for (;;) {
        Frame frame;
        {
            std::unique_lock<std::mutex> lock(fMutex);
            fWake.wait(lock, [this] { return fClosing || !fQueue.empty(); });
            if (fClosing) break;
            frame = std::move(fQueue.front());
            fQueue.pop_front();
            fQueuedBytes -= frame.payload ? frame.payload->size() : 0;
        }
        const bool isClose = (frame.flags & 0x0f) == Poco::Net::WebSocket::FRAME_OP_CLOSE;
        try {
            const std::string& p = *frame.payload;
            fSocket.sendFrame(p.data(), static_cast<int>(p.size()), frame.flags);
        } catch (const Poco::Exception&) {
            abort();
            break;
        }
        if (isClose) {
            // Our close frame is out: the reader sees the peer's answer or EOF.
            fClosing = true;
            break;
        }
    }
}

}  // namespace vxdemo
