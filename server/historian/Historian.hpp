// The history in a database (a HistorianStore: an SQLite file, or
// PostgreSQL shared by several servers): the block thread hands
// every sample to a bounded queue; a writer thread of its own commits the
// queue in one transaction every round (HistorianSettings::commitEveryMs),
// into a raw tier of compact chunks (SampleChunk; a series' newest few in a
// tail row rewritten each round until they fill a chunk) and the aggregate tiers
// (TierBucket per bucket), and deletes what is past each tier's retention a
// bounded step at a time. Queries read through a connection of their own,
// and reach any server's series in a shared database as "server::name".
//
// A database that cannot be opened or written (corrupt, locked, read-only,
// full) never stops the host: the samples wait in the queue (at most
// queueCapacity; beyond it the oldest are dropped and counted), status()
// says why, and the writer tries again every retryEveryMs. A kill loses at
// most the round not yet committed.
//
// Threading: see HistoryArchive. The block thread only ever takes fQueueMutex
// for one swap per turn; the database is the writer thread's (fWriteDb) or
// the readers' under fReadMutex.
#pragma once

#include "HistorianSettings.hpp"
#include "HistoryArchive.hpp"
#include "SampleChunk.hpp"
#include "ThreadAnnotations.hpp"

#include <condition_variable>
#include <map>
#include <memory>
#include <thread>

namespace vxdemo {

class HistorianStore;
struct StoredBucket;

class Historian : public HistoryArchive {
public:
    /// Starts the writer thread; opening the file is its first round.
    explicit Historian(HistorianSettings settings);
    /// Commits what is queued (one last round) and stops the writer.
    ~Historian() override;

    void beginSeries(const std::vector<HistoryName>& names) override;
    void append(std::size_t index, std::int64_t timeMs, double value, Quality quality) override;
    void endTurn() override;

    std::optional<std::int64_t> oldestMs(const std::string& name) const override EXCLUDES(fReadMutex);
    bool read(const std::string& name, std::int64_t from, std::int64_t to, std::int64_t widthMs,
              const std::function<void(const ArchiveEntry&)>& visit) const override EXCLUDES(fReadMutex);
    ArchiveStatus status() const override EXCLUDES(fStatusMutex, fQueueMutex);

    /// Waits until everything queued before the call is committed, or the
    /// timeout passes (tests and benchmarks). True when committed.
    bool flush(std::chrono::milliseconds timeout) EXCLUDES(fQueueMutex);

    const HistorianSettings& settings() const { return fSettings; }

private:
    struct Queued {
        std::uint32_t index;
        Quality quality;
        std::int64_t timeMs;
        double value;
    };
    /// Samples of one model's series (the names they index).
    struct Batch {
        std::shared_ptr<const std::vector<HistoryName>> names;
        std::vector<Queued> samples;
    };
    struct BucketKey {
        std::size_t tier;
        std::int64_t series;
        bool operator<(const BucketKey& o) const { return tier != o.tier ? tier < o.tier : series < o.series; }
    };
    void run();
    void spare(std::vector<Queued>&& samples) REQUIRES(fQueueMutex);
    void round(std::vector<Batch>& pending);
    void open();
    void commit(const std::vector<Batch>& pending);
    void retire();
    void setStatus(bool writing, const std::string& state, const std::string& problem) EXCLUDES(fStatusMutex);
    std::int64_t seriesIdForRead(HistorianStore& db, const std::string& name) const;
    HistorianStore* reader() const REQUIRES(fReadMutex);

    const HistorianSettings fSettings;
    /// Where the database is, for messages (a password never shows).
    const std::string fWhere;

    // Block thread only.
    std::shared_ptr<const std::vector<HistoryName>> fNames;
    std::vector<Queued> fStage;

    mutable Mutex fQueueMutex;
    std::condition_variable_any fWake;
    std::vector<Batch> fQueue GUARDED_BY(fQueueMutex);
    /// Emptied sample vectors the writer hands back for the block thread to fill again.
    std::vector<std::vector<Queued>> fSpare GUARDED_BY(fQueueMutex);
    static constexpr std::size_t kSpares = 4;
    std::size_t fQueued GUARDED_BY(fQueueMutex) = 0;
    std::uint64_t fDropped GUARDED_BY(fQueueMutex) = 0;
    std::uint64_t fTaken GUARDED_BY(fQueueMutex) = 0;      // samples the writer took
    std::uint64_t fCommitted GUARDED_BY(fQueueMutex) = 0;  // samples committed (or dropped while pending)
    std::uint64_t fAppended GUARDED_BY(fQueueMutex) = 0;   // samples queued ever
    bool fStop GUARDED_BY(fQueueMutex) = false;
    bool fFlushAsked GUARDED_BY(fQueueMutex) = false;
    std::condition_variable_any fCommittedChanged;

    mutable Mutex fStatusMutex;
    ArchiveStatus fStatus GUARDED_BY(fStatusMutex);

    // Writer thread only.
    std::unique_ptr<HistorianStore> fWriteDb;
    std::map<std::string, std::int64_t> fSeriesIds;  // committed ids by name
    std::map<BucketKey, std::shared_ptr<StoredBucket>> fOpen;  // committed state of each open bucket
    // The committed tail of each series (raw_tail: its newest samples while
    // they are fewer than chunkGrowSamples): the next round adds its own to
    // it, so that a raw row holds hundreds of samples, not one round's, and
    // the raw table is only ever appended to.
    std::map<std::int64_t, std::shared_ptr<std::vector<RawSample>>> fTails;
    std::int64_t fNewest = 0;  // newest committed sample time: retention counts from it
    std::int64_t fRetireCursor = 0;
    std::chrono::steady_clock::time_point fNextOpen{};

    mutable Mutex fReadMutex;
    mutable std::unique_ptr<HistorianStore> fReadDb GUARDED_BY(fReadMutex);
    mutable std::chrono::steady_clock::time_point fNextRead GUARDED_BY(fReadMutex){};

    std::thread fWriter;
};

}  // namespace vxdemo
