/*
 * Builds the list of accepted Host values once, in lower case, and then compares each request with
 * it as whole strings. The Origin is held against the Host of the same request, not against the
 * list, so a page opened under one accepted name cannot call the host under another.
 */
#include "RequestGuard.hpp"

#include <algorithm>
#include <cctype>

namespace vxdemo {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isWildcard(const std::string& address) { return address == "0.0.0.0" || address == "::" || address == "[::]"; }

std::string hostPart(const std::string& address) {
    // An IPv6 address needs brackets before a port can follow: "::1" becomes "[::1]".
    if (address.find(':') != std::string::npos && address.front() != '[') return "[" + address + "]";
    return address;
}

bool hasPort(const std::string& host) {
    std::size_t colon = host.rfind(':');
    if (colon == std::string::npos) return false;
    std::size_t bracket = host.rfind(']');
    // A colon inside brackets belongs to the address: "[::1]" has no port, "[::1]:8080" has one.
    // IPv6 addresses must therefore arrive here in brackets.
    return bracket == std::string::npos || colon > bracket;
}

}  // namespace

RequestGuard::RequestGuard(const std::string& bindAddress, int port, const std::vector<std::string>& extraHosts,
                           bool secure)
    : fScheme(secure ? "https://" : "http://") {
    const std::string p = ":" + std::to_string(port);
    auto add = [&](const std::string& host) {
        std::string h = lower(host);
        if (std::find(fHosts.begin(), fHosts.end(), h) == fHosts.end()) fHosts.push_back(h);
        // Browsers leave the default port out of Host and Origin.
        if ((secure ? port == 443 : port == 80) && hasPort(h)) {
            std::string bare = h.substr(0, h.rfind(':'));
            if (std::find(fHosts.begin(), fHosts.end(), bare) == fHosts.end()) fHosts.push_back(bare);
        }
    };
    add("127.0.0.1" + p);
    add("localhost" + p);
    add("[::1]" + p);
    // A wildcard address is no name a browser would send, so it adds nothing to the list.
    if (!bindAddress.empty() && !isWildcard(bindAddress)) add(hostPart(bindAddress) + p);
    for (const std::string& extra : extraHosts) add(hasPort(extra) ? extra : extra + p);
}

std::string RequestGuard::check(const std::string* host, const std::string* origin) const {
    if (!host || host->empty()) return "missing Host header";
    const std::string h = lower(*host);
    if (std::find(fHosts.begin(), fHosts.end(), h) == fHosts.end()) {
        return "Host '" + host->substr(0, 128) + "' is not the address this host serves";
    }
    if (origin) {
        if (lower(*origin) != fScheme + h) {
            return "Origin '" + origin->substr(0, 128) + "' is not this page's origin";
        }
    }
    return std::string();
}

}  // namespace vxdemo
