/*
 * Runs posted tasks and a periodic tick one after another on a single thread. post() queues under
 * fMutex and wakes run(), which takes one task at a time and follows it with the deferred work and
 * the after-task hook. The setters and defer() take no lock: set up before start(), and defer only
 * from the block thread.
 */
#include "BlockThread.hpp"

#include "TickSchedule.hpp"

#include <cstdio>
#include <exception>

namespace vxdemo {

BlockThread::BlockThread(std::size_t capacity) : fCapacity(capacity) {}

BlockThread::~BlockThread() { stop(); }

void BlockThread::setTick(std::chrono::nanoseconds period, Task tick) {
    fPeriod = period;
    fTick = std::move(tick);
}

void BlockThread::setAfterTask(Task afterTask) { fAfterTask = std::move(afterTask); }

void BlockThread::setErrorHandler(std::function<void(const std::string&)> handler) {
    fErrorHandler = std::move(handler);
}

void BlockThread::start() {
    MutexLock lock(fMutex);
    // fStarted stays set after stop(), so a stopped thread is not started again.
    if (fStarted) return;
    fStarted = true;
    fThread = std::thread([this] { run(); });
    fThreadId = fThread.get_id();
}

void BlockThread::stop() {
    {
        MutexLock lock(fMutex);
        fStopping = true;
    }
    fWake.notify_all();
    // A thread cannot join itself, so a stop() from the block thread only asks the loop to end.
    if (fThread.joinable() && !isBlockThread()) fThread.join();
}

bool BlockThread::post(Task task) {
    {
        MutexLock lock(fMutex);
        // On false the task is dropped. Only waiting tasks count: with a capacity of 2, one may
        // run while two wait.
        if (fStopping || fQueue.size() >= fCapacity) return false;
        fQueue.push_back(std::move(task));
    }
    fWake.notify_one();
    return true;
}

void BlockThread::defer(Task task) { fDeferred.push_back(std::move(task)); }

void BlockThread::runGuarded(const Task& task) {
    // An exception leaving the thread's function would end the whole process.
    try {
        task();
    } catch (const std::exception& e) {
        if (fErrorHandler) fErrorHandler(e.what());
    } catch (...) {
        if (fErrorHandler) fErrorHandler("unknown exception");
    }
}

void BlockThread::runDeferred() {
    // Deferred work may defer more; bounded so that a cycle cannot hang us.
    for (int round = 0; round < 16 && !fDeferred.empty(); ++round) {
        std::vector<Task> batch;
        // Tasks that defer more while the batch runs append to the emptied fDeferred, so the loop
        // below is not disturbed.
        batch.swap(fDeferred);
        for (const Task& t : batch) runGuarded(t);
    }
    // What is still deferred after 16 rounds is dropped.
    fDeferred.clear();
    if (fAfterTask) runGuarded(fAfterTask);
}

void BlockThread::run() {
    using Clock = std::chrono::steady_clock;
    {
        // start() holds the lock until fThreadId is set.
        MutexLock lock(fMutex);
    }
    TickSchedule schedule;
    schedule.start(Clock::now(), fPeriod);
    for (;;) {
        Task task;
        bool tickDue = false;
        {
            UniqueLock lock(fMutex);
            for (;;) {
                // The queue is looked at before fStopping, so tasks accepted before stop() still
                // run.
                if (!fQueue.empty()) {
                    task = std::move(fQueue.front());
                    fQueue.pop_front();
                    break;
                }
                if (fStopping) return;
                if (fTick && fPeriod.count() > 0) {
                    if (schedule.isDue(Clock::now())) {
                        tickDue = true;
                        break;
                    }
                    // A post, a stop or a spurious wake-up may end the wait early, so the loop
                    // checks everything again.
                    fWake.wait_until(lock, schedule.due());
                } else {
                    fWake.wait(lock);
                }
            }
        }
        // Runs with the lock released, so the task itself may call post().
        if (task) {
            runGuarded(task);
            runDeferred();
        }
        // A flood of tasks must not starve the simulation: check the tick
        // after every task as well.
        if (!tickDue && fTick && fPeriod.count() > 0 && schedule.isDue(Clock::now())) tickDue = true;
        // A task and a tick in the same pass each get their own deferred work and hook call.
        if (tickDue) {
            runGuarded(fTick);
            runDeferred();
            // A late step is followed at once by the next (see TickSchedule).
            schedule.stepped(Clock::now(), fPeriod);
        }
    }
}

}  // namespace vxdemo
