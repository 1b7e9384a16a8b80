// A browser that stops reading is cut off, not buffered without bound; one
// that reads slowly gets coalesced publications and every param in order.
#include "ClientConnection.hpp"
#include "ClientHub.hpp"
#include "NetworkLoop.hpp"

#include <gtest/gtest.h>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/ThreadPool.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>

#include <functional>
#include <future>
#include <map>

namespace {

using namespace std::chrono_literals;
using vxdemo::ClientConnection;

/// The loop that serves the connections of these tests.
vxdemo::NetworkLoop& loop() {
    static vxdemo::NetworkLoop instance;
    return instance;
}

/// Waits until the handlers of the default pool (the servers' here) have
/// returned: one still running at exit races with POCO's static memory pools.
void finishHandlers() { Poco::ThreadPool::defaultPool().joinAll(); }

/// Waits (bounded) until the loop has let the connection go.
void waitEnded(const std::shared_ptr<ClientConnection>& c) {
    for (int i = 0; i < 6000 && !c->aborted(); ++i) std::this_thread::sleep_for(5ms);
}

struct Outcome {
    int accepted = 0;
    bool refused = false;
    bool openAfter = true;
};

/// Upgrades, then sends 64 KiB messages until the connection refuses one.
class FloodingHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit FloodingHandler(std::promise<Outcome>& done) : fDone(done) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        Poco::Net::WebSocket socket(request, response);
        ClientConnection::Limits limits;
        limits.maxMessages = 16;
        limits.maxBytes = 1u << 20;
        auto connection = std::make_shared<ClientConnection>(socket, limits);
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
        fDone.set_value(o);
    }

private:
    std::promise<Outcome>& fDone;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(std::promise<Outcome>& done) : fDone(done) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new FloodingHandler(fDone);
    }

private:
    std::promise<Outcome>& fDone;
};

constexpr int kFrames = 3000;
constexpr int kBlocks = 50;

struct SlowOutcome {
    int refused = 0;
    bool openAfter = false;
    std::uint64_t merged = 0;
};

/// Broadcasts frames of one publication per block and one param each, as
/// the host does at every step, while the browser is not reading.
class BroadcastingHandler : public Poco::Net::HTTPRequestHandler {
public:
    BroadcastingHandler(std::promise<SlowOutcome>& sent, std::shared_future<void> read) : fSent(sent), fRead(read) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        Poco::Net::WebSocket socket(request, response);
        auto connection = std::make_shared<ClientConnection>(socket, ClientConnection::Limits{});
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
        fSent.set_value(o);
        fRead.wait_for(60s);
        connection->close(Poco::Net::WebSocket::WS_NORMAL_CLOSE, "");
        waitEnded(connection);
    }

private:
    std::promise<SlowOutcome>& fSent;
    std::shared_future<void> fRead;
};

class BroadcastFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    BroadcastFactory(std::promise<SlowOutcome>& sent, std::shared_future<void> read) : fSent(sent), fRead(read) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new BroadcastingHandler(fSent, fRead);
    }

private:
    std::promise<SlowOutcome>& fSent;
    std::shared_future<void> fRead;
};

TEST(ClientConnection, ABrowserThatStopsReadingIsCutOff) {
    std::promise<Outcome> done;
    Poco::Net::ServerSocket listening(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::HTTPServer server(new Factory(done), listening, new Poco::Net::HTTPServerParams);
    server.start();

    Poco::Net::HTTPClientSession session("127.0.0.1", listening.address().port());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse response;
    Poco::Net::WebSocket client(session, request, response);
    // The client reads nothing: the kernel buffers fill, then the queue.
    auto outcome = done.get_future();
    ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
    Outcome o = outcome.get();
    EXPECT_TRUE(o.refused);
    EXPECT_FALSE(o.openAfter);
    EXPECT_LT(o.accepted, 100000);
    server.stopAll(true);
    finishHandlers();
}

/// Runs `body` on the server side of one upgraded connection.
class OneShotFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    using Body = std::function<void(const std::shared_ptr<ClientConnection>&)>;
    explicit OneShotFactory(Body body) : fBody(std::move(body)) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        struct Handler : Poco::Net::HTTPRequestHandler {
            Body body;
            explicit Handler(Body b) : body(std::move(b)) {}
            void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
                Poco::Net::WebSocket socket(request, response);
                body(std::make_shared<ClientConnection>(socket, ClientConnection::Limits{}));
            }
        };
        return new Handler(fBody);
    }

private:
    Body fBody;
};

TEST(ClientHub, AConnectionThatLeftBeforeItsJoiningRanNeverComesBack) {
    std::promise<std::vector<std::size_t>> sizes;
    Poco::Net::ServerSocket listening(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::HTTPServer server(new OneShotFactory([&](const std::shared_ptr<ClientConnection>& c) {
                                     vxdemo::ClientHub hub;
                                     std::vector<std::size_t> seen;
                                     hub.add(c);
                                     seen.push_back(hub.size());
                                     // The browser leaves; a join still queued for it runs afterwards.
                                     hub.remove(c);
                                     hub.add(c);
                                     seen.push_back(hub.size());
                                     sizes.set_value(seen);
                                 }),
                                 listening, new Poco::Net::HTTPServerParams);
    server.start();
    Poco::Net::HTTPClientSession session("127.0.0.1", listening.address().port());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse response;
    Poco::Net::WebSocket client(session, request, response);
    auto result = sizes.get_future();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), (std::vector<std::size_t>{1, 0}));
    server.stopAll(true);
    finishHandlers();
}

TEST(ClientConnection, ASlowBrowserGetsCoalescedValuesEveryParamInOrderAndStaysConnected) {
    std::promise<SlowOutcome> sent;
    std::promise<void> read;
    Poco::Net::ServerSocket listening(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::HTTPServer server(new BroadcastFactory(sent, read.get_future().share()), listening,
                                 new Poco::Net::HTTPServerParams);
    server.start();

    Poco::Net::HTTPClientSession session("127.0.0.1", listening.address().port());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse response;
    Poco::Net::WebSocket client(session, request, response);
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
    server.stopAll(true);
    finishHandlers();
}

}  // namespace
