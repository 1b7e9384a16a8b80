// The block thread: bounded queue, results and failures of tasks, the tick.
#include "BlockThread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

using namespace std::chrono_literals;
using vxdemo::BlockThread;
using vxdemo::QueueFull;

// The first task parks the worker on a future, so nothing drains while the queue is filled. With a
// capacity of 3, three posts are taken and the fourth is refused.
TEST(BlockThread, RefusesWorkBeyondItsCapacityInsteadOfGrowing) {
    BlockThread thread(3);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> running;
    thread.start();
    ASSERT_TRUE(thread.post([&] {
        running.set_value();
        released.wait();
    }));
    // Without this wait the parked task might still sit in the queue and take one of the three
    // places.
    running.get_future().wait();  // the thread is busy; the queue is empty
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(thread.post([&] { ++ran; }));
    EXPECT_FALSE(thread.post([&] { ++ran; }));
    // call() has a future to return, so it reports a full queue by throwing where post() returns
    // false.
    EXPECT_THROW(thread.call([] { return 1; }), QueueFull);
    // Must come before stop(), which finishes the running task and would otherwise wait forever.
    release.set_value();
    thread.stop();  // runs what was queued
    EXPECT_EQ(ran.load(), 3);
    EXPECT_FALSE(thread.post([] {}));
}

TEST(BlockThread, CallsRunOnTheBlockThreadAndCarryResultsAndExceptions) {
    BlockThread thread(8);
    thread.start();
    EXPECT_FALSE(thread.isBlockThread());
    EXPECT_TRUE(thread.call([&] { return thread.isBlockThread(); }).get());
    // The explicit int is needed because a body that only throws would be deduced as void. The
    // exception is kept in the future and thrown again by get().
    auto failing = thread.call([]() -> int { throw std::runtime_error("no such block"); });
    try {
        failing.get();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no such block");
    }
}

TEST(BlockThread, ATaskThatThrowsIsReportedAndTheThreadGoesOn) {
    BlockThread thread(8);
    std::promise<std::string> reported;
    // A promise takes one value only, so this handler suits a test with exactly one failing task.
    thread.setErrorHandler([&](const std::string& what) { reported.set_value(what); });
    thread.start();
    thread.post([] { throw std::logic_error("boom"); });
    auto f = reported.get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(f.get(), "boom");
    EXPECT_EQ(thread.call([] { return 5; }).get(), 5);
}

TEST(BlockThread, DeferredWorkAndTheAfterTaskHookRunAfterTheTask) {
    // Declared before the thread so that it outlives the thread's last hook.
    std::vector<std::string> order;  // block thread only
    BlockThread thread(8);
    thread.setAfterTask([&] { order.push_back("after"); });
    thread.start();
    thread.call([&] {
              order.push_back("task");
              thread.defer([&] { order.push_back("deferred"); });
          })
        .get();
    // The first get() can return before the deferred work and the hook have run. A second call
    // queues behind them, and copying on the block thread avoids a race on order.
    auto copy = thread.call([&] { return order; }).get();
    ASSERT_GE(copy.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(copy.begin(), copy.begin() + 3)),
              (std::vector<std::string>{"task", "deferred", "after"}));
}

TEST(BlockThread, TicksKeepComingWhileTasksFlood) {
    BlockThread thread(4096);
    std::atomic<int> ticks{0};
    thread.setTick(1ms, [&] { ++ticks; });
    thread.start();
    std::promise<void> enough;
    std::atomic<bool> done{false};
    // Keep the queue busy until ten ticks have run between the tasks.
    std::function<void()> busy = [&] {
        if (ticks.load() >= 10) {
            // Many tasks may see the tenth tick; the exchange lets only the first one set the
            // promise.
            if (!done.exchange(true)) enough.set_value();
            return;
        }
        thread.post(busy);
    };
    for (int i = 0; i < 100; ++i) thread.post(busy);
    EXPECT_EQ(enough.get_future().wait_for(30s), std::future_status::ready);
    // The queued tasks refer to locals declared after the thread, which are destroyed before it,
    // so the thread has to be stopped here.
    thread.stop();
}

}  // namespace
