// One thread that serves every browser's WebSocket after its upgrade: it
// waits on all of them at once (epoll), reads each frame as it comes and
// writes what waits for each browser without blocking on a slow one. Two
// waits remain, both bounded by the socket's time-outs: a frame that has
// begun must arrive whole (2 s), and under TLS a write goes through the TLS
// layer in one blocking call (2 s); see ClientConnection. An idle browser
// costs a file descriptor and its ClientConnection, no thread.
//
// add(), stop(), size() and requestWrite() may be called from any thread;
// the callbacks run on the loop's thread and must not block (the host's
// receive() only decodes and posts to the block thread).
#pragma once

#include "ThreadAnnotations.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vxdemo {

class ClientConnection;

class NetworkLoop {
public:
    struct Callbacks {
        /// A whole text message from the browser.
        std::function<void(const std::shared_ptr<ClientConnection>&, const std::string&)> onMessage;
        /// Asked every 200 ms on the loop's thread (may be empty). It may send
        /// and close the connection; the loop then ends it as usual.
        std::function<bool(const std::shared_ptr<ClientConnection>&)> onQuiet;
        /// The connection ended (called once; the loop then lets it go).
        std::function<void(const std::shared_ptr<ClientConnection>&)> onClosed;
    };

    NetworkLoop();
    /// Stops (see stop()).
    ~NetworkLoop();
    NetworkLoop(const NetworkLoop&) = delete;
    NetworkLoop& operator=(const NetworkLoop&) = delete;

    /// Serves `connection` from now on. False when the loop has stopped.
    bool add(const std::shared_ptr<ClientConnection>& connection, Callbacks callbacks);
    /// Sends every browser a close frame (1001), lets what waits go out for
    /// at most `grace`, then ends every connection and the thread.
    void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(500));
    /// Connections being served.
    std::size_t size() const;

    /// A connection has something to write (any thread; ClientConnection).
    void requestWrite(std::uint64_t id);

private:
    struct Entry {
        std::shared_ptr<ClientConnection> connection;
        Callbacks callbacks;
        bool writing = false;  // waits for the socket to become writable
    };
    void run();
    void service(std::uint64_t id, std::uint32_t events);
    void write(Entry& entry);
    void drop(std::uint64_t id);
    void wake();

    int fEpoll = -1;
    int fWakeFd = -1;
    Mutex fMutex;
    std::map<std::uint64_t, Entry> fEntries;  // loop thread only
    std::vector<Entry> fAdded GUARDED_BY(fMutex);
    std::vector<std::uint64_t> fWriteRequests GUARDED_BY(fMutex);
    std::atomic<std::size_t> fSize{0};
    std::atomic<bool> fStopping{false};  // set under fMutex, so that add() cannot race past stop()
    std::chrono::steady_clock::time_point fStopDeadline GUARDED_BY(fMutex);
    std::thread fThread;
};

}  // namespace vxdemo
