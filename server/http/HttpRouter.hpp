// Where each request goes: the access gate first (its own routes and every
// refusal), then the route table (HttpRoutes): /ws to the WebSocket
// upgrade, /api/... to the API, everything else to the embedded front end.
// Under TLS every answer tells the browser to come back over TLS only.
// The front door's handler; runs on its worker threads.
#pragma once

#include "HttpMessage.hpp"
#include "ServerContext.hpp"

namespace vxdemo {

void routeHttpRequest(ServerContext& context, const HttpRequest& request, HttpResponse& response);

}  // namespace vxdemo
