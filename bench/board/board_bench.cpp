// Cost of board reads on loopback: the board control against a bare libmodbus
// loop on the same simulator, a cycle over two boards, and dead boards.
//   taskset -c 0 build/bin/board_bench
// Pinning the benchmark and the simulator it starts to one core takes the
// cross-core wake-up time of loopback round trips out of the figures, which
// otherwise varies more than the difference being measured.
#include <benchmark/benchmark.h>
#include <modbus.h>

#include "median_reporter.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim_launcher.h"
#include "vantor/board/modbus_board.h"

namespace {

struct Boards {
  boardsim::Launcher first;   // 127.0.0.1
  boardsim::Launcher second;  // 127.0.0.2, same port
  boardsim::Launcher refusing;
  boardsim::Launcher silent;
  bool ok = false;
};
Boards* gBoards = nullptr;

vantor::ModbusBoardSettings onPort(int port) {
  vantor::ModbusBoardSettings s;
  s.port = port;
  return s;
}

void BM_ControlRead(benchmark::State& state) {
  vantor::ModbusBoardControl board(onPort(gBoards->first.port()));
  board.setAddress("127.0.0.1");
  board.readAnalog(5, 0);  // connect outside the timed loop, like the bare loop
  for (auto _ : state) {
    board.setAddress("127.0.0.1");
    const vantor::BoardReading r = board.readAnalog(5, 0);
    if (!r.ok()) state.SkipWithError(vantor::boardErrorText(r.error));
    benchmark::DoNotOptimize(r);
  }
}

void BM_BareLibmodbusRead(benchmark::State& state) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", gBoards->first.port());
  modbus_set_slave(ctx, 1);
  modbus_set_response_timeout(ctx, 1, 0);
  if (!ctx || modbus_connect(ctx) != 0) {
    state.SkipWithError("connect failed");
    for (auto _ : state) {}
    if (ctx) modbus_free(ctx);
    return;
  }
  for (auto _ : state) {
    uint16_t v = 0;
    if (modbus_read_input_registers(ctx, 0, 1, &v) != 1) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(v);
  }
  modbus_close(ctx);
  modbus_free(ctx);
}

// 500 board items over two boards, address set before every read.
void BM_TwoBoardCycle500(benchmark::State& state) {
  vantor::ModbusBoardControl board(onPort(gBoards->first.port()));
  const char* addresses[] = {"127.0.0.1", "127.0.0.2"};
  const int channels[] = {0, 1, 2, 3, 5};
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) {
      board.setAddress(addresses[i % 2]);
      const vantor::BoardReading r = board.readAnalog(5, channels[(i / 2) % 5]);
      if (!r.ok()) state.SkipWithError(vantor::boardErrorText(r.error));
    }
  }
}

void BM_DeadBoardRefused(benchmark::State& state) {
  vantor::ModbusBoardControl board(onPort(gBoards->refusing.port()));
  for (auto _ : state) {
    board.setAddress("127.0.0.1");
    if (board.readAnalog(5, 0).error != vantor::kBoardErrRefused) state.SkipWithError("not refused");
  }
}

void BM_DeadBoardNoAnswer(benchmark::State& state) {
  vantor::ModbusBoardControl board(onPort(gBoards->silent.port()));
  for (auto _ : state) {
    board.setAddress("127.0.0.1");
    if (board.readAnalog(5, 0).error != vantor::kBoardErrTimeout) state.SkipWithError("answered");
  }
}

BENCHMARK(BM_BareLibmodbusRead)
    ->Iterations(1000)
    ->Repetitions(9)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ControlRead)
    ->Iterations(1000)
    ->Repetitions(9)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TwoBoardCycle500)
    ->Iterations(3)
    ->Repetitions(9)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DeadBoardRefused)
    ->Iterations(100)
    ->Repetitions(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_DeadBoardNoAnswer)
    ->Iterations(2)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

std::vector<std::string> sim(std::vector<std::string> args) {
  args.insert(args.begin(), BOARDSIM_PATH);
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the control and of the bare loop alternate, so that load
  // from elsewhere on the machine falls on both alike.
  if (!vantor::bench::initialiseInterleaved(argc, argv)) return 1;
  auto boards = std::make_unique<Boards>();
  gBoards = boards.get();
  if (!boards->first.start(sim({"--listen", "127.0.0.1:0"})) ||
      !boards->second.start(sim({"--listen", "127.0.0.2:" + std::to_string(boards->first.port())})) ||
      !boards->refusing.start(sim({"--listen", "127.0.0.1:0", "--refuse"})) ||
      !boards->silent.start(sim({"--listen", "127.0.0.1:0", "--no-answer"}))) {
    std::fprintf(stderr, "cannot start the board simulators (%s)\n", BOARDSIM_PATH);
    return 1;
  }
  vantor::bench::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto bare = reporter.medians.find("BM_BareLibmodbusRead");
  const auto control = reporter.medians.find("BM_ControlRead");
  if (bare != reporter.medians.end() && control != reporter.medians.end() && bare->second > 0)
    std::printf("ratio board control / bare libmodbus read (medians): %.2f (target <= 1.5)\n",
                control->second / bare->second);
  benchmark::Shutdown();
  return 0;
}
