// The historian's store in one SQLite file (WAL): the file belongs to one
// server, so its series table holds names only. Threading: see HistorianStore.
#pragma once

#include "HistorianStore.hpp"

#include <memory>

namespace vxdemo {

class SqliteConnection;
class SqliteStatement;

class SqliteStore : public HistorianStore {
public:
    /// Opens `path` (created with mode 0600 when writing). `server` is the
    /// name this server's series answer to as well as their own.
    SqliteStore(const std::string& path, const std::string& server, bool readOnly);
    ~SqliteStore() override;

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

private:
    SqliteStatement& statement(std::unique_ptr<SqliteStatement>& slot, const char* sql);

    const std::string fServer;
    std::unique_ptr<SqliteConnection> fDb;
    // Prepared once, on first use.
    std::unique_ptr<SqliteStatement> fFindSeries, fAddSeries, fAddChunk, fPutTail, fDropTail, fFindBucket, fPutBucket, fSeriesAfter,
        fRetireRaw, fRetireTail, fRetireBuckets, fOldestRaw, fOldestBucket, fReadRaw, fReadBuckets;
};

}  // namespace vxdemo
