// What the historian keeps and where: the database (a file, or a PostgreSQL
// connection string), this server's name in it, how long each tier
// reaches back, and how often the writer commits. Plain data; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxdemo {

/// An aggregate tier: per bucket of widthMs, kept for keepMs.
struct HistorianTier {
    std::int64_t widthMs;
    std::int64_t keepMs;
};

struct HistorianSettings {
    static constexpr std::int64_t kDayMs = 86400000;

    std::string path;                                  ///< the SQLite file, or postgresql://... (or postgres://)
    std::string server;                                ///< this server's name: its series' in a shared database
    std::string password;                              ///< PostgreSQL's, when not in the location or PGPASSFILE
    std::int64_t rawKeepMs = kDayMs;                   ///< every sample, this far back
    std::vector<HistorianTier> tiers = {{1000, 7 * kDayMs}, {60000, 365 * kDayMs}, {3600000, 3650 * kDayMs}};  ///< finest first
    std::int64_t commitEveryMs = 500;                  ///< the writer's round
    std::int64_t retryEveryMs = 2000;                  ///< reopening a database that failed
    std::size_t queueCapacity = 1 << 20;               ///< samples waiting, at most (24 B each)
    std::size_t chunkSamples = 4096;                   ///< most samples in one raw row
    std::int64_t chunkSpanMs = 60000;                  ///< most time one raw row spans
    std::size_t chunkGrowSamples = 512;                ///< a raw row shorter than this takes the next round's samples too
    std::size_t retentionRows = 2000;                  ///< most rows one retention step deletes
};

}  // namespace vxdemo
