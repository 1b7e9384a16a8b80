// GET /ws: one browser's WebSocket upgrade. Runs on a front door worker
// only for the handshake's answer; once the 101 is written the front door
// hands the connection over (on its own thread) and the network loop
// (NetworkLoop) reads and writes it with every other browser's.
#pragma once

#include "HttpMessage.hpp"
#include "ServerContext.hpp"

namespace vxdemo {

class WebSocketHandler {
public:
    explicit WebSocketHandler(ServerContext& context) : fContext(context) {}
    void handle(const HttpRequest& request, HttpResponse& response);

private:
    ServerContext& fContext;
};

}  // namespace vxdemo
