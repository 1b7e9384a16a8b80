// The HTTP server: the front door (FrontDoor: the listening socket, TLS,
// request framing and the bounds on slow or many clients) with the router
// (HttpRouter) as its handler, and the network loop that serves every
// browser's WebSocket once its upgrade is answered. Construct, start() and
// stop() from one thread.
#pragma once

#include "FeedCaps.hpp"
#include "FrontDoor.hpp"
#include "NetworkLoop.hpp"
#include "ServerContext.hpp"

#include <Poco/Net/Context.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vxdemo {

class AccessControl;
class ImageStore;
class ServerHost;

class WebServer {
public:
    struct Limits {
        FrontDoor::Limits frontDoor;
        FeedCaps::Limits feeds;
    };

    /// Binds `bindAddress`:`port` (0 picks a free port), over TLS when
    /// `tls` is set. Throws std::runtime_error naming the address when it
    /// cannot be bound, also when another server listens there (no
    /// SO_REUSEPORT).
    WebServer(ServerHost& host, AccessControl& access, const std::string& bindAddress, int port,
              const std::vector<std::string>& extraHosts, Poco::Net::Context::Ptr tls = nullptr,
              Limits limits = Limits());
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    /// A browser's WebSocket frame, once begun, must be whole within this
    /// (before start()).
    void setFrameDeadline(std::chrono::milliseconds deadline);
    /// Whether a browser's permessage-deflate offer is answered (before start()).
    void setWebSocketDeflate(bool on);
    /// The store of uploaded images (owned by the caller, outlives the server); before start().
    void setImages(ImageStore* images);
    void start();
    /// Stops accepting, ends every open connection and joins the workers.
    void stop();
    /// The port being served.
    int port() const { return fPort; }
    /// "http(s)://127.0.0.1:PORT/" (the loopback address for a wildcard bind).
    std::string url() const;

private:
    std::string fBindAddress;
    bool fSecure = false;
    int fPort = 0;
    Poco::Net::Context::Ptr fTls;  // kept while the front door uses its SSL_CTX
    std::unique_ptr<ServerContext> fContext;
    std::unique_ptr<NetworkLoop> fNetwork;
    std::unique_ptr<FrontDoor> fFrontDoor;
    bool fRunning = false;
};

}  // namespace vxdemo
