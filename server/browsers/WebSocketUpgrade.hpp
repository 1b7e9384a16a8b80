// A browser's WebSocket opening handshake (RFC 6455 §4.2.1) on a request the
// front door has read: checks it and answers 101, or the refusal. Pure: it
// touches no socket, so any thread may call it (the front door's workers
// do); whoever serves the connection afterwards sets the answer's takeOver.
#pragma once

#include "HttpMessage.hpp"

#include "PerMessageDeflate.hpp"

#include <optional>
#include <string>

namespace vxdemo {

/// Answers `request` in `response`: 101 with Upgrade, Connection and
/// Sec-WebSocket-Accept when it is a valid upgrade (true); otherwise false
/// with 426 and `Sec-WebSocket-Version: 13` for a missing or other version,
/// or 400 with {"ok":false,"error":...} naming what is wrong (not GET, not
/// HTTP/1.1, no `Upgrade: websocket`, no `upgrade` in Connection, no single
/// Sec-WebSocket-Key of 16 bytes in base64). With `deflate` given, a
/// permessage-deflate offer is answered when it can be honoured, and
/// `*deflate` says what was agreed (empty: none); without it no offer is.
bool answerWebSocketUpgrade(const HttpRequest& request, HttpResponse& response,
                            std::optional<ws::DeflateParams>* deflate = nullptr);

/// Sec-WebSocket-Accept for a Sec-WebSocket-Key: base64(SHA-1(key + GUID)).
std::string webSocketAccept(const std::string& key);

}  // namespace vxdemo
