/*
 * Passes events and turn ends to the subscribers in the order they subscribed, calling them with
 * fMutex held. wanted() tells a producer beforehand whether building an event is worth it.
 * publicationKey() cuts the coalescing key out of a publication's text with a plain scan, without
 * parsing the JSON.
 */
#include "OutboundEvents.hpp"

#include <algorithm>

namespace vxdemo {

void OutboundEvents::subscribe(OutboundSubscriber* subscriber) {
    MutexLock lock(fMutex);
    fSubscribers.push_back(subscriber);
}

void OutboundEvents::unsubscribe(OutboundSubscriber* subscriber) {
    MutexLock lock(fMutex);
    fSubscribers.erase(std::remove(fSubscribers.begin(), fSubscribers.end(), subscriber), fSubscribers.end());
}

bool OutboundEvents::wanted() const {
    MutexLock lock(fMutex);
    return std::any_of(fSubscribers.begin(), fSubscribers.end(),
                       [](const OutboundSubscriber* s) { return s->wantsEvents(); });
}

void OutboundEvents::emit(const OutboundEvent& event) {
    MutexLock lock(fMutex);
    for (OutboundSubscriber* s : fSubscribers) s->onEvent(event);
}

void OutboundEvents::endTurn() {
    MutexLock lock(fMutex);
    for (OutboundSubscriber* s : fSubscribers) s->onTurnEnd();
}

std::string publicationKey(const std::string& text) {
    // The blocks write compact JSON ("id":"..."); a text written otherwise
    // simply gets no key and is never coalesced.
    static const std::string marker = "\"id\":";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return std::string();
    std::size_t begin = at + marker.size();
    std::size_t end = begin;
    if (end < text.size() && text[end] == '"') {
        ++end;
        while (end < text.size() && text[end] != '"') {
            // Steps over the escaped character, so an escaped quote inside the value does not end
            // it.
            if (text[end] == '\\') ++end;
            ++end;
        }
        if (end >= text.size()) return std::string();
        ++end;
    } else {
        while (end < text.size() && text[end] != ',' && text[end] != '}') ++end;
    }
    // The quotes stay in the key: "id":"b1" gives "b1" with its quotes, while "id":7, gives 7.
    return text.substr(begin, end - begin);
}

}  // namespace vxdemo
