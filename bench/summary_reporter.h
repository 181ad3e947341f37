// Console output as usual, then one summary of the run: ns per query for
// every engine, our time as a ratio to each reference, and each target of
// the performance work with whether this run meets it.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace tivel::bench {

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override;
  void Finalize() override;

 private:
  struct Result {
    double nanoseconds = 0;  // real time per iteration
    double bytesPerSecond = 0;
    std::map<std::string, double> counters;
  };
  const Result* Find(const std::string& name) const;
  double Nanoseconds(const std::string& name) const;

  void PrintObstruction() const;
  void PrintLocate() const;
  void PrintShapedLocate() const;
  void PrintLoad() const;
  void PrintObstacles() const;
  void PrintMemory() const;
  void PrintTargets() const;

  std::map<std::string, Result> results_;
};

}  // namespace tivel::bench
