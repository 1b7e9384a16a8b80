// One browser's WebSocket: what waits to be sent to it and the thread that
// writes it. The connection's handler thread reads (WebSocketHandler); any
// thread may send().
//
// A browser gets one frame at a time ({"type":"batch","messages":[...]}, see
// OutboundFrame). While a frame is being written, everything sent meanwhile
// waits in one pending frame: broadcast frames merge into it, so a browser
// that falls behind gets the newest publication of each block instead of a
// growing queue, and every ordered message still in order. A broadcast
// frame that arrives when nothing waits is written as it is: its text is
// shared by every browser that keeps up.
//
// Memory per browser: the frame being written plus the pending frame, which
// holds at most one publication per publishing block and at most
// Limits::maxMessages ordered messages / Limits::maxBytes bytes. A browser
// whose pending frame would pass them, or that takes no bytes for the send
// timeout (WebSocketHandler: 10 s), has stopped reading: it is cut off.
#pragma once

#include "OutboundFrame.hpp"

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

/// A frame built once for every browser: its messages (for merging) and its
/// encoded text.
struct SharedFrame {
    explicit SharedFrame(OutboundFrame c) : content(std::move(c)), text(content.encode()) {}
    const OutboundFrame content;
    const std::string text;
};

class ClientConnection {
public:
    struct Limits {
        std::size_t maxMessages = 16384;   ///< ordered messages waiting
        std::size_t maxBytes = 32u << 20;  ///< bytes waiting
    };

    /// Takes a handle to the socket (a POCO socket copy shares the socket).
    ClientConnection(const Poco::Net::WebSocket& socket, Limits limits);
    /// Closes and joins the writer.
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    void startWriter();

    /// Queues a broadcast frame. False when the connection is closed, or when
    /// what waits would pass the limits: the connection is then cut off.
    bool send(const std::shared_ptr<const SharedFrame>& frame);
    /// Queues one message for this browser alone (after what waits).
    bool send(std::string text);
    /// Queues a pong answering a ping (ahead of data).
    void sendPong(std::string payload);

    /// Queues a close frame after what waits; the writer then ends.
    void close(std::uint16_t statusCode, const std::string& reason);
    /// Shuts the socket down at once (reader and writer wake up and end).
    void abort();
    /// Waits for the writer to end.
    void join();

    bool isOpen() const { return !fClosing.load(); }
    std::uint64_t id() const { return fId; }
    /// Requests of this browser that wait on the block thread.
    std::atomic<int> pendingRequests{0};
    /// Set once the hub has let this connection go: it never joins again.
    bool gone = false;  // guarded by the hub's mutex

    /// Frames written so far, and how many of them were merged here
    /// because the browser was behind.
    std::uint64_t framesWritten() const { return fFramesWritten.load(); }
    std::uint64_t framesMerged() const { return fFramesMerged.load(); }

private:
    bool overLimits() const;
    void writerLoop();

    Poco::Net::WebSocket fSocket;
    const Limits fLimits;
    const std::uint64_t fId;
    std::mutex fMutex;
    std::condition_variable fWake;
    // What waits (guarded by fMutex): a broadcast frame as it came, or a
    // frame of this connection's own (merged frames, own messages).
    std::shared_ptr<const SharedFrame> fShared;
    std::unique_ptr<OutboundFrame> fOwn;
    std::deque<std::string> fPongs;
    std::string fClosePayload;
    bool fCloseQueued = false;
    std::atomic<bool> fClosing{false};
    std::atomic<std::uint64_t> fFramesWritten{0}, fFramesMerged{0};
    std::thread fWriter;
};

}  // namespace vxdemo
