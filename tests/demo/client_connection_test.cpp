// A browser that stops reading is cut off, not buffered without bound.
#include "ClientConnection.hpp"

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

#include <future>

namespace {

using namespace std::chrono_literals;
using vxdemo::ClientConnection;

// Filled in on the server's handler thread and passed to the test through the promise; `accepted`
// counts the sends that returned true.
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
        // Sixteen messages of 64 KiB are exactly 1 MiB (16 * 65536 = 1 << 20), so both limits are
        // reached by the same number of waiting messages.
        limits.maxMessages = 16;
        limits.maxBytes = 1u << 20;
        auto connection = std::make_shared<ClientConnection>(socket, limits);
        connection->startWriter();
        Outcome o;
        const std::string message(64 * 1024, 'x');
        // The bound ends the test even if send() never refuses: 100000 messages are about 6.5 GB,
        // far beyond what loopback socket buffers hold, and `refused` then stays false.
        for (int i = 0; i < 100000; ++i) {
            if (!connection->send(message)) {
                o.refused = true;
                break;
            }
            ++o.accepted;
        }
        // Read before join(), so that it shows what the refusal did to the connection and not what
        // joining did.
        o.openAfter = connection->isOpen();
        connection->join();
        // Set last: the test thread wakes on this and starts to shut the server down.
        fDone.set_value(o);
    }

private:
    std::promise<Outcome>& fDone;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(std::promise<Outcome>& done) : fDone(done) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        // The server takes ownership of the handler and deletes it after the request.
        return new FloodingHandler(fDone);
    }

private:
    std::promise<Outcome>& fDone;
};

TEST(ClientConnection, ABrowserThatStopsReadingIsCutOff) {
    // Declared before the server, so it is destroyed after it; the factory and its handlers keep
    // only a reference.
    std::promise<Outcome> done;
    // Port 0 lets the system pick a free port, which is read back below for the client.
    Poco::Net::ServerSocket listening(Poco::Net::SocketAddress("127.0.0.1", 0));
    Poco::Net::HTTPServer server(new Factory(done), listening, new Poco::Net::HTTPServerParams);
    server.start();

    Poco::Net::HTTPClientSession session("127.0.0.1", listening.address().port());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPMessage::HTTP_1_1);
    Poco::Net::HTTPResponse response;
    Poco::Net::WebSocket client(session, request, response);
    // The client reads nothing: the kernel buffers fill, then the queue.
    auto outcome = done.get_future();
    // A send() that blocks on the full socket would otherwise hang the test; after a minute it is
    // a failure instead.
    ASSERT_EQ(outcome.wait_for(60s), std::future_status::ready);
    Outcome o = outcome.get();
    EXPECT_TRUE(o.refused);
    EXPECT_FALSE(o.openAfter);
    EXPECT_LT(o.accepted, 100000);
    server.stopAll(true);
}

}  // namespace
