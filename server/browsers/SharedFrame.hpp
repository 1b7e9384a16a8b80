// A frame built once for every browser: its messages (for merging), its
// encoded text and, for the browsers that negotiated permessage-deflate,
// that text compressed on its own: made once per window size, by the first
// connection that sends it, and shared by every other.
//
// Immutable once made, except the compressed forms, which compressed()
// makes once under std::call_once: any thread may call it.
#pragma once

#include "OutboundFrame.hpp"

#include <mutex>
#include <string>

namespace vxdemo {

struct SharedFrame {
    explicit SharedFrame(OutboundFrame c) : content(std::move(c)), text(content.encode()) {}
    SharedFrame(const SharedFrame&) = delete;
    SharedFrame& operator=(const SharedFrame&) = delete;

    const OutboundFrame content;
    const std::string text;

    /// `text` compressed with a window of 2^windowBits (9 to 15), without
    /// context (server_no_context_takeover). Lives as long as the frame.
    const std::string& compressed(int windowBits) const;

private:
    struct Compressed {
        std::once_flag made;
        std::string bytes;
    };
    mutable Compressed fCompressed[7];  // windows of 9 to 15 bits
};

}  // namespace vxdemo
