/*
 * Decides whether an HTTP request may become a WebSocket and fills in the response.
 * answerWebSocketUpgrade() first asks problemOf() about the method, HTTP version and headers and
 * answers 400 on a fault, then checks the WebSocket version and answers 426, and only then writes
 * the 101 with the accept value and, if the caller wants it, the negotiated compression. The order
 * matters: reading the key for the 101 relies on problemOf() having found exactly one.
 */
#include "WebSocketUpgrade.hpp"

#include "HttpReplies.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

namespace vxdemo {

namespace {

std::string lower(std::string s) {
    // The lambda takes an unsigned char because tolower() is undefined for most negative values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

/// Whether any field `name` lists `token` (comma-separated, any case).
bool listsToken(const HttpHeaders& headers, const char* name, const std::string& token) {
    for (const std::string& value : headers.all(name)) {
        std::size_t start = 0;
        // With `<=` an empty last item is looked at too; start then passes size() and the loop
        // ends. "keep-alive, Upgrade" gives "keep-alive", then "upgrade". Only the items are
        // lowered, so `token` must come in lower case.
        while (start <= value.size()) {
            std::size_t end = value.find(',', start);
            if (end == std::string::npos) end = value.size();
            if (lower(trim(value.substr(start, end - start))) == token) return true;
            start = end + 1;
        }
    }
    return false;
}

/// 16 bytes in base64: 22 characters of the alphabet and "==".
bool isSixteenBytesOfBase64(const std::string& key) {
    // 16 bytes are five groups of three and one byte over: 20 characters, then 2 and the padding.
    if (key.size() != 24 || key.compare(22, 2, "==") != 0) return false;
    return std::all_of(key.begin(), key.begin() + 22, [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '/';
    });
}

/// The refusal, or empty when the request is a valid upgrade (but for its version).
std::string problemOf(const HttpRequest& request) {
    if (request.method != "GET") return "use GET for the upgrade";
    if (request.version != 11) return "the upgrade needs HTTP/1.1";
    if (!listsToken(request.headers, "Upgrade", "websocket")) return "no 'Upgrade: websocket' header";
    if (!listsToken(request.headers, "Connection", "upgrade")) return "the Connection header does not name 'upgrade'";
    const std::vector<std::string> keys = request.headers.all("Sec-WebSocket-Key");
    if (keys.empty()) return "no Sec-WebSocket-Key header";
    if (keys.size() > 1) return "more than one Sec-WebSocket-Key header";
    if (!isSixteenBytesOfBase64(trim(keys.front()))) return "the Sec-WebSocket-Key is not 16 bytes in base64";
    return {};
}

}  // namespace

std::string webSocketAccept(const std::string& key) {
    // The RFC's fixed GUID is appended to the key as text: the base64 is not decoded first.
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    // 20 digest bytes make 4 * 7 = 28 characters, plus 1 for the NUL that EVP_EncodeBlock() writes
    // and does not count in n.
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int n = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n));
}

bool answerWebSocketUpgrade(const HttpRequest& request, HttpResponse& response,
                            std::optional<ws::DeflateParams>* deflate) {
    const std::string problem = problemOf(request);
    if (!problem.empty()) {
        sendJsonError(response, 400, "a WebSocket upgrade was expected: " + problem);
        return false;
    }
    const std::string* version = request.headers.find("Sec-WebSocket-Version");
    if (!version || trim(*version) != "13") {
        // The one version this server speaks, so that the client may retry with it.
        response.headers.set("Sec-WebSocket-Version", "13");
        sendJsonError(response, 426, "a WebSocket upgrade was expected: only Sec-WebSocket-Version 13 is served");
        return false;
    }
    response.status = 101;
    response.body.clear();
    response.headers.set("Upgrade", "websocket");
    response.headers.set("Connection", "Upgrade");
    response.headers.set("Sec-WebSocket-Accept", webSocketAccept(trim(*request.headers.find("Sec-WebSocket-Key"))));
    // A null `deflate` means no compression is negotiated, whatever the browser offers. Otherwise
    // it is set even when no offer is taken, so an earlier value does not remain.
    if (deflate) {
        const std::string* offers = request.headers.find("Sec-WebSocket-Extensions");
        const ws::DeflateNegotiation negotiated = ws::negotiateDeflate(offers ? *offers : std::string());
        if (negotiated.params) response.headers.set("Sec-WebSocket-Extensions", negotiated.answer);
        *deflate = negotiated.params;
    }
    return true;
}

}  // namespace vxdemo
