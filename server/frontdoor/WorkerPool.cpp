/*
 * Moves requests to worker threads and their answers back. Jobs and answers sit in two queues
 * under one mutex; a condition variable wakes workers, and an eventfd wakes the loop thread. The
 * handler runs with the mutex released, so a slow one holds up neither post() nor takeAnswers().
 */
#include "WorkerPool.hpp"

#include "AnswerWriter.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace vxdemo {

namespace {
int makeEventFd() {
    // Non-blocking, because takeAnswers() reads until a read fails; a blocking descriptor would
    // hang it there.
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("front door: cannot make an eventfd");
    return fd;
}
}  // namespace

WorkerPool::WorkerPool(std::size_t workers, std::size_t maxQueued, HttpHandler handler)
    : fWorkerCount(workers == 0 ? 1 : workers), fMaxQueued(maxQueued), fHandler(std::move(handler)),
      fWakeFd(makeEventFd()) {}

WorkerPool::~WorkerPool() {
    // Joins the workers before the close, since each writes to fWakeFd after its handler.
    stop();
    ::close(fWakeFd);
}

void WorkerPool::start() {
    for (std::size_t i = 0; i < fWorkerCount; ++i) fThreads.emplace_back([this] { run(); });
}

void WorkerPool::stop() {
    {
        MutexLock lock(fMutex);
        fStopping = true;
        fJobs.clear();
    }
    fWork.notify_all();
    for (auto& thread : fThreads) {
        if (thread.joinable()) thread.join();
    }
    fThreads.clear();
}

bool WorkerPool::post(std::uint64_t connection, HttpRequest request) {
    {
        MutexLock lock(fMutex);
        // A woken worker counts as idle until it takes its job, so both numbers fall together.
        // With 2 idle and fMaxQueued 3, a sixth waiting job is refused.
        if (fStopping || fJobs.size() >= fIdle + fMaxQueued) return false;
        fJobs.push_back(Job{connection, std::move(request)});
    }
    fWork.notify_one();
    return true;
}

std::vector<WorkerPool::Answer> WorkerPool::takeAnswers() {
    std::uint64_t count = 0;
    while (::read(fWakeFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
    }
    std::vector<Answer> answers;
    MutexLock lock(fMutex);
    answers.swap(fAnswers);
    return answers;
}

void WorkerPool::run() {
    for (;;) {
        Job job;
        {
            UniqueLock lock(fMutex);
            ++fIdle;
            while (fJobs.empty() && !fStopping) fWork.wait(lock);
            --fIdle;
            if (fStopping) return;
            job = std::move(fJobs.front());
            fJobs.pop_front();
        }
        HttpResponse response;
        try {
            fHandler(job.request, response);
        } catch (const std::exception& e) {
            // Handlers must not throw; one that does gets a 500, not the process.
            std::fprintf(stderr, "front door: handler threw for %s: %s\n", job.request.target.c_str(), e.what());
            response = errorAnswer(500, "internal error");
        } catch (...) {
            response = errorAnswer(500, "internal error");
        }
        {
            MutexLock lock(fMutex);
            fAnswers.push_back(Answer{job.connection, std::move(response)});
        }
        const std::uint64_t one = 1;
        // Written after the answer is queued, so the woken thread finds it. Writes add up in the
        // counter, so one wake may stand for several answers.
        [[maybe_unused]] const auto written = ::write(fWakeFd, &one, sizeof one);
    }
}

}  // namespace vxdemo
