// The history store's figures: a query of 10 minutes at 100 Hz (60 000
// samples per name, each with its quality, a short stale stretch every
// 10 s) reduced to 2 000 points, one step recorded for 500
// series, how long a step waits while queries run on another thread, and
// the memory of 500 series filled past both windows. Run by hand:
//   <build-dir>/bench/vx_history_bench [Google Benchmark options]
#include "HistoryAnswer.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using vxdemo::HistoryQuery;
using vxdemo::HistoryStore;
using vxdemo::Quality;

constexpr double kRate = 100;
constexpr std::int64_t kT0 = 1700000000000;  // Unix ms
constexpr std::int64_t kStepMs = 10;         // 100 Hz

std::vector<vxdemo::HistoryName> seriesNames(int count) {
    std::vector<vxdemo::HistoryName> names;
    for (int i = 0; i < count; ++i) names.push_back({"s" + std::to_string(i), "signal", ""});
    return names;
}

/// A value that moves at every step (no run of equal values to exploit).
double valueAt(int series, long step) { return 50 + 40 * std::sin(0.01 * step + series) + 0.001 * (step % 7); }

/// Mostly good, with a short stale stretch now and then (runs to write).
Quality qualityAt(int series, long step) { return (step + series * 37) % 1000 < 20 ? Quality::Stale : Quality::Good; }

std::int64_t timeOf(long step) { return kT0 + step * kStepMs; }

void recordStep(const HistoryStore::Catalog& catalog, int count, std::int64_t t, long k) {
    for (int i = 0; i < count; ++i) {
        catalog.series()[static_cast<std::size_t>(i)]->record(t, valueAt(i, k), qualityAt(i, k));
    }
}

/// `count` series recorded for `seconds` at 100 Hz from kT0.
std::shared_ptr<const HistoryStore::Catalog> filled(HistoryStore& store, int count, double seconds) {
    auto catalog = store.reset(seriesNames(count), kRate);
    const long steps = static_cast<long>(seconds * kRate);
    for (long k = 0; k <= steps; ++k) recordStep(*catalog, count, timeOf(k), k);
    return catalog;
}

HistoryQuery lastTenMinutes(int names, int points) {
    HistoryQuery q;
    for (int i = 0; i < names; ++i) q.names.push_back("s" + std::to_string(i));
    q.points = points;
    return q;
}

void BM_QueryTenMinutesTo2000Points(benchmark::State& state) {
    const int names = static_cast<int>(state.range(0));
    HistoryStore store;
    auto catalog = filled(store, names, 600);
    const HistoryQuery q = lastTenMinutes(names, 2000);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = vxdemo::historyAnswerJson(vxdemo::answerHistory(*catalog, q));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["names"] = names;
    state.counters["answerBytes"] = static_cast<double>(bytes);
    // Per name: the goal is under 5 ms.
    state.counters["perName"] = benchmark::Counter(static_cast<double>(state.iterations()) * names,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QueryTenMinutesTo2000Points)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_QueryTailPoll(benchmark::State& state) {
    // The page's live poll: the last quarter second of 10 series.
    HistoryStore store;
    auto catalog = filled(store, 10, 600);
    HistoryQuery q = lastTenMinutes(10, 1000);
    q.from = timeOf(60000) - 250;
    for (auto _ : state) {
        std::string text = vxdemo::historyAnswerJson(vxdemo::answerHistory(*catalog, q));
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_QueryTailPoll)->Unit(benchmark::kMicrosecond);

void BM_RecordOneStepOf500Series(benchmark::State& state) {
    HistoryStore store;
    auto catalog = filled(store, 500, 600);  // rings full: the steady state
    long k = 60001;
    for (auto _ : state) {
        recordStep(*catalog, 500, timeOf(k), k);
        ++k;
    }
}
BENCHMARK(BM_RecordOneStepOf500Series)->Unit(benchmark::kMicrosecond);

/// One step of 500 series recorded while another thread answers queries of
/// 10 names (60 000 samples each, to 2 000 points) back to back: the step's
/// time, whose tail is the wait behind a query's hold on one series.
void BM_StepWhileQueriesRun(benchmark::State& state) {
    HistoryStore store;
    auto catalog = filled(store, 500, 600);
    const HistoryQuery q = lastTenMinutes(10, 2000);
    std::atomic<bool> stop{false};
    std::atomic<long> queries{0};
    std::thread reader([&] {
        while (!stop) {
            std::string text = vxdemo::historyAnswerJson(vxdemo::answerHistory(*catalog, q));
            benchmark::DoNotOptimize(text.data());
            ++queries;
        }
    });
    std::vector<double> micros;
    long k = 60001;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        recordStep(*catalog, 500, timeOf(k), k);
        ++k;
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    stop = true;
    reader.join();
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
    state.counters["queries"] = static_cast<double>(queries.load());
}
BENCHMARK(BM_StepWhileQueriesRun)->Unit(benchmark::kMicrosecond)->UseRealTime();

/// The memory of 500 series with both windows full: 10 minutes at 100 Hz,
/// then a day at one sample per bucket (the long tier fills, the recent
/// ring keeps its storage), then 10 minutes at 100 Hz again.
void printMemoryOf500Series() {
    constexpr int kSeries = 500;
    // Large blocks are mapped on their own: hblkhd counts those.
    auto heapInUse = [] { return mallinfo2().uordblks + mallinfo2().hblkhd; };
    const std::size_t before = heapInUse();
    HistoryStore store;
    auto catalog = store.reset(seriesNames(kSeries), kRate);
    long k = 0;
    std::int64_t t = kT0;
    for (; t < kT0 + 600000; t += kStepMs) recordStep(*catalog, kSeries, t, k++);
    for (const std::int64_t end = t + 86400000; t < end; t += 10000) recordStep(*catalog, kSeries, t, k++);
    for (const std::int64_t end = t + 600000; t < end; t += kStepMs) recordStep(*catalog, kSeries, t, k++);
    const std::size_t heap = heapInUse() - before;
    const std::size_t storage = store.storageBytes();
    std::printf("History memory, 500 series at 100 Hz, both windows full (600 s recent, 86400 s long, 10 s buckets):\n"
                "  bound per series (16 C + 40 B)   %zu B\n"
                "  sample storage per series         %zu B\n"
                "  heap per series (with names)      %zu B\n"
                "  heap for 500 series               %zu B (%.1f MB)\n",
                store.boundPerSeries(kRate), storage / kSeries, heap / kSeries, heap, heap / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    printMemoryOf500Series();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
