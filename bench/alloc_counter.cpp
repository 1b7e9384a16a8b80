/*
 * Replaces the global operator new and delete so that heap requests are counted, and turns two
 * readings of the totals into per-call figures. Each form of new adds to two shared counters
 * before it asks for memory, so a request that fails is counted too. The delete forms just free,
 * so the totals measure allocation traffic, not memory in use. Callers take one reading before the
 * measured work and one after it, then pass both to perCall.
 */
#include "alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> gCount{0};
std::atomic<std::uint64_t> gBytes{0};

void* counted(std::size_t size) noexcept {
    // Relaxed order is enough because the counters are plain sums and order no other data.
    gCount.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which countedOrThrow would take for a failure, so at least one
    // byte is requested.
    return std::malloc(size ? size : 1);
}

void* countedOrThrow(std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}

void* countedAligned(std::size_t size, std::align_val_t align) noexcept {
    gCount.fetch_add(1, std::memory_order_relaxed);
    gBytes.fetch_add(size, std::memory_order_relaxed);
    // Rounds up: 20 bytes aligned to 16 become (20 + 15) / 16 * 16 = 32, while the counter gets
    // the 20 requested.
    const std::size_t a = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return std::aligned_alloc(a, ((size ? size : 1) + a - 1) / a * a);
}

}  // namespace

namespace benchalloc {

Snapshot now() { return {gCount.load(std::memory_order_relaxed), gBytes.load(std::memory_order_relaxed)}; }

PerCall perCall(const Snapshot& before, const Snapshot& after, std::uint64_t calls) {
    // No calls gives zeros instead of a division by zero.
    if (calls == 0) return {};
    const double n = static_cast<double>(calls);
    return {static_cast<double>(after.count - before.count) / n, static_cast<double>(after.bytes - before.bytes) / n};
}

}  // namespace benchalloc

void* operator new(std::size_t size) { return countedOrThrow(size); }
void* operator new[](std::size_t size) { return countedOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = countedAligned(size, align)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = countedAligned(size, align)) return p;
    throw std::bad_alloc();
}
// free takes memory from malloc and aligned_alloc alike, so all delete forms can share it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
