// The WebSocket upgrade of a request that POCO's HTTP server has read: the
// 101 answer, then the socket taken from the server for the network loop,
// with the bytes the HTTP layer read past the request and, under TLS, the
// connection's TLS state so that the loop can read and write it without
// blocking.
//
// acceptWebSocket() runs on the HTTP thread of the request;
// trackTlsConnections() once per TLS context, before the server serves.
#pragma once

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/StreamSocket.h>

#include "PerMessageDeflate.hpp"

#include <optional>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace vxdemo {

struct UpgradedSocket {
    Poco::Net::StreamSocket socket;
    /// Bytes the HTTP layer read past the upgrade request (a first frame).
    std::string preread;
    /// The TLS state of a secure socket (owned by `socket`); null for plain TCP.
    ssl_st* tls = nullptr;
    /// permessage-deflate, when the browser offered it and we answered it.
    std::optional<ws::DeflateParams> deflate;
};

/// Answers the upgrade with 101 and takes the socket from the HTTP server.
/// Throws Poco::Net::WebSocketException, with nothing sent, when the request
/// is no valid upgrade (or a TLS connection's state cannot be found).
UpgradedSocket acceptWebSocket(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

/// Notes the TLS state of each connection of `context` once its handshake
/// is done, by descriptor, for acceptWebSocket().
void trackTlsConnections(ssl_ctx_st* context);

}  // namespace vxdemo
