// The bytes of an answer: "HTTP/1.1 STATUS REASON", the handler's fields
// (any with a line break dropped, so no field can split the answer), the
// front door's own Content-Length and Connection, then the body. Pure
// functions; any thread.
#pragma once

#include "HttpMessage.hpp"

#include <string>

namespace vxdemo {

/// The standard reason phrase of `status` ("Unknown" for others).
const char* reasonPhrase(int status);

/// The answer's bytes. `close`: the connection closes after it. `headRequest`:
/// the body's length is given but the body not sent. `keepAlive`: say
/// "Connection: keep-alive" (an HTTP/1.0 client's connection stays). A 1xx
/// or 204 answer carries no Content-Length and no body; a 101 keeps the
/// handler's Connection field (its upgrade).
std::string answerBytes(const HttpResponse& response, bool close, bool headRequest, bool keepAlive = false);

/// {"ok":false,"error":MESSAGE} with `status`, as the front door's own
/// refusals are answered.
HttpResponse errorAnswer(int status, const std::string& message);

}  // namespace vxdemo
