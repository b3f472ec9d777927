#pragma once
// Keeps the median real time of every repeated benchmark, in the
// benchmark's own unit, so that a program can print ratios of medians
// measured in the same run; and the median CPU time, which a core shared
// with other work stretches less.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vantor::bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  explicit MedianReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}
  // By benchmark function name.
  std::map<std::string, double> medians, cpuMedians;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.aggregate_name == "median") {
        medians[r.run_name.function_name] = r.GetAdjustedRealTime();
        cpuMedians[r.run_name.function_name] = r.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace vantor::bench
