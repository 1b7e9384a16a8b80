/*
 * Passes each request through the access gate, then to the WebSocket, API or static file handler,
 * and turns a standard exception from any of them into a 500 answer.
 */
#include "HttpRouter.hpp"

#include "ApiHandler.hpp"
#include "HttpReplies.hpp"
#include "HttpRoutes.hpp"
#include "StaticFileHandler.hpp"
#include "WebSocketHandler.hpp"

#include <exception>

namespace vxdemo {

namespace {

void route(ServerContext& context, const HttpRequest& request, HttpResponse& response) {
    // True means the response is already complete, so no handler may run.
    if (context.access.gate(request, response, context.guard)) return;
    const HttpRoute* route = findHttpRoute(request.path);
    if (route && route->target == RouteTarget::WebSocket) {
        WebSocketHandler(context).handle(request, response);
    } else if (route || request.path.rfind("/api/", 0) == 0) {
        // The route is null for an /api/ path the table lacks; it must not fall through to the
        // file lookup.
        ApiHandler(context, route).handle(request, response);
    } else {
        StaticFileHandler().handle(request, response);
    }
}

}  // namespace

void routeHttpRequest(ServerContext& context, const HttpRequest& request, HttpResponse& response) {
    try {
        route(context, request, response);
    } catch (const std::exception& e) {
        // The front door's handler must not throw: whatever escaped is the
        // host's fault, answered as such.
        response = HttpResponse();
        sendJsonError(response, 500, std::string("internal error: ") + e.what());
    }
    // Set after the catch, because the error path starts from a fresh response and would lose it.
    if (request.secure) response.headers.set("Strict-Transport-Security", "max-age=31536000");
}

}  // namespace vxdemo
