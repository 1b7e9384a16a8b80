// Small helpers for the HTTP handlers: JSON replies and the headers every
// reply carries.
#pragma once

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>

#include <string>

namespace vxdemo {

class RequestGuard;

/// Headers that keep other sites from framing or sniffing our replies.
void addSafetyHeaders(Poco::Net::HTTPServerResponse& response);

/// Sends `body` as application/json with `status`.
void sendJson(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
              const std::string& body);

/// {"ok":false,"error":MESSAGE} with `status`.
void sendJsonError(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
                   const std::string& message);

/// The request's Host and Origin headers checked by `guard`'s rules: empty
/// when accepted, otherwise the reason.
std::string checkRequestOrigin(const RequestGuard& guard, const Poco::Net::HTTPServerRequest& request);

}  // namespace vxdemo
