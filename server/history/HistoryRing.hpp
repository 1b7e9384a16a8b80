// A bounded ring of history entries (samples or buckets), oldest first.
//
// The storage grows on demand up to `capacity` entries and never past it:
// a series that is quiet costs little, and a busy one costs at most
// capacity * sizeof(T). When full, each new entry pushes the oldest out.
// Not synchronised: the owner (HistorySeries) holds the lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vxdemo {

template <class T>
class HistoryRing {
public:
    explicit HistoryRing(std::size_t capacity = 1) : fCapacity(std::max<std::size_t>(1, capacity)) {}

    std::size_t capacity() const { return fCapacity; }
    std::size_t size() const { return fCount; }
    bool empty() const { return fCount == 0; }
    /// Bytes held by the storage (what the bound is about).
    std::size_t storageBytes() const { return fItems.capacity() * sizeof(T); }

    /// The i-th entry from the oldest.
    const T& operator[](std::size_t i) const { return fItems[slot(i)]; }
    T& operator[](std::size_t i) { return fItems[slot(i)]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[fCount - 1]; }
    T& back() { return (*this)[fCount - 1]; }

    void push(const T& item) {
        if (fItems.size() < fCapacity) {
            // Still growing: the live entries are fItems[fHead, size), so an
            // append keeps them in order. Grown in steps, never past the bound.
            if (fItems.size() == fItems.capacity()) {
                fItems.reserve(std::min(fCapacity, std::max<std::size_t>(256, fItems.capacity() * 2)));
            }
            fItems.push_back(item);
            ++fCount;
            return;
        }
        if (fCount == fCapacity) {
            fItems[fHead] = item;
            fHead = fHead + 1 == fCapacity ? 0 : fHead + 1;
            return;
        }
        fItems[slot(fCount)] = item;
        ++fCount;
    }

    void popFront() {
        if (fCount == 0) return;
        fHead = fHead + 1 == fItems.size() ? 0 : fHead + 1;
        --fCount;
        if (fCount == 0 && fItems.size() < fCapacity) {
            // Still growing: start again at the front of what is allocated.
            fItems.clear();
            fHead = 0;
        }
    }

    /// Index of the first entry for which `before(entry)` is false, given
    /// that `before` is true for a prefix of the ring (binary search).
    template <class Before>
    std::size_t partition(Before before) const {
        std::size_t lo = 0, hi = fCount;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (before((*this)[mid])) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

private:
    std::size_t slot(std::size_t i) const {
        const std::size_t s = fHead + i;
        return s >= fItems.size() ? s - fItems.size() : s;
    }

    std::size_t fCapacity;
    std::vector<T> fItems;
    std::size_t fHead = 0;
    std::size_t fCount = 0;
};

}  // namespace vxdemo
