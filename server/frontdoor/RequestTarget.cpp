/*
 * Cuts a request-target into path and query and decodes the path alone. An absolute-form target is
 * first reduced to what follows its authority, so both forms share one split.
 */
#include "RequestTarget.hpp"

namespace vxdemo {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool percentDecode(const std::string& text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two digits must follow the '%': "%41" gives 4 * 16 + 1 = 65, 'A', while "%4" at the end
        // fails here.
        if (i + 2 >= text.size()) return false;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

}  // namespace

bool splitRequestTarget(const std::string& target, RequestTargetParts& parts) {
    std::string rest = target;
    // absolute-form: a server must take it (RFC 9112 §3.2.2); the authority
    // was checked as the Host field is.
    const auto scheme = rest.find("://");
    if (!rest.empty() && rest[0] != '/' && scheme != std::string::npos) {
        const auto pathStart = rest.find_first_of("/?", scheme + 3);
        rest = pathStart == std::string::npos ? "/" : rest.substr(pathStart);
        if (rest[0] == '?') rest.insert(0, "/");
    }
    const auto question = rest.find('?');
    parts.query = question == std::string::npos ? std::string() : rest.substr(question + 1);
    // Split before decoding, so an encoded '?' stays in the path: "/a%3Fb?c" gives "/a?b" and "c".
    return percentDecode(rest.substr(0, question), parts.path);
}

}  // namespace vxdemo
