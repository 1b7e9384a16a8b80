// Small helpers for the HTTP handlers: JSON answers, the headers every
// answer carries, and the checks every request of the page's API gets.
// Plain functions on the request and the answer; any thread.
#pragma once

#include "HttpMessage.hpp"

#include <string>

namespace vxdemo {

class RequestGuard;

/// Headers that keep other sites from framing or sniffing our answers.
void addSafetyHeaders(HttpResponse& response);

/// Answers `body` as application/json with `status`; no cache keeps it.
void sendJson(HttpResponse& response, int status, std::string body);

/// {"ok":false,"error":MESSAGE} with `status`.
void sendJsonError(HttpResponse& response, int status, const std::string& message);

/// The request's Host and Origin headers checked by `guard`'s rules: empty
/// when accepted, otherwise the reason.
std::string checkRequestOrigin(const RequestGuard& guard, const HttpRequest& request);

/// Whether the request says its body is JSON (application/json, any
/// parameters, any case).
bool isJsonContentType(const HttpRequest& request);

}  // namespace vxdemo
