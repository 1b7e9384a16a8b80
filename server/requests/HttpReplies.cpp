/*
 * Builds the handlers' JSON answers and reads the request headers that decide how a request is
 * treated. sendJsonError() goes through sendJson(), and that through addSafetyHeaders(), so errors
 * carry the same headers as successes.
 */
#include "HttpReplies.hpp"

#include "JsonText.hpp"
#include "RequestGuard.hpp"

#include <Poco/JSON/Object.h>

#include <algorithm>
#include <cctype>

namespace vxdemo {

void addSafetyHeaders(HttpResponse& response) {
    // set() replaces, so calling this twice on one answer still leaves one field of each name.
    response.headers.set("X-Content-Type-Options", "nosniff");
    response.headers.set("X-Frame-Options", "DENY");
    response.headers.set("Referrer-Policy", "no-referrer");
    response.headers.set("Cache-Control", "no-cache");
}

void sendJson(HttpResponse& response, int status, std::string body) {
    // Must come before the Cache-Control line below, since it sets that field to no-cache itself.
    addSafetyHeaders(response);
    // Answers of the API hold live state, sessions and journals: no cache keeps them.
    response.headers.set("Cache-Control", "no-store");
    response.status = status;
    response.headers.set("Content-Type", "application/json; charset=utf-8");
    response.body = std::move(body);
}

void sendJsonError(HttpResponse& response, int status, const std::string& message) {
    // Going through a JSON object escapes quotes and control characters in the message.
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("ok", false);
    o->set("error", message);
    sendJson(response, status, toJson(o));
}

std::string checkRequestOrigin(const RequestGuard& guard, const HttpRequest& request) {
    return guard.check(request.headers.find("Host"), request.headers.find("Origin"));
}

bool isJsonContentType(const HttpRequest& request) {
    const std::string* type = request.headers.find("Content-Type");
    if (!type) return false;
    // Without a semicolon find() gives npos and the whole value is taken. "Application/JSON ;
    // charset=utf-8" is cut to "Application/JSON ", then trimmed and lowered to match;
    // "application/problem+json" does not match.
    std::string media = type->substr(0, type->find(';'));
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    while (!media.empty() && blank(static_cast<unsigned char>(media.back()))) media.pop_back();
    media.erase(media.begin(), std::find_if(media.begin(), media.end(), [&](char c) { return !blank(static_cast<unsigned char>(c)); }));
    std::transform(media.begin(), media.end(), media.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return media == "application/json";
}

}  // namespace vxdemo
