// The alarm check after a measurement against the measurement itself, in
// the same run: a table of 10,000 "式" items (each over one or two items
// above it; no board, so the measurement is as cheap as a measurement of
// that size gets) and 1,000 conditions with alarm settings (priority,
// deadband, return mail) on every tenth item.
//
//   taskset -c 1 build/bin/alarm_bench
//
//   measurement     one acquisition cycle of the 10,000 items
//   check_steady    the alarm check when no alarm changes (the usual case)
//   check_changing  the check when 100 alarms raise or return every time
//   check_journal   the same with the journal's commit of those transitions
//                   (WAL, synchronous=FULL: one fsync per measurement)
//   fsync_floor     the physical floor of that commit: 4 KiB written and
//                   fdatasync'ed in the same folder
//
// Printed: the medians and check / measurement (target <= 0.05).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "median_reporter.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fakes.h"
#include "vantor/alarm/journal.h"
#include "vantor/core/acquisition.h"
#include "vantor/core/app.h"
#include "vantor/script/vbscript_engine.h"

using namespace vantor;
using namespace vantor::alarm;

namespace {

constexpr int kItems = 10000;
constexpr int kConditions = 1000;

struct World {
  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  App app{dir.path(), ui, clock};
  script::VbScriptEngine script{clock};
  Acquisition acquisition{{app.items, app.options, app.toolBox, app.ui(), app, app.views()}};
  ItemTable quiet, changed;  // the table after a measurement, and with 100 values moved
  Config config;
  std::vector<std::string> conditions;
  std::unique_ptr<Journal> journal;

  World() {
    app.options.eventLog = 0;
    acquisition.setScript(&script);
    app.items.assign(kItems, [](int index) {
      const int i = index + 1;  // the items are numbered from 1 here
      const std::string id = std::to_string(i);
      std::string expression =
          i == 1  ? "1.5"
          : i % 3 ? "s" + std::to_string(i - 1) + " * 1.0001 + " + id
                  : "Round(s" + std::to_string(i / 2) + " / 3 + s" + std::to_string(i - 1) + " / 7, 3)";
      return ItemRecord::parse(id + "\t項目" + id + "\t式\ts" + id + "\t\t" + expression + "\t");
    });
    acquisition.runCycle();
    quiet = app.items;
    changed = app.items;
    for (int k = 0; k < kConditions; ++k) {
      const int item = k * (kItems / kConditions);
      const int number = item + 1;  // the item's ID and the number in its name
      double v = 0;
      std::sscanf(quiet[item].value().c_str(), "%lf", &v);
      const std::string name = "条件" + std::to_string(k);
      // Above the value: normal in the quiet table; every tenth one
      // raises in the changed table.
      conditions.push_back(name + ",項目" + std::to_string(number) + "," + std::to_string(v + 1) + ",以上,題" +
                           std::to_string(k));
      if (k % 10 == 0) changed.setValue(item, std::to_string(v + 100));
      Settings& s = config.byCondition[name];
      s.priority = static_cast<Priority>(k % 3);
      s.deadband = 0.5;
      s.returnMail = k % 2;
    }
    std::string error;
    journal = Journal::open(dir.file(kJournalFileName), error);
    if (!journal) std::fprintf(stderr, "journal: %s\n", error.c_str());
  }
};

World* gWorld = nullptr;

void BM_Measurement(benchmark::State& state) {
  for (auto _ : state) gWorld->acquisition.runCycle();
}

void BM_CheckSteady(benchmark::State& state) {
  AlarmSet set;
  set.configure(gWorld->conditions, gWorld->config, stampNow());
  std::size_t transitions = 0;
  for (auto _ : state) transitions += set.evaluate(gWorld->quiet, stampNow()).size();
  if (transitions != 0) state.SkipWithError("alarms changed in the quiet table");
}

void changing(benchmark::State& state, bool journal) {
  AlarmSet set;
  set.configure(gWorld->conditions, gWorld->config, stampNow());
  std::size_t transitions = 0, n = 0;
  std::string error;
  for (auto _ : state) {
    auto t = set.evaluate(n++ % 2 ? gWorld->quiet : gWorld->changed, stampNow());
    transitions += t.size();
    if (journal && !gWorld->journal->append(t, error)) state.SkipWithError(error.c_str());
  }
  if (transitions != 100 * n) state.SkipWithError("not 100 transitions a measurement");
  set.takeReturnMails();
}
void BM_CheckChanging(benchmark::State& state) { changing(state, false); }
void BM_CheckJournal(benchmark::State& state) { changing(state, true); }

void BM_FsyncFloor(benchmark::State& state) {
  const std::string path = gWorld->dir.file("floor");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> page(4096, 'x');
  for (auto _ : state) {
    if (::pwrite(fd, page.data(), page.size(), 0) != 4096 || ::fdatasync(fd) != 0) state.SkipWithError("write");
  }
  ::close(fd);
}

BENCHMARK(BM_Measurement)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly();
BENCHMARK(BM_CheckSteady)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly();
BENCHMARK(BM_CheckChanging)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly();
BENCHMARK(BM_CheckJournal)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly();
BENCHMARK(BM_FsyncFloor)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  if (!vantor::bench::initialiseInterleaved(argc, argv)) return 1;
  World world;
  gWorld = &world;
  if (world.app.items[kItems - 1].value().empty()) {
    std::fprintf(stderr, "the measurement gave no values\n");
    return 1;
  }
  vantor::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& m = reporter.medians;
  const double measurement = m["BM_Measurement"];
  if (measurement > 0) {
    std::printf("measurement of %d items: %.1f us (median)\n", kItems, measurement);
    for (const char* name : {"BM_CheckSteady", "BM_CheckChanging", "BM_CheckJournal", "BM_FsyncFloor"})
      if (m.count(name))
        std::printf("%-18s %9.1f us  = %.4f x the measurement%s\n", name + 3, m[name], m[name] / measurement,
                    std::string(name) == "BM_CheckJournal" ? "" : "");
    std::printf("target: check <= 0.05 x the measurement\n");
  }
  benchmark::Shutdown();
  return 0;
}
