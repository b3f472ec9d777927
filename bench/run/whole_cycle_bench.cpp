// The whole acquisition cycle as a large plant runs it, at 1,000 and at
// 10,000 items in the same run: 20% board items read from four simulated
// boards on loopback (127.0.0.1 .. 127.0.0.4, one port), 80% "式" items
// over them, one bound sheet object per item, data logging off. One cycle
// is what a due tick of a run does before its follow-up work: every board
// read, both script passes and the redraw of the sheet on the Qt canvas.
// The plant is written as a .pnm file and loaded by the program's own Load,
// as a user would open it.
//
//   taskset -c 1 build/bin/whole_cycle_bench
//
// Printed: the median cycle at each size, their ratio (a cycle that grows
// linearly gives 10), the load time of each file and the peak RSS.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "median_reporter.h"

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "plant.h"
#include "sim_launcher.h"
#include "vantor/engine/console_ui.h"
#include "vantor/engine/engine.h"
#include "vantor/sheet/qt_canvas.h"

using namespace vantor;
using vantor::bench::StillTimer;
using vantor::bench::writePlant;

namespace {

constexpr int kSmall = 1000;
constexpr int kLarge = 10000;
constexpr int kBoards = bench::kPlantBoards;
constexpr int kSheetWidth = 1500;
constexpr int kSheetHeight = 1000;

// Four boards on one port, each serving moving values (the simulator's
// default sources: a sine, a ramp, a random walk and constants).
struct Boards {
  boardsim::Launcher sims[kBoards];
  int port = 0;
  Boards() {
    if (!sims[0].start({BOARDSIM_PATH, "--listen", "127.0.0.1:0"})) return;
    const int p = sims[0].port();
    for (int b = 1; b < kBoards; ++b)
      if (!sims[b].start({BOARDSIM_PATH, "--listen", "127.0.0." + std::to_string(b + 1) + ":" + std::to_string(p)}))
        return;
    port = p;
  }
};

// The sheet on a Qt canvas, redrawn as the headless runner does.
class CanvasViews final : public NullViews {
 public:
  explicit CanvasViews(Engine& e) : engine_(e), canvas_(kSheetWidth, kSheetHeight) {}
  void redraw() override { engine_.sheet.redraw(canvas_, engine_.app.items, engine_.app.view, nullptr); }

 private:
  Engine& engine_;
  QtCanvas canvas_;
};

struct Plant {
  std::ostringstream quiet;
  ConsoleUi ui{quiet};
  SystemClock clock;
  StillTimer timer;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<CanvasViews> views;
  std::unique_ptr<ModbusBoardControl> board;
  double loadMs = 0;
  int items = 0;

  Plant(int n, const std::string& folder, int port) : items(n) {
    const std::string path = folder + "/plant" + std::to_string(n) + ".pnm";
    writePlant(n, folder, path, kSheetWidth, kSheetHeight);
    engine = std::make_unique<Engine>(folder, ui, clock, timer);
    views = std::make_unique<CanvasViews>(*engine);
    engine->app.setViews(views.get());
    ModbusBoardSettings settings;
    settings.port = port;
    board = std::make_unique<ModbusBoardControl>(settings);
    engine->acquisition.setBoard(board.get());
    const auto t0 = std::chrono::steady_clock::now();
    if (!engine->settings.loadFile(path)) std::fprintf(stderr, "cannot load %s\n", path.c_str());
    loadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    engine->app.options.logData = 0;
    engine->acquisition.runCycle();  // connects to the boards
  }
  ~Plant() { engine->app.setViews(nullptr); }

  // A description of what went wrong, or "".
  std::string problem() const {
    const ItemTable& t = engine->app.items;
    if (t.size() != items) return "loaded " + std::to_string(t.size()) + " items";
    if (engine->sheet.objects.size() != items)
      return "loaded " + std::to_string(engine->sheet.objects.size()) + " objects";
    for (int k : {0, items - 5})
      if (t[k].value().empty() || t[k].value().rfind("Err", 0) == 0)
        return "board read failed: " + t[k].name() + "=" + t[k].value();
    return {};
  }
};

Boards* gBoards = nullptr;
Plant* gPlant[2] = {nullptr, nullptr};

void cycle(benchmark::State& state, int which) {
  if (!gBoards || gBoards->port == 0) {
    state.SkipWithError("board simulator did not start");
    return;
  }
  Plant& p = *gPlant[which];
  const std::string problem = p.problem();
  if (!problem.empty()) {
    state.SkipWithError(problem.c_str());
    return;
  }
  for (auto _ : state)
    if (!p.engine->acquisition.runCycle()) state.SkipWithError("the cycle did not run to its end");
  state.counters["items"] = p.items;
}

void BM_WholeCycle1000(benchmark::State& state) { cycle(state, 0); }
void BM_WholeCycle10000(benchmark::State& state) { cycle(state, 1); }

BENCHMARK(BM_WholeCycle1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly();
BENCHMARK(BM_WholeCycle10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!vantor::bench::initialiseInterleaved(argc, argv)) return 1;

  Boards boards;
  test::TempDir folder;
  gBoards = &boards;
  Plant small(kSmall, folder.path(), boards.port);
  Plant large(kLarge, folder.path(), boards.port);
  gPlant[0] = &small;
  gPlant[1] = &large;

  vantor::bench::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& real = reporter.medians;
  auto& cpu = reporter.cpuMedians;
  const char* const small1k = "BM_WholeCycle1000";
  const char* const large10k = "BM_WholeCycle10000";
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  if (real.count(small1k) && real.count(large10k) && real[small1k] > 0 && cpu[small1k] > 0) {
    std::printf("whole cycle: %d items %.2f ms, %d items %.2f ms (medians); ratio %.2f (target <= 11)\n", kSmall,
                real[small1k], kLarge, real[large10k], real[large10k] / real[small1k]);
    std::printf("CPU time of the cycle: %.2f ms and %.2f ms, ratio %.2f\n", cpu[small1k], cpu[large10k],
                cpu[large10k] / cpu[small1k]);
  }
  std::printf("load of the file: %d items %.1f ms, %d items %.1f ms\n", kSmall, small.loadMs, kLarge, large.loadMs);
  std::printf("peak RSS: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  benchmark::Shutdown();
  return 0;
}
