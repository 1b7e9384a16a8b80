#include "Historian.hpp"

#include "HistorianStore.hpp"
#include "OpenHistorianStore.hpp"
#include "SampleChunk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vxdemo {

namespace {

/// Series whose old aggregate rows one round looks at.
constexpr std::int64_t kRetireSeriesPerRound = 64;

/// How a store's failure is said in /api/health.
const char* stateOf(const HistorianStoreError& e) {
    switch (e.kind()) {
        case HistorianStoreError::Kind::Corrupt: return "corrupt";
        case HistorianStoreError::Kind::Busy: return "locked";
        case HistorianStoreError::Kind::Failed: break;
    }
    return "retrying";
}

}  // namespace

Historian::Historian(HistorianSettings settings)
    : fSettings(std::move(settings)), fWhere(historianLocation(fSettings.path)) {
    fNames = std::make_shared<const std::vector<HistoryName>>();
    {
        MutexLock lock(fStatusMutex);
        fStatus.writing = false;
        fStatus.state = "starting";
    }
    fWriter = std::thread([this] { run(); });
}

Historian::~Historian() {
    {
        MutexLock lock(fQueueMutex);
        fStop = true;
    }
    fWake.notify_all();
    fWriter.join();
}

void Historian::beginSeries(const std::vector<HistoryName>& names) {
    endTurn();  // what was staged belongs to the old names
    fNames = std::make_shared<const std::vector<HistoryName>>(names);
    fStage.reserve(names.size() * 2);
}

void Historian::append(std::size_t index, std::int64_t timeMs, double value, Quality quality) {
    fStage.push_back({static_cast<std::uint32_t>(index), quality, timeMs, value});
}

void Historian::endTurn() {
    if (fStage.empty()) return;
    {
        MutexLock lock(fQueueMutex);
        if (fQueued + fStage.size() > fSettings.queueCapacity) {
            fDropped += fStage.size();
        } else {
            if (fQueue.empty() || fQueue.back().names != fNames) {
                fQueue.push_back({fNames, {}});
                if (!fSpare.empty()) {
                    // One the writer is done with: its pages are there, so
                    // the block thread neither faults them in nor waits for
                    // the writer to give them back to the system.
                    fQueue.back().samples = std::move(fSpare.back());
                    fSpare.pop_back();
                }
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

bool Historian::flush(std::chrono::milliseconds timeout) {
    UniqueLock lock(fQueueMutex);
    const std::uint64_t target = fAppended;
    fFlushAsked = true;
    fWake.notify_all();
    return fCommittedChanged.wait_for(lock, timeout, [&]() REQUIRES(fQueueMutex) { return fCommitted >= target; });
}

void Historian::setStatus(bool writing, const std::string& state, const std::string& problem) {
    MutexLock lock(fStatusMutex);
    fStatus.writing = writing;
    fStatus.state = state;
    fStatus.problem = problem;
}

ArchiveStatus Historian::status() const {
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

void Historian::spare(std::vector<Queued>&& samples) {
    // A few, and none grown far past a round's (after an outage): those are
    // freed here, on the writer thread.
    if (fSpare.size() >= kSpares || samples.capacity() > fSettings.queueCapacity / 4) return;
    samples.clear();
    fSpare.push_back(std::move(samples));
}

void Historian::run() {
    std::vector<Batch> pending;
    std::size_t pendingSamples = 0;
    while (true) {
        bool stop = false;
        {
            UniqueLock lock(fQueueMutex);
            fWake.wait_for(lock, std::chrono::milliseconds(fSettings.commitEveryMs),
                           [&]() REQUIRES(fQueueMutex) { return fStop || fFlushAsked; });
            stop = fStop;
            fFlushAsked = false;
            for (Batch& b : fQueue) {
                pendingSamples += b.samples.size();
                if (!pending.empty() && pending.back().names == b.names) {
                    pending.back().samples.insert(pending.back().samples.end(), b.samples.begin(), b.samples.end());
                    spare(std::move(b.samples));
                } else {
                    pending.push_back(std::move(b));
                }
            }
            fQueue.clear();
            fQueued = 0;
        }
        std::uint64_t done = 0;
        if (!fWriteDb && std::chrono::steady_clock::now() >= fNextOpen) {
            try {
                open();
            } catch (const HistorianStoreError& e) {
                fWriteDb.reset();
                fNextOpen = std::chrono::steady_clock::now() + std::chrono::milliseconds(fSettings.retryEveryMs);
                setStatus(false, stateOf(e), fWhere + ": " + e.what());
            }
        }
        if (fWriteDb && pendingSamples > 0) {
            try {
                commit(pending);
                done = pendingSamples;
                {
                    MutexLock lock(fQueueMutex);
                    for (Batch& b : pending) spare(std::move(b.samples));
                }
                pending.clear();
                pendingSamples = 0;
                setStatus(true, "writing", "");
            } catch (const HistorianStoreError& e) {
                fWriteDb->rollback();
                setStatus(false, stateOf(e), fWhere + ": " + e.what());
                if (e.kind() != HistorianStoreError::Kind::Busy) {
                    // Reopened on a later round: a file made read-only or
                    // replaced, or a server back, is seen afresh.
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
            } catch (const HistorianStoreError& e) {
                // Retention waits for a round the database allows it; a
                // connection that is gone is opened afresh.
                fWriteDb->rollback();
                if (e.kind() == HistorianStoreError::Kind::Failed) {
                    fWriteDb.reset();
                    fNextOpen = std::chrono::steady_clock::now() + std::chrono::milliseconds(fSettings.retryEveryMs);
                }
            }
        }
        // Bounded while the database cannot take them: the oldest go first.
        std::uint64_t dropped = 0;
        while (pendingSamples > fSettings.queueCapacity && !pending.empty()) {
            std::vector<Queued>& oldest = pending.front().samples;
            const std::size_t cut = std::min(oldest.size(), pendingSamples - fSettings.queueCapacity);
            oldest.erase(oldest.begin(), oldest.begin() + static_cast<std::ptrdiff_t>(cut));
            pendingSamples -= cut;
            dropped += cut;
            if (oldest.empty()) pending.erase(pending.begin());
        }
        {
            MutexLock lock(fQueueMutex);
            fCommitted += done + dropped;
            fDropped += dropped;
        }
        fCommittedChanged.notify_all();
        if (stop) break;
    }
}

void Historian::open() {
    fSeriesIds.clear();
    fOpen.clear();
    fTails.clear();
    auto db = openHistorianStore(fSettings, false);
    fNewest = std::max(fNewest, db->prepare());
    fWriteDb = std::move(db);
}

void Historian::commit(const std::vector<Batch>& pending) {
    HistorianStore& db = *fWriteDb;
    db.begin();
    // Nothing the writer remembers changes until commit() succeeds: a round
    // that fails is done again from the same state.
    std::map<std::string, std::int64_t> newIds;
    std::map<BucketKey, StoredBucket> touched;
    std::int64_t newest = fNewest;
    std::map<std::int64_t, std::vector<RawSample>> per;
    for (const Batch& batch : pending) {
        std::vector<std::int64_t> ids(batch.names->size(), -1);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const HistoryName& n = (*batch.names)[i];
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
            ids[i] = db.seriesId(n);
            newIds.emplace(n.name, ids[i]);
        }
        for (const Queued& q : batch.samples) {
            if (q.index >= ids.size()) continue;
            per[ids[q.index]].push_back({q.timeMs, q.value, q.quality});
        }
    }
    std::map<std::int64_t, std::shared_ptr<std::vector<RawSample>>> tails;  // the new state of fTails' entries
    std::vector<RawSample> combined;
    for (auto& entry : per) {
        const std::int64_t id = entry.first;
        const std::vector<RawSample>& samples = entry.second;
        auto add = [&](std::size_t from, std::size_t to) {
            std::vector<RawSample> piece(combined.begin() + static_cast<std::ptrdiff_t>(from),
                                         combined.begin() + static_cast<std::ptrdiff_t>(to));
            return std::make_pair(piece, encodeChunk(piece));
        };
        // The tail of the rounds before, then this round's samples, cut
        // into rows; a last piece still short is the new tail.
        combined.clear();
        const auto was = fTails.find(id);
        if (was != fTails.end()) {
            if (was->second->back().timeMs <= samples.front().timeMs) {
                combined = *was->second;
            } else {
                // Time went back: the old tail is a row of its own.
                const std::vector<RawSample>& old = *was->second;
                db.addChunk(id, old.front().timeMs, old.back().timeMs, static_cast<std::int64_t>(old.size()),
                            encodeChunk(old));
            }
        }
        combined.insert(combined.end(), samples.begin(), samples.end());
        for (std::size_t i = 0; i < combined.size();) {
            std::size_t j = i + 1;
            while (j < combined.size() && j - i < fSettings.chunkSamples &&
                   combined[j].timeMs - combined[i].timeMs <= fSettings.chunkSpanMs) {
                ++j;
            }
            auto [piece, blob] = add(i, j);
            if (j == combined.size() && piece.size() < fSettings.chunkGrowSamples) {
                db.putTail(id, piece.front().timeMs, piece.back().timeMs, static_cast<std::int64_t>(piece.size()), blob);
                tails[id] = std::make_shared<std::vector<RawSample>>(std::move(piece));
                break;
            }
            db.addChunk(id, piece.front().timeMs, piece.back().timeMs, static_cast<std::int64_t>(piece.size()), blob);
            if (j == combined.size() && was != fTails.end()) {
                db.dropTail(id);
                tails[id] = nullptr;
            }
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
                at = touched.emplace(key, fresh ? StoredBucket{} : *was->second).first;
            }
            StoredBucket& open = at->second;
            for (const RawSample& s : samples) {
                const std::int64_t slot = s.timeMs / width * width;
                if (fresh || open.slot != slot) {
                    if (!fresh) db.putBucket(width, id, open);
                    open = StoredBucket{};
                    open.slot = slot;
                    open.since = s.timeMs;
                    if (fresh) {
                        // The first bucket this process writes for the series
                        // may hold samples from before a restart.
                        if (auto stored = db.findBucket(width, id, slot)) open = *stored;
                        fresh = false;
                    }
                }
                open.bucket.add(s.value, s.quality);
            }
            db.putBucket(width, id, open);
        }
    }
    db.commit();
    for (auto& n : newIds) fSeriesIds.insert(n);
    for (auto& t : touched) fOpen[t.first] = std::make_shared<StoredBucket>(t.second);
    for (auto& t : tails) {
        if (t.second) {
            fTails[t.first] = t.second;
        } else {
            fTails.erase(t.first);
        }
    }
    fNewest = newest;
}

void Historian::retire() {
    HistorianStore& db = *fWriteDb;
    if (fNewest <= 0) return;
    const auto limit = static_cast<std::int64_t>(fSettings.retentionRows);
    db.retireRaw(fNewest - fSettings.rawKeepMs, limit);
    // The aggregate rows a few series at a time, each step at most `limit`
    // buckets of one series: never a long write lock.
    const std::vector<std::int64_t> ids = db.seriesAfter(fRetireCursor, kRetireSeriesPerRound);
    fRetireCursor = ids.size() < static_cast<std::size_t>(kRetireSeriesPerRound) ? 0 : ids.back();
    for (const HistorianTier& tier : fSettings.tiers) {
        for (std::int64_t id : ids) db.retireBuckets(tier.widthMs, id, fNewest - tier.keepMs, limit);
    }
}

HistorianStore* Historian::reader() const {
    if (!fReadDb) {
        // A server that could not be reached is tried again after a pause:
        // one that does not answer would hold every query for its connect
        // timeout. (A file opens at once or not at all: tried every time.)
        const auto now = std::chrono::steady_clock::now();
        if (now < fNextRead) return nullptr;
        try {
            fReadDb = openHistorianStore(fSettings, true);
        } catch (const HistorianStoreError&) {
            if (isPostgresLocation(fSettings.path)) fNextRead = now + std::chrono::milliseconds(fSettings.retryEveryMs);
            return nullptr;
        }
    }
    return fReadDb.get();
}

std::int64_t Historian::seriesIdForRead(HistorianStore& db, const std::string& name) const {
    // "server::name" is another server's series in a shared database.
    const std::size_t cut = name.find("::");
    if (cut == std::string::npos) return db.findSeries("", name);
    return db.findSeries(name.substr(0, cut), name.substr(cut + 2));
}

std::optional<std::int64_t> Historian::oldestMs(const std::string& name) const {
    MutexLock lock(fReadMutex);
    HistorianStore* db = reader();
    if (!db) return std::nullopt;
    try {
        const std::int64_t id = seriesIdForRead(*db, name);
        if (id < 0) return std::nullopt;
        std::optional<std::int64_t> oldest = db->oldestRaw(id);
        for (const HistorianTier& tier : fSettings.tiers) {
            if (auto o = db->oldestBucket(tier.widthMs, id)) oldest = std::min(oldest.value_or(*o), *o);
        }
        return oldest;
    } catch (const HistorianStoreError&) {
        fReadDb.reset();  // opened afresh next time
        return std::nullopt;
    }
}

bool Historian::read(const std::string& name, std::int64_t from, std::int64_t to, std::int64_t widthMs,
                     const std::function<void(const ArchiveEntry&)>& visit) const {
    MutexLock lock(fReadMutex);
    HistorianStore* db = reader();
    if (!db) return false;
    try {
        const std::int64_t id = seriesIdForRead(*db, name);
        if (id < 0) return true;
        // Level 0 is the raw tier, level k the k-th aggregate tier. Start at
        // the coarsest whose buckets fit in the answer's, and go coarser
        // for the part a finer one no longer reaches back to.
        std::size_t start = 0;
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
            const std::optional<std::int64_t> oldest =
                level == 0 ? db->oldestRaw(id) : db->oldestBucket(fSettings.tiers[level - 1].widthMs, id);
            if (!oldest || *oldest > end) continue;
            segments.push_back({level, std::max(from, *oldest), end});
            end = *oldest - 1;
        }
        std::vector<RawSample> samples;
        // A coarser tier's last bucket may reach into the finer tier's part:
        // what it covers is not visited again, so that no sample is counted
        // twice (the answer adds up counts and sums).
        std::int64_t coveredTo = std::numeric_limits<std::int64_t>::min();
        for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
            if (it->level == 0) {
                db->readRaw(id, it->from - fSettings.chunkSpanMs, it->to, [&](const std::string& blob) {
                    samples.clear();
                    try {
                        decodeChunk(blob, samples);
                    } catch (const ChunkError&) {
                        return;  // a damaged row costs its own samples only
                    }
                    for (const RawSample& r : samples) {
                        if (r.timeMs < it->from || r.timeMs > it->to || r.timeMs < coveredTo) continue;
                        const bool reading = r.quality == Quality::Good && std::isfinite(r.value);
                        visit({r.timeMs, r.value, r.value, r.value, r.quality == Quality::Good, r.quality, reading ? 1 : 0,
                               reading ? r.value : 0.0, r.timeMs + 1});
                    }
                });
                continue;
            }
            const std::int64_t width = fSettings.tiers[it->level - 1].widthMs;
            // The bucket that began before the segment but reaches into it counts too.
            db->readBuckets(width, id, it->from - width, it->to, [&](const StoredBucket& b) {
                if (b.slot < coveredTo) return;
                coveredTo = std::max(coveredTo, b.slot + width);
                const TierBucket& t = b.bucket;
                visit({b.since, t.min, t.max, t.last, t.good > 0, t.worst, t.good, t.sum, b.slot + width});
            });
        }
        return true;
    } catch (const HistorianStoreError&) {
        fReadDb.reset();
        return false;
    }
}

}  // namespace vxdemo
