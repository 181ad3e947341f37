// tivel_bench: every benchmark family, then the summary with its ratios.
#include <benchmark/benchmark.h>

#include "benchmarks.h"
#include "summary_reporter.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tivel::bench::RegisterObstructionBenchmarks();
  tivel::bench::RegisterLocateBenchmarks();
  tivel::bench::RegisterLoadBenchmarks();
  tivel::bench::RegisterObstacleBenchmarks();
  tivel::bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
