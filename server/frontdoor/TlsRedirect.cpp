/*
 * Tells TLS from plain HTTP by one byte and builds the plain case's answer from the request head
 * alone.
 */
#include "TlsRedirect.hpp"

#include "AnswerWriter.hpp"

namespace vxdemo {

bool beginsTls(unsigned char firstByte) { return firstByte == 0x16; }

HttpResponse redirectToHttps(const HttpRequest& head) {
    const auto* host = head.headers.find("Host");
    HttpResponse response;
    if (!host) {
        response = errorAnswer(400, "this port serves TLS only, and the request names no host");
    } else {
        // 308 keeps the method and body when the client repeats the request; 301 lets POST become
        // GET.
        response.status = 308;
        const std::string& target = head.target;
        response.headers.add("Location", "https://" + *host + (!target.empty() && target[0] == '/' ? target : "/"));
    }
    response.close = true;
    return response;
}

}  // namespace vxdemo
