// The command distributor: runs engine requests on the engine's own thread.
//
// queue() may be called from any thread; the request runs on the single
// engine thread (started on first use) and the caller waits on the returned
// future. Output that the function prints goes to the sinks of the run
// options, which must outlive the future's completion.
#pragma once

#include "host/engine.hpp"
#include "host/kx_array.hpp"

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
    /// future holds the results or the exception that the function raised.
    std::future<Results> queue(const std::string& function, const std::vector<const kxArray*>& args,
                               int nlhs, const RunOptions& options);
};

/// The current local engine (lives as long as the process).
LocalEngine& currentLocalEngine();

/// Stops the engine thread after the queued requests (host shutdown). A later
/// queue() restarts it.
void shutdown();

}  // namespace cmddistributor
