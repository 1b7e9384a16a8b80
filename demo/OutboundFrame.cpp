/*
 * Collects message texts in sending order and joins them into one batch text. fItems holds the
 * order and fLatest the position of each key's newest publication, so a newer one replaces the
 * older without a search. A replaced item stays behind as a hole with a null text, which the walks
 * over fItems skip until compact() removes it.
 */
#include "OutboundFrame.hpp"

namespace vxdemo {

void OutboundFrame::addOrdered(Text text) {
    if (!text) return;
    fOrderedBytes += text->size();
    fBytes += text->size();
    ++fOrderedCount;
    ++fCount;
    fItems.push_back({std::move(text), nullptr, true});
}

void OutboundFrame::addPublication(const std::string& key, Text text) {
    if (!text) return;
    if (key.empty()) {
        fBytes += text->size();
        ++fCount;
        fItems.push_back({std::move(text), nullptr, false});
        return;
    }
    auto found = fLatest.find(key);
    if (found != fLatest.end()) {
        // The old item is emptied, not erased: erasing would shift the indexes kept in fLatest.
        Item& old = fItems[found->second];
        fBytes -= old.text->size();
        old.text.reset();
        old.key = nullptr;
        --fCount;
        ++fSuperseded;
        found->second = fItems.size();
    } else {
        found = fLatest.emplace(key, fItems.size()).first;
    }
    fBytes += text->size();
    ++fCount;
    // Pointers to keys in an unordered_map survive a rehash, so the item can hold one.
    fItems.push_back({std::move(text), &found->first, false});
    // A browser that stays behind merges frame after frame: keep the holes
    // from growing without bound.
    if (fSuperseded > 64 && fSuperseded > fItems.size() / 2) compact();
}

// Closes the holes without changing the order and repoints fLatest: 100 items with 65 holes become
// 35.
void OutboundFrame::compact() {
    std::vector<Item> kept;
    kept.reserve(fCount);
    for (Item& item : fItems) {
        if (!item.text) continue;
        if (item.key) fLatest[*item.key] = kept.size();
        kept.push_back(std::move(item));
    }
    fItems.swap(kept);
    fSuperseded = 0;
}

void OutboundFrame::append(const OutboundFrame& later) {
    for (const Item& item : later.fItems) {
        if (!item.text) continue;
        if (item.ordered) {
            addOrdered(item.text);
        } else {
            addPublication(item.key ? *item.key : std::string(), item.text);
        }
    }
}

std::string OutboundFrame::encode() const {
    static const char head[] = "{\"type\":\"batch\",\"messages\":[";
    std::string out;
    out.reserve(fBytes + fCount + sizeof head + 2);
    out += head;
    bool first = true;
    for (const Item& item : fItems) {
        if (!item.text) continue;
        if (!first) out += ',';
        first = false;
        out += *item.text;
    }
    out += "]}";
    return out;
}

}  // namespace vxdemo
