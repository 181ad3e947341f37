// tivel_bench: every benchmark family, then the summary with its ratios.
#include <benchmark/benchmark.h>

#include <vector>

#include "benchmarks.h"
#include "summary_reporter.h"

int main(int argc, char** argv) {
  // Each benchmark runs three times, in an order shuffled across all of
  // them, and the summary takes the median: on a shared machine a burst of
  // load then falls on every engine alike instead of on whichever ran at
  // that moment. Flags given on the command line come later and win.
  std::vector<char*> arguments(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=3";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
  arguments.insert(arguments.begin() + 1, {repetitions, interleaving, aggregatesOnly});
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  tivel::bench::RegisterObstructionBenchmarks();
  tivel::bench::RegisterLocateBenchmarks();
  tivel::bench::RegisterLoadBenchmarks();
  tivel::bench::RegisterObstacleBenchmarks();
  tivel::bench::RegisterMemoryBenchmarks();
  tivel::bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
