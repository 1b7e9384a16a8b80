// Shared pieces of the benchmarks: blocks in a benchmark context, generated
// inputs (cached-values reports, scaled configuration documents), the floor
// benchmarks every operation is compared with, and the closing summary table.
//
// Everything runs on the benchmark thread; blocks made here live until the
// process ends or the benchmark that made them returns.
#pragma once

#include "alloc_counter.hpp"

#include "main/CustomWebBlock.hpp"

#include "host/block_context.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace benchsupport {

namespace cwb = vorlic_webblocks_customwebblocks;

/// Blocks use the host's allocation operators; delete them normally.
using BlockPtr = std::unique_ptr<cwb::CustomWebBlock>;

enum class Variant { SingleSignal = 0, Tuning = 1, Standalone = 2 };

/// The context the prototypes are registered with (workspace attached).
VxBlockContext& context();
/// A new clone of a registered prototype.
BlockPtr makeBlock(Variant variant);

// ---- inputs ---------------------------------------------------------------------------

/// A cached-values report as a front end sends it: every member the system
/// reads, `states` states and `bands` scale colours.
std::string cachedValuesText(std::size_t states, std::size_t bands);
/// A report of at least `bytes` bytes (states and bands grow together).
std::string cachedValuesTextOfSize(std::size_t bytes);
/// The default document grown to about `factor` times its size by repeating
/// its component records, written compactly as the host writes documents.
std::string scaledDocument(std::size_t factor);

// ---- measuring ------------------------------------------------------------------------

/// Records the allocations per call of the benchmark loop it encloses
/// ("allocs", "allocBytes" counters). Make it right before the loop.
class AllocScope {
public:
    explicit AllocScope(benchmark::State& state) : fState(state), fBefore(benchalloc::now()) {}
    ~AllocScope();

private:
    benchmark::State& fState;
    benchalloc::Snapshot fBefore;
};

/// Registers (once) the floor that copies `bytes` bytes, and returns its name.
std::string copyFloor(std::size_t bytes);

// ---- summary --------------------------------------------------------------------------

/// What a row of the summary must meet.
struct Goal {
    double maxNs = 0;            ///< 0: no limit on the time
    double maxPocoRatio = 0;     ///< 0: no limit on the ratio to the POCO floor
    bool noAllocation = false;   ///< steady state must not touch the heap
    std::string text() const;
};

/// One operation of the summary: its benchmark and its two floors (benchmark
/// names; an empty name means the floor does not apply).
void addRow(const std::string& label, const std::string& benchmark, const std::string& pocoFloor,
            const std::string& copyFloor, const Goal& goal);
/// A scaling family: input sizes (elements or bytes) and their benchmarks; the
/// summary prints the cost per unit and checks 10x input <= 12x time.
void addScaling(const std::string& label, const std::string& unit,
                const std::vector<std::pair<double, std::string>>& points);
/// A plain figure printed under the table (resident sizes and the like).
void addNote(const std::string& text);

/// The console output plus the closing tables; returns false when a goal is missed.
int runAndReport(int argc, char** argv);

}  // namespace benchsupport
