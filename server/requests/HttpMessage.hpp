// One HTTP request as the front door has read it (head and whole body), and
// the answer a handler gives. Plain values: no socket, no library types, so
// that handlers can be tested without a server.
#pragma once

#include "SocketTransport.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vxdemo {

/// Header fields in the order sent; names compare without regard to case.
class HttpHeaders {
public:
    /// The first field called `name`, or null.
    const std::string* find(const std::string& name) const;
    bool has(const std::string& name) const { return find(name) != nullptr; }
    /// Every field called `name`, in order.
    std::vector<std::string> all(const std::string& name) const;
    void add(std::string name, std::string value);
    /// Replaces every field called `name` with one.
    void set(const std::string& name, std::string value);
    void erase(const std::string& name);
    const std::vector<std::pair<std::string, std::string>>& items() const { return fItems; }

private:
    std::vector<std::pair<std::string, std::string>> fItems;
};

struct HttpRequest {
    std::string method;  ///< "GET", as sent
    std::string target;  ///< the request-target as sent ("/api/history?from=1")
    std::string path;    ///< its path, percent-decoded ("/api/history")
    std::string query;   ///< its query without '?', not decoded
    int version = 11;    ///< 10 or 11
    HttpHeaders headers;
    std::string body;         ///< whole (chunked bodies already joined)
    std::string peerAddress;  ///< the client's IP address as text ("127.0.0.1", "::1")
    bool secure = false;      ///< arrived over TLS
};

struct HttpResponse {
    int status = 200;
    HttpHeaders headers;  ///< Content-Length and Connection are the front door's
    std::string body;
    /// Close the connection once this answer is written.
    bool close = false;
    /// Set with status 101: once the answer is written the front door hands
    /// the connection here (on its own thread; must not block) with the bytes
    /// it read past the request, and forgets it.
    std::function<void(SocketTransport transport, std::string preread)> takeOver;
};

/// What the server does with a request; runs on a worker thread, may block
/// (host calls, password checks), must not throw.
using HttpHandler = std::function<void(const HttpRequest& request, HttpResponse& response)>;

/// The largest body the server takes for a request whose head (everything
/// but body) is given; asked on the front door's thread once the header
/// block is read, so it must be quick. A larger declared body is answered
/// 413 and the connection closed.
using HttpBodyLimit = std::function<std::size_t(const HttpRequest& head)>;

}  // namespace vxdemo
