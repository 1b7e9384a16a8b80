// Decides whether a WebSocket or /api request may drive the host: its Host
// header must name the address being served (this stops DNS rebinding) and
// its Origin, when present, must be the page's own origin (this stops other
// web pages open in the same browser). Pure; immutable after construction,
// so any thread may use it.
#pragma once

#include <string>
#include <vector>

namespace vxdemo {

class RequestGuard {
public:
    /// `bindAddress` and `port` as served; `extraHosts` are further accepted
    /// host names (with or without ":port").
    /// `secure`: the page is served over TLS (its origin is https://).
    RequestGuard(const std::string& bindAddress, int port, const std::vector<std::string>& extraHosts,
                 bool secure = false);

    /// Empty when the request is accepted, otherwise the reason. A null
    /// pointer means the header is absent.
    std::string check(const std::string* host, const std::string* origin) const;

    /// The accepted Host values, lower case ("127.0.0.1:8080", ...).
    const std::vector<std::string>& acceptedHosts() const { return fHosts; }

private:
    std::vector<std::string> fHosts;
    std::string fScheme = "http://";
};

}  // namespace vxdemo
