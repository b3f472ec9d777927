// A due measurement of 10,000 "式" items (the whole tick: the cycle, the
// follow-up work, the status) with the historian off, on with its server
// up, and on with its server down (nothing listens at its port), in one run:
// three engines, one tick of each per round, the order turning every round.
// Ticks are paced every 200 ms, as a run's timer paces them, so that the
// sinks' threads send between measurements as they do in a run. The server
// runs on processor 0, standing for a server on another machine; the
// program (run with taskset -c 1) and the sinks' threads share processor 1.
// Printed: the median wall time and thread CPU time of a due tick of each
// and the ratios on / off; after the timed part, the rows stored are checked.
//
//   taskset -c 1 build/bin/measure_bench
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"
#include "pg_server.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/engine/engine.h"

using namespace vantor;

namespace {

constexpr int kItems = 10'000;
constexpr int kRounds = 60;

class NullTimer final : public Timer {
 public:
  void start(std::int64_t) override {}
  void stop() override {}
};

std::string plant(const std::string& historian) {
  std::string t =
      "[共通設定]\r\nリフレッシュタイム=0.2\r\nイベントログの保存=0\r\nデータを保存=0\r\n\r\n[計測項目]\r\n項目数=" +
      std::to_string(kItems) + "\r\n";
  for (int i = 1; i <= kItems; ++i)
    t += std::to_string(i) + "=" + std::to_string(i) + "\t項目" + std::to_string(i) + "\t式\tA" + std::to_string(i) +
         "\t\t" + std::to_string(i) + "*0.5+1\t\r\n";
  t += "\r\n" + historian;
  return toCp932(t);
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Station {
  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  NullTimer timer;
  std::unique_ptr<Engine> engine;
  std::vector<double> ticks, cpu;
  const char* name;
  Station(const char* n, const std::string& historian) : name(n) {
    engine = std::make_unique<Engine>(dir.path(), ui, clock, timer);
    writeBytesAtomic(dir.file("plant.pnm"), plant(historian));
    if (!engine->settings.loadFile(dir.file("plant.pnm"))) std::fprintf(stderr, "cannot load\n");
    engine->historian.update();
    engine->run.start();
    clock.ms += 200;
    engine->run.tick();  // the first tick begins the run's grid of due ticks
  }
  void tick() {
    clock.ms += 200;
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    const bool due = engine->run.tick();
    ticks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpu.push_back(threadCpuMs() - c0);
    if (!due) std::fprintf(stderr, "%s: a tick was not due\n", name);
  }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string section(const std::string& server, const char* station) {
  return "[ヒストリアン]\r\n使用する=1\r\n接続先=" + server + "\r\n局名=" + station + "\r\n";
}

}  // namespace

int main() {
  PgServer server(PgServer::Options{.durable = true, .cpus = "0"});
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  Station off("off", "");
  Station up("on, server up", section(server.conninfo(), "up"));
  Station down("on, server down", section("host=127.0.0.1 port=1 user=vantor dbname=postgres", "down"));
  Station* all[] = {&off, &up, &down};
  for (int r = 0; r < kRounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 3; ++k) all[(r + k) % 3]->tick();
    std::this_thread::sleep_until(start + std::chrono::milliseconds(200));
  }
  for (Station* s : all) s->engine->run.stopOperation();
  // Checked after the timed part: every tick of the station that could send arrived.
  up.engine->historian.finish(60'000);
  auto rows = server.query("SELECT count(*) FROM vantor_history WHERE station = 'up'");
  const long long expected = static_cast<long long>(kRounds) * kItems;
  std::printf("measurement of %d items, %d ticks each (rows stored by 'up': %s of %lld)\n", kItems, kRounds,
              rows.empty() ? "?" : rows[0][0].c_str(), expected);
  const double m0 = median(off.ticks), c0 = median(off.cpu);
  for (Station* s : all)
    std::printf("  %-18s wall median %8.3f ms (ratio to off %.3f)   thread CPU median %8.3f ms (ratio %.3f)\n", s->name,
                median(s->ticks), median(s->ticks) / m0, median(s->cpu), median(s->cpu) / c0);
  std::printf("  waiting in the spool of 'down': %lld values\n",
              static_cast<long long>(down.engine->historian.sink()->status().waiting));
  return rows.empty() || std::atoll(rows[0][0].c_str()) != expected;
}
