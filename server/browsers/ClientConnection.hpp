// One browser's WebSocket: what waits to be sent to it, and the state of
// reading and writing it. A NetworkLoop thread reads and writes; any thread
// may send().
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
// Limits::maxMessages ordered messages / Limits::maxBytes bytes, plus the
// message being read (1 MiB at most). A browser whose pending frame would
// pass those limits, or that takes no bytes for Limits::stalledAfter, has
// stopped reading: it is cut off.
#pragma once

#include "OutboundFrame.hpp"
#include "ThreadAnnotations.hpp"

#include <Poco/Buffer.h>
#include <Poco/Net/WebSocket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace vxdemo {

class NetworkLoop;

/// A frame built once for every browser: its messages (for merging) and its
/// encoded text.
struct SharedFrame {
    explicit SharedFrame(OutboundFrame c) : content(std::move(c)), text(content.encode()) {}
    const OutboundFrame content;
    const std::string text;
};

class ClientConnection {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::size_t maxMessages = 16384;   ///< ordered messages waiting
        std::size_t maxBytes = 32u << 20;  ///< bytes waiting
        std::chrono::milliseconds stalledAfter{10000};  ///< no byte taken for this long: cut off
    };

    /// Takes a handle to the socket (a POCO socket copy shares the socket).
    ClientConnection(const Poco::Net::WebSocket& socket, Limits limits);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;

    // ---- any thread ----
    /// Queues a broadcast frame. False when the connection is closed, or when
    /// what waits would pass the limits: the connection is then cut off.
    bool send(const std::shared_ptr<const SharedFrame>& frame);
    /// Queues one message for this browser alone (after what waits).
    bool send(std::string text);
    /// Queues a pong answering a ping (ahead of data).
    void sendPong(std::string payload);
    /// Queues a close frame after what waits; the connection then ends.
    void close(std::uint16_t statusCode, const std::string& reason);
    /// Shuts the socket down at once; the loop then lets the connection go.
    void abort();

    bool isOpen() const { return !fClosing.load(); }
    std::uint64_t id() const { return fId; }
    /// Requests of this browser that wait on the block thread.
    std::atomic<int> pendingRequests{0};
    /// Set once the hub has let this connection go: it never joins again.
    bool gone = false;  // guarded by the hub's mutex

    /// Frames written so far, and how many broadcast frames were merged
    /// here because the browser was behind.
    std::uint64_t framesWritten() const { return fFramesWritten.load(); }
    std::uint64_t framesMerged() const { return fFramesMerged.load(); }

    // ---- the loop's thread ----
    enum class Progress { Idle, Blocked, Failed };
    void attach(NetworkLoop* loop);
    int fd() const;
    /// Writes what waits until done or the socket is full.
    Progress writeSome();
    /// Reads one frame (the socket is readable). False: the connection ended.
    bool readFrame(const std::function<void(const std::string&)>& onMessage);
    /// True when more input already waits inside the socket layer (TLS keeps
    /// decrypted bytes that epoll does not see): read again before waiting.
    bool hasBufferedInput() const;
    /// Time-outs: a browser that stopped reading, a close that got no
    /// answer, a refused frame being drained. False: the connection ended.
    bool checkTimers(Clock::time_point now);
    bool aborted() const { return fAborted.load(); }

private:
    bool overLimits() const REQUIRES(fMutex);
    bool takeNext() EXCLUDES(fMutex);
    void requestWrite() EXCLUDES(fMutex);

    Poco::Net::WebSocket fSocket;
    const Limits fLimits;
    const std::uint64_t fId;

    Mutex fMutex;
    NetworkLoop* fLoop GUARDED_BY(fMutex) = nullptr;
    // What waits: a broadcast frame as it came, or a frame of this
    // connection's own (merged frames, own messages).
    std::shared_ptr<const SharedFrame> fShared GUARDED_BY(fMutex);
    std::unique_ptr<OutboundFrame> fOwn GUARDED_BY(fMutex);
    std::deque<std::string> fPongs GUARDED_BY(fMutex);
    std::string fClosePayload GUARDED_BY(fMutex);
    bool fCloseQueued GUARDED_BY(fMutex) = false;
    std::atomic<bool> fClosing{false}, fAborted{false}, fWriteRequested{false};
    std::atomic<std::uint64_t> fFramesWritten{0}, fFramesMerged{0};

    // The frame being written (loop thread).
    struct Out {
        bool active = false;
        std::string head;
        const char* data = nullptr;
        std::size_t size = 0, sent = 0;
        std::shared_ptr<const SharedFrame> shared;
        std::string own;
        bool isClose = false;
    } fOut;
    Clock::time_point fLastProgress = Clock::now();
    bool fCloseSent = false, fPeerClosed = false;
    Clock::time_point fCloseDeadline{};

    // Reading (loop thread).
    Poco::Buffer<char> fBuffer{0};
    std::string fMessage;
    bool fInTextMessage = false, fDiscarding = false, fDraining = false;
    std::size_t fDrained = 0;
    Clock::time_point fDrainUntil{};
};

}  // namespace vxdemo
