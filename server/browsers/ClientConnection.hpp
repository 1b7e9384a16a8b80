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
// message being read (1 MiB at most, see FrameReader). A browser whose
// pending frame would pass those limits, or that takes no bytes for
// Limits::stalledAfter, has stopped reading: it is cut off.
//
// With permessage-deflate (PerMessageDeflate.hpp) a browser costs its
// inflater besides: about 7 KiB of zlib state and a window of 2^bits bytes
// (32 KiB at the usual 15 bits), made on its first compressed message. No
// compressor is kept per browser: shared frames are compressed once for all
// (SharedFrame), a frame of its own by the sending thread's compressor; the
// frame being written is then its compressed bytes.
//
// Reads and writes never block (plain TCP and TLS alike): frames are read
// from whatever has arrived, and a frame begun must be whole within
// Limits::frameDeadline, or the connection fails with 1008.
#pragma once

#include "OutboundFrame.hpp"
#include "PerMessageDeflate.hpp"
#include "SharedFrame.hpp"
#include "SocketTransport.hpp"
#include "ThreadAnnotations.hpp"
#include "WebSocketFrames.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vxdemo {

class NetworkLoop;

class ClientConnection {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::size_t maxMessages = 16384;   ///< ordered messages waiting
        std::size_t maxBytes = 32u << 20;  ///< bytes waiting
        std::chrono::milliseconds stalledAfter{10000};  ///< no byte taken for this long: cut off
        std::chrono::milliseconds frameDeadline{10000};  ///< a frame begun must be whole by then
    };

    /// Serves an upgraded connection (made non-blocking here); owns it from
    /// here on. `preread`: bytes read past the upgrade request (a first frame).
    ClientConnection(SocketTransport transport, std::string preread, Limits limits);
    ~ClientConnection();
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;
    /// permessage-deflate as the upgrade negotiated it: our data frames go
    /// out compressed (shared frames compressed once for all), the
    /// browser's compressed messages are inflated. Call before the loop
    /// serves the connection (the thread that made it).
    void useDeflate(const ws::DeflateParams& params);
    /// The browser asked for the compact wire (docs/wire-format.md#compact):
    /// it gets the fan-out's compact frames instead of the plain ones. Call
    /// before the hub knows the connection (the thread that made it).
    void useCompactWire() { fCompact = true; }
    bool compactWire() const { return fCompact; }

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
    /// Reads what has arrived (at most a few hundred KiB a turn) and hands
    /// each whole text message to `onMessage`. False: the connection ended.
    bool readSome(const std::function<void(const std::string&)>& onMessage);
    /// True when input waits that epoll will not report: the read budget ran
    /// out, or TLS holds decrypted bytes. Read again before waiting.
    bool wantsRead() const;
    /// True when a TLS read waits for room to write.
    bool readWaitsForRoom() const { return fTlsReadWantsWrite; }
    /// Time-outs: a browser that stopped reading, a frame not whole in
    /// time, a close that got no answer, a refused frame being drained.
    /// False: the connection ended.
    bool checkTimers(Clock::time_point now);
    /// The connection failed the protocol since the last call: the close
    /// code and why (for the journal). False when it did not.
    bool takeRefusal(std::uint16_t& code, std::string& reason);
    /// The loop lets the connection go: the TLS layer may not write again.
    void finish();
    bool aborted() const { return fAborted.load(); }

private:
    enum class Io { Done, WouldBlock, Ended };
    struct Reading;
    std::size_t readBytes(char* into, std::size_t size, Io& status);
    std::size_t writeBytes(const char* data, std::size_t size, Io& status);
    void consume(const char* data, std::size_t size, ws::FrameReader::Handler& handler);
    void failConnection(std::uint16_t code, const std::string& reason);
    bool overLimits() const REQUIRES(fMutex);
    bool takeNext() EXCLUDES(fMutex);
    void requestWrite() EXCLUDES(fMutex);

    SocketTransport fTransport;
    ssl_st* const fTls;  // the transport's TLS state, or null (loop thread)
    const int fFd;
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

    // permessage-deflate, when negotiated (set before the loop serves).
    std::optional<ws::DeflateParams> fDeflate;
    bool fCompact = false;  // constant once the hub knows the connection

    // Reading (loop thread).
    std::string fPreread;
    ws::FrameReader fReader;
    std::uint64_t fFrameTimed = 0;  // the frame whose start fFrameStart is
    Clock::time_point fFrameStart{};
    bool fReadAgain = false, fTlsReadWantsWrite = false;
    bool fDraining = false;
    std::size_t fDrained = 0;
    Clock::time_point fDrainUntil{};
    std::uint16_t fRefusalCode = 0;
    std::string fRefusalReason;
};

}  // namespace vxdemo
