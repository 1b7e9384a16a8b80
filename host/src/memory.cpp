#include "host/memory.hpp"

#include <atomic>
#include <cstdlib>

namespace {
/// Allocations left before the injected failure; negative: no injection.
std::atomic<int> gFailAfter{-1};
}  // namespace

void* utCalloc(std::size_t count, std::size_t size) {
    int left = gFailAfter.load();
    while (left >= 0) {
        // One-shot: the failing allocation turns injection off again.
        const int next = left == 0 ? -1 : left - 1;
        if (gFailAfter.compare_exchange_weak(left, next)) {
            if (left == 0) return nullptr;
            break;
        }
    }
    return std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
}

void utFree(void* p) { std::free(p); }

void utInjectAllocationFailure(int afterCount) { gFailAfter.store(afterCount < 0 ? -1 : afterCount); }
