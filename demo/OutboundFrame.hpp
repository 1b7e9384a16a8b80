// What one browser is sent in one WebSocket frame: a list of message texts
// written as {"type":"batch","messages":[MSG,...]}.
//
// Ordered messages (params, block records, model state, replies) keep their
// order and are never dropped. A publication with a key supersedes the
// earlier publication of the same key in the frame: the newest one takes the
// older one's place at the end, so a frame holds at most one publication
// per block. Message texts are shared, never copied, between frames (a
// browser that falls behind merges frames; see ClientConnection).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vxdemo {

class OutboundFrame {
public:
    using Text = std::shared_ptr<const std::string>;

    OutboundFrame() = default;
    // Items point at the keys of their own map: merge with append(), never copy.
    OutboundFrame(const OutboundFrame&) = delete;
    OutboundFrame& operator=(const OutboundFrame&) = delete;
    OutboundFrame(OutboundFrame&&) = default;
    OutboundFrame& operator=(OutboundFrame&&) = default;

    void addOrdered(Text text);
    /// `key` empty: kept like an ordered message.
    void addPublication(const std::string& key, Text text);
    /// Appends `later`'s messages after these (with the same coalescing).
    void append(const OutboundFrame& later);

    bool empty() const { return fCount == 0; }
    /// Messages in the frame (superseded ones not counted).
    std::size_t size() const { return fCount; }
    /// Bytes and count of the messages that can never be dropped.
    std::size_t orderedBytes() const { return fOrderedBytes; }
    std::size_t orderedCount() const { return fOrderedCount; }
    /// Bytes of every message in the frame.
    std::size_t bytes() const { return fBytes; }

    /// The frame's text.
    std::string encode() const;

private:
    struct Item {
        Text text;
        const std::string* key = nullptr;  // points into fLatest; null when not coalesced
        bool ordered = false;
    };
    void compact();

    std::vector<Item> fItems;  // superseded publications have a null text
    std::unordered_map<std::string, std::size_t> fLatest;  // key -> index in fItems
    std::size_t fCount = 0, fOrderedCount = 0, fOrderedBytes = 0, fBytes = 0, fSuperseded = 0;
};

}  // namespace vxdemo
