// vx_bench: the benchmark suite of the custom web blocks. Every group
// registers its benchmarks and summary rows, then the run ends with the
// summary tables (operation, ns per call, floors, ratios, allocations).
#include "benches.hpp"

#include "bench_support.hpp"

int main(int argc, char** argv) {
    benchsupport::registerValueFlowBenchmarks();
    benchsupport::registerCachedValuesBenchmarks();
    benchsupport::registerArraysBenchmarks();
    benchsupport::registerConfigurationBenchmarks();
    benchsupport::registerGaugeBenchmarks();
    benchsupport::registerConversionsBenchmarks();
    benchsupport::registerMemoryFigures();
    return benchsupport::runAndReport(argc, argv);
}
