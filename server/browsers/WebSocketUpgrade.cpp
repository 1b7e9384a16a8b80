#include "WebSocketUpgrade.hpp"

#include "ThreadAnnotations.hpp"

#include <Poco/Base64Encoder.h>
#include <Poco/Buffer.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/SHA1Engine.h>
#include <Poco/String.h>

#include <openssl/ssl.h>

#include <map>
#include <sstream>

namespace vxdemo {

namespace {

// POCO keeps each connection's SSL object to itself; OpenSSL tells us about
// it when its handshake is done. A descriptor's entry is replaced by the next
// connection that gets that descriptor, which handshakes before its request
// can be read, so the entry found for an upgrade is always its own.
Mutex gTlsMutex;
std::map<int, SSL*> gTlsByFd GUARDED_BY(gTlsMutex);

void noteHandshake(const SSL* ssl, int where, int /*ret*/) {
    if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
    const int fd = SSL_get_fd(ssl);
    if (fd < 0) return;
    MutexLock lock(gTlsMutex);
    gTlsByFd[fd] = const_cast<SSL*>(ssl);
}

SSL* takeTls(int fd) {
    MutexLock lock(gTlsMutex);
    auto it = gTlsByFd.find(fd);
    if (it == gTlsByFd.end()) return nullptr;
    SSL* ssl = it->second;
    gTlsByFd.erase(it);
    return ssl;
}

std::string acceptKey(const std::string& key) {
    Poco::SHA1Engine sha1;
    sha1.update(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    const Poco::DigestEngine::Digest& digest = sha1.digest();
    std::ostringstream out;
    Poco::Base64Encoder base64(out);
    base64.write(reinterpret_cast<const char*>(digest.data()), static_cast<std::streamsize>(digest.size()));
    base64.close();
    return out.str();
}

}  // namespace

void trackTlsConnections(ssl_ctx_st* context) { SSL_CTX_set_info_callback(context, noteHandshake); }

UpgradedSocket acceptWebSocket(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    using Poco::Net::WebSocket;
    using Poco::Net::WebSocketException;
    if (!request.hasToken("Connection", "upgrade") || Poco::icompare(request.get("Upgrade", ""), "websocket") != 0)
        throw WebSocketException("No WebSocket handshake", WebSocket::WS_ERR_NO_HANDSHAKE);
    const std::string version = request.get("Sec-WebSocket-Version", "");
    if (version.empty()) throw WebSocketException("Missing Sec-WebSocket-Version in handshake request", WebSocket::WS_ERR_HANDSHAKE_NO_VERSION);
    if (version != "13") {
        response.set("Sec-WebSocket-Version", "13");
        throw WebSocketException("Unsupported WebSocket version requested", version,
                                 WebSocket::WS_ERR_HANDSHAKE_UNSUPPORTED_VERSION);
    }
    const std::string key = Poco::trim(request.get("Sec-WebSocket-Key", ""));
    if (key.empty()) throw WebSocketException("Missing Sec-WebSocket-Key in handshake request", WebSocket::WS_ERR_HANDSHAKE_NO_KEY);

    auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(request);
    SSL* ssl = nullptr;
    if (impl.session().socket().secure()) {
        ssl = takeTls(impl.session().socket().impl()->sockfd());
        if (!ssl) throw WebSocketException("the TLS connection's state is unknown", WebSocket::WS_ERR_NO_HANDSHAKE);
    }
    response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_SWITCHING_PROTOCOLS);
    response.set("Upgrade", "websocket");
    response.set("Connection", "Upgrade");
    response.set("Sec-WebSocket-Accept", acceptKey(key));
    const ws::DeflateNegotiation deflate = ws::negotiateDeflate(request.get("Sec-WebSocket-Extensions", ""));
    if (deflate.params) response.set("Sec-WebSocket-Extensions", deflate.answer);
    response.setContentLength(Poco::Net::HTTPResponse::UNKNOWN_CONTENT_LENGTH);
    response.send().flush();

    UpgradedSocket out;
    Poco::Buffer<char> buffered(0);
    impl.session().drainBuffer(buffered);
    out.preread.assign(buffered.begin(), buffered.size());
    out.socket = impl.detachSocket();
    out.tls = ssl;
    out.deflate = deflate.params;
    return out;
}

}  // namespace vxdemo
