// The file of kept operating values: for each parameter and variable its
// latest value and the time of the write, beside a hash of the model file's
// bytes they belong to (values.sqlite in the state directory, mode 0600).
// Never the journals' database.
//
// Threading: any thread. put() and setModelHash() only queue, in order; a
// writer thread of its own commits what waits in one transaction at most
// every 250 ms (the latest value of a name wins). load() is for the start,
// before the first put(). A write the database refuses is logged once and
// tried again; the running model is what counts meanwhile.
#pragma once

#include "ThreadAnnotations.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

struct sqlite3;

namespace vxdemo {

class ValueFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A kept value and the time it was written (Unix milliseconds).
struct KeptValue {
    double value = 0;
    std::int64_t timeMs = 0;
    bool operator==(const KeptValue& o) const { return value == o.value && timeMs == o.timeMs; }
};

/// The SHA-256 of `bytes`, in lowercase hex.
std::string modelFileHash(const std::string& bytes);

class ValueFile {
public:
    struct Contents {
        std::string modelHash;  ///< empty: none stored (a new file, or the model was replaced)
        std::map<std::string, KeptValue> values;
    };

    /// Opens or creates `path` (0600 when new). Throws ValueFileError.
    explicit ValueFile(std::string path);
    /// Writes what waits, then ends the writer.
    ~ValueFile();
    ValueFile(const ValueFile&) = delete;
    ValueFile& operator=(const ValueFile&) = delete;

    const std::string& path() const { return fPath; }
    /// What the file holds. Throws ValueFileError.
    Contents load();
    void put(const std::string& name, KeptValue value);
    /// The values now belong to the model file of this hash; with `clear`,
    /// the values queued and stored before it go.
    void setModelHash(const std::string& hash, bool clear);
    /// Waits until everything queued before is written (or has failed).
    void flush();

private:
    struct Batch {
        std::optional<std::string> hash;
        bool clear = false;
        std::map<std::string, KeptValue> values;
    };
    void run();
    bool write(const Batch& batch);

    const std::string fPath;
    sqlite3* fDb = nullptr;  // the writer's once it runs (load() comes before)
    mutable Mutex fMutex;
    std::condition_variable_any fWake, fIdle;
    Batch fQueue GUARDED_BY(fMutex);
    bool fQueued GUARDED_BY(fMutex) = false;
    bool fBusy GUARDED_BY(fMutex) = false;
    bool fStopping GUARDED_BY(fMutex) = false;
    bool fFailing GUARDED_BY(fMutex) = false;
    std::thread fThread;
};

}  // namespace vxdemo
