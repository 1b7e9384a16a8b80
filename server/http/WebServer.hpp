// The HTTP server: routes /ws to the WebSocket session, /api/... to the API
// and everything else to the embedded front-end files. Its handlers run on
// a pool of its own, joined by stop().
#pragma once

#include "NetworkLoop.hpp"
#include "ServerContext.hpp"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/ThreadPool.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vxdemo {

class AccessControl;
class ServerHost;

class WebServer {
public:
    /// Binds `bindAddress`:`port` (0 picks a free port), over TLS when
    /// `tls` is set. Throws Poco::Exception when the address cannot be bound,
    /// also when another server listens there (no SO_REUSEPORT).
    WebServer(ServerHost& host, AccessControl& access, const std::string& bindAddress, int port,
              const std::vector<std::string>& extraHosts, Poco::Net::Context::Ptr tls = nullptr);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    /// A browser's WebSocket frame, once begun, must be whole within this
    /// (before start()).
    void setFrameDeadline(std::chrono::milliseconds deadline);
    /// Whether a browser's permessage-deflate offer is answered (before start()).
    void setWebSocketDeflate(bool on);
    void start();
    /// Stops accepting, ends every open connection and joins the handlers.
    void stop();
    /// The port being served.
    int port() const { return fPort; }
    /// "http(s)://127.0.0.1:PORT/" (the loopback address for a wildcard bind).
    std::string url() const;

private:
    std::string fBindAddress;
    bool fSecure = false;
    int fPort = 0;
    std::unique_ptr<ServerContext> fContext;
    std::unique_ptr<NetworkLoop> fNetwork;
    Poco::ThreadPool fPool;
    std::unique_ptr<Poco::Net::HTTPServer> fServer;
    bool fRunning = false;
};

}  // namespace vxdemo
