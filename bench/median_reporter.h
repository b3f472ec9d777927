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

// Reads Google Benchmark's flags with the repetitions of the benchmarks
// interleaved at random, so that load from elsewhere on the machine falls
// on every side alike. False (said on standard error) for an unknown flag.
inline bool initialiseInterleaved(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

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
