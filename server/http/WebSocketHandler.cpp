#include "WebSocketHandler.hpp"

#include "AccessControl.hpp"
#include "ClientConnection.hpp"
#include "ServerHost.hpp"
#include "HttpReplies.hpp"
#include "NetworkLoop.hpp"
#include "WebSocketUpgrade.hpp"
#include "WireProtocol.hpp"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>

namespace vxdemo {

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

    UpgradedSocket socket;
    // Off (--ws-deflate off): the upgrade sees no offer and answers none.
    if (!fContext.wsDeflate) request.erase("Sec-WebSocket-Extensions");
    try {
        socket = acceptWebSocket(request, response);
    } catch (const Poco::Net::WebSocketException& e) {
        // Not a valid upgrade request: say so over plain HTTP.
        if (!response.sent()) {
            sendJsonError(response, Poco::Net::HTTPResponse::HTTP_BAD_REQUEST,
                          "a WebSocket upgrade was expected: " + e.message());
        }
        return;
    }
    // From here on the network loop reads and writes the socket, never
    // blocking: frames are read as their bytes come (see ClientConnection).
    const std::optional<ws::DeflateParams> deflate = socket.deflate;
    auto connection = std::make_shared<ClientConnection>(std::move(socket), fContext.connectionLimits);
    if (deflate) connection->useDeflate(*deflate);
    // The caller's session and role go with the connection: every message it
    // sends is checked against them before it reaches the block thread.
    AccessControl& access = fContext.access;
    access.attach(*connection, access.identify(request));
    ServerHost& host = fContext.host;
    std::atomic<int>& sockets = fContext.sockets;
    NetworkLoop::Callbacks callbacks;
    callbacks.onMessage = [&host, &access](const std::shared_ptr<ClientConnection>& c, const std::string& text) {
        if (access.admit(*c, text)) host.receive(c, text);
    };
    // A connection that breaks the protocol is journaled like any refusal.
    callbacks.onRefused = [&access](const std::shared_ptr<ClientConnection>& c, std::uint16_t code,
                                    const std::string& reason) {
        access.audit(access.callerOf(c->id()), "websocket", "", "", "", "refused",
                     std::to_string(code) + " " + reason);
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
