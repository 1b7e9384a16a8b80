// GET /ws: one browser's WebSocket session. Runs on a server pool thread for
// as long as the browser stays connected; that thread reads frames, a
// ClientConnection's thread writes them.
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
