#include "WebServer.hpp"

#include "ApiHandler.hpp"
#include "HttpRoutes.hpp"
#include "StaticFileHandler.hpp"
#include "WebSocketHandler.hpp"

#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/URI.h>

#include <memory>

namespace vxdemo {

namespace {

/// Under TLS every answer tells the browser to come back over TLS only.
class StrictTransport : public Poco::Net::HTTPRequestHandler {
public:
    explicit StrictTransport(Poco::Net::HTTPRequestHandler* inner) : fInner(inner) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        response.set("Strict-Transport-Security", "max-age=31536000");
        fInner->handleRequest(request, response);
    }

private:
    std::unique_ptr<Poco::Net::HTTPRequestHandler> fInner;
};

class Router : public Poco::Net::HTTPRequestHandlerFactory {
public:
    Router(ServerContext& context, bool secure) : fContext(context), fSecure(secure) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override {
        Poco::Net::HTTPRequestHandler* handler = route(request);
        return fSecure ? new StrictTransport(handler) : handler;
    }

private:
    Poco::Net::HTTPRequestHandler* route(const Poco::Net::HTTPServerRequest& request) {
        std::string path;
        try {
            path = Poco::URI(request.getURI()).getPath();
        } catch (const Poco::Exception&) {
            return new StaticFileHandler;  // answers 400 for a path it cannot read
        }
        if (auto* answer = fContext.access.gate(request, path, fContext.guard)) return answer;
        const HttpRoute* route = findHttpRoute(path);
        if (route && route->target == RouteTarget::WebSocket) return new WebSocketHandler(fContext);
        if (route || path.rfind("/api/", 0) == 0) return new ApiHandler(fContext, route);
        return new StaticFileHandler;
    }

    ServerContext& fContext;
    const bool fSecure;
};

bool isWildcard(const std::string& a) { return a == "0.0.0.0" || a == "::" || a == "[::]"; }

}  // namespace

WebServer::WebServer(ServerHost& host, AccessControl& access, const std::string& bindAddress, int port,
                     const std::vector<std::string>& extraHosts, Poco::Net::Context::Ptr tls)
    : fBindAddress(bindAddress), fSecure(!tls.isNull()), fPool(2, 72, 60) {
    std::string addr = bindAddress;
    if (addr.size() > 2 && addr.front() == '[' && addr.back() == ']') addr = addr.substr(1, addr.size() - 2);
    Poco::Net::ServerSocket socket = fSecure ? Poco::Net::SecureServerSocket(tls) : Poco::Net::ServerSocket();
    // SO_REUSEADDR, so that a restart is not kept out by connections in
    // TIME_WAIT; never SO_REUSEPORT, which would let a second server share
    // the port with this one (POCO's two-argument bind sets both).
    socket.bind(Poco::Net::SocketAddress(addr, static_cast<Poco::UInt16>(port)), true, false);
    socket.listen(64);
    fPort = socket.address().port();
    fContext = std::make_unique<ServerContext>(host, RequestGuard(bindAddress, fPort, extraHosts, fSecure), access);
    fNetwork = std::make_unique<NetworkLoop>();
    fContext->network = fNetwork.get();

    auto* params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(64);
    params->setMaxQueued(64);
    params->setTimeout(Poco::Timespan(15, 0));
    params->setKeepAlive(true);
    params->setKeepAliveTimeout(Poco::Timespan(5, 0));
    params->setServerName("vx_hmi_server");
    fServer = std::make_unique<Poco::Net::HTTPServer>(new Router(*fContext, fSecure), fPool, socket, params);
}

WebServer::~WebServer() { stop(); }

void WebServer::setFrameDeadline(std::chrono::milliseconds deadline) {
    fContext->connectionLimits.frameDeadline = deadline;
}

void WebServer::setWebSocketDeflate(bool on) { fContext->wsDeflate = on; }

void WebServer::start() {
    fServer->start();
    fRunning = true;
}

void WebServer::stop() {
    if (!fRunning) return;
    fRunning = false;
    fContext->stopping = true;
    fServer->stopAll(true);
    fPool.joinAll();
    // Every browser gets a close frame and what waits for it, briefly.
    fNetwork->stop();
}

std::string WebServer::url() const {
    std::string host = isWildcard(fBindAddress) ? std::string("127.0.0.1") : fBindAddress;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return (fSecure ? "https://" : "http://") + host + ":" + std::to_string(fPort) + "/";
}

}  // namespace vxdemo
