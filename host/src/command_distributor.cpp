#include "host/command_distributor.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace cmddistributor {

namespace {

/// What a request produced. The caller's thread moves the results and the
/// exception out, so that everything the engine made is released on the
/// caller's side (the engine thread drops only an emptied outcome).
struct Outcome {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    Results results;
    std::exception_ptr error;
};

struct Request {
    std::string function;
    std::vector<KxArrayPtr> args;
    int nlhs = 0;
    host::EngineOutput io;
    std::shared_ptr<Outcome> outcome;
};

/// The caller's future: get() waits for the engine, then hands over the
/// results or rethrows the function's exception, on the caller's thread.
std::future<Results> futureOf(std::shared_ptr<Outcome> outcome) {
    return std::async(std::launch::deferred, [outcome]() -> Results {
        std::unique_lock<std::mutex> lock(outcome->mutex);
        outcome->ready.wait(lock, [&] { return outcome->done; });
        std::exception_ptr error = std::move(outcome->error);
        outcome->error = nullptr;
        Results results = std::move(outcome->results);
        lock.unlock();
        if (error) std::rethrow_exception(error);
        return results;
    });
}

Results run(const std::string& function, const std::vector<const kxArray*>& args, int nlhs,
            const host::EngineOutput& io) {
    if (nlhs < 0) throw host::EngineError("Negative result count in a call to '" + function + "'.");
    std::vector<kxArray*> outputs(static_cast<std::size_t>(nlhs), nullptr);
    host::evaluate(function, nlhs, outputs.data(), static_cast<int>(args.size()), args.data(), io);
    Results results;
    results.reserve(outputs.size());
    for (kxArray* out : outputs) results.emplace_back(out);
    return results;
}

host::EngineOutput outputOf(const RunOptions& options) {
    host::EngineOutput io;
    io.out = options.outputSink ? options.outputSink->buffer() : nullptr;
    io.err = options.errorSink ? options.errorSink->buffer() : nullptr;
    return io;
}

/// The engine thread and its queue. Immortal, so that neither the thread nor
/// a queued request can meet a destroyed object while the process exits.
class Distributor {
public:
    std::future<Results> queue(const std::string& function, const std::vector<const kxArray*>& args, int nlhs,
                               const RunOptions& options) {
        auto request = std::make_unique<Request>();
        request->function = function;
        request->nlhs = nlhs;
        request->io = outputOf(options);
        request->args.reserve(args.size());
        for (const kxArray* a : args) request->args.emplace_back(kxDuplicateArray(a));
        request->outcome = std::make_shared<Outcome>();
        std::future<Results> future = futureOf(request->outcome);

        if (std::this_thread::get_id() == fEngineThreadId.load()) {
            // Queued from inside an engine function: waiting on the engine
            // thread for itself would deadlock, so run it now.
            execute(*request);
            return future;
        }

        std::lock_guard<std::mutex> life(fLifecycle);  // never meets a half-stopped thread
        std::unique_lock<std::mutex> lock(fMutex);
        fSpace.wait(lock, [this] { return fCapacity == 0 || fQueue.size() < fCapacity; });
        if (!fThread.joinable()) {
            fStopping = false;
            fThread = std::thread([this] { loop(); });
        }
        fQueue.push_back(std::move(request));
        fWork.notify_one();
        return future;
    }

    void shutdown() {
        // From inside an engine function the thread cannot join itself.
        if (std::this_thread::get_id() == fEngineThreadId.load()) return;
        std::lock_guard<std::mutex> life(fLifecycle);
        {
            std::lock_guard<std::mutex> lock(fMutex);
            if (!fThread.joinable()) return;
            fStopping = true;
            fWork.notify_all();
        }
        fThread.join();  // after the queued requests have run
        fThread = std::thread();
    }

    void setCapacity(std::size_t capacity) {
        std::lock_guard<std::mutex> lock(fMutex);
        fCapacity = capacity;
        fSpace.notify_all();
    }

    std::size_t pending() {
        std::lock_guard<std::mutex> lock(fMutex);
        return fQueue.size();
    }

private:
    static void execute(Request& request) {
        Results results;
        std::exception_ptr error;
        try {
            std::vector<const kxArray*> args;
            args.reserve(request.args.size());
            for (const KxArrayPtr& a : request.args) args.push_back(a.get());
            results = run(request.function, args, request.nlhs, request.io);
        } catch (...) {
            error = std::current_exception();
        }
        request.args.clear();
        Outcome& outcome = *request.outcome;
        {
            std::lock_guard<std::mutex> lock(outcome.mutex);
            outcome.results = std::move(results);
            outcome.error = std::move(error);
            outcome.done = true;
        }
        outcome.ready.notify_all();
    }

    void loop() {
        fEngineThreadId.store(std::this_thread::get_id());
        for (;;) {
            std::unique_ptr<Request> request;
            {
                std::unique_lock<std::mutex> lock(fMutex);
                fWork.wait(lock, [this] { return fStopping || !fQueue.empty(); });
                if (fQueue.empty()) break;  // stopping, and every queued request has run
                request = std::move(fQueue.front());
                fQueue.pop_front();
                fSpace.notify_one();
            }
            execute(*request);
        }
        fEngineThreadId.store(std::thread::id());
    }

    std::mutex fLifecycle;  // starting and stopping the thread
    std::mutex fMutex;      // the queue and the flags
    std::condition_variable fWork, fSpace;
    std::deque<std::unique_ptr<Request>> fQueue;
    std::size_t fCapacity = 0;
    bool fStopping = false;
    std::thread fThread;
    std::atomic<std::thread::id> fEngineThreadId{};
};

Distributor& distributor() {
    static Distributor* d = new Distributor;
    return *d;
}

}  // namespace

std::future<Results> LocalEngine::queue(const std::string& function, const std::vector<const kxArray*>& args,
                                        int nlhs, const RunOptions& options) {
    return distributor().queue(function, args, nlhs, options);
}

LocalEngine& currentLocalEngine() {
    static LocalEngine* engine = new LocalEngine;
    return *engine;
}

void shutdown() { distributor().shutdown(); }

void setQueueCapacity(std::size_t capacity) { distributor().setCapacity(capacity); }

std::size_t pendingRequests() { return distributor().pending(); }

}  // namespace cmddistributor
