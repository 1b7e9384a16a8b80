/*
 * Collects shared message texts for one browser and joins them into a single batch text. Adding a
 * keyed publication empties the slot of the previous one with that key; fLatest maps a key to its
 * live slot, and compact() closes the holes once they dominate. append() feeds a later frame
 * through the same two add methods, so merging coalesces as well.
 */
#include "OutboundFrame.hpp"

#include "WireProtocol.hpp"

#include <algorithm>

namespace vxdemo {

void OutboundFrame::addOrdered(Text text) {
    if (!text) return;
    fOrderedBytes += text->size();
    fBytes += text->size();
    ++fOrderedCount;
    ++fCount;
    fItems.push_back({std::move(text), 0, true});
}

void OutboundFrame::addPublication(Key key, Text text) {
    if (!text) return;
    fBytes += text->size();
    ++fCount;
    if (key == 0) {
        fItems.push_back({std::move(text), 0, false});
        return;
    }
    // The table at least doubles when it grows, so keys rising one by one do not resize it each
    // time: with 4 slots, key 4 gives max(5, 8) = 8.
    if (fLatest.size() <= key) fLatest.resize(std::max<std::size_t>(key + 1, fLatest.size() * 2), kNone);
    std::size_t& at = fLatest[key];
    if (at != kNone) {
        Item& old = fItems[at];
        fBytes -= old.text->size();
        old.text.reset();
        --fCount;
        ++fSuperseded;
    }
    at = fItems.size();
    fItems.push_back({std::move(text), key, false});
    // A browser that stays behind merges frame after frame: keep the holes
    // from growing without bound.
    if (fSuperseded > 64 && fSuperseded > fItems.size() / 2) compact();
}

void OutboundFrame::compact() {
    std::vector<Item> kept;
    kept.reserve(fCount);
    for (Item& item : fItems) {
        if (!item.text) continue;
        // Closing the holes moves the items, so each key's entry must follow its item; an old
        // index would make the next publication clear the wrong message.
        if (item.key) fLatest[item.key] = kept.size();
        kept.push_back(std::move(item));
    }
    fItems.swap(kept);
    fSuperseded = 0;
}

void OutboundFrame::append(const OutboundFrame& later) {
    fItems.reserve(fItems.size() + later.fCount);
    for (const Item& item : later.fItems) {
        if (!item.text) continue;
        if (item.ordered) {
            addOrdered(item.text);
        } else {
            addPublication(item.key, item.text);
        }
    }
}

OutboundFrame::Key PublisherKeys::keyOf(const std::string& channel, const std::string& key) {
    if (key.empty()) return 0;
    std::string joined;
    joined.reserve(channel.size() + key.size() + 1);
    joined += channel;
    // The separator keeps channel "a" with key "bc" apart from channel "ab" with key "c".
    joined += '\n';
    joined += key;
    auto found = fKeys.find(joined);
    if (found != fKeys.end()) return found->second;
    if (fKeys.size() >= fLimit) return 0;
    const auto next = static_cast<OutboundFrame::Key>(fKeys.size() + 1);
    fKeys.emplace(std::move(joined), next);
    return next;
}

std::string OutboundFrame::encode() const {
    std::string out;
    out.reserve(fBytes + fCount + sizeof wire::kBatchHead + sizeof wire::kBatchTail);
    out += wire::kBatchHead;
    bool first = true;
    for (const Item& item : fItems) {
        if (!item.text) continue;
        if (!first) out += ',';
        first = false;
        out += *item.text;
    }
    out += wire::kBatchTail;
    return out;
}

}  // namespace vxdemo
