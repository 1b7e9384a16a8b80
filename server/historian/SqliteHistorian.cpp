/*
 * Archives samples in an SQLite file from a thread of its own and answers reads over a second
 * connection. beginSeries(), append() and endTurn() stage samples without a lock and hand each
 * turn over under fQueueMutex. run() collects the turns, and commit() writes them as raw chunks
 * and aggregate buckets in one transaction, after which retire() deletes old rows in small steps.
 * A round that fails stays pending and is tried again, until queueCapacity forces the oldest
 * samples out. read() and oldestMs() share the read connection under fReadMutex and join the tiers
 * into one answer.
 */
#include "SqliteHistorian.hpp"

#include "HistorianSqlite.hpp"
#include "SampleChunk.hpp"
#include "TierBucket.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vxdemo {

namespace {

// Plain SQL so that another engine could read the same layout. `agg.tier`
// is the tier's bucket width in milliseconds: changing the widths leaves
// the old rows readable for what they are.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS series(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, kind TEXT NOT NULL, unit TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS raw(
  id INTEGER PRIMARY KEY, series INTEGER NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL,
  n INTEGER NOT NULL, data BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS raw_by_series ON raw(series, t0);
CREATE INDEX IF NOT EXISTS raw_by_end ON raw(t1);
CREATE TABLE IF NOT EXISTS agg(
  tier INTEGER NOT NULL, series INTEGER NOT NULL, t INTEGER NOT NULL, since INTEGER NOT NULL,
  n INTEGER NOT NULL, good INTEGER NOT NULL, sum REAL, min REAL, max REAL, first REAL, last REAL,
  worst INTEGER NOT NULL, PRIMARY KEY(tier, series, t)) WITHOUT ROWID;
)";

/// Series whose old aggregate rows one round looks at.
constexpr std::int64_t kRetireSeriesPerRound = 64;

}  // namespace

// The bucket a series is filling in one tier. It is remembered between rounds in fOpen, so that
// commit() need not read it back from the database each time. `slot` is the bucket's start, a
// multiple of the tier's width.
struct SqliteHistorian::OpenBucket {
    std::int64_t slot = 0;
    std::int64_t since = 0;  // its first sample
    TierBucket bucket;
};

SqliteHistorian::SqliteHistorian(HistorianSettings settings) : fSettings(std::move(settings)) {
    // An empty list rather than null, because commit() dereferences the names of each batch.
    // Samples appended before beginSeries() find no name there and are skipped.
    fNames = std::make_shared<const std::vector<HistoryName>>();
    {
        MutexLock lock(fStatusMutex);
        fStatus.writing = false;
        fStatus.state = "starting";
    }
    // Started last, when the settings, names and first status are in place.
    fWriter = std::thread([this] { run(); });
}

// Asks the writer to stop and waits for it. run() finishes the round in which it sees fStop, so
// queued samples get one more attempt; samples staged without endTurn() are not handed over.
SqliteHistorian::~SqliteHistorian() {
    {
        MutexLock lock(fQueueMutex);
        fStop = true;
    }
    fWake.notify_all();
    fWriter.join();
}

// Indexes given to append() refer to this list from now on. Batches already queued hold the old
// list through their shared pointer, so their indexes still find the right names.
void SqliteHistorian::beginSeries(const std::vector<HistoryName>& names) {
    endTurn();  // what was staged belongs to the old names
    fNames = std::make_shared<const std::vector<HistoryName>>(names);
    fStage.reserve(names.size() * 2);
}

// Takes no lock and writes nothing to the database. The staging calls share fStage unguarded, so
// they belong on one thread.
void SqliteHistorian::append(std::size_t index, std::int64_t timeMs, double value, Quality quality) {
    fStage.push_back({static_cast<std::uint32_t>(index), quality, timeMs, value});
}

void SqliteHistorian::endTurn() {
    if (fStage.empty()) return;
    {
        MutexLock lock(fQueueMutex);
        // A turn is taken whole or dropped whole: with room for 100 and 90 queued, a turn of 20
        // loses all 20. Samples the writer has already collected do not count here.
        if (fQueued + fStage.size() > fSettings.queueCapacity) {
            fDropped += fStage.size();
        } else {
            // Compares the list's pointer, not its contents: each beginSeries() starts a new
            // batch, even with equal names.
            if (fQueue.empty() || fQueue.back().names != fNames) {
                fQueue.push_back({fNames, {}});
                // Room for a round of turns at once: no regrowth on the block thread.
                fQueue.back().samples.reserve(std::max<std::size_t>(fStage.size() * 64, 4096));
            }
            std::vector<Queued>& into = fQueue.back().samples;
            into.insert(into.end(), fStage.begin(), fStage.end());
            fQueued += fStage.size();
            fAppended += fStage.size();
        }
    }
    fStage.clear();
}

// Waits for what endTurn() had handed over by now; later samples do not extend the wait. Samples
// the writer gave up on count as committed too, so true means that nothing is outstanding, not
// that everything was stored.
bool SqliteHistorian::flush(std::chrono::milliseconds timeout) {
    UniqueLock lock(fQueueMutex);
    const std::uint64_t target = fAppended;
    fFlushAsked = true;
    fWake.notify_all();
    return fCommittedChanged.wait_for(lock, timeout, [&]() REQUIRES(fQueueMutex) { return fCommitted >= target; });
}

void SqliteHistorian::setStatus(bool writing, const std::string& state, const std::string& problem) {
    MutexLock lock(fStatusMutex);
    fStatus.writing = writing;
    fStatus.state = state;
    fStatus.problem = problem;
}

// Takes the two locks one after the other, never both, so the state and the counters may come from
// slightly different moments.
ArchiveStatus SqliteHistorian::status() const {
    ArchiveStatus s;
    {
        MutexLock lock(fStatusMutex);
        s = fStatus;
    }
    MutexLock lock(fQueueMutex);
    s.dropped = fDropped;
    s.pending = fAppended - fCommitted;
    return s;
}

// One round: collect the queue, open the database if needed, commit, retire, trim the backlog,
// publish the counters. `pending` belongs to this thread and carries uncommitted samples from
// round to round.
void SqliteHistorian::run() {
    std::vector<Batch> pending;
    std::size_t pendingSamples = 0;
    while (true) {
        bool stop = false;
        {
            UniqueLock lock(fQueueMutex);
            // New samples do not wake the writer; it gathers them for up to commitEveryMs, so that
            // a commit covers many turns. A flush or a stop ends the wait early.
            fWake.wait_for(lock, std::chrono::milliseconds(fSettings.commitEveryMs),
                           [&]() REQUIRES(fQueueMutex) { return fStop || fFlushAsked; });
            stop = fStop;
            fFlushAsked = false;
            for (Batch& b : fQueue) {
                pendingSamples += b.samples.size();
                // Batches with the same name list are joined, so a long outage does not pile up
                // one batch per round.
                if (!pending.empty() && pending.back().names == b.names) {
                    pending.back().samples.insert(pending.back().samples.end(), b.samples.begin(), b.samples.end());
                } else {
                    pending.push_back(std::move(b));
                }
            }
            fQueue.clear();
            // The queue is emptied even when the database is down, so that endTurn() has room
            // again; the trim further down bounds what gathers here instead.
            fQueued = 0;
        }
        std::uint64_t done = 0;
        // fNextOpen spaces out the attempts, while the rounds go on collecting samples in between.
        if (!fWriteDb && std::chrono::steady_clock::now() >= fNextOpen) {
            try {
                open();
            } catch (const SqliteError& e) {
                fWriteDb.reset();
                fNextOpen = std::chrono::steady_clock::now() + std::chrono::milliseconds(fSettings.retryEveryMs);
                // The low byte is SQLite's primary result code. An extended code such as
                // SQLITE_BUSY_SNAPSHOT (517) gives 5, SQLITE_BUSY.
                const int primary = e.code() & 0xff;
                const bool busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
                setStatus(false, e.corrupt() ? "corrupt" : busy ? "locked" : "retrying", fSettings.path + ": " + e.what());
            }
        }
        if (fWriteDb && pendingSamples > 0) {
            try {
                // Throws before `pending` is cleared if anything fails, so the same samples go
                // into the next attempt.
                commit(pending);
                done = pendingSamples;
                pending.clear();
                pendingSamples = 0;
                setStatus(true, "writing", "");
            } catch (const SqliteError& e) {
                // Ends the transaction commit() left open; a connection kept after a busy error
                // could not begin another one otherwise.
                try {
                    fWriteDb->exec("ROLLBACK");
                } catch (const SqliteError&) {
                    // Nothing was open, or the connection is gone: closed below.
                }
                const int primary = e.code() & 0xff;
                const bool busy = primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
                setStatus(false, e.corrupt() ? "corrupt" : busy ? "locked" : "retrying",
                          fSettings.path + ": " + e.what());
                // A lock held elsewhere passes, so the connection stays and the next round tries
                // again. Other errors close it.
                if (!busy) {
                    // Reopened on a later round: a file made read-only or
                    // replaced is seen afresh.
                    fWriteDb.reset();
                    fNextOpen = std::chrono::steady_clock::now() + std::chrono::milliseconds(fSettings.retryEveryMs);
                }
            }
        } else if (fWriteDb) {
            setStatus(true, "writing", "");
        }
        if (fWriteDb) {
            try {
                retire();
            } catch (const SqliteError&) {
                // Retention waits for a round the database allows it.
            }
        }
        // Bounded while the database cannot take them: the oldest go first.
        std::uint64_t dropped = 0;
        while (pendingSamples > fSettings.queueCapacity && !pending.empty()) {
            std::vector<Queued>& oldest = pending.front().samples;
            // With a capacity of 1000 and 1300 pending, an oldest batch of 200 goes entirely and
            // the next one loses its first 100.
            const std::size_t cut = std::min(oldest.size(), pendingSamples - fSettings.queueCapacity);
            oldest.erase(oldest.begin(), oldest.begin() + static_cast<std::ptrdiff_t>(cut));
            pendingSamples -= cut;
            dropped += cut;
            if (oldest.empty()) pending.erase(pending.begin());
        }
        {
            MutexLock lock(fQueueMutex);
            // Dropped samples count as committed as well; otherwise flush() would wait for them
            // and status() would report them as pending for good.
            fCommitted += done + dropped;
            fDropped += dropped;
        }
        fCommittedChanged.notify_all();
        // Tested at the end of the round, so that the samples collected along with the stop
        // request are still offered to the database.
        if (stop) break;
    }
}

void SqliteHistorian::open() {
    // The file may have been replaced since the last open: remembered ids and open buckets could
    // belong to other rows, so they are looked up afresh.
    fSeriesIds.clear();
    fOpen.clear();
    auto db = std::make_unique<SqliteConnection>(fSettings.path, false);
    db->exec("PRAGMA journal_mode=WAL");
    // WAL with NORMAL: a killed process loses nothing committed; only a
    // power cut may take the last commits.
    db->exec("PRAGMA synchronous=NORMAL");
    db->exec(kSchema);
    SqliteStatement newest(*db, "SELECT max(t1) FROM raw");
    // Takes up the newest time from an earlier run, as retire() counts ages from it. The max keeps
    // a reopened file from moving it back.
    if (newest.step() && !newest.isNull(0)) fNewest = std::max(fNewest, newest.integer(0));
    // Set last: a throw above leaves fWriteDb empty, and run() tries to open again later.
    fWriteDb = std::move(db);
}

// Writes the pending batches in one transaction: names become row ids, samples are grouped by
// series, then each series gets its raw chunks and its buckets in every tier. Throws SqliteError
// with the transaction possibly still open; run() rolls it back.
void SqliteHistorian::commit(const std::vector<Batch>& pending) {
    SqliteConnection& db = *fWriteDb;
    // IMMEDIATE takes the write lock at the start, so a competing writer shows up here and not
    // halfway through the round.
    db.exec("BEGIN IMMEDIATE");
    // Nothing the writer remembers changes until COMMIT succeeds: a round
    // that fails is done again from the same state.
    std::map<std::string, std::int64_t> newIds;
    // Working copies of the buckets. fOpen keeps the state of the last successful commit, so a
    // retry does not add the same samples twice.
    std::map<BucketKey, OpenBucket> touched;
    std::int64_t newest = fNewest;
    SqliteStatement findSeries(db, "SELECT id FROM series WHERE name = ?");
    SqliteStatement addSeries(db, "INSERT INTO series(name, kind, unit) VALUES(?, ?, ?)");
    // Keyed by row id because a series may have a different index in each batch's name list.
    // Samples keep their arrival order.
    std::map<std::int64_t, std::vector<RawSample>> per;
    for (const Batch& batch : pending) {
        std::vector<std::int64_t> ids(batch.names->size(), -1);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const HistoryName& n = (*batch.names)[i];
            // Three places in turn: ids known from earlier commits, ids found or made in this
            // round, then the database. A new row is added only when all three fail.
            auto known = fSeriesIds.find(n.name);
            if (known != fSeriesIds.end()) {
                ids[i] = known->second;
                continue;
            }
            auto made = newIds.find(n.name);
            if (made != newIds.end()) {
                ids[i] = made->second;
                continue;
            }
            findSeries.bind(1, n.name);
            if (findSeries.step()) {
                ids[i] = findSeries.integer(0);
            } else {
                // Kind and unit are stored only when the row is made; a known name keeps the ones
                // it has.
                addSeries.bind(1, n.name).bind(2, n.kind).bind(3, n.unit);
                addSeries.run();
                // Must be read right after the insert, before another one on this connection
                // changes it.
                ids[i] = sqlite3_last_insert_rowid(db.handle());
            }
            findSeries.reset();
            newIds.emplace(n.name, ids[i]);
        }
        for (const Queued& q : batch.samples) {
            if (q.index >= ids.size()) continue;
            per[ids[q.index]].push_back({q.timeMs, q.value, q.quality});
        }
    }
    SqliteStatement addChunk(db, "INSERT INTO raw(series, t0, t1, n, data) VALUES(?, ?, ?, ?, ?)");
    SqliteStatement findBucket(db, "SELECT n, good, sum, min, max, first, last, worst, since FROM agg "
                                   "WHERE tier = ? AND series = ? AND t = ?");
    SqliteStatement putBucket(db, "INSERT OR REPLACE INTO agg(tier, series, t, n, good, sum, min, max, first, last, "
                                  "worst, since) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Replaces the row with the same tier, series and slot. A bucket that stays open over several
    // rounds is rewritten each time with its larger totals.
    auto writeBucket = [&](std::int64_t width, std::int64_t id, const OpenBucket& b) {
        const TierBucket& t = b.bucket;
        putBucket.bind(1, width).bind(2, id).bind(3, b.slot).bind(4, t.count).bind(5, t.good).bind(6, t.sum);
        putBucket.bind(7, t.min).bind(8, t.max).bind(9, t.first).bind(10, t.last);
        putBucket.bind(11, static_cast<std::int64_t>(t.worst)).bind(12, b.since);
        putBucket.run();
    };
    std::vector<RawSample> chunk;
    for (auto& entry : per) {
        const std::int64_t id = entry.first;
        const std::vector<RawSample>& samples = entry.second;
        // Cuts the samples into chunks that end at chunkSamples or before the first sample more
        // than chunkSpanMs after the chunk's start. With a span of 60000, times 0, 30000, 60000,
        // 61000 give a chunk of three and a chunk of one. read() relies on this span to find
        // chunks that begin before its range.
        for (std::size_t i = 0; i < samples.size();) {
            std::size_t j = i + 1;
            while (j < samples.size() && j - i < fSettings.chunkSamples &&
                   samples[j].timeMs - samples[i].timeMs <= fSettings.chunkSpanMs) {
                ++j;
            }
            chunk.assign(samples.begin() + static_cast<std::ptrdiff_t>(i), samples.begin() + static_cast<std::ptrdiff_t>(j));
            addChunk.bind(1, id).bind(2, chunk.front().timeMs).bind(3, chunk.back().timeMs);
            addChunk.bind(4, static_cast<std::int64_t>(chunk.size())).bindBlob(5, encodeChunk(chunk));
            addChunk.run();
            i = j;
        }
        newest = std::max(newest, samples.back().timeMs);
        for (std::size_t k = 0; k < fSettings.tiers.size(); ++k) {
            const std::int64_t width = fSettings.tiers[k].widthMs;
            const BucketKey key{k, id};
            auto at = touched.find(key);
            bool fresh = false;
            if (at == touched.end()) {
                auto was = fOpen.find(key);
                fresh = was == fOpen.end();
                // Copies the remembered bucket, or starts an empty one marked fresh, whose first
                // sample then looks in the database.
                at = touched.emplace(key, fresh ? OpenBucket{} : *was->second).first;
            }
            OpenBucket& open = at->second;
            for (const RawSample& s : samples) {
                // Integer division rounds down to the bucket's start: with a width of 60000, time
                // 125000 falls into slot 120000.
                const std::int64_t slot = s.timeMs / width * width;
                if (fresh || open.slot != slot) {
                    // The sample belongs to another bucket, so the finished one is written before
                    // `open` is reused. A fresh one holds nothing yet.
                    if (!fresh) writeBucket(width, id, open);
                    open = OpenBucket{};
                    open.slot = slot;
                    open.since = s.timeMs;
                    if (fresh) {
                        // The first bucket this process writes for the series
                        // may hold samples from before a restart.
                        findBucket.bind(1, width).bind(2, id).bind(3, slot);
                        // A row found here is continued, with its counts and its original `since`;
                        // without it the replace in writeBucket() would wipe the totals from
                        // before the restart.
                        if (findBucket.step()) {
                            TierBucket& t = open.bucket;
                            t.count = findBucket.integer(0);
                            t.good = findBucket.integer(1);
                            t.sum = findBucket.isNull(2) ? 0 : findBucket.real(2);
                            t.min = findBucket.real(3);
                            t.max = findBucket.real(4);
                            t.first = findBucket.real(5);
                            t.last = findBucket.real(6);
                            // Brings a stored number outside 0 to 3 into range before the cast.
                            t.worst = static_cast<Quality>(std::clamp<std::int64_t>(findBucket.integer(7), 0, 3));
                            open.since = findBucket.integer(8);
                        }
                        findBucket.reset();
                        // One lookup per series and tier is enough: later slots in this round
                        // start empty.
                        fresh = false;
                    }
                }
                open.bucket.add(s.value, s.quality);
            }
            // The unfinished bucket is written too, so that readers see it and a restart can carry
            // on from it.
            writeBucket(width, id, open);
        }
    }
    db.exec("COMMIT");
    // Reached only when COMMIT did not throw: the ids, buckets and newest time now match what is
    // in the file.
    for (auto& n : newIds) fSeriesIds.insert(n);
    for (auto& t : touched) fOpen[t.first] = std::make_shared<OpenBucket>(t.second);
    fNewest = newest;
}

// Ages are counted from the newest stored sample, not from the clock, so an archive that receives
// nothing does not wear away. Each delete runs outside a larger transaction and leaves the lock
// free in between.
void SqliteHistorian::retire() {
    SqliteConnection& db = *fWriteDb;
    if (fNewest <= 0) return;
    const auto limit = static_cast<std::int64_t>(fSettings.retentionRows);
    // The inner SELECT carries the LIMIT that caps the rows of one round; a larger backlog goes
    // over several rounds.
    SqliteStatement raw(db, "DELETE FROM raw WHERE id IN (SELECT id FROM raw WHERE t1 < ? LIMIT ?)");
    raw.bind(1, fNewest - fSettings.rawKeepMs).bind(2, limit);
    raw.run();
    // The aggregate rows a few series at a time, each step at most `limit`
    // buckets of one series: never a long write lock.
    std::vector<std::int64_t> ids;
    {
        SqliteStatement next(db, "SELECT id FROM series WHERE id > ? ORDER BY id LIMIT ?");
        next.bind(1, static_cast<std::int64_t>(fRetireCursor)).bind(2, kRetireSeriesPerRound);
        while (next.step()) ids.push_back(next.integer(0));
    }
    // A short page means the end of the series, so the next round starts over. 150 series take
    // pages of 64, 64 and 22.
    fRetireCursor = ids.size() < static_cast<std::size_t>(kRetireSeriesPerRound) ? 0 : static_cast<std::size_t>(ids.back());
    // The cap is a time span from the oldest row: with a width of 60000 and a limit of 1000 it
    // reaches 60000000 ms, which holds at most 1000 slots. Rows younger than the tier's keepMs are
    // out of reach either way.
    SqliteStatement agg(db, "DELETE FROM agg WHERE tier = ?1 AND series = ?2 AND t < ?3 AND "
                            "t < (SELECT min(t) FROM agg WHERE tier = ?1 AND series = ?2) + ?4");
    for (const HistorianTier& tier : fSettings.tiers) {
        for (std::int64_t id : ids) {
            agg.bind(1, tier.widthMs).bind(2, id).bind(3, fNewest - tier.keepMs).bind(4, tier.widthMs * limit);
            agg.run();
        }
    }
}

// Opens the read connection on first use and returns null if that fails; the next call tries
// again. Callers hold fReadMutex, which guards fReadDb.
SqliteConnection* SqliteHistorian::reader() const {
    if (!fReadDb) {
        try {
            fReadDb = std::make_unique<SqliteConnection>(fSettings.path, true);
        } catch (const SqliteError&) {
            return nullptr;
        }
    }
    return fReadDb.get();
}

std::int64_t SqliteHistorian::seriesIdForRead(SqliteConnection& db, const std::string& name) const {
    SqliteStatement find(db, "SELECT id FROM series WHERE name = ?");
    find.bind(1, name);
    return find.step() ? find.integer(0) : -1;
}

// The earliest time over the raw rows and all tiers. An unknown series, one without rows and a
// database error all give nullopt.
std::optional<std::int64_t> SqliteHistorian::oldestMs(const std::string& name) const {
    MutexLock lock(fReadMutex);
    SqliteConnection* db = reader();
    if (!db) return std::nullopt;
    try {
        const std::int64_t id = seriesIdForRead(*db, name);
        if (id < 0) return std::nullopt;
        std::optional<std::int64_t> oldest;
        auto take = [&](SqliteStatement& s) {
            if (s.step() && !s.isNull(0)) oldest = std::min(oldest.value_or(s.integer(0)), s.integer(0));
        };
        SqliteStatement raw(*db, "SELECT min(t0) FROM raw WHERE series = ?");
        raw.bind(1, id);
        take(raw);
        for (const HistorianTier& tier : fSettings.tiers) {
            // Asks for `since`, not `t`: a bucket's slot may start before the first sample it
            // holds.
            SqliteStatement agg(*db, "SELECT since FROM agg WHERE tier = ? AND series = ? ORDER BY t LIMIT 1");
            agg.bind(1, tier.widthMs).bind(2, id);
            take(agg);
        }
        return oldest;
    } catch (const SqliteError&) {
        fReadDb.reset();  // opened afresh next time
        return std::nullopt;
    }
}

// Visits the series' entries between `from` and `to`, oldest part first. False means database
// trouble, possibly after some entries were already visited; a series that is not known gives true
// and no visits.
bool SqliteHistorian::read(const std::string& name, std::int64_t from, std::int64_t to, std::int64_t widthMs,
                           const std::function<void(const ArchiveEntry&)>& visit) const {
    MutexLock lock(fReadMutex);
    SqliteConnection* db = reader();
    if (!db) return false;
    try {
        const std::int64_t id = seriesIdForRead(*db, name);
        if (id < 0) return true;
        // Level 0 is the raw tier, level k the k-th aggregate tier. Start at
        // the coarsest whose buckets fit in the answer's, and go coarser
        // for the part a finer one no longer reaches back to.
        std::size_t start = 0;
        // The last tier that fits wins, which is the coarsest as long as the tiers are listed by
        // rising width. With tiers of 60000 and 3600000, a width of 300000 starts at level 1 and a
        // width of 1000 at the raw samples.
        for (std::size_t k = 0; k < fSettings.tiers.size(); ++k) {
            if (fSettings.tiers[k].widthMs <= widthMs) start = k + 1;
        }
        struct Segment {
            std::size_t level;
            std::int64_t from, to;
        };
        std::vector<Segment> segments;
        std::int64_t end = to;
        for (std::size_t level = start; level <= fSettings.tiers.size() && end >= from; ++level) {
            std::optional<std::int64_t> oldest;
            if (level == 0) {
                SqliteStatement s(*db, "SELECT min(t0) FROM raw WHERE series = ?");
                s.bind(1, id);
                if (s.step() && !s.isNull(0)) oldest = s.integer(0);
            } else {
                SqliteStatement s(*db, "SELECT since FROM agg WHERE tier = ? AND series = ? ORDER BY t LIMIT 1");
                s.bind(1, fSettings.tiers[level - 1].widthMs).bind(2, id);
                if (s.step() && !s.isNull(0)) oldest = s.integer(0);
            }
            // A tier with nothing up to `end` adds no segment, and the next coarser one gets the
            // same end.
            if (!oldest || *oldest > end) continue;
            // For 0 to 100, with raw samples back to 70 and a tier back to 20, the segments are
            // raw 70 to 100 and the tier 20 to 69.
            segments.push_back({level, std::max(from, *oldest), end});
            end = *oldest - 1;
        }
        std::vector<RawSample> samples;
        // A coarser tier's last bucket may reach into the finer tier's part:
        // what it covers is not visited again, so that no sample is counted
        // twice (the answer adds up counts and sums).
        std::int64_t coveredTo = std::numeric_limits<std::int64_t>::min();
        // The segments were gathered from the newest part backwards, so they are walked in
        // reverse.
        for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
            if (it->level == 0) {
                // Chunks are found by their start, and one that starts up to chunkSpanMs before
                // the segment may still reach into it. The time test below drops the samples that
                // lie outside.
                SqliteStatement s(*db, "SELECT data FROM raw WHERE series = ? AND t0 >= ? AND t0 <= ? ORDER BY t0, id");
                s.bind(1, id).bind(2, it->from - fSettings.chunkSpanMs).bind(3, it->to);
                while (s.step()) {
                    samples.clear();
                    try {
                        decodeChunk(s.blob(0), samples);
                    } catch (const ChunkError&) {
                        continue;  // a damaged row costs its own samples only
                    }
                    for (const RawSample& r : samples) {
                        if (r.timeMs < it->from || r.timeMs > it->to || r.timeMs < coveredTo) continue;
                        const bool reading = r.quality == Quality::Good && std::isfinite(r.value);
                        // A raw sample becomes an entry one millisecond long, with its value as
                        // minimum, maximum and last. Only a good, finite value adds to the count
                        // and sum, so that averages are not spoiled.
                        visit({r.timeMs, r.value, r.value, r.value, r.quality == Quality::Good, r.quality, reading ? 1 : 0,
                               reading ? r.value : 0.0, r.timeMs + 1});
                    }
                }
                continue;
            }
            const std::int64_t width = fSettings.tiers[it->level - 1].widthMs;
            // A bucket covers t up to t + width, so those with t > from - width reach the segment:
            // with a width of 60000 and from = 90000, the bucket at 60000 is included.
            SqliteStatement s(*db, "SELECT since, min, max, last, good, worst, sum, t FROM agg "
                                   "WHERE tier = ? AND series = ? AND t > ? AND t <= ? ORDER BY t");
            // The bucket that began before the segment but reaches into it counts too.
            s.bind(1, width).bind(2, id).bind(3, it->from - width).bind(4, it->to);
            while (s.step()) {
                if (s.integer(7) < coveredTo) continue;
                // After the bucket at 60000 with a width of 60000 this is 120000, and finer
                // entries that start before that are skipped.
                coveredTo = std::max(coveredTo, s.integer(7) + width);
                const auto worst = static_cast<Quality>(std::clamp<std::int64_t>(s.integer(5), 0, 3));
                visit({s.integer(0), s.real(1), s.real(2), s.real(3), s.integer(4) > 0, worst, s.integer(4),
                       s.isNull(6) ? 0.0 : s.real(6), s.integer(7) + width});
            }
        }
        return true;
    } catch (const SqliteError&) {
        // Drops the connection so that the next call opens a new one through reader().
        fReadDb.reset();
        return false;
    }
}

}  // namespace vxdemo
