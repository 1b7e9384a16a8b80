#include "WebSocketHandler.hpp"

#include "AccessControl.hpp"
#include "ClientConnection.hpp"
#include "HttpReplies.hpp"
#include "NetworkLoop.hpp"
#include "ServerHost.hpp"
#include "WebSocketUpgrade.hpp"

#include <algorithm>
#include <memory>
#include <optional>

namespace vxdemo {

namespace {

/// Builds the feed on a handed-over connection and gives it to the network
/// loop; the feed's place goes with it until the loop lets it go.
void serveFeed(ServerContext& context, const Caller& caller, std::shared_ptr<FeedCaps::Place> place,
               const std::optional<ws::DeflateParams>& deflate, bool compact, SocketTransport transport,
               std::string preread) {
    // From here on the network loop reads and writes the socket, never
    // blocking: frames are read as their bytes come (see ClientConnection).
    auto connection =
        std::make_shared<ClientConnection>(std::move(transport), std::move(preread), context.connectionLimits);
    if (deflate) connection->useDeflate(*deflate);
    if (compact) connection->useCompactWire();
    // The caller's session and role go with the connection: every message it
    // sends is checked against them before it reaches the block thread.
    AccessControl& access = context.access;
    access.attach(*connection, caller);
    ServerHost& host = context.host;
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
    callbacks.onClosed = [&host, &access, place](const std::shared_ptr<ClientConnection>& c) mutable {
        access.detach(*c);
        host.disconnect(c);
        place.reset();
    };
    if (context.stopping || !context.network || !context.network->add(connection, std::move(callbacks))) {
        access.detach(*connection);
        connection->abort();
        return;
    }
    host.connect(connection);
}

/// `/ws?wire=compact`: the page's wire (docs/wire-format.md#compact); any
/// other query, or none, the plain one that scripts read.
bool asksCompactWire(const std::string& query) {
    std::size_t at = 0;
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        if (query.compare(at, end - at, "wire=compact") == 0) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

void WebSocketHandler::handle(const HttpRequest& request, HttpResponse& response) {
    const std::string refusal = checkRequestOrigin(fContext.guard, request);
    if (!refusal.empty()) {
        sendJsonError(response, 403, refusal);
        return;
    }
    if (fContext.stopping) {
        sendJsonError(response, 503, "the host is shutting down");
        return;
    }
    const Caller caller = fContext.access.identify(request);
    // Taken from here until the network loop lets the connection go, or
    // given back when the upgrade never completes (the takeOver is dropped).
    FeedCaps::Refusal full = FeedCaps::Refusal::None;
    std::shared_ptr<FeedCaps::Place> place = fContext.feeds.take(caller.address, caller.sessionId, full);
    if (!place) {
        // The whole host is full: 503; one address or login has its share: 429.
        sendJsonError(response, full == FeedCaps::Refusal::Total ? 503 : 429, fContext.feeds.refusalText(full));
        return;
    }
    // Off (--ws-deflate off): no offer is answered.
    std::optional<ws::DeflateParams> deflate;
    if (!answerWebSocketUpgrade(request, response, fContext.wsDeflate ? &deflate : nullptr)) return;
    ServerContext& context = fContext;
    const bool compact = asksCompactWire(request.query);
    response.takeOver = [&context, caller, place, deflate, compact](SocketTransport transport, std::string preread) {
        serveFeed(context, caller, place, deflate, compact, std::move(transport), std::move(preread));
    };
}

}  // namespace vxdemo
