// The server's one table of HTTP routes: every path it answers besides the
// page's own files, what answers it, the methods it takes and the right a
// session needs for it. The access gate, the request factory and the API
// handler all read this table. Plain constant data, any thread.
#pragma once

#include "Authorizer.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace vxdemo {

/// What answers a route.
enum class RouteTarget {
    // The access routes (AccessControl): open without a session.
    Login,
    Logout,
    Session,
    Audit,
    // The live feed (WebSocketHandler).
    WebSocket,
    // The API (ApiHandler).
    ModelState,
    Health,
    Mqtt,
    Sources,
    Alarms,
    AlarmJournal,
    ModelFile,
    History,
    HistoryCsv,
    Script,
    // The images of image items (ApiHandler, ImageStore).
    ImageUpload,
    Image,
};

/// The largest request bodies: the small default (every route not named
/// otherwise, and every route for a caller without a session when users are
/// enabled), a login, and a model file import (its documents may hold
/// images).
constexpr std::size_t kSmallBodyBytes = 64u << 10;
constexpr std::size_t kLoginBodyBytes = 4096;
constexpr std::size_t kModelFileBodyBytes = 8u << 20;
/// An uploaded image (the image store's own limit, kMaxImageBytes).
constexpr std::size_t kImageBodyBytes = 2u << 20;

struct HttpRoute {
    const char* path;
    RouteTarget target;
    const char* methods;        ///< the methods taken, as the Allow header lists them
    const char* methodRefusal;  ///< the 405 answer's text for any other method
    bool open;                  ///< answered without a session (the access routes check their own)
    Action needs;               ///< otherwise: the right the session's role needs
    bool tokenStandsIn;         ///< the API bearer token may stand in for a session
    std::size_t maxBody;        ///< the largest request body taken
};

/// Every route, in the order docs/http-api.md lists them.
const std::vector<HttpRoute>& httpRoutes();
/// The route of `path` (exact match); null for the page's files and for
/// unknown paths.
const HttpRoute* findHttpRoute(const std::string& path);
/// The largest body a request for `path` may carry (the small default for
/// the page's files and unknown paths).
std::size_t bodyLimitOf(const std::string& path);
/// Whether the route takes `method`.
bool routeTakes(const HttpRoute& route, const std::string& method);

}  // namespace vxdemo
