// A browser that stops reading is cut off, not buffered without bound; one
// that reads slowly gets coalesced publications and every param in order.
#include "ClientConnection.hpp"
#include "ClientHub.hpp"
#include "NetworkLoop.hpp"
#include "WebSocketUpgrade.hpp"

#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/WebSocket.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using vxdemo::ClientConnection;

/// The loop that serves the connections of these tests.
vxdemo::NetworkLoop& loop() {
    static vxdemo::NetworkLoop instance;
    return instance;
}

/// Waits (bounded) until the loop has let the connection go.
void waitEnded(const std::shared_ptr<ClientConnection>& c) {
    for (int i = 0; i < 6000 && !c->aborted(); ++i) std::this_thread::sleep_for(5ms);
}

/// The server side of one WebSocket on loopback, as the host serves it
/// after the front door: accepts one connection, reads its request head,
/// answers it with answerWebSocketUpgrade() and hands the socket and the
/// bytes read past the head to a ClientConnection, on which `body` runs
/// (on a thread of its own).
class OneUpgrade {
public:
    using Body = std::function<void(const std::shared_ptr<ClientConnection>&)>;
    OneUpgrade(ClientConnection::Limits limits, Body body) {
        fListening = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(fListening, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fListening, 4) != 0 ||
            ::getsockname(fListening, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            ADD_FAILURE() << "cannot listen on loopback";
        }
        fPort = ntohs(a.sin_port);
        fThread = std::thread([this, limits, body] { serve(limits, body); });
    }
    ~OneUpgrade() {
        ::shutdown(fListening, SHUT_RDWR);
        fThread.join();
        ::close(fListening);
    }
    int port() const { return fPort; }

private:
    void serve(ClientConnection::Limits limits, const Body& body) {
        const int fd = ::accept(fListening, nullptr, nullptr);
        if (fd < 0) return;
        std::string in;
        char buffer[4096];
        std::size_t end;
        while ((end = in.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            in.append(buffer, static_cast<std::size_t>(n));
        }
        vxdemo::HttpRequest request;
        std::istringstream head(in.substr(0, end));
        std::string line, version;
        std::getline(head, line);
        std::istringstream(line) >> request.method >> request.target >> version;
        request.path = request.target;
        request.version = version == "HTTP/1.1" ? 11 : 10;
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            request.headers.add(line.substr(0, colon), line.substr(line.find_first_not_of(' ', colon + 1)));
        }
        vxdemo::HttpResponse response;
        EXPECT_TRUE(vxdemo::answerWebSocketUpgrade(request, response)) << response.body;
        std::string answer = "HTTP/1.1 " + std::to_string(response.status) + " Switching Protocols\r\n";
        for (const auto& field : response.headers.items()) answer += field.first + ": " + field.second + "\r\n";
        answer += "\r\n";
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        body(std::make_shared<ClientConnection>(vxdemo::SocketTransport(fd, nullptr), in.substr(end + 4), limits));
    }

    int fListening = -1;
    int fPort = 0;
    std::thread fThread;
};

/// A client WebSocket to the one upgrade.
std::unique_ptr<Poco::Net::WebSocket> connectTo(int port) {
    Poco::Net::HTTPClientSession session("127.0.0.1", static_cast<Poco::UInt16>(port));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse response;
    return std::make_unique<Poco::Net::WebSocket>(session, request, response);
}

struct Outcome {
    int accepted = 0;
    bool refused = false;
    bool openAfter = true;
};

constexpr int kFrames = 3000;
constexpr int kBlocks = 50;

struct SlowOutcome {
    int refused = 0;
    bool openAfter = false;
    std::uint64_t merged = 0;
};

TEST(ClientConnection, ABrowserThatStopsReadingIsCutOff) {
    std::promise<Outcome> done;
    ClientConnection::Limits limits;
    limits.maxMessages = 16;
    limits.maxBytes = 1u << 20;
    // Upgrades, then sends 64 KiB messages until the connection refuses one.
    OneUpgrade server(limits, [&](const std::shared_ptr<ClientConnection>& connection) {
        loop().add(connection, {});
        Outcome o;
        const std::string message(64 * 1024, 'x');
        for (int i = 0; i < 100000; ++i) {
            if (!connection->send(message)) {
                o.refused = true;
                break;
            }
            ++o.accepted;
        }
        o.openAfter = connection->isOpen();
        waitEnded(connection);
        done.set_value(o);
    });
    auto client = connectTo(server.port());
    // The client reads nothing: the kernel buffers fill, then the queue.
    auto outcome = done.get_future();
    ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
    Outcome o = outcome.get();
    EXPECT_TRUE(o.refused);
    EXPECT_FALSE(o.openAfter);
    EXPECT_LT(o.accepted, 100000);
}

TEST(ClientHub, AConnectionThatLeftBeforeItsJoiningRanNeverComesBack) {
    std::promise<std::vector<std::size_t>> sizes;
    OneUpgrade server({}, [&](const std::shared_ptr<ClientConnection>& c) {
        vxdemo::ClientHub hub;
        std::vector<std::size_t> seen;
        hub.add(c);
        seen.push_back(hub.size());
        // The browser leaves; a join still queued for it runs afterwards.
        hub.remove(c);
        hub.add(c);
        seen.push_back(hub.size());
        sizes.set_value(seen);
    });
    auto client = connectTo(server.port());
    auto result = sizes.get_future();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), (std::vector<std::size_t>{1, 0}));
}

TEST(ClientConnection, ASlowBrowserGetsCoalescedValuesEveryParamInOrderAndStaysConnected) {
    std::promise<SlowOutcome> sent;
    std::promise<void> read;
    std::shared_future<void> readDone = read.get_future().share();
    // Broadcasts frames of one publication per block and one param each, as
    // the host does at every step, while the browser is not reading.
    OneUpgrade server({}, [&](const std::shared_ptr<ClientConnection>& connection) {
        loop().add(connection, {});
        SlowOutcome o;
        const std::string padding(150, 'x');
        for (int f = 0; f < kFrames; ++f) {
            vxdemo::OutboundFrame frame;
            for (int b = 0; b < kBlocks; ++b) {
                frame.addPublication(static_cast<vxdemo::OutboundFrame::Key>(b + 1),
                                     std::make_shared<const std::string>(
                                         "{\"type\":\"publish\",\"block\":" + std::to_string(b) + ",\"value\":" +
                                         std::to_string(f) + ",\"pad\":\"" + padding + "\"}"));
            }
            frame.addOrdered(std::make_shared<const std::string>("{\"type\":\"param\",\"seq\":" + std::to_string(f) + "}"));
            if (!connection->send(std::make_shared<const vxdemo::SharedFrame>(std::move(frame)))) ++o.refused;
        }
        o.openAfter = connection->isOpen();
        o.merged = connection->framesMerged();
        sent.set_value(o);
        readDone.wait_for(60s);
        connection->close(Poco::Net::WebSocket::WS_NORMAL_CLOSE, "");
        waitEnded(connection);
    });
    auto socket = connectTo(server.port());
    Poco::Net::WebSocket& client = *socket;
    client.setMaxPayloadSize(64 << 20);
    client.setReceiveTimeout(Poco::Timespan(30, 0));
    // The browser reads nothing until every frame has been handed over (far
    // more than the socket buffers hold: 3000 frames of 50 publications).
    auto outcome = sent.get_future();
    ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
    const SlowOutcome o = outcome.get();
    EXPECT_EQ(o.refused, 0);
    EXPECT_TRUE(o.openAfter);
    EXPECT_GT(o.merged, 0u);

    int nextSeq = 0, publications = 0;
    std::map<int, int> latest;  // block -> newest value seen
    bool orderBroken = false;
    Poco::Buffer<char> buffer(0);
    while (nextSeq < kFrames) {
        int flags = 0;
        buffer.resize(0);
        int n = 0;
        try {
            n = client.receiveFrame(buffer, flags);
        } catch (const Poco::Exception& e) {
            ADD_FAILURE() << "receive failed: " << e.displayText();
            break;
        }
        if (n <= 0 || (flags & Poco::Net::WebSocket::FRAME_OP_BITMASK) != Poco::Net::WebSocket::FRAME_OP_TEXT) break;
        Poco::JSON::Parser parser;
        auto batch = parser.parse(std::string(buffer.begin(), buffer.size())).extract<Poco::JSON::Object::Ptr>();
        ASSERT_EQ(batch->getValue<std::string>("type"), "batch");
        auto messages = batch->getArray("messages");
        for (std::size_t i = 0; i < messages->size(); ++i) {
            auto m = messages->getObject(static_cast<unsigned>(i));
            if (m->getValue<std::string>("type") == "param") {
                if (m->getValue<int>("seq") != nextSeq) orderBroken = true;
                nextSeq = m->getValue<int>("seq") + 1;
            } else {
                ++publications;
                const int b = m->getValue<int>("block"), v = m->getValue<int>("value");
                if (latest.count(b) && latest[b] >= v) orderBroken = true;  // values only move forward
                latest[b] = v;
            }
        }
    }
    read.set_value();
    EXPECT_FALSE(orderBroken);
    EXPECT_EQ(nextSeq, kFrames);
    // Every block ends at its newest value; most older ones were coalesced away.
    ASSERT_EQ(latest.size(), static_cast<std::size_t>(kBlocks));
    for (const auto& kv : latest) EXPECT_EQ(kv.second, kFrames - 1) << "block " << kv.first;
    EXPECT_LT(publications, kFrames * kBlocks);
}

}  // namespace
