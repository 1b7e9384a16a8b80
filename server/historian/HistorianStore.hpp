// What the historian asks of a database, so that the same writer, tiers and
// reads run on SQLite or PostgreSQL. One store is one connection, owned by
// one thread (the writer's) or used under one mutex (the readers'); not
// synchronised itself. Every call may throw HistorianStoreError.
//
// The writer calls begin(), then the writes of a round, then commit();
// a store may hold the writes until commit() (PostgreSQL sends them in a
// few statements). Nothing written before a failed commit() is kept.
#pragma once

#include "HistoryStore.hpp"
#include "TierBucket.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxdemo {

class HistorianStoreError : public std::runtime_error {
public:
    enum class Kind {
        Busy,     ///< another writer holds the database: try the round again
        Corrupt,  ///< not a database or damaged: reopening will not help until replaced
        Failed,   ///< anything else (read-only, full, gone, refused): reopen later
    };
    HistorianStoreError(Kind kind, const std::string& what) : std::runtime_error(what), fKind(kind) {}
    Kind kind() const { return fKind; }

private:
    Kind fKind;
};

/// One aggregate bucket as stored: its slot (start), first sample, statistics.
struct StoredBucket {
    std::int64_t slot = 0;
    std::int64_t since = 0;
    TierBucket bucket;
};

class HistorianStore {
public:
    virtual ~HistorianStore() = default;

    // The writer's connection.
    /// Makes the tables when missing and moves this server's tails (from
    /// before a restart) into the raw rows; the newest raw time this server
    /// wrote (0 when none).
    virtual std::int64_t prepare() = 0;
    virtual void begin() = 0;
    virtual void commit() = 0;
    /// Undoes an open transaction; never throws (a connection that is gone has none).
    virtual void rollback() noexcept = 0;
    /// The id of this server's series `name`, added when new.
    virtual std::int64_t seriesId(const HistoryName& name) = 0;
    virtual void addChunk(std::int64_t series, std::int64_t t0, std::int64_t t1, std::int64_t count,
                          const std::string& blob) = 0;
    /// The newest samples of `series` while they are too few for a row of
    /// `raw` (the tail, rewritten each round): replaced, or gone.
    virtual void putTail(std::int64_t series, std::int64_t t0, std::int64_t t1, std::int64_t count,
                         const std::string& blob) = 0;
    virtual void dropTail(std::int64_t series) = 0;
    virtual std::optional<StoredBucket> findBucket(std::int64_t width, std::int64_t series, std::int64_t slot) = 0;
    virtual void putBucket(std::int64_t width, std::int64_t series, const StoredBucket& bucket) = 0;
    /// This server's series with ids above `after`, ascending, at most `count`.
    virtual std::vector<std::int64_t> seriesAfter(std::int64_t after, std::int64_t count) = 0;
    /// Deletes raw rows (and tails) of this server ending before `before`, at most about `limit`.
    virtual void retireRaw(std::int64_t before, std::int64_t limit) = 0;
    /// Deletes buckets of `series` in tier `width` before `before`, at most `limit`.
    virtual void retireBuckets(std::int64_t width, std::int64_t series, std::int64_t before, std::int64_t limit) = 0;

    // Reads (any server's series).
    /// The id of `server`'s series `name` (empty server: this one's), or -1.
    virtual std::int64_t findSeries(const std::string& server, const std::string& name) = 0;
    /// The oldest raw time of `series`, its tail included.
    virtual std::optional<std::int64_t> oldestRaw(std::int64_t series) = 0;
    virtual std::optional<std::int64_t> oldestBucket(std::int64_t width, std::int64_t series) = 0;
    /// The blobs of the chunks (the tail too) starting in [from, to], ascending.
    virtual void readRaw(std::int64_t series, std::int64_t from, std::int64_t to,
                         const std::function<void(const std::string& blob)>& visit) = 0;
    /// The buckets with from < slot <= to, ascending.
    virtual void readBuckets(std::int64_t width, std::int64_t series, std::int64_t from, std::int64_t to,
                             const std::function<void(const StoredBucket&)>& visit) = 0;
};

}  // namespace vxdemo
