/*
 * Tests the message bus: delivery by channel, the two publish paths, and subscribers that publish,
 * unsubscribe or throw from their callback. Publishing calls the subscribers directly and in order
 * of subscription, so the tests can compare what was heard as soon as publish returns. Each
 * subscription gives a token that must be handed back, by hand or by the Listener's destructor.
 * The replaced global operator new serves only the allocation test and otherwise just passes
 * through to malloc.
 */
#include "host/message_service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

// Counts heap allocations of the current thread while enabled, to show that
// publishing without subscribers allocates nothing.
namespace {
// Both variables are per thread, so allocations on other threads are not counted and no locking is
// needed.
thread_local bool tCounting = false;
thread_local std::size_t tAllocations = 0;
}  // namespace

// The replacement pair below is matched (malloc/free); GCC cannot see that
// across the replaced operators and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (tCounting) ++tAllocations;
    // malloc(0) may return null, but operator new has to return a usable pointer or throw, so size
    // zero asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using host::PublishPath;

// The tests fill this by position, so the order channel, text, extra, path must stay.
struct Seen {
    std::string channel, text, extra;
    PublishPath path;
    bool operator==(const Seen& o) const {
        return channel == o.channel && text == o.text && extra == o.extra && path == o.path;
    }
};

/// Subscribes for the life of the object.
class Listener {
public:
    explicit Listener(const std::string& channel) {
        // The callback keeps this, so a listener has to stay at the address where it was built.
        fToken = host::subscribeChannel(channel, [this](const std::string& c, const std::string& t,
                                                        const std::string& e, PublishPath p) {
            seen.push_back({c, t, e, p});
        });
    }
    // Runs before the members are destroyed, so no callback can append to a vector that is gone.
    ~Listener() { host::unsubscribeChannel(fToken); }
    std::vector<Seen> seen;

private:
    std::uint64_t fToken;
};

TEST(MessageService, PublishingWithoutSubscribersAllocatesNothing) {
    const std::string channel = "/vx_hmi";
    const std::string text(200, 'x');  // longer than any small-string buffer
    const std::string extra = "extra";
    // The strings are built before counting starts; only what publish itself allocates is
    // measured.
    tAllocations = 0;
    tCounting = true;
    for (int i = 0; i < 100; ++i) {
        vx_observer::msgservice::publish(channel, text);
        vx_observer::JavaInterfaceToWeb::publish(channel, text, extra);
    }
    // Counting stops before the check, because the test macro may allocate too.
    tCounting = false;
    EXPECT_EQ(tAllocations, 0u);
}

TEST(MessageService, DeliversByChannelWithPathAndExtra) {
    // The empty channel name subscribes to every channel, so this listener also hears "/nobody",
    // which has no subscriber of its own.
    Listener hmi("/vx_hmi"), other("/other"), all("");
    vx_observer::msgservice::publish("/vx_hmi", "{\"action\":\"update\"}");
    vx_observer::JavaInterfaceToWeb::publish("/other", "text", "meta");
    vx_observer::msgservice::publish("/nobody", "lost");
    EXPECT_EQ(hmi.seen, (std::vector<Seen>{{"/vx_hmi", "{\"action\":\"update\"}", "", PublishPath::MessageService}}));
    EXPECT_EQ(other.seen, (std::vector<Seen>{{"/other", "text", "meta", PublishPath::JavaInterfaceToWeb}}));
    EXPECT_EQ(all.seen, (std::vector<Seen>{{"/vx_hmi", "{\"action\":\"update\"}", "", PublishPath::MessageService},
                                           {"/other", "text", "meta", PublishPath::JavaInterfaceToWeb},
                                           {"/nobody", "lost", "", PublishPath::MessageService}}));
}

TEST(MessageService, UnsubscribedListenersHearNothingMore) {
    std::vector<std::string> heard;
    const std::uint64_t token = host::subscribeChannel(
        "/c", [&](const std::string&, const std::string& t, const std::string&, PublishPath) { heard.push_back(t); });
    vx_observer::msgservice::publish("/c", "one");
    host::unsubscribeChannel(token);
    host::unsubscribeChannel(token);  // twice is harmless
    vx_observer::msgservice::publish("/c", "two");
    EXPECT_EQ(heard, std::vector<std::string>{"one"});
}

TEST(MessageService, SubscribersMayPublishAndUnsubscribeFromTheirCallback) {
    std::vector<std::string> heard;
    // Declared before the first subscription because its callback refers to it; the real token is
    // filled in below, before anything is published.
    std::uint64_t second = 0;
    const std::uint64_t first = host::subscribeChannel(
        "", [&](const std::string& c, const std::string& t, const std::string&, PublishPath) {
            heard.push_back("first:" + c + ":" + t);
            if (c == "/a") vx_observer::msgservice::publish("/b", "echo " + t);
            if (t == "stop") host::unsubscribeChannel(second);
        });
    second = host::subscribeChannel("", [&](const std::string& c, const std::string& t, const std::string&, PublishPath) {
        heard.push_back("second:" + c + ":" + t);
    });
    // The nested publish finishes first: "first" hears /a and publishes /b, which reaches both
    // subscribers before /a gets to "second". Hence "second:/b" stands before "second:/a" in the
    // expected list.
    vx_observer::msgservice::publish("/a", "go");
    vx_observer::msgservice::publish("/x", "stop");  // the second is dropped before its turn
    vx_observer::msgservice::publish("/x", "after");
    host::unsubscribeChannel(first);
    EXPECT_EQ(heard, (std::vector<std::string>{"first:/a:go", "first:/b:echo go", "second:/b:echo go", "second:/a:go",
                                               "first:/x:stop", "first:/x:after"}));
}

TEST(MessageService, ASubscriberThatThrowsReachesThePublisherAndTheBusGoesOn) {
    const std::uint64_t token = host::subscribeChannel(
        "/t", [](const std::string&, const std::string& t, const std::string&, PublishPath) {
            if (t == "boom") throw std::runtime_error("subscriber failed");
        });
    // The exception passes through publish to its caller, and the next call shows that the bus can
    // still be used.
    EXPECT_THROW(vx_observer::msgservice::publish("/t", "boom"), std::runtime_error);
    EXPECT_NO_THROW(vx_observer::msgservice::publish("/t", "fine"));
    host::unsubscribeChannel(token);
}

TEST(MessageService, ConcurrentPublishAndSubscribeNeverCallAGoneSubscriber) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> publishers;
    for (int p = 0; p < 3; ++p) {
        publishers.emplace_back([&] {
            while (!stop.load()) vx_observer::msgservice::publish("/load", "v");
        });
    }
    for (int round = 0; round < 200; ++round) {
        // The callback holds shared copies of both flags, so a late call would be reported and
        // would not touch freed memory.
        auto gone = std::make_shared<std::atomic<bool>>(false);
        auto heard = std::make_shared<std::atomic<int>>(0);
        // Rounds alternate between the exact channel and the empty one, to put both kinds of
        // subscription under load.
        const std::uint64_t token = host::subscribeChannel(
            round % 2 ? "/load" : "", [gone, heard](const std::string&, const std::string&, const std::string&,
                                                    PublishPath) {
                EXPECT_FALSE(gone->load()) << "called after unsubscribe returned";
                ++*heard;
            });
        while (heard->load() == 0) std::this_thread::yield();  // the publishers reach it
        // Must not return while a publisher thread is still inside the callback; otherwise that
        // call could see gone already set.
        host::unsubscribeChannel(token);
        gone->store(true);
    }
    stop.store(true);
    // The threads refer to stop on this stack, so they have to end before the test returns.
    for (auto& t : publishers) t.join();
}

}  // namespace
