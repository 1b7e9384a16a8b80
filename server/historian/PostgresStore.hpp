// The historian's store in a PostgreSQL database (libpq), which several
// servers may share: each series row names its server, and every read may
// reach any server's series. The layout is plain SQL (schema()), keyed by
// series and time, so partitions or hypertables can be added to it. Every
// statement is parameterised. A round's chunks and buckets are held until
// commit() and sent as a few array statements: the round costs a handful
// of round trips, not one per row. Threading: see HistorianStore.
#pragma once

#include "HistorianStore.hpp"

#include <map>
#include <tuple>

struct pg_conn;

namespace vxdemo {

class PostgresStore : public HistorianStore {
public:
    /// Connects to `uri` (libpq's URI; the password in it, in `password`,
    /// or in PGPASSFILE). `server` names this server's series. Throws
    /// HistorianStoreError.
    PostgresStore(const std::string& uri, const std::string& server, const std::string& password = {});
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    std::int64_t prepare() override;
    void begin() override;
    void commit() override;
    void rollback() noexcept override;
    std::int64_t seriesId(const HistoryName& name) override;
    void addChunk(std::int64_t series, std::int64_t t0, std::int64_t t1, std::int64_t count,
                  const std::string& blob) override;
    void putTail(std::int64_t series, std::int64_t t0, std::int64_t t1, std::int64_t count,
                 const std::string& blob) override;
    void dropTail(std::int64_t series) override;
    std::optional<StoredBucket> findBucket(std::int64_t width, std::int64_t series, std::int64_t slot) override;
    void putBucket(std::int64_t width, std::int64_t series, const StoredBucket& bucket) override;
    std::vector<std::int64_t> seriesAfter(std::int64_t after, std::int64_t count) override;
    void retireRaw(std::int64_t before, std::int64_t limit) override;
    void retireBuckets(std::int64_t width, std::int64_t series, std::int64_t before, std::int64_t limit) override;

    std::int64_t findSeries(const std::string& server, const std::string& name) override;
    std::optional<std::int64_t> oldestRaw(std::int64_t series) override;
    std::optional<std::int64_t> oldestBucket(std::int64_t width, std::int64_t series) override;
    void readRaw(std::int64_t series, std::int64_t from, std::int64_t to,
                 const std::function<void(const std::string& blob)>& visit) override;
    void readBuckets(std::int64_t width, std::int64_t series, std::int64_t from, std::int64_t to,
                     const std::function<void(const StoredBucket&)>& visit) override;

    /// Plain SQL of the layout (docs/history.md shows it).
    static const char* schema();

    /// A raw row waiting for commit().
    struct Chunk {
        std::int64_t series, t0, t1, count;
        std::string blob;
    };

private:
    class Result;
    /// Runs `sql` with text parameters (nullptr: NULL); `binary` asks for
    /// the rows in binary. Throws HistorianStoreError.
    Result run(const char* sql, const std::vector<const char*>& params, bool binary = false);
    [[noreturn]] void fail(const char* doing, const char* state) const;
    /// `replace`: a row of the same series is overwritten (the tails).
    void insertChunks(const char* table, const std::vector<Chunk>& chunks, bool replace = false);

    const std::string fServer;
    pg_conn* fConn = nullptr;
    std::vector<Chunk> fChunks;
    std::map<std::int64_t, Chunk> fTails;  // by series; an empty blob: the tail goes
    std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, StoredBucket> fBuckets;  // (tier, series, t)
};

}  // namespace vxdemo
