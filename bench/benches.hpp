// Registration functions of the benchmark groups, one per concern; each adds
// its benchmarks and its rows of the summary. Called from main, once.
#pragma once

namespace benchsupport {

void registerValueFlowBenchmarks();
void registerCachedValuesBenchmarks();
void registerArraysBenchmarks();
void registerConfigurationBenchmarks();
void registerGaugeBenchmarks();
void registerConversionsBenchmarks();
void registerMemoryFigures();

}  // namespace benchsupport
