// One acquisition cycle of 500 board items spread over two simulated boards
// on loopback (127.0.0.1 and 127.0.0.2), each read addressed anew.
//   build/bin/cycle_bench    (median of the repetitions: "cycle_500_items_median")
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "fakes.h"
#include "sim_launcher.h"
#include "vantor/core/acquisition.h"
#include "vantor/core/app.h"
#include "vantor/board/modbus_board.h"

using namespace vantor;

namespace {

// Times one Acquisition::runCycle over 500 board items split between two simulator processes, one
// on each of two loopback addresses sharing a port. Boards is a static in BM_Cycle500, so the
// simulators start once, and a port of 0 signals that either of them failed.
struct Boards {
  boardsim::Launcher a, b;
  int port = 0;
  Boards() {
    // Port 0 lets the system choose a port; the second simulator then listens on that same port at
    // the other address.
    if (!a.start({BOARDSIM_PATH, "--listen", "127.0.0.1:0"})) return;
    port = a.port();
    if (!b.start({BOARDSIM_PATH, "--listen", "127.0.0.2:" + std::to_string(port)})) port = 0;
  }
};

void BM_Cycle500(benchmark::State& state) {
  static Boards boards;
  if (boards.port == 0) {
    state.SkipWithError("board simulator did not start");
    return;
  }
  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  App app(dir.path(), ui, clock);
  app.options.eventLog = 0;
  ModbusBoardSettings settings;
  // The settings carry only the port; each item's record supplies its address.
  settings.port = boards.port;
  ModbusBoardControl board(settings);
  Acquisition acq({app.items, app.options, app.toolBox, app.ui(), app, app.views()});
  acq.setBoard(&board);
  static const char* const kPorts[] = {"Port0 電圧(PinNumber:1-26)", "Port1 電圧(PinNumber:2-25)",
                                       "Port2 電圧(PinNumber:3-24)", "Port3 電圧(PinNumber:4-23)",
                                       "Port5 温度(基盤上のセンサー)"};
  for (int i = 1; i <= 500; ++i) {
    std::string rec = std::to_string(i) + "\titem" + std::to_string(i) + "\tPicNic\t\t\t" +
                      (i % 2 ? "127.0.0.1" : "127.0.0.2") + "\t" + kPorts[i % 5];
    app.items.append(ItemRecord::parse(rec));
  }
  for (auto _ : state) acq.runCycle();
  // Only the last item, index 499, is checked, and only after timing. A value starting with "Err"
  // marks the run as failed.
  if (app.items[499].value().rfind("Err", 0) == 0)
    state.SkipWithError(("read failed: " + app.items[499].value()).c_str());
}
BENCHMARK(BM_Cycle500)->Name("cycle_500_items")->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
