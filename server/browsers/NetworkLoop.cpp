/*
 * Serves many WebSocket connections from a single thread built around epoll. Other threads leave
 * work in fAdded and fWriteRequests under fMutex and wake the loop through an eventfd; run() takes
 * both lists, then registers new connections, reads, writes and checks timers. fEntries needs no
 * lock because only the loop's thread touches it. An entry is found by connection id and ends in
 * drop(), which reports it through onClosed. stop() starts the closing and waits for the thread.
 */
#include "NetworkLoop.hpp"

#include "ClientConnection.hpp"

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vxdemo {

namespace {
constexpr std::uint64_t kWakeId = 0;  // connection ids start at 1
}

NetworkLoop::NetworkLoop() {
    fEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    fWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fEpoll < 0 || fWakeFd < 0) throw std::runtime_error("cannot create the network loop's descriptors");
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeId;
    ::epoll_ctl(fEpoll, EPOLL_CTL_ADD, fWakeFd, &ev);
    // Started last, since run() uses both descriptors at once.
    fThread = std::thread([this] { run(); });
}

NetworkLoop::~NetworkLoop() {
    // The thread must be gone before the descriptors it waits on are closed.
    stop();
    if (fEpoll >= 0) ::close(fEpoll);
    if (fWakeFd >= 0) ::close(fWakeFd);
}

void NetworkLoop::wake() {
    const std::uint64_t one = 1;
    // Adds 1 to the eventfd's counter. The result can be ignored: a counter too full to take more
    // is readable already, so epoll reports it anyway.
    [[maybe_unused]] ssize_t n = ::write(fWakeFd, &one, sizeof one);
}

bool NetworkLoop::add(const std::shared_ptr<ClientConnection>& connection, Callbacks callbacks) {
    {
        MutexLock lock(fMutex);
        // Checked under the lock that stop() sets the flag under, so a connection is either
        // refused here or in fAdded before the loop sees the stop.
        if (fStopping) return false;
        fAdded.push_back({connection, std::move(callbacks), false});
        ++fSize;
    }
    wake();
    return true;
}

void NetworkLoop::requestWrite(std::uint64_t id) {
    bool first;
    {
        MutexLock lock(fMutex);
        first = fWriteRequests.empty();
        fWriteRequests.push_back(id);
    }
    if (first) wake();
}

std::size_t NetworkLoop::size() const { return fSize.load(); }

void NetworkLoop::stop(std::chrono::milliseconds grace) {
    {
        MutexLock lock(fMutex);
        if (fStopping) {
            // already stopping: only join below
        } else {
            // Only the first call sets the deadline; a later one, such as the destructor's, keeps
            // it and just joins.
            fStopDeadline = std::chrono::steady_clock::now() + grace;
            fStopping = true;
        }
    }
    wake();
    // A callback may call stop() on the loop's own thread, which cannot join itself.
    if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id()) fThread.join();
}

void NetworkLoop::drop(std::uint64_t id) {
    auto it = fEntries.find(id);
    if (it == fEntries.end()) return;
    // Moved out and erased before the callback, so a second drop() of this id finds nothing and
    // onClosed runs once.
    Entry entry = std::move(it->second);
    fEntries.erase(it);
    --fSize;
    ::epoll_ctl(fEpoll, EPOLL_CTL_DEL, entry.connection->fd(), nullptr);
    entry.connection->abort();
    if (entry.callbacks.onClosed) entry.callbacks.onClosed(entry.connection);
}

void NetworkLoop::write(Entry& entry) {
    const ClientConnection::Progress p = entry.connection->writeSome();
    if (p == ClientConnection::Progress::Failed) return;  // dropped by the caller
    // epoll reports a writable socket again and again, so EPOLLOUT left on with nothing to send
    // would keep the loop spinning.
    const bool wantWritable = p == ClientConnection::Progress::Blocked;
    if (wantWritable != entry.writing) {
        // Waiting for room in the socket only while something is stuck.
        entry.writing = wantWritable;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | (wantWritable ? EPOLLOUT : 0u);
        ev.data.u64 = entry.connection->id();
        ::epoll_ctl(fEpoll, EPOLL_CTL_MOD, entry.connection->fd(), &ev);
    }
}

void NetworkLoop::service(std::uint64_t id, std::uint32_t events) {
    auto it = fEntries.find(id);
    if (it == fEntries.end()) return;
    Entry& entry = it->second;
    const std::shared_ptr<ClientConnection> c = entry.connection;
    if (events & EPOLLOUT) write(entry);
    if (!c->aborted() && (events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP))) {
        const auto& onMessage = entry.callbacks.onMessage;
        bool open = true;
        // Input already taken from the socket no longer makes epoll report it, so frames waiting
        // in the buffer are read now.
        do {
            open = c->readFrame([&](const std::string& text) {
                if (onMessage) onMessage(c, text);
            });
        } while (open && c->hasBufferedInput());
        if (!open) {
            c->abort();
        } else {
            write(entry);  // answers (pongs, errors) go out at once
        }
    }
    if (c->aborted()) drop(id);
}

void NetworkLoop::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<epoll_event> events(256);
    Clock::time_point nextCheck = Clock::now();
    bool closing = false;
    for (;;) {
        // The 200 ms limit lets timers and the stop deadline be checked when no socket stirs.
        const int n = ::epoll_wait(fEpoll, events.data(), static_cast<int>(events.size()), 200);
        if (n < 0 && errno != EINTR) {
            std::perror("network loop: epoll_wait");
            break;
        }
        std::vector<Entry> added;
        std::vector<std::uint64_t> writes;
        bool stopping;
        Clock::time_point stopDeadline;
        {
            MutexLock lock(fMutex);
            added.swap(fAdded);
            writes.swap(fWriteRequests);
            stopping = fStopping;
            stopDeadline = fStopDeadline;
        }
        for (Entry& e : added) {
            const std::uint64_t id = e.connection->id();
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.u64 = id;
            if (::epoll_ctl(fEpoll, EPOLL_CTL_ADD, e.connection->fd(), &ev) != 0) {
                // It never got into fEntries, so drop() would not find it; its count and callback
                // are settled here.
                --fSize;
                e.connection->abort();
                if (e.callbacks.onClosed) e.callbacks.onClosed(e.connection);
                continue;
            }
            auto& entry = fEntries.emplace(id, std::move(e)).first->second;
            entry.connection->attach(this);
        }
        for (int i = 0; i < n; ++i) {
            const std::uint64_t id = events[static_cast<std::size_t>(i)].data.u64;
            if (id == kWakeId) {
                std::uint64_t count;
                [[maybe_unused]] ssize_t r = ::read(fWakeFd, &count, sizeof count);
                continue;
            }
            service(id, events[static_cast<std::size_t>(i)].events);
        }
        for (std::uint64_t id : writes) {
            auto it = fEntries.find(id);
            // The connection may have ended since it asked.
            if (it == fEntries.end()) continue;
            write(it->second);
            if (it->second.connection->aborted()) drop(id);
        }
        const Clock::time_point now = Clock::now();
        if (stopping && !closing) {
            closing = true;
            for (auto& kv : fEntries) kv.second.connection->close(1001, "host shutting down");
        }
        if (now >= nextCheck || stopping) {
            nextCheck = now + std::chrono::milliseconds(200);
            // Collected first, because drop() erases from the map this loop walks.
            std::vector<std::uint64_t> ended;
            for (auto& kv : fEntries) {
                if (!kv.second.connection->checkTimers(now)) {
                    ended.push_back(kv.first);
                } else if (kv.second.callbacks.onQuiet) {
                    kv.second.callbacks.onQuiet(kv.second.connection);
                }
            }
            for (std::uint64_t id : ended) drop(id);
        }
        // The deadline is looked at once per pass: with 500 ms of grace and passes at 400 and 600
        // ms, the rest are dropped at 600.
        if (stopping && (fEntries.empty() || now >= stopDeadline)) {
            while (!fEntries.empty()) drop(fEntries.begin()->first);
            std::vector<Entry> late;
            {
                MutexLock lock(fMutex);
                late.swap(fAdded);
            }
            for (Entry& e : late) {
                --fSize;
                e.connection->abort();
                if (e.callbacks.onClosed) e.callbacks.onClosed(e.connection);
            }
            break;
        }
    }
}

}  // namespace vxdemo
