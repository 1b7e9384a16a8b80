// permessage-deflate (RFC 7692): what a browser offers in
// Sec-WebSocket-Extensions, what we answer, and the compression of our own
// messages.
//
// We always answer server_no_context_takeover: each of our messages is
// compressed on its own, so a broadcast frame is compressed once and the
// same bytes go to every browser that negotiated the same window (see
// SharedFrame). No compressor lives in a connection: deflateMessage() uses
// one per thread and window size (about 256 KiB at 15 bits), reset for
// every message. What a connection keeps is its inflater (MessageInflater).
//
// negotiateDeflate() is a pure function (any thread); deflateMessage() runs
// on the thread that sends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vxdemo {
namespace ws {

/// What one connection negotiated.
struct DeflateParams {
    /// Our compressor's window (2^bits bytes): 15 unless the browser asked
    /// for less with server_max_window_bits (9 to 15).
    int serverWindowBits = 15;
    /// The window the browser compresses with: our inflater's (8 to 15).
    int clientWindowBits = 15;
    /// The browser compresses each message on its own: the inflater
    /// forgets each message's window after it.
    bool clientNoContextTakeover = false;
};

struct DeflateNegotiation {
    /// Empty: no offer we take; the answer carries no extension.
    std::optional<DeflateParams> params;
    /// The Sec-WebSocket-Extensions value to answer with (empty when none).
    std::string answer;
};

/// Takes the first permessage-deflate offer of `offers` (a
/// Sec-WebSocket-Extensions value: offers separated by commas, parameters
/// by semicolons) whose parameters are all known, valid and given once.
/// Other extensions, and offers we cannot honour (server_max_window_bits=8,
/// which the compressor cannot keep to), are passed over: the handshake
/// never fails on them.
DeflateNegotiation negotiateDeflate(const std::string& offers);

/// `size` bytes compressed on their own with a window of 2^windowBits
/// (9 to 15), without the 00 00 FF FF tail, ready to be the payload of a
/// frame with RSV1 set. The calling thread's compressor.
std::string deflateMessage(const char* data, std::size_t size, int windowBits);
inline std::string deflateMessage(const std::string& text, int windowBits) {
    return deflateMessage(text.data(), text.size(), windowBits);
}

}  // namespace ws
}  // namespace vxdemo
