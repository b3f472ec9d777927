// Script passes of one acquisition cycle over a large item table, against
// evaluating the same parsed expressions in a fixed environment.
//
// Table: 1,000 board items with short names v0..v999 and 1,000 "式" items
// (short names s0..s999), each expression using ten of the v names.
// Printed: the median of each benchmark (ms) and the ratio of the medians.
#include <benchmark/benchmark.h>

#include "median_reporter.h"

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vantor/base/fields.h"
#include "vantor/core/item_table.h"
#include "vantor/core/ports.h"
#include "vantor/script/evaluator.h"
#include "vantor/script/expression.h"
#include "vantor/script/vbscript_engine.h"

using namespace vantor;
using namespace vantor::script;

namespace {

constexpr int kBoardItems = 1000;
constexpr int kScriptItems = 1000;

class FixedClock final : public Clock {
 public:
  DateTime now() override { return {2024, 3, 5, 7, 8, 9}; }
  std::int64_t uptimeMs() override { return 0; }
};

struct Fixture {
  ItemTable items;
  std::vector<std::string> expressions;  // by script item
  std::vector<int> scriptRows;

  Fixture() {
    std::mt19937 rng(7);
    const char* ops[] = {"+", "-", "*", "/"};
    int n = kBoardItems + kScriptItems;
    items.resize(n);
    for (int i = 1; i <= kBoardItems; ++i) {
      std::string value = std::to_string(1 + rng() % 5000) + "." + std::to_string(rng() % 1000);
      items.setRecord(i, ItemRecord::parse(joinFields({std::to_string(i), "in" + std::to_string(i), "PicNic",
                                                       "v" + std::to_string(i - 1), value, "127.0.0.1", "Port0", ""},
                                                      '\t')));
    }
    for (int k = 0; k < kScriptItems; ++k) {
      std::string e = "(v" + std::to_string(rng() % kBoardItems);
      for (int t = 1; t < 10; ++t) e += std::string(ops[rng() % 4]) + "v" + std::to_string(rng() % kBoardItems);
      e += ") / 10";
      int i = kBoardItems + 1 + k;
      items.setRecord(
          i, ItemRecord::parse(joinFields(
                 {std::to_string(i), "calc" + std::to_string(k), "式", "s" + std::to_string(k), "", e, "", ""}, '\t')));
      expressions.push_back(e);
      scriptRows.push_back(i);
    }
  }
};

void BM_ScriptPassesOfOneCycle(benchmark::State& state) {
  Fixture f;
  FixedClock clock;
  VbScriptEngine engine(clock);
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t k = 0; k < f.scriptRows.size(); ++k)
        f.items.writeValue(f.scriptRows[k], engine.evaluate(f.expressions[k], f.items));
  }
  benchmark::DoNotOptimize(f.items.cell(f.scriptRows.back(), 5));
}

void BM_ParsedExpressionsFixedEnvironment(benchmark::State& state) {
  Fixture f;
  FixedClock clock;
  NameTable names;
  std::vector<std::shared_ptr<const Expression>> parsed;
  for (const auto& e : f.expressions) parsed.push_back(parseExpression(e, names).expression);
  std::vector<Value> values(names.size());
  std::vector<std::uint8_t> defined(names.size(), 0);
  for (int i = 0; i < kBoardItems; ++i) {
    int id = names.find("v" + std::to_string(i));
    if (id < 0) continue;
    values[static_cast<std::size_t>(id)] = Value::dbl(std::stod(f.items.record(i + 1).value()));
    defined[static_cast<std::size_t>(id)] = 1;
  }
  Environment env{values.data(), defined.data(), values.size()};
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& p : parsed) {
        EvalState st{&clock};
        benchmark::DoNotOptimize(script::evaluate(*p, env, st));
      }
  }
}

BENCHMARK(BM_ScriptPassesOfOneCycle)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_ParsedExpressionsFixedEnvironment)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vantor::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto a = reporter.medians.find("BM_ScriptPassesOfOneCycle");
  auto b = reporter.medians.find("BM_ParsedExpressionsFixedEnvironment");
  if (a != reporter.medians.end() && b != reporter.medians.end() && b->second > 0) {
    std::printf("script passes of one cycle: median %.3f ms\n", a->second);
    std::printf("parsed expressions, fixed environment: median %.3f ms\n", b->second);
    std::printf("ratio: %.2f\n", a->second / b->second);
  }
  benchmark::Shutdown();
  return 0;
}
