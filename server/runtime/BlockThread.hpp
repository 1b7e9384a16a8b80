// The host's block thread: the one thread on which every block operation
// runs. Other threads post work into a bounded queue; the thread also runs a
// fixed-rate tick (the simulation step) between tasks.
//
// post() and call() may be used from any thread. defer() only on the block
// thread itself. A task that throws is caught here and reported to the error
// handler; the thread keeps running.
#pragma once

#include "ThreadAnnotations.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace vxdemo {

/// Raised by call() when the queue is full or the thread has stopped.
class QueueFull : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BlockThread {
public:
    using Task = std::function<void()>;

    /// `capacity`: most tasks waiting at once.
    explicit BlockThread(std::size_t capacity);
    /// Stops and joins (see stop()).
    ~BlockThread();
    BlockThread(const BlockThread&) = delete;
    BlockThread& operator=(const BlockThread&) = delete;

    /// Runs `tick` every `period` between tasks. A late tick is followed at
    /// once by the next one due; beyond TickSchedule::kMaxBehind periods
    /// behind, the missed ticks are dropped (no burst). Call before start(),
    /// or later on the block thread.
    void setTick(std::chrono::nanoseconds period, Task tick);
    /// Runs after every task and every tick (flushes work the task left).
    /// Before start().
    void setAfterTask(Task afterTask);
    /// Receives the text of an exception that escaped a task. Before start().
    void setErrorHandler(std::function<void(const std::string&)> handler);

    void start();
    /// Runs the tasks already queued, then ends the thread and joins it. Tasks
    /// posted afterwards are refused.
    void stop();

    /// Queues `task`; false (and nothing queued) when full or stopped.
    bool post(Task task);
    /// Runs `task` after the current task (block thread only).
    void defer(Task task);

    /// Queues `f` and returns a future of its result (or of its exception).
    /// Throws QueueFull when the task cannot be queued.
    template <class F>
    auto call(F f) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<std::promise<R>>();
        std::future<R> future = promise->get_future();
        bool queued = post([promise, f = std::move(f)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    f();
                    promise->set_value();
                } else {
                    promise->set_value(f());
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        if (!queued) throw QueueFull("the block thread is busy (task queue full); try again");
        return future;
    }

    bool isBlockThread() const { return std::this_thread::get_id() == fThreadId.load(); }
    std::size_t capacity() const { return fCapacity; }

private:
    void run();
    void runGuarded(const Task& task);
    void runDeferred();

    const std::size_t fCapacity;
    Mutex fMutex;
    std::condition_variable_any fWake;
    std::deque<Task> fQueue GUARDED_BY(fMutex);
    bool fStopping GUARDED_BY(fMutex) = false;
    bool fStarted GUARDED_BY(fMutex) = false;
    std::vector<Task> fDeferred;  // block thread only
    // Set before start() or on the block thread (see setTick()).
    std::chrono::nanoseconds fPeriod{0};
    Task fTick, fAfterTask;
    std::function<void(const std::string&)> fErrorHandler;
    std::thread fThread;  // the owner's: start(), stop()
    std::atomic<std::thread::id> fThreadId{};  // asked from any thread
};

}  // namespace vxdemo
