// The threads that run the handler on whole requests. The loop thread posts
// a request (refused when every worker is busy and the queue is full); a
// worker runs the handler and queues the answer for the loop thread, which
// it wakes through an eventfd.
//
// post(), takeAnswers() and wakeFd() are called on the loop thread;
// stop() and the destructor on the thread that started the pool.
#pragma once

#include "HttpMessage.hpp"
#include "ThreadAnnotations.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <thread>
#include <vector>

namespace vxdemo {

class WorkerPool {
public:
    struct Answer {
        std::uint64_t connection = 0;
        HttpResponse response;
    };

    /// `maxQueued`: requests that may wait beyond the idle workers.
    WorkerPool(std::size_t workers, std::size_t maxQueued, HttpHandler handler);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void start();
    /// Workers finish the request they run and end; queued requests are dropped.
    void stop();

    /// Queues `request` for connection `connection`; false when full.
    bool post(std::uint64_t connection, HttpRequest request) EXCLUDES(fMutex);
    /// Readable when answers wait; the loop thread reads it (takeAnswers() does).
    int wakeFd() const { return fWakeFd; }
    /// Drains the eventfd first, then takes the answers: an answer queued
    /// in between wakes the next wait instead of being left behind.
    std::vector<Answer> takeAnswers() EXCLUDES(fMutex);

private:
    struct Job {
        std::uint64_t connection;
        HttpRequest request;
    };
    void run() EXCLUDES(fMutex);

    const std::size_t fWorkerCount;
    const std::size_t fMaxQueued;
    const HttpHandler fHandler;
    const int fWakeFd;
    std::vector<std::thread> fThreads;

    Mutex fMutex;
    std::condition_variable_any fWork;
    std::deque<Job> fJobs GUARDED_BY(fMutex);
    std::size_t fIdle GUARDED_BY(fMutex) = 0;
    std::vector<Answer> fAnswers GUARDED_BY(fMutex);
    bool fStopping GUARDED_BY(fMutex) = false;
};

}  // namespace vxdemo
