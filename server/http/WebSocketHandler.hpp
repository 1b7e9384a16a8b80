// GET /ws: one browser's WebSocket upgrade. Runs on a server pool thread
// only for the handshake; the connection is then served by the network loop
// (NetworkLoop), which reads and writes every browser.
#pragma once

#include "ServerContext.hpp"

#include <Poco/Net/HTTPRequestHandler.h>

namespace vxdemo {

class WebSocketHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit WebSocketHandler(ServerContext& context) : fContext(context) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override;

private:
    ServerContext& fContext;
};

}  // namespace vxdemo
