#include "StaticFileHandler.hpp"

#include "EmbeddedFiles.hpp"
#include "HttpReplies.hpp"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/URI.h>

namespace vxdemo {

namespace {

using Poco::Net::HTTPResponse;

/// Shown until the front end is part of the build.
const char* const kPlaceholderPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Demo host</title></head>"
    "<body><h1>Demo host</h1><p>The host is running, but this build holds no front end (web/index.html). "
    "The WebSocket endpoint is <code>/ws</code> and the script endpoint <code>POST /api/script</code>.</p>"
    "</body></html>\n";

bool endsWith(const std::string& s, const char* suffix) {
    const std::string x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

}  // namespace

std::string StaticFileHandler::contentTypeFor(const std::string& path) {
    static const std::pair<const char*, const char*> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json; charset=utf-8"},
    };
    for (const auto& t : types) {
        if (endsWith(path, t.first)) return t.second;
    }
    return "application/octet-stream";
}

void StaticFileHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) {
    const std::string& method = request.getMethod();
    if (method != "GET" && method != "HEAD") {
        response.set("Allow", "GET, HEAD");
        sendJsonError(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD are served here");
        return;
    }
    std::string path;
    try {
        path = Poco::URI(request.getURI()).getPath();
    } catch (const Poco::Exception&) {
        sendJsonError(response, HTTPResponse::HTTP_BAD_REQUEST, "malformed request path");
        return;
    }
    std::string name = path.empty() || path == "/" ? std::string("index.html") : path.substr(1);
    const EmbeddedFile* file = findEmbeddedFile(webFiles(), name);
    std::string body;
    std::string type;
    if (file) {
        body.assign(file->data, file->size);
        type = contentTypeFor(name);
    } else if (name == "index.html") {
        body = kPlaceholderPage;
        type = "text/html; charset=utf-8";
    } else {
        sendJsonError(response, HTTPResponse::HTTP_NOT_FOUND, "no such file: " + name.substr(0, 128));
        return;
    }
    addSafetyHeaders(response);
    // The page talks only to its own host; images may be data URLs (the
    // configuration documents embed theirs).
    response.set("Content-Security-Policy",
                 "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
                 "connect-src 'self' ws: wss:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    response.setStatus(HTTPResponse::HTTP_OK);
    response.setContentType(type);
    response.setContentLength(static_cast<std::streamsize>(body.size()));
    if (method == "HEAD") {
        response.send();
    } else {
        response.send() << body;
    }
}

}  // namespace vxdemo
