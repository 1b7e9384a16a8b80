#include "WebSocketHandler.hpp"

#include "AccessControl.hpp"
#include "ClientConnection.hpp"
#include "DemoHost.hpp"
#include "HttpReplies.hpp"
#include "NetworkLoop.hpp"
#include "WireProtocol.hpp"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>


namespace vxdemo {

namespace {

using Poco::Net::WebSocket;

}  // namespace

void WebSocketHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    const std::string refusal = checkRequestOrigin(fContext.guard, request);
    if (!refusal.empty()) {
        sendJsonError(response, Poco::Net::HTTPResponse::HTTP_FORBIDDEN, refusal);
        return;
    }
    if (fContext.stopping) {
        sendJsonError(response, Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE, "the host is shutting down");
        return;
    }
    // Counted from here until the network loop lets the connection go.
    if (++fContext.sockets > fContext.maxSockets) {
        --fContext.sockets;
        sendJsonError(response, Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE,
                      "too many browsers connected (" + std::to_string(fContext.maxSockets) + " at most)");
        return;
    }
    struct Slot {
        std::atomic<int>& count;
        bool kept = false;
        ~Slot() {
            if (!kept) --count;
        }
    } slot{fContext.sockets};

    std::unique_ptr<WebSocket> socket;
    try {
        socket = std::make_unique<WebSocket>(request, response);
    } catch (const Poco::Net::WebSocketException& e) {
        // Not a valid upgrade request: say so over plain HTTP.
        if (!response.sent()) {
            sendJsonError(response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST,
                          "a WebSocket upgrade was expected: " + e.message());
        }
        return;
    }
    socket->setMaxPayloadSize(static_cast<int>(wire::kMaxMessageBytes));
    // The network loop reads a frame once its first bytes are in; the rest
    // must follow within this time, since every browser shares that thread.
    socket->setReceiveTimeout(Poco::Timespan(2, 0));
    socket->setNoDelay(true);
    // Under TLS the loop's writes go through the TLS layer and block: a
    // browser that stops reading holds them at most this long, then is cut off.
    if (socket->secure()) socket->setSendTimeout(Poco::Timespan(2, 0));

    auto connection = std::make_shared<ClientConnection>(*socket, ClientConnection::Limits{});
    // The caller's session and role go with the connection: every message it
    // sends is checked against them before it reaches the block thread.
    AccessControl& access = fContext.access;
    access.attach(*connection, access.identify(request));
    DemoHost& host = fContext.host;
    std::atomic<int>& sockets = fContext.sockets;
    NetworkLoop::Callbacks callbacks;
    callbacks.onMessage = [&host, &access](const std::shared_ptr<ClientConnection>& c, const std::string& text) {
        if (access.admit(*c, text)) host.receive(c, text);
    };
    callbacks.onQuiet = [&access](const std::shared_ptr<ClientConnection>& c) { return access.keepAlive(*c); };
    callbacks.onClosed = [&host, &sockets, &access](const std::shared_ptr<ClientConnection>& c) {
        access.detach(*c);
        host.disconnect(c);
        --sockets;
    };
    if (!fContext.network || !fContext.network->add(connection, std::move(callbacks))) {
        access.detach(*connection);
        connection->abort();
        return;
    }
    slot.kept = true;
    // This pool thread is free again: the loop serves the browser from here on.
    host.connect(connection);
}

}  // namespace vxdemo
