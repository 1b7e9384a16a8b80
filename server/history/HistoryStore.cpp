/*
 * Keeps the current set of series behind one shared pointer. reset() fills a new catalogue
 * privately and then swaps it in, while readers take their own pointer through catalog() and work
 * on without the store's lock. The samples themselves are guarded by each series' own mutex.
 */
#include "HistoryStore.hpp"

#include <cmath>

namespace vxdemo {

HistorySeries* HistoryStore::Catalog::find(const std::string& name) const {
    auto it = fIndex.find(name);
    return it == fIndex.end() ? nullptr : fSeries[it->second].get();
}

HistoryStore::HistoryStore(HistorySettings settings)
    : fSettings(settings), fCatalog(std::make_shared<const Catalog>()) {}

std::size_t HistoryStore::recentCapacity(double rate) const {
    // At 60 seconds and 100 steps per second this is 6750 + 16 = 6766; the fixed 16 leaves room
    // even at very low rates.
    return static_cast<std::size_t>(std::ceil(1.125 * fSettings.recentSeconds * rate)) + 16;
}

std::size_t HistoryStore::boundPerSeries(double rate) const {
    return sizeof(HistorySample) * recentCapacity(rate) +
           sizeof(HistoryBucket) * HistoryBuckets::capacityFor(fSettings.longSeconds, fSettings.bucketSeconds);
}

std::shared_ptr<const HistoryStore::Catalog> HistoryStore::reset(const std::vector<HistoryName>& names, double rate) {
    auto next = std::make_shared<Catalog>();
    const std::size_t capacity = recentCapacity(rate);
    for (const HistoryName& n : names) {
        if (next->fIndex.count(n.name)) continue;
        // The index stores the position the series is about to take, so this line must come before
        // the push_back.
        next->fIndex.emplace(n.name, next->fSeries.size());
        next->fSeries.push_back(std::make_unique<HistorySeries>(n.name, n.kind, n.unit, capacity, fSettings.recentSeconds,
                                                                fSettings.longSeconds, fSettings.bucketSeconds));
    }
    std::shared_ptr<const Catalog> published = next;
    {
        // Only the pointer swap is locked, so readers do not wait while the series are created.
        MutexLock lock(fMutex);
        fCatalog = published;
    }
    return published;
}

std::shared_ptr<const HistoryStore::Catalog> HistoryStore::catalog() const {
    MutexLock lock(fMutex);
    return fCatalog;
}

std::size_t HistoryStore::storageBytes() const {
    std::shared_ptr<const Catalog> c = catalog();
    std::size_t total = 0;
    // Each series is locked in turn, so while recording goes on the total is not a picture of one
    // instant.
    for (const auto& s : c->series()) total += s->storageBytes();
    return total;
}

}  // namespace vxdemo
