#include "WebServer.hpp"

#include "HttpReplies.hpp"
#include "HttpRouter.hpp"

namespace vxdemo {

namespace {

bool isWildcard(const std::string& a) { return a == "0.0.0.0" || a == "::" || a == "[::]"; }

}  // namespace

WebServer::WebServer(ServerHost& host, AccessControl& access, const std::string& bindAddress, int port,
                     const std::vector<std::string>& extraHosts, Poco::Net::Context::Ptr tls, Limits limits)
    : fBindAddress(bindAddress), fSecure(!tls.isNull()), fTls(tls) {
    std::string addr = bindAddress;
    if (addr.size() > 2 && addr.front() == '[' && addr.back() == ']') addr = addr.substr(1, addr.size() - 2);
    // The handlers run only after start(), when the context below exists.
    fFrontDoor = std::make_unique<FrontDoor>(
        addr, port, fSecure ? fTls->sslContext() : nullptr, limits.frontDoor,
        [this](const HttpRequest& request, HttpResponse& response) { routeHttpRequest(*fContext, request, response); },
        [this](const HttpRequest& head) { return fContext->access.bodyLimit(head); });
    fPort = fFrontDoor->port();
    // The front door's own refusals carry what every answer of ours carries.
    HttpResponse common;
    addSafetyHeaders(common);
    if (fSecure) common.headers.set("Strict-Transport-Security", "max-age=31536000");
    fFrontDoor->setCommonHeaders(common.headers);
    fContext = std::make_unique<ServerContext>(host, RequestGuard(bindAddress, fPort, extraHosts, fSecure), access,
                                               limits.feeds);
    fNetwork = std::make_unique<NetworkLoop>();
    fContext->network = fNetwork.get();
}

WebServer::~WebServer() { stop(); }

void WebServer::setFrameDeadline(std::chrono::milliseconds deadline) {
    fContext->connectionLimits.frameDeadline = deadline;
}

void WebServer::setWebSocketDeflate(bool on) { fContext->wsDeflate = on; }

void WebServer::setImages(ImageStore* images) { fContext->images = images; }

void WebServer::start() {
    fFrontDoor->start();
    fRunning = true;
}

void WebServer::stop() {
    if (!fRunning) return;
    fRunning = false;
    fContext->stopping = true;
    // No request is being answered and no connection handed over after this.
    fFrontDoor->stop();
    // Every browser gets a close frame and what waits for it, briefly.
    fNetwork->stop();
}

std::string WebServer::url() const {
    std::string host = isWildcard(fBindAddress) ? std::string("127.0.0.1") : fBindAddress;
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return (fSecure ? "https://" : "http://") + host + ":" + std::to_string(fPort) + "/";
}

}  // namespace vxdemo
