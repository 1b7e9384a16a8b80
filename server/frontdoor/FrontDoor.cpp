// The front door's loop: one thread, one epoll set with the listening
// socket, the worker pool's eventfd, a stop eventfd and every connection.
// Connections move through their phases here (Connection::Phase); the
// deadlines are swept every kSweep.
#include "FrontDoor.hpp"

#include "AddressBook.hpp"
#include "AnswerWriter.hpp"
#include "Connection.hpp"
#include "ListeningSocket.hpp"
#include "OpenFileLimit.hpp"
#include "RequestReader.hpp"
#include "TlsRedirect.hpp"
#include "WorkerPool.hpp"

#include <strings.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vxdemo {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kListenKey = 0;
constexpr std::uint64_t kAnswersKey = 1;
constexpr std::uint64_t kStopKey = 2;
// Connection ids start above the three fixed keys, since both travel in the same 64-bit field of
// an epoll event.
constexpr std::uint64_t kFirstConnection = 16;
constexpr auto kSweep = std::chrono::milliseconds(20);
constexpr auto kLinger = std::chrono::milliseconds(1000);   ///< reading what a closed-on client still sends
// Shorter than kLinger, so a connection still lingering at a stop may be cut off when the grace
// ends.
constexpr auto kStopGrace = std::chrono::milliseconds(500);  ///< answers being written when stopping
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kReadBudget = 256 * 1024;  ///< per connection and turn, so one cannot hold the loop
constexpr std::size_t kAcceptsPerTurn = 256;

}  // namespace

// Runs the connections on one loop thread and hands whole requests to the worker pool. Epoll
// events carry an id, not a pointer: drive moves the connection found by it through its phases
// until the socket stalls, dispatch posts its request, and onAnswer brings the result back by the
// same id. The private methods that return bool say whether the connection still exists; after
// false the reference is dead and must not be touched.
class FrontDoor::Impl {
public:
    Impl(const std::string& bindAddress, int port, ssl_ctx_st* tls, Limits limits, HttpHandler handler,
         HttpBodyLimit bodyLimit)
        : fLimits(limits), fTls(tls), fBodyLimit(std::move(bodyLimit)), fListener(bindAddress, port),
          fPool(limits.workers, limits.maxQueuedRequests, std::move(handler)) {
        raiseOpenFileLimit();
        fEpoll = ::epoll_create1(EPOLL_CLOEXEC);
        fStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fEpoll < 0 || fStopFd < 0) throw std::runtime_error("front door: cannot make its epoll set");
        watch(fListener.fd(), kListenKey, EPOLLIN);
        watch(fPool.wakeFd(), kAnswersKey, EPOLLIN);
        watch(fStopFd, kStopKey, EPOLLIN);
    }

    // stop() comes first: the loop thread uses the connections and both descriptors until it is
    // joined.
    ~Impl() {
        stop();
        fConnections.clear();
        ::close(fStopFd);
        ::close(fEpoll);
    }

    void setCommonHeaders(HttpHeaders headers) { fCommonHeaders = std::move(headers); }

    void start() {
        if (fThread.joinable()) return;
        // OpenSSL writes to the descriptor itself: a peer gone must not end the process.
        struct sigaction current {};
        // Only the default action is replaced, for the whole process; a handler installed
        // elsewhere stays.
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
        fPool.start();
        fThread = std::thread([this] { run(); });
    }

    // Does nothing when the loop is not running. The flag is set before the eventfd is written, so
    // that the turn it wakes sees it. The loop is joined before the pool stops, because until its
    // last turn it may post requests and fetch answers.
    void stop() {
        if (!fThread.joinable()) return;
        fStopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fStopFd, &one, sizeof one);
        fThread.join();
        fPool.stop();
    }

    int port() const { return fListener.port(); }

    // Works from any thread. The four values are loaded one by one, so they need not belong to the
    // same moment.
    Counters counters() const {
        Counters c;
        c.open = fOpen.load();
        c.refusedAtAccept = fRefused.load();
        c.timedOut = fTimedOut.load();
        c.badRequests = fBadRequests.load();
        return c;
    }

private:
    void watch(int fd, std::uint64_t key, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = key;
        ::epoll_ctl(fEpoll, EPOLL_CTL_ADD, fd, &event);
    }

    // One turn serves the events, drives what was left over, sweeps the deadlines when due and
    // then looks at stopping. The first turn that sees fStopping begins the drain; the loop ends
    // when no connection is left or kStopGrace is over, and what remains is closed.
    void run() {
        std::vector<epoll_event> events(256);
        auto nextSweep = Clock::now() + kSweep;
        bool draining = false;
        Clock::time_point drainEnd;
        for (;;) {
            // Connections in fAgain may have work that epoll cannot report, such as bytes already
            // inside OpenSSL, so the wait is 0 then. Otherwise it is at most 20 ms, to keep the
            // sweeps going.
            const int timeout = fAgain.empty() ? static_cast<int>(kSweep.count()) : 0;
            const int n = ::epoll_wait(fEpoll, events.data(), static_cast<int>(events.size()), timeout);
            // When epoll_wait fails, as when a signal interrupts it, n is -1: no event is looked
            // at and the rest of the turn runs as usual.
            for (int i = 0; i < n; ++i) {
                const std::uint64_t key = events[i].data.u64;
                if (key == kListenKey) {
                    acceptAll();
                } else if (key == kAnswersKey) {
                    for (auto& answer : fPool.takeAnswers()) onAnswer(answer);
                } else if (key == kStopKey) {
                    std::uint64_t count = 0;
                    // Reading sets the eventfd back to 0; otherwise epoll would report it on every
                    // turn of the drain.
                    [[maybe_unused]] const auto r = ::read(fStopFd, &count, sizeof count);
                } else if (Connection* c = find(key)) {
                    // Something earlier in this turn may have closed the connection. Ids are not
                    // given out twice, so find then gives null, even if a new connection has the
                    // same descriptor number.
                    serve(*c, events[i].events);
                }
            }
            std::vector<std::uint64_t> again;
            // Taken out first, because drive may add to fAgain; an id added now waits for the next
            // turn, after epoll's events.
            again.swap(fAgain);
            for (const auto id : again) {
                if (Connection* c = find(id)) drive(*c);
            }
            const auto now = Clock::now();
            if (now >= nextSweep) {
                sweepDeadlines(now);
                nextSweep = now + kSweep;
            }
            if (fStopping && !draining) {
                draining = true;
                drainEnd = now + kStopGrace;
                beginDrain();
            }
            if (draining && (fConnections.empty() || now >= drainEnd)) break;
        }
        while (!fConnections.empty()) close(*fConnections.begin()->second);
    }

    Connection* find(std::uint64_t id) {
        const auto it = fConnections.find(id);
        return it == fConnections.end() ? nullptr : it->second.get();
    }

    /// Stops accepting; answers being written may finish, the rest closes.
    void beginDrain() {
        ::epoll_ctl(fEpoll, EPOLL_CTL_DEL, fListener.fd(), nullptr);
        fListener.close();
        // Collected first, since close erases from the map being walked. Connections whose request
        // is with a worker are among them; an answer that still comes for one finds no connection
        // in onAnswer.
        std::vector<Connection*> closing;
        for (auto& [id, c] : fConnections) {
            if (c->phase == Connection::Phase::Writing) {
                c->closeAfterAnswer = true;
            } else {
                closing.push_back(c.get());
            }
        }
        for (auto* c : closing) close(*c);
    }

    void acceptAll() {
        // At most 256 a turn, so that a rush of new clients does not keep the open ones waiting.
        // Epoll reports the listening socket again while more are queued.
        for (std::size_t i = 0; i < kAcceptsPerTurn; ++i) {
            std::string peer;
            const int fd = fListener.accept(peer);
            if (fd < 0) return;
            // Both limits refuse at equality: with maxConnections at 100 and 100 open, the next
            // one is closed at once.
            if (fStopping || fConnections.size() >= fLimits.maxConnections ||
                fBook.connections(peer) >= fLimits.maxConnectionsPerAddress) {
                ++fRefused;  // before the client can see the close
                ::close(fd);
                continue;
            }
            const std::uint64_t id = fNextId++;
            auto connection = std::make_unique<Connection>(id, fd, peer);
            Connection& c = *connection;
            fConnections.emplace(id, std::move(connection));
            fBook.addConnection(peer);
            fOpen = fConnections.size();
            if (fTls) {
                c.phase = Connection::Phase::Sniff;
                // One deadline spans the wait for the first byte and the TLS handshake after it;
                // it is set anew only when the handshake is done.
                setDeadline(c, fLimits.handshakeDeadline, true);
            } else {
                c.phase = Connection::Phase::Reading;
                // Nothing asked yet: an idle connection that never asks counts.
                setDeadline(c, fLimits.idleDeadline, true);
            }
            // Remembered so that updateInterest can skip the system call while the wanted events
            // stay the same.
            c.registeredEvents = c.wantedEvents();
            watch(fd, id, c.registeredEvents);
        }
    }

    void setDeadline(Connection& c, std::chrono::milliseconds after, bool counts) {
        c.deadline = Clock::now() + after;
        c.deadlineCounts = counts;
    }

    /// Epoll waits for what the connection's phase needs.
    void updateInterest(Connection& c) {
        // The descriptor has already left the epoll set, so there is nothing to modify.
        if (c.peerGone) return;
        const std::uint32_t wanted = c.wantedEvents();
        if (wanted == c.registeredEvents) return;
        epoll_event event{};
        event.events = wanted;
        event.data.u64 = c.id();
        ::epoll_ctl(fEpoll, EPOLL_CTL_MOD, c.fd(), &event);
        c.registeredEvents = wanted;
    }

    void serve(Connection& c, std::uint32_t events) {
        if (c.phase == Connection::Phase::Dispatched) {
            // Epoll would report a hang-up on every turn while it lasts, so the descriptor leaves
            // the set at the first one. The object stays until the worker's answer arrives, and
            // onAnswer closes it.
            if (events & (EPOLLHUP | EPOLLERR)) {
                // Its answer has nowhere to go; stop hearing of it until the worker is done.
                c.peerGone = true;
                ::epoll_ctl(fEpoll, EPOLL_CTL_DEL, c.fd(), nullptr);
            }
            return;
        }
        drive(c);
    }

    /// Moves `c` on as far as its socket allows. False when it is gone.
    bool drive(Connection& c) {
        std::size_t budget = kReadBudget;
        // Two bounds keep one client from holding the loop: the read budget, spent by four full 64
        // KiB reads, and the 64 steps, which also catch many small ones. A connection that reaches
        // either goes into fAgain and is driven on in the next turn.
        for (int step = 0; step < 64; ++step) {
            switch (c.phase) {
            case Connection::Phase::Sniff: {
                unsigned char first = 0;
                // Peeked, not taken: OpenSSL or the request reader must still receive this byte.
                const auto io = c.peekFirstByte(first);
                if (io == Connection::Io::WouldBlock) return idle(c);
                if (io != Connection::Io::Progress) return close(c);
                if (beginsTls(first)) {
                    if (!c.beginTls(fTls)) return close(c);
                    c.phase = Connection::Phase::Handshake;
                } else {
                    // Plain HTTP is read like a normal request; parseInput answers it with the
                    // redirect once its head is complete.
                    c.plainOnTlsPort = true;
                    c.phase = Connection::Phase::Reading;
                }
                continue;
            }
            case Connection::Phase::Handshake: {
                const auto io = c.handshake();
                if (io == Connection::Io::WouldBlock) return idle(c);
                if (io != Connection::Io::Progress) return close(c);
                c.phase = Connection::Phase::Reading;
                setDeadline(c, fLimits.idleDeadline, true);
                continue;
            }
            case Connection::Phase::Reading: {
                // Parsed before reading: input may already hold the next request, sent along with
                // the last one, and no event would announce it.
                if (!parseInput(c)) return false;
                if (c.phase != Connection::Phase::Reading) continue;
                if (budget == 0) {
                    fAgain.push_back(c.id());
                    return idle(c);
                }
                const std::size_t before = c.input.size();
                const auto io = c.read(fScratch.data(), std::min(fScratch.size(), budget));
                if (io == Connection::Io::WouldBlock) return idle(c);
                if (io != Connection::Io::Progress) return close(c);
                budget -= std::min(budget, c.input.size() - before);
                continue;
            }
            case Connection::Phase::Dispatched:
                return idle(c);
            case Connection::Phase::Writing: {
                const auto io = c.write();
                if (io == Connection::Io::WouldBlock) return idle(c);
                if (io != Connection::Io::Progress) return close(c);
                // False means the connection was handed to a new owner and c no longer exists.
                if (!answerWritten(c)) return false;
                continue;
            }
            case Connection::Phase::Lingering: {
                const auto io = c.discard();
                if (io == Connection::Io::WouldBlock) return idle(c);
                if (io != Connection::Io::Progress) return close(c);
                // discard stopped at its own bound, perhaps with more to read. The deadline is not
                // renewed here, so a client that keeps sending is cut off after kLinger.
                fAgain.push_back(c.id());
                return idle(c);
            }
            }
        }
        fAgain.push_back(c.id());
        return idle(c);
    }

    bool idle(Connection& c) {
        updateInterest(c);
        return true;
    }

    /// Uses what `c` has received: begins, reads and ends requests. False
    /// when `c` is gone.
    bool parseInput(Connection& c) {
        for (;;) {
            if (!c.reader) {
                // Empty lines between requests are ignored (RFC 9112 §2.2).
                std::size_t skip = 0;
                while (skip < c.input.size() && (c.input[skip] == '\r' || c.input[skip] == '\n')) ++skip;
                c.input.erase(0, skip);
                if (c.input.empty()) {
                    // An idle connection keeps no buffer a large request left behind.
                    if (c.input.capacity() > kReadChunk) std::string().swap(c.input);
                    return true;
                }
                c.reader = std::make_unique<RequestReader>(fLimits.maxHeaderBytes);
                c.reader->setOrigin(c.peerAddress(), c.tls() != nullptr);
                // Cleared for each request, as the sweep sends its 408 only for one that is begun
                // and not yet answered.
                c.answered = false;
                // Runs from the first byte of the request and is not renewed as more arrives: a
                // head sent byte by byte must still be whole in time.
                setDeadline(c, fLimits.headerDeadline, true);
            }
            RequestReader& reader = *c.reader;
            // Only what feed used is erased. Bytes of a following request stay in input until this
            // one is answered.
            c.input.erase(0, reader.feed(c.input.data(), c.input.size()));
            switch (reader.state()) {
            case RequestReader::State::Head:
            case RequestReader::State::Body:
                return true;
            case RequestReader::State::HeadDone:
                if (c.plainOnTlsPort) return redirectToTls(c);
                // The limit may depend on the head, so it is asked for only now; without a
                // callback 0 is set. The state is read again afterwards, since setting the limit
                // can move the reader on.
                reader.setBodyLimit(fBodyLimit ? fBodyLimit(reader.head()) : 0);
                setDeadline(c, fLimits.bodyDeadline, true);
                if (reader.state() == RequestReader::State::Body) sendContinue(c);
                continue;
            case RequestReader::State::Done:
                return dispatch(c);
            case RequestReader::State::Refused:
                ++fBadRequests;
                c.closeAfterAnswer = true;
                return answer(c, errorAnswer(reader.refusalStatus(), reader.refusalReason()));
            }
        }
    }

    /// "Expect: 100-continue": the body is wanted. One try; a client that
    /// does not get it sends its body after its own short wait anyway.
    void sendContinue(Connection& c) {
        const auto* expect = c.reader->head().headers.find("Expect");
        // The interim answer exists only from HTTP/1.1 on. Bytes still waiting in output must not
        // be overwritten, so then none is sent.
        if (!expect || ::strcasecmp(expect->c_str(), "100-continue") != 0 || c.reader->head().version != 11 ||
            !c.output.empty()) {
            return;
        }
        c.output = "HTTP/1.1 100 Continue\r\n\r\n";
        c.written = 0;
        // What the socket does not take stays in output, with written marking the place, and
        // answer() puts the rest ahead of the real answer.
        if (c.write() == Connection::Io::Progress) {
            c.output.clear();
            c.written = 0;
        }
    }

    bool redirectToTls(Connection& c) {
        HttpResponse response = redirectToHttps(c.reader->head());
        if (response.status >= 400) ++fBadRequests;
        c.closeAfterAnswer = true;
        return answer(c, std::move(response));
    }

    bool dispatch(Connection& c) {
        // wantsClose, the method and the version are noted now, because the reader is dropped and
        // the request moves to the pool. Dropping the reader lets the next request begin with a
        // fresh one.
        c.closeAfterAnswer = c.reader->wantsClose();
        HttpRequest request = c.reader->take();
        c.reader.reset();
        c.headRequest = request.method == "HEAD";
        c.http10 = request.version == 10;
        // A refusal for load does not by itself close the connection. The address is counted only
        // after post has succeeded, so a refused request leaves no count to give back.
        if (fBook.inFlight(c.peerAddress()) >= fLimits.maxRequestsInFlightPerAddress) {
            return answer(c, busy("too many requests in flight from this address"));
        }
        if (!fPool.post(c.id(), std::move(request))) {
            return answer(c, busy("every worker is busy and the request queue is full"));
        }
        fBook.addInFlight(c.peerAddress());
        // The address is kept apart from the connection, which may be closed before the worker is
        // done; its count must be given back all the same.
        fInFlight.emplace(c.id(), c.peerAddress());
        c.phase = Connection::Phase::Dispatched;
        // No deadline while a worker has the request, or the sweep would close the connection
        // because the handler is slow.
        c.deadline = Clock::time_point::max();
        return idle(c);
    }

    static HttpResponse busy(const std::string& bound) {
        HttpResponse response = errorAnswer(503, "the server is busy: " + bound);
        response.headers.add("Retry-After", "1");
        return response;
    }

    void onAnswer(WorkerPool::Answer& done) {
        // Done before any return: the request is over, whatever became of its connection, and its
        // address gets its place back.
        const auto flight = fInFlight.find(done.connection);
        if (flight != fInFlight.end()) {
            fBook.removeInFlight(flight->second);
            fInFlight.erase(flight);
        }
        Connection* c = find(done.connection);
        if (!c) return;
        if (c->peerGone) {
            close(*c);
            return;
        }
        if (c->phase != Connection::Phase::Dispatched) return;
        if (answer(*c, std::move(done.response))) drive(*c);
    }

    /// Headers every answer carries: the front door's own answers get them
    /// here, a handler's answer keeps its own values.
    void addCommonHeaders(HttpResponse& response) const {
        for (const auto& field : fCommonHeaders.items()) {
            if (!response.headers.has(field.first)) response.headers.add(field.first, field.second);
        }
    }

    /// Starts writing `response` on `c`; the next drive() writes it.
    bool answer(Connection& c, HttpResponse response) {
        addCommonHeaders(response);
        bool close = c.closeAfterAnswer || response.close || fStopping;
        c.takeOver = nullptr;
        // A 101 with a new owner must stay open for it, even if closing was asked for. Without one
        // nobody speaks the new protocol, so the connection closes after the answer.
        if (response.status == 101) {
            if (response.takeOver) {
                c.takeOver = std::move(response.takeOver);
                close = false;
            } else {
                close = true;
            }
        }
        c.closeAfterAnswer = close;
        // A "100 Continue" not yet out goes first.
        c.output.erase(0, c.written);
        c.written = 0;
        c.output += answerBytes(response, close, c.headRequest, c.http10);
        c.answered = true;
        c.phase = Connection::Phase::Writing;
        // One deadline for the whole answer, not renewed by partial writes, so it also bounds a
        // client that reads very slowly.
        setDeadline(c, fLimits.writeDeadline, true);
        return true;
    }

    /// The answer is out: hand over, linger, or wait for the next request.
    bool answerWritten(Connection& c) {
        c.output.clear();
        c.written = 0;
        if (c.takeOver) {
            if (!fStopping) return handOver(c);
            // Stopping: the new owner may be going too; the connection ends here.
            c.takeOver = nullptr;
            c.closeAfterAnswer = true;
        }
        // Closing with unread input would make TCP reset the connection, which could cost the
        // client the end of the answer. So only the write side is shut, and what still comes is
        // dropped until the peer closes or kLinger passes.
        if (c.closeAfterAnswer) {
            c.shutdownWrite();
            c.phase = Connection::Phase::Lingering;
            setDeadline(c, kLinger, false);
            return true;
        }
        c.phase = Connection::Phase::Reading;
        c.headRequest = false;
        c.http10 = false;
        // Does not count as a time-out: this client has had an answer and merely stays idle,
        // unlike one that never asked.
        setDeadline(c, fLimits.idleDeadline, false);
        return true;
    }

    bool handOver(Connection& c) {
        ::epoll_ctl(fEpoll, EPOLL_CTL_DEL, c.fd(), nullptr);
        // Both are moved to locals because forget destroys c. The preread bytes are what the
        // client sent after its request, so they belong to the new protocol. release() keeps the
        // destructor from closing the descriptor that is passed on.
        auto takeOver = std::move(c.takeOver);
        std::string preread = std::move(c.input);
        int fd = -1;
        ssl_st* tls = nullptr;
        c.release(fd, tls);
        forget(c);
        // An exception that left the loop thread would end the process and with it every other
        // connection.
        try {
            takeOver(SocketTransport(fd, tls), std::move(preread));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "front door: taking a connection over failed: %s\n", e.what());
        }
        return false;
    }

    /// Closes `c` (if it still has a descriptor) and forgets it. Returns false,
    /// so that callers can `return close(c)`.
    bool close(Connection& c) {
        // Removed while the descriptor is still open, since forget destroys the connection and so
        // closes it. After a hang-up it has already left the set.
        if (c.fd() >= 0 && !c.peerGone) ::epoll_ctl(fEpoll, EPOLL_CTL_DEL, c.fd(), nullptr);
        forget(c);
        return false;
    }

    // Gives back the address's connection count and destroys the connection. c is dead afterwards,
    // so its address and id are used before that.
    void forget(Connection& c) {
        fBook.removeConnection(c.peerAddress());
        const auto it = fConnections.find(c.id());
        std::unique_ptr<Connection> gone = std::move(it->second);
        fConnections.erase(it);
        // Counted before the descriptor closes, so that a client seeing the
        // close sees the count.
        fOpen = fConnections.size();
        gone.reset();
    }

    void sweepDeadlines(Clock::time_point now) {
        // Collected first, since close erases from the map. The pointers stay good while others
        // go, because each connection is an object of its own behind a unique_ptr.
        std::vector<Connection*> expired;
        for (auto& [id, c] : fConnections) {
            if (c->deadline <= now) expired.push_back(c.get());
        }
        for (auto* c : expired) {
            if (c->deadlineCounts) ++fTimedOut;
            if (c->phase == Connection::Phase::Reading && c->reader && !c->answered) {
                // A request begun and not whole in time: one try to say so.
                HttpResponse late = errorAnswer(408, "the request took too long");
                addCommonHeaders(late);
                c->output = answerBytes(late, true, false);
                c->written = 0;
                // The result is ignored: what the socket takes in this one call is all that is
                // sent, as close follows at once.
                c->write();
            }
            close(*c);
        }
    }

    const Limits fLimits;
    HttpHeaders fCommonHeaders;  ///< set before start(), then read by the loop thread only
    ssl_ctx_st* const fTls;
    const HttpBodyLimit fBodyLimit;
    ListeningSocket fListener;
    WorkerPool fPool;
    int fEpoll = -1;
    int fStopFd = -1;
    std::thread fThread;
    std::atomic<bool> fStopping{false};

    // Loop thread only (after start()).
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> fConnections;
    std::unordered_map<std::uint64_t, std::string> fInFlight;  ///< connection -> its address, while with a worker
    AddressBook fBook;
    std::vector<std::uint64_t> fAgain;  ///< to be driven again without waiting for epoll
    std::uint64_t fNextId = kFirstConnection;
    std::vector<char> fScratch = std::vector<char>(kReadChunk);  ///< every read goes through it

    std::atomic<std::size_t> fOpen{0};
    std::atomic<std::size_t> fRefused{0};
    std::atomic<std::size_t> fTimedOut{0};
    std::atomic<std::size_t> fBadRequests{0};
};

FrontDoor::FrontDoor(const std::string& bindAddress, int port, ssl_ctx_st* tls, Limits limits, HttpHandler handler,
                     HttpBodyLimit bodyLimit)
    : fImpl(std::make_unique<Impl>(bindAddress, port, tls, limits, std::move(handler), std::move(bodyLimit))) {}

// Defined here, where Impl is complete, as the unique_ptr needs the whole type to delete it.
FrontDoor::~FrontDoor() = default;

void FrontDoor::setCommonHeaders(HttpHeaders headers) { fImpl->setCommonHeaders(std::move(headers)); }
void FrontDoor::start() { fImpl->start(); }
void FrontDoor::stop() { fImpl->stop(); }
int FrontDoor::port() const { return fImpl->port(); }
FrontDoor::Counters FrontDoor::counters() const { return fImpl->counters(); }

}  // namespace vxdemo
