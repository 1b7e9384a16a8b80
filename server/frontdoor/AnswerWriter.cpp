/*
 * Turns a response into the bytes sent to the client, in one string: status line, the handler's
 * fields, the framing fields decided here, then the body. answerBytes leaves out fields that would
 * break or contradict that framing. errorAnswer only builds a response with a JSON body; its bytes
 * are made by answerBytes like those of a handler's answer.
 */
#include "AnswerWriter.hpp"

#include <strings.h>

namespace vxdemo {

const char* reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

namespace {

bool sameName(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// The length 3 is needed: without it the set would end before the NUL, and a NUL in the text would
// pass.
bool safeText(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

void appendJsonString(std::string& out, const std::string& text) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // Compared as unsigned, or bytes from 0x80 up could be negative and count as control
        // characters. They are copied as they are, so UTF-8 text stays UTF-8.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string answerBytes(const HttpResponse& response, bool close, bool headRequest, bool keepAlive) {
    // The status line needs three digits: 42 or 1000 goes out as 500, with the handler's fields
    // and body kept.
    const int status = response.status >= 100 && response.status <= 999 ? response.status : 500;
    // HTTP ends these answers at the blank line; body bytes after it would be read as the start of
    // the next answer.
    const bool noBody = status < 200 || status == 204 || status == 304;
    std::string out;
    out.reserve(256 + response.body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reasonPhrase(status);
    out += "\r\n";
    for (const auto& [name, value] : response.headers.items()) {
        if (name.empty() || !safeText(name) || !safeText(value)) continue;
        // The length is written below from the actual body, which goes out unchunked, so a
        // handler's own value could contradict the bytes.
        if (sameName(name, "Content-Length") || sameName(name, "Transfer-Encoding")) continue;
        if (sameName(name, "Connection") && status != 101) continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    if (!noBody) {
        out += "Content-Length: ";
        // A HEAD answer gives this length too, though its body is left out at the end.
        out += std::to_string(response.body.size());
        out += "\r\n";
    }
    // close wins over keepAlive. With neither, nothing is said and the HTTP/1.1 default of staying
    // open holds.
    if (close && status != 101) {
        out += "Connection: close\r\n";
    } else if (keepAlive && status != 101) {
        out += "Connection: keep-alive\r\n";
    }
    out += "\r\n";
    if (!noBody && !headRequest) out += response.body;
    return out;
}

HttpResponse errorAnswer(int status, const std::string& message) {
    HttpResponse response;
    response.status = status;
    response.headers.add("Content-Type", "application/json");
    response.headers.add("Cache-Control", "no-store");
    response.body = "{\"ok\":false,\"error\":";
    appendJsonString(response.body, message);
    response.body += '}';
    return response;
}

}  // namespace vxdemo
