#include "StaticFileHandler.hpp"

#include "EmbeddedFiles.hpp"
#include "HttpReplies.hpp"
#include "PageCaching.hpp"

#include <unordered_map>


namespace vxdemo {

namespace {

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

void addPageHeaders(HttpResponse& response) {
    addSafetyHeaders(response);
    // The page talks only to its own host; images may be data URLs (the
    // configuration documents embed theirs).
    response.headers.set("Content-Security-Policy",
                         "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
                         "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
}

/// The entity tag of every embedded file, worked out once (the files never change).
const std::string& entityTagOf(const EmbeddedFile& file) {
    static const std::unordered_map<const EmbeddedFile*, std::string> tags = [] {
        std::unordered_map<const EmbeddedFile*, std::string> out;
        for (const EmbeddedFile& f : webFiles()) out.emplace(&f, entityTagFor(std::string(f.data, f.size)));
        return out;
    }();
    return tags.at(&file);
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

void StaticFileHandler::handle(const HttpRequest& request, HttpResponse& response) {
    const std::string& method = request.method;
    if (method != "GET" && method != "HEAD") {
        response.headers.set("Allow", "GET, HEAD");
        sendJsonError(response, 405, "only GET and HEAD are served here");
        return;
    }
    const std::string& path = request.path;
    if (!path.empty() && path.front() != '/') {
        sendJsonError(response, 400, "malformed request path");
        return;
    }
    std::string name = path.empty() || path == "/" ? std::string("index.html") : path.substr(1);
    const EmbeddedFile* file = findEmbeddedFile(webFiles(), name);
    if (!file && name == "index.html") {
        addPageHeaders(response);
        response.status = 200;
        response.headers.set("Content-Type", "text/html; charset=utf-8");
        response.body = kPlaceholderPage;
        return;
    }
    if (!file) {
        sendJsonError(response, 404, "no such file: " + name.substr(0, 128));
        return;
    }
    // The bundler writes a gzip copy beside each bundle (NAME.gz): sent to browsers that take it.
    const EmbeddedFile* gzip = findEmbeddedFile(webFiles(), name + ".gz");
    const std::string* acceptEncoding = request.headers.find("Accept-Encoding");
    const EmbeddedFile* sent = gzip && acceptEncoding && acceptsGzip(*acceptEncoding) ? gzip : file;
    addPageHeaders(response);
    response.headers.set("Cache-Control", cacheControlFor(name));
    // Each coding is a representation of its own, with its own tag.
    const std::string& etag = entityTagOf(*sent);
    response.headers.set("ETag", etag);
    if (gzip) response.headers.set("Vary", "Accept-Encoding");
    const std::string* ifNoneMatch = request.headers.find("If-None-Match");
    if (ifNoneMatch && noneMatchNames(*ifNoneMatch, etag)) {
        response.status = 304;
        return;
    }
    response.status = 200;
    response.headers.set("Content-Type", contentTypeFor(name));
    if (sent == gzip) response.headers.set("Content-Encoding", "gzip");
    // For HEAD too: the front door sends only the head, with this length.
    response.body.assign(sent->data, sent->size);
}

}  // namespace vxdemo
