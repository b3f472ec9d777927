// The two script passes of an acquisition cycle over a large plant, against
// the same expressions already parsed and evaluated on a fixed environment.
//
// Table: 2,000 board items (short names v0..v1999) and 8,000 "式" items
// (short names s0..s7999), each expression over eight board values and one
// script item. Before every cycle all board values change (two sets take
// turns, written outside the timing, as the board reads of the cycle would
// write them). A cycle is what the acquisition does for its script items:
// two passes, each evaluating every "式" item through the engine and writing
// its value text into the table, where the next evaluation sees it.
//
// The reference evaluates the same expressions, parsed beforehand, twice
// on an environment built once, and makes each result the text a value is
// stored as: the work that any engine has to do for these expressions. The
// ratio is what parsing, keeping the environment up to date with the changed
// and the written values, and writing the values add on top.
//
//   taskset -c 1 build/bin/script_bench
#include <benchmark/benchmark.h>

#include "median_reporter.h"

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vantor/core/item_table.h"
#include "vantor/core/ports.h"
#include "vantor/script/evaluator.h"
#include "vantor/script/expression.h"
#include "vantor/script/vbscript_engine.h"

using namespace vantor;
using namespace vantor::script;

namespace {

constexpr int kBoardItems = 2000;
constexpr int kScriptItems = 8000;

class FixedClock final : public Clock {
 public:
  DateTime now() override { return {2024, 3, 5, 7, 8, 9}; }
  std::int64_t uptimeMs() override { return 0; }
};

struct Fixture {
  ItemTable items;
  std::vector<int> scriptItems;
  std::vector<std::string> boardValues[2];  // by board item, two sets taking turns

  Fixture() {
    std::mt19937 rng(7);
    const char* ops[] = {"+", "-", "*", "/"};
    for (auto& set : boardValues)
      for (int k = 0; k < kBoardItems; ++k)
        set.push_back(std::to_string(rng() % 5) + "." + std::to_string(100 + rng() % 900));
    items.assign(kBoardItems + kScriptItems, [&](int index) {
      const int i = index + 1;  // the items are numbered from 1 here
      const std::string id = std::to_string(i);
      if (i <= kBoardItems)
        return ItemRecord::parse(id + "\t入力" + id + "\tPicNic\tv" + std::to_string(i - 1) + "\t" +
                                 boardValues[0][static_cast<std::size_t>(i - 1)] + "\t127.0.0.1\tPort0");
      const int k = i - kBoardItems - 1;
      std::string e = "(v" + std::to_string(rng() % kBoardItems);
      for (int t = 1; t < 8; ++t) e += std::string(ops[rng() % 4]) + "v" + std::to_string(rng() % kBoardItems);
      e += ") / 10";
      // A script item, often one below: the second pass brings it in.
      e += " + s" + std::to_string(rng() % kScriptItems) + " / 4";
      scriptItems.push_back(index);
      return ItemRecord::parse(id + "\t計算" + std::to_string(k) + "\t式\ts" + std::to_string(k) + "\t\t" + e + "\t");
    });
  }

  void setBoardValues(int set) {
    for (int k = 0; k < kBoardItems; ++k) items.setValue(k, boardValues[set][static_cast<std::size_t>(k)]);
  }
};

void BM_ScriptPassesOfOneCycle(benchmark::State& state) {
  Fixture f;
  FixedClock clock;
  VbScriptEngine engine(clock);
  auto cycle = [&] {
    for (int pass = 0; pass < 2; ++pass)
      for (int k : f.scriptItems) f.items.setValue(k, engine.evaluate(f.items[k].expression(), f.items));
  };
  cycle();  // the first cycle of a run, which parses every expression
  int set = 0;
  for (auto _ : state) {
    state.PauseTiming();
    set ^= 1;
    f.setBoardValues(set);
    state.ResumeTiming();
    cycle();
  }
  benchmark::DoNotOptimize(f.items[f.scriptItems.back()].value());
  state.counters["parses"] = static_cast<double>(engine.parses());
}

void BM_ParsedExpressionsFixedEnvironment(benchmark::State& state) {
  Fixture f;
  FixedClock clock;
  NameTable names;
  std::vector<std::shared_ptr<const Expression>> parsed;
  for (int k : f.scriptItems) parsed.push_back(parseExpression(f.items[k].expression(), names).expression);
  std::vector<Value> values(names.size());
  std::vector<std::uint8_t> defined(names.size(), 0);
  for (int k = 0; k < f.items.size(); ++k) {
    int id = names.find(f.items[k].shortName());
    if (id < 0) continue;
    values[static_cast<std::size_t>(id)] = Value::dbl(k < kBoardItems ? std::stod(f.items[k].value()) : 1.0);
    defined[static_cast<std::size_t>(id)] = 1;
  }
  Environment env{values.data(), defined.data(), values.size()};
  std::string text;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& p : parsed) {
        EvalState st{&clock};
        Result r = script::evaluate(*p, env, st);
        if (r.failed() || asText(r.value, text) != 0) text = "0";
        benchmark::DoNotOptimize(text);
      }
  }
}

BENCHMARK(BM_ScriptPassesOfOneCycle)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ParsedExpressionsFixedEnvironment)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  if (!vantor::bench::initialiseInterleaved(argc, argv)) return 1;
  vantor::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& real = reporter.medians;
  auto& cpu = reporter.cpuMedians;
  const char* const passes = "BM_ScriptPassesOfOneCycle";
  const char* const parsed = "BM_ParsedExpressionsFixedEnvironment";
  if (real.count(passes) && real.count(parsed) && real[parsed] > 0 && cpu[parsed] > 0) {
    std::printf("two script passes over %d changing expressions: median %.3f ms\n", kScriptItems, real[passes]);
    std::printf("parsed expressions, fixed environment: median %.3f ms\n", real[parsed]);
    std::printf("ratio: %.2f (target <= 2)\n", real[passes] / real[parsed]);
    std::printf("CPU time: %.3f ms and %.3f ms, ratio %.2f\n", cpu[passes], cpu[parsed], cpu[passes] / cpu[parsed]);
  }
  benchmark::Shutdown();
  return 0;
}
