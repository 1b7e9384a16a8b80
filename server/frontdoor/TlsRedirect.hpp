// A TLS port's first byte tells TLS from plain HTTP; plain HTTP there is
// answered with a redirect to the same place over https. Pure functions;
// any thread (the front door calls them on its loop thread).
#pragma once

#include "HttpMessage.hpp"

namespace vxdemo {

/// A TLS connection begins with a handshake record (content type 22).
bool beginsTls(unsigned char firstByte);

/// The answer to a plain request head on a TLS port: 308 to
/// https://HOST/TARGET (HOST from its Host field, already checked as
/// host[:port]; a target not in origin-form goes to "/"), or 400 when the
/// request names no host. Either closes the connection.
HttpResponse redirectToHttps(const HttpRequest& head);

}  // namespace vxdemo
