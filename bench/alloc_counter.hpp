// Heap accounting for the benchmarks: the benchmark binary replaces the global
// operator new/delete with counting versions (alloc_counter.cpp), so every
// allocation made by the library, POCO or the standard library is seen.
// Counters are process-wide atomics; the benchmarks run on one thread.
#pragma once

#include <cstdint>

namespace benchalloc {

struct Snapshot {
    std::uint64_t count = 0;  ///< operator new calls so far
    std::uint64_t bytes = 0;  ///< bytes requested by them
};

/// Totals since the process started.
Snapshot now();

/// Allocations and bytes of the calls between two snapshots, per call.
struct PerCall {
    double count = 0;
    double bytes = 0;
};
PerCall perCall(const Snapshot& before, const Snapshot& after, std::uint64_t calls);

}  // namespace benchalloc
