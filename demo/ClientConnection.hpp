// One browser's WebSocket: a bounded queue of outgoing frames and the thread
// that writes them. The connection's handler thread reads (WebSocketHandler);
// any thread may send().
//
// A browser that does not keep up (its queue would pass the limits) is cut
// off rather than allowed to make the host grow without bound.
#pragma once

#include <Poco/Net/WebSocket.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vxdemo {

class ClientConnection {
public:
    struct Limits {
        std::size_t maxMessages = 4096;
        std::size_t maxBytes = 32u << 20;
    };

    /// Takes a handle to the socket (a POCO socket copy shares the socket).
    ClientConnection(const Poco::Net::WebSocket& socket, Limits limits);
    /// Closes and joins the writer.
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    void startWriter();

    /// Queues a text frame. False when the connection is closed, or when the
    /// queue is full: the connection is then cut off (socket shut down).
    bool send(std::shared_ptr<const std::string> text);
    bool send(std::string text) { return send(std::make_shared<const std::string>(std::move(text))); }
    /// Queues a pong answering a ping.
    void sendPong(std::string payload);

    /// Queues a close frame after what is queued; the writer then ends.
    void close(std::uint16_t statusCode, const std::string& reason);
    /// Shuts the socket down at once (reader and writer wake up and end).
    void abort();
    /// Waits for the writer to end.
    void join();

    bool isOpen() const { return !fClosing.load(); }
    std::uint64_t id() const { return fId; }
    /// Requests of this browser that wait on the block thread.
    std::atomic<int> pendingRequests{0};

private:
    struct Frame {
        int flags;
        std::shared_ptr<const std::string> payload;
    };
    bool enqueue(Frame frame, bool control);
    void writerLoop();

    Poco::Net::WebSocket fSocket;
    const Limits fLimits;
    const std::uint64_t fId;
    std::mutex fMutex;
    std::condition_variable fWake;
    std::deque<Frame> fQueue;
    std::size_t fQueuedBytes = 0;
    bool fCloseQueued = false;
    std::atomic<bool> fClosing{false};
    std::thread fWriter;
};

}  // namespace vxdemo
