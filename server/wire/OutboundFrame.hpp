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
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vxdemo {

class OutboundFrame {
public:
    using Text = std::shared_ptr<const std::string>;

    /// Identifies a publisher (see PublisherKeys); 0: none.
    using Key = std::uint32_t;

    OutboundFrame() = default;
    // Merged with append(); a copy would be a mistake (frames are large).
    OutboundFrame(const OutboundFrame&) = delete;
    OutboundFrame& operator=(const OutboundFrame&) = delete;
    OutboundFrame(OutboundFrame&&) = default;
    OutboundFrame& operator=(OutboundFrame&&) = default;

    void addOrdered(Text text);
    /// `key` 0: kept like an ordered message.
    void addPublication(Key key, Text text);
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
        Key key = 0;
        bool ordered = false;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    void compact();

    std::vector<Item> fItems;  // superseded publications have a null text
    std::vector<std::size_t> fLatest;  // key -> index in fItems (kNone: not in the frame)
    std::size_t fCount = 0, fOrderedCount = 0, fOrderedBytes = 0, fBytes = 0, fSuperseded = 0;
};

/// Small numbers for publishers (channel and key), so that frames coalesce
/// without comparing texts. Bounded: past `limit` publishers, new ones get
/// no number (their publications are kept, not coalesced).
class PublisherKeys {
public:
    explicit PublisherKeys(std::size_t limit = 65536) : fLimit(limit) {}
    OutboundFrame::Key keyOf(const std::string& channel, const std::string& key);

private:
    std::size_t fLimit;
    std::unordered_map<std::string, OutboundFrame::Key> fKeys;
};

}  // namespace vxdemo
