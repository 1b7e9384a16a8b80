// Publication on front-end channels, and the channel bus behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vx_observer {

namespace msgservice {
/// Publishes `text` on `channel` ("/vx_hmi"). Subscribers run synchronously
/// on the publishing thread, one publication at a time. Cheap when nobody
/// listens (no allocation, no lock). Thread-safe; an exception thrown by a
/// subscriber propagates to the publisher.
void publish(const std::string& channel, const std::string& text);
}  // namespace msgservice

class JavaInterfaceToWeb {
public:
    /// Publishes `text` on `channel`; `extra` travels with it to subscribers.
    static void publish(const std::string& channel, const std::string& text, const std::string& extra);
};

}  // namespace vx_observer

namespace host {

/// Which publication path a text came by.
enum class PublishPath { MessageService, JavaInterfaceToWeb };

/// A subscriber of a channel. Called on the publishing thread. It may publish,
/// subscribe or unsubscribe from inside the callback (changes apply to the
/// next publication; an unsubscribed subscriber is not called again).
using ChannelSubscriber =
    std::function<void(const std::string& channel, const std::string& text, const std::string& extra,
                       PublishPath path)>;

/// Subscribes to one channel, or to every channel when `channel` is empty.
/// Returns a token for unsubscribe. Thread-safe. unsubscribeChannel waits for
/// a publication running on another thread, so after it returns the
/// subscriber is never called again.
std::uint64_t subscribeChannel(const std::string& channel, ChannelSubscriber subscriber);
void unsubscribeChannel(std::uint64_t token);

}  // namespace host
