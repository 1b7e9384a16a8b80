// The command distributor: runs engine requests on the engine's own thread.
//
// queue() may be called from any thread; requests run one at a time, in
// FIFO order, on the single engine thread (started on first use), and the
// caller waits on the returned future. A request queued from the engine
// thread itself (an engine function that queues) runs at once, so it cannot
// deadlock. Output that the function prints goes to the sinks of the run
// options, which must outlive the future's completion; read them after get().
// The distributor is never destroyed, so exit order cannot bite.
#pragma once

#include "host/engine.hpp"
#include "host/kx_array.hpp"

#include <cstddef>
#include <future>
#include <string>
#include <vector>

namespace cmddistributor {

/// A text sink for what the engine prints: wraps a caller-owned UTF-16 buffer.
class OutputStream {
public:
    explicit OutputStream(ustring& buffer) : fBuffer(&buffer) {}
    ustring* buffer() const { return fBuffer; }

private:
    ustring* fBuffer;
};

/// Run options of a request.
struct RunOptions {
    OutputStream* outputSink = nullptr;  ///< standard output of the engine
    OutputStream* errorSink = nullptr;   ///< error output of the engine
    int dequeueOption = 0;               ///< host value; accepted, not interpreted
    int outputTraits[2] = {0, 0};        ///< host trait flags for the output sink
    int errorTraits[2] = {0, 0};         ///< host trait flags for the error sink
};

/// Results of an evaluation, one per requested output (null where the
/// function set none). Owned by the holder.
using Results = std::vector<KxArrayPtr>;

/// The host's current local engine.
class LocalEngine {
public:
    /// Queues `function`(args) asking for `nlhs` results. `args` are copied
    /// before queue() returns, so the caller may destroy them at once. The
    /// future holds the results or the exception that the function raised;
    /// get() and wait() block until the engine has run the request. The
    /// future is a deferred one (results are handed over on the caller's
    /// thread): wait_for() and wait_until() answer future_status::deferred.
    std::future<Results> queue(const std::string& function, const std::vector<const kxArray*>& args,
                               int nlhs, const RunOptions& options);
};

/// The current local engine (lives as long as the process).
LocalEngine& currentLocalEngine();

/// Stops the engine thread after the queued requests have run and joins it
/// (host shutdown). A later queue() restarts it. Ignored when called on the
/// engine thread itself.
void shutdown();

/// Bounds the queue: queue() blocks while `capacity` requests wait. 0 (the
/// default) means unbounded. Thread-safe.
void setQueueCapacity(std::size_t capacity);

/// Requests queued and not yet started. Thread-safe (monitoring and tests).
std::size_t pendingRequests();

}  // namespace cmddistributor
