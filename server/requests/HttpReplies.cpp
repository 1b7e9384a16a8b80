#include "HttpReplies.hpp"

#include "JsonText.hpp"
#include "RequestGuard.hpp"

#include <Poco/JSON/Object.h>

namespace vxdemo {

void addSafetyHeaders(Poco::Net::HTTPServerResponse& response) {
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set("Cache-Control", "no-cache");
}

void sendJson(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
              const std::string& body) {
    addSafetyHeaders(response);
    response.setStatusAndReason(status);
    response.setContentType("application/json; charset=utf-8");
    response.setContentLength(static_cast<std::streamsize>(body.size()));
    response.send() << body;
}

void sendJsonError(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
                   const std::string& message) {
    Poco::JSON::Object::Ptr o = new Poco::JSON::Object;
    o->set("ok", false);
    o->set("error", message);
    sendJson(response, status, toJson(o));
}

std::string checkRequestOrigin(const RequestGuard& guard, const Poco::Net::HTTPServerRequest& request) {
    const bool hasHost = request.has("Host");
    const bool hasOrigin = request.has("Origin");
    std::string host = hasHost ? request.get("Host") : std::string();
    std::string origin = hasOrigin ? request.get("Origin") : std::string();
    return guard.check(hasHost ? &host : nullptr, hasOrigin ? &origin : nullptr);
}

}  // namespace vxdemo
