#include "host/message_service.hpp"

#include <atomic>
#include <memory>
#include <new>
#include <mutex>
#include <vector>

namespace host {

namespace {

struct Subscription {
    std::uint64_t token;
    std::string channel;  // empty: every channel
    ChannelSubscriber subscriber;
    bool active = true;
};

/// The channel bus. Immortal: publishers may run during process exit.
class Bus {
public:
    using List = std::vector<std::shared_ptr<Subscription>>;

    std::uint64_t subscribe(const std::string& channel, ChannelSubscriber subscriber) {
        std::lock_guard<std::recursive_mutex> lock(fMutex);
        const std::uint64_t token = ++fLastToken;
        auto next = fList ? std::make_shared<List>(*fList) : std::make_shared<List>();
        next->push_back(std::make_shared<Subscription>(Subscription{token, channel, std::move(subscriber)}));
        fList = std::move(next);
        fCount.store(fList->size());
        return token;
    }

    void unsubscribe(std::uint64_t token) {
        // Waits for a publication in progress on another thread, so that a
        // subscriber is never called after unsubscribe returns.
        std::lock_guard<std::recursive_mutex> lock(fMutex);
        if (!fList) return;
        auto next = std::make_shared<List>(*fList);
        for (auto it = next->begin(); it != next->end(); ++it) {
            if ((*it)->token == token) {
                (*it)->active = false;
                next->erase(it);
                break;
            }
        }
        fList = std::move(next);
        fCount.store(fList->size());
    }

    void publish(const std::string& channel, const std::string& text, const std::string& extra, PublishPath path) {
        if (fCount.load() == 0) return;  // the common case: nobody listens, nothing allocated
        std::lock_guard<std::recursive_mutex> lock(fMutex);
        // The list is never changed in place (subscribe and unsubscribe make a
        // new one), so holding this one lets a subscriber publish, subscribe
        // or unsubscribe without disturbing the loop, and costs no copy.
        const std::shared_ptr<const List> snapshot = fList;
        if (!snapshot) return;
        for (const auto& s : *snapshot) {
            if (!s->active) continue;
            if (!s->channel.empty() && s->channel != channel) continue;
            if (s->subscriber) s->subscriber(channel, text, extra, path);
        }
    }

private:
    std::recursive_mutex fMutex;
    std::shared_ptr<const List> fList;  // null until the first subscription: building the bus allocates nothing
    std::uint64_t fLastToken = 0;
    std::atomic<std::size_t> fCount{0};
};

Bus& bus() {
    // Built in static storage and never destroyed: not even the first
    // publication allocates, and publishers may run during process exit.
    alignas(Bus) static unsigned char storage[sizeof(Bus)];
    static Bus* b = new (storage) Bus;
    return *b;
}

}  // namespace

std::uint64_t subscribeChannel(const std::string& channel, ChannelSubscriber subscriber) {
    return bus().subscribe(channel, std::move(subscriber));
}

void unsubscribeChannel(std::uint64_t token) { bus().unsubscribe(token); }

}  // namespace host

namespace vx_observer {

namespace msgservice {
void publish(const std::string& channel, const std::string& text) {
    static const std::string noExtra;
    host::bus().publish(channel, text, noExtra, host::PublishPath::MessageService);
}
}  // namespace msgservice

void JavaInterfaceToWeb::publish(const std::string& channel, const std::string& text, const std::string& extra) {
    host::bus().publish(channel, text, extra, host::PublishPath::JavaInterfaceToWeb);
}

}  // namespace vx_observer
