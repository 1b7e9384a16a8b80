/*
 * A constant table maps each request path to its handler, its methods, the right it needs and its
 * largest body, and three lookups read it. findHttpRoute gives the row for a path, or null, and
 * bodyLimitOf builds on it to answer for paths without a row too. routeTakes then checks a method
 * against the row found. Nothing changes after the table is built, so callers need no lock and may
 * keep pointers to its rows.
 */
#include "HttpRoutes.hpp"

#include "WireProtocol.hpp"

namespace vxdemo {

// The static is built on the first call, and C++ makes simultaneous first calls wait for it. It is
// never resized, so the row pointers that findHttpRoute returns stay good.
const std::vector<HttpRoute>& httpRoutes() {
    // The model file holds the whole dashboard: export and import are the
    // engineer's, like the edits. Automation (scripts, a monitor of
    // /api/health) may use the bearer token instead of a session. A script
    // takes as much as a WebSocket message may hold.
    static const std::vector<HttpRoute> routes = {
        {"/api/login", RouteTarget::Login, "POST", "use POST here", true, Action::Read, false, kLoginBodyBytes},
        {"/api/logout", RouteTarget::Logout, "POST", "use POST here", true, Action::Read, false, kSmallBodyBytes},
        {"/api/session", RouteTarget::Session, "GET", "use GET here", true, Action::Read, false, kSmallBodyBytes},
        {"/api/audit", RouteTarget::Audit, "GET", "use GET here", true, Action::ReadAudit, false, kSmallBodyBytes},
        {"/ws", RouteTarget::WebSocket, "GET", "use GET for /ws", false, Action::Watch, false, kSmallBodyBytes},
        {"/api/model", RouteTarget::ModelState, "GET", "use GET for /api/model", false, Action::Read, false, kSmallBodyBytes},
        {"/api/health", RouteTarget::Health, "GET", "use GET for /api/health", false, Action::Read, true, kSmallBodyBytes},
        {"/api/mqtt", RouteTarget::Mqtt, "GET", "use GET for /api/mqtt", false, Action::Read, false, kSmallBodyBytes},
        {"/api/sources", RouteTarget::Sources, "GET", "use GET for /api/sources", false, Action::Read, false, kSmallBodyBytes},
        {"/api/alarms", RouteTarget::Alarms, "GET", "use GET for /api/alarms", false, Action::Read, false, kSmallBodyBytes},
        {"/api/alarms/journal", RouteTarget::AlarmJournal, "GET", "use GET for /api/alarms/journal", false,
         Action::Read, false, kSmallBodyBytes},
        {"/api/model-file", RouteTarget::ModelFile, "GET, POST",
         "use GET (export) or POST (import) for /api/model-file", false, Action::Build, false, kModelFileBodyBytes},
        {"/api/history", RouteTarget::History, "GET", "use GET for /api/history", false, Action::Read, false, kSmallBodyBytes},
        {"/api/history.csv", RouteTarget::HistoryCsv, "GET", "use GET for /api/history.csv", false, Action::Read, false,
         kSmallBodyBytes},
        {"/api/script", RouteTarget::Script, "POST", "use POST for /api/script", false, Action::RunScript, true, wire::kMaxMessageBytes},
        // Uploading an image builds the dashboard; seeing one is reading it.
        {"/api/images", RouteTarget::ImageUpload, "POST", "use POST (the image's bytes as the body) for /api/images", false,
         Action::Build, false, kImageBodyBytes},
        {"/api/image", RouteTarget::Image, "GET", "use GET /api/image?name=NAME", false, Action::Read, false, kSmallBodyBytes},
    };
    return routes;
}

const HttpRoute* findHttpRoute(const std::string& path) {
    for (const HttpRoute& r : httpRoutes()) {
        // The whole string must match: "/api/images" does not find "/api/image", and a path with
        // its query still attached finds nothing.
        if (path == r.path) return &r;
    }
    return nullptr;
}

std::size_t bodyLimitOf(const std::string& path) {
    const HttpRoute* route = findHttpRoute(path);
    // An unknown path gets the small limit, so a new route with larger bodies must state its own
    // in the table.
    return route ? route->maxBody : kSmallBodyBytes;
}

bool routeTakes(const HttpRoute& route, const std::string& method) {
    const std::string methods = route.methods;
    std::size_t start = 0;
    // For "GET, POST" the first round compares "GET" (0 to 3) and moves start to 5, the second
    // compares "POST" (5 to 9) and moves start to 11, which ends the loop.
    while (start <= methods.size()) {
        std::size_t end = methods.find(", ", start);
        if (end == std::string::npos) end = methods.size();
        // Whole entries are compared, case included, so "GE" or "get" does not pass for "GET". The
        // test for an empty method matters if a row lists no methods, where the empty entry would
        // otherwise match it.
        if (methods.compare(start, end - start, method) == 0 && !method.empty()) return true;
        start = end + 2;
    }
    return false;
}

}  // namespace vxdemo
