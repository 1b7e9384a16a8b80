/*
 * Runs one browser's session from the HTTP request to the end of its writer thread. Refusals are
 * answered as plain HTTP before the upgrade. After it, this thread polls and reads frames, joins
 * fragments into whole text messages and passes the admitted ones to the host, while answers go
 * out through the ClientConnection. When the read loop ends or a Poco exception leaves it, the
 * session disconnects from the host, gives a queued close frame a moment to leave, then aborts and
 * joins the writer.
 */
#include "WebSocketHandler.hpp"

#include "ClientConnection.hpp"
#include "DemoHost.hpp"
#include "HttpReplies.hpp"
#include "WireProtocol.hpp"

#include <Poco/Buffer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace vxdemo {

namespace {

using Poco::Net::WebSocket;

/// Counts the session for its whole life, so that the limit holds.
struct SessionSlot {
    explicit SessionSlot(std::atomic<int>& c) : count(c) { ++count; }
    ~SessionSlot() { --count; }
    std::atomic<int>& count;
};

/// Reads and drops what the browser still sends (the rest of a refused
/// frame) for a while: closing with unread data would reset the connection
/// and the browser could lose our last messages.
void drainInput(WebSocket& socket) {
    const int fd = socket.impl()->sockfd();
    char scratch[65536];
    std::size_t total = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Bounded by 2 s and 64 MiB, so that a peer that keeps sending cannot hold the pool thread for
    // long; the 100 ms poll lets the deadline be tested while nothing arrives.
    while (std::chrono::steady_clock::now() < deadline && total < (64u << 20)) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
}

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
    // Count first, then compare: the total includes this session, so with a limit of 2 the third
    // request reads 3 and is refused, and its slot is given back on return. Testing before
    // counting would let two requests at once take the last place.
    SessionSlot slot(fContext.sockets);
    if (fContext.sockets.load() > fContext.maxSockets) {
        sendJsonError(response, Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE,
                      "too many browsers connected (" + std::to_string(fContext.maxSockets) + " at most)");
        return;
    }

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
    // Caps a single frame at 1 MiB; a larger one makes receiveFrame throw. The sum of a message's
    // fragments is checked in the loop.
    socket->setMaxPayloadSize(static_cast<int>(wire::kMaxMessageBytes));
    socket->setReceiveTimeout(Poco::Timespan(30, 0));  // for the rest of a frame once it has begun
    socket->setSendTimeout(Poco::Timespan(10, 0));

    auto connection = std::make_shared<ClientConnection>(*socket, ClientConnection::Limits{});
    connection->startWriter();
    fContext.access.attach(*connection, fContext.access.identify(request));
    // Declared after connection, so it is destroyed first, while its reference is still valid; it
    // detaches on every way out from here.
    struct Detach {
        AccessControl& a;
        const ClientConnection& c;
        ~Detach() { a.detach(c); }
    } detach{fContext.access, *connection};
    DemoHost& host = fContext.host;
    host.connect(connection);

    Poco::Buffer<char> buffer(0);
    std::string message;
    bool inTextMessage = false, discarding = false;
    try {
        while (connection->isOpen() && !fContext.stopping) {
            // The 250 ms timeout lets a quiet connection notice that it was cut off or that the
            // host is stopping. keepAlive() is asked only when a poll found nothing to read.
            if (!socket->poll(Poco::Timespan(0, 250000), Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR)) {
                if (!fContext.access.keepAlive(*connection)) break;
                continue;
            }
            int flags = 0;
            // receiveFrame appends to the buffer, so the previous payload has to go first.
            buffer.resize(0);
            int n = socket->receiveFrame(buffer, flags);
            if (n == 0 && flags == 0) break;  // the peer closed the connection
            const int opcode = flags & WebSocket::FRAME_OP_BITMASK;
            const bool fin = (flags & WebSocket::FRAME_FLAG_FIN) != 0;
            if (opcode == WebSocket::FRAME_OP_CLOSE) {
                connection->close(WebSocket::WS_NORMAL_CLOSE, "");
                break;
            }
            if (opcode == WebSocket::FRAME_OP_PING) {
                connection->sendPong(std::string(buffer.begin(), buffer.size()));
                continue;
            }
            if (opcode == WebSocket::FRAME_OP_PONG) continue;
            if (opcode == WebSocket::FRAME_OP_BINARY) {
                connection->send(wire::encodeError("binary frames are not accepted; send JSON text frames"));
                // Later fragments of the refused message are swallowed up to its FIN frame, so the
                // browser gets one error, not one per fragment.
                discarding = !fin;
                inTextMessage = false;
                continue;
            }
            if (opcode == WebSocket::FRAME_OP_TEXT) {
                message.assign(buffer.begin(), buffer.size());
                inTextMessage = !fin;
                discarding = false;
            } else if (opcode == WebSocket::FRAME_OP_CONT) {
                if (discarding) {
                    discarding = !fin;
                    continue;
                }
                if (!inTextMessage) {
                    connection->send(wire::encodeError("a continuation frame without a message to continue"));
                    continue;
                }
                // 700000 bytes held plus a fragment of 400000 make 1100000, over 1048576: the
                // message is dropped and the connection stays open.
                if (message.size() + buffer.size() > wire::kMaxMessageBytes) {
                    connection->send(wire::encodeError("message too large (the limit is " +
                                                       std::to_string(wire::kMaxMessageBytes) + " bytes)"));
                    message.clear();
                    inTextMessage = false;
                    discarding = !fin;
                    continue;
                }
                message.append(buffer.begin(), buffer.size());
                inTextMessage = !fin;
            } else {
                connection->send(wire::encodeError("unknown frame type " + std::to_string(opcode)));
                continue;
            }
            // Only a text frame or an accepted continuation gets here; inTextMessage is false once
            // the FIN frame has come.
            if (!inTextMessage) {
                if (fContext.access.admit(*connection, message)) host.receive(connection, message);
                message.clear();
            }
        }
    } catch (const Poco::Net::WebSocketException& e) {
        if (e.code() == WebSocket::WS_ERR_PAYLOAD_TOO_BIG) {
            // The rest of the frame is still on the wire: tell the browser
            // why, then close (it may reconnect).
            connection->send(wire::encodeError("message too large (the limit is " +
                                               std::to_string(wire::kMaxMessageBytes) +
                                               " bytes); the connection is closed"));
            // Queued after the error text, so the writer sends the two in that order while this
            // thread drains the input.
            connection->close(WebSocket::WS_PAYLOAD_TOO_BIG, "message too large");
            drainInput(*socket);
        } else {
            connection->close(WebSocket::WS_PROTOCOL_ERROR, "protocol error");
        }
    } catch (const Poco::TimeoutException&) {
        connection->close(WebSocket::WS_POLICY_VIOLATION, "incomplete frame");
    } catch (const Poco::Exception&) {
        // The connection went away.
    }
    host.disconnect(connection);
    // Let a queued close frame (and what precedes it) go out, then stop.
    for (int i = 0; i < 40 && connection->isOpen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The wait above lasts about 200 ms at most (40 sleeps of 5 ms), less once the writer has sent
    // a close frame. abort() now frees a writer still blocked in a send, so that join() returns
    // and the writer does not outlive the session.
    connection->abort();
    connection->join();
}

}  // namespace vxdemo
