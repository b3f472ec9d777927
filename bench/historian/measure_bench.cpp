// A due measurement of 10,000 "式" items (the whole tick: the cycle, the
// follow-up work, the status) with the historian off, on with its server
// up, and on with its server down (nothing listens at its port), in one run:
// three engines, one tick of each per round, the order turning every round.
// The roles turn too: every block of rounds each engine takes another role,
// so that each role is measured on every engine (engines of the same items
// differ by some per cent in their memory layout alone). Between blocks the
// sink is stopped and its spool removed, and the first ticks of a block are
// not timed.
// Ticks are paced every 200 ms, as a run's timer paces them, so that the
// sinks' threads send between measurements as they do in a run. The server
// runs on processor 0, standing for a server on another machine. Run as the
// program runs (the sinks' threads may use either processor) or pinned with
// taskset -c 1 (the sinks' threads share processor 1 with the measurement).
// Printed: the median wall time and thread CPU time of a due tick of each
// role and the ratios on / off; after the timed part, the rows stored are
// checked.
//
//   build/bin/measure_bench
//   taskset -c 1 build/bin/measure_bench
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
constexpr int kBlockRounds = 20;  // timed rounds of a block
constexpr int kWarmRounds = 2;    // untimed rounds after the roles turn
constexpr int kBlocks = 9;        // each engine takes each role three times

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

struct Role {
  const char* name;
  std::vector<double> ticks, cpu;
};

struct Station {
  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  NullTimer timer;
  std::unique_ptr<Engine> engine;
  Station() {
    engine = std::make_unique<Engine>(dir.path(), ui, clock, timer);
    writeBytesAtomic(dir.file("plant.pnm"), plant(""));
    if (!engine->settings.loadFile(dir.file("plant.pnm"))) std::fprintf(stderr, "cannot load\n");
    engine->run.start();
    clock.ms += 200;
    engine->run.tick();  // the first tick begins the run's grid of due ticks
  }
  // Stops the sink, removes its spool and starts the one of `options`.
  void become(const HistorianOptions& options) {
    engine->app.options.historian = HistorianOptions{};
    engine->historian.update();
    for (const char* end : {"", "-wal", "-shm"}) std::remove(dir.file(std::string(kSpool) + end).c_str());
    engine->app.options.historian = options;
    engine->historian.update();
  }
  void tick(Role* role) {
    clock.ms += 200;
    const double c0 = threadCpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    const bool due = engine->run.tick();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = threadCpuMs() - c0;
    if (role) {
      role->ticks.push_back(wall);
      role->cpu.push_back(cpu);
    }
    if (!due) std::fprintf(stderr, "a tick was not due\n");
  }
  static constexpr const char* kSpool = "Vantor.historian-spool.db";
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

HistorianOptions historianOn(const std::string& server, const std::string& station) {
  HistorianOptions o;
  o.use = 1;
  o.server = server;
  o.station = station;
  return o;
}

}  // namespace

int main() {
  PgServer server(PgServer::Options{.durable = true, .cpus = "0"});
  if (!server.ok()) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  Station stations[3];
  Role roles[3] = {{"off", {}, {}}, {"on, server up", {}, {}}, {"on, server down", {}, {}}};
  long long upTicks = 0;
  for (int b = 0; b < kBlocks; ++b) {
    // Engine k takes role (k + b) % 3 in this block; the up role sends as
    // a station of its own per engine.
    for (int k = 0; k < 3; ++k) {
      const int role = (k + b) % 3;
      const std::string station = "up-" + std::to_string(k);
      stations[k].become(role == 0   ? HistorianOptions{}
                         : role == 1 ? historianOn(server.conninfo(), station)
                                     : historianOn("host=127.0.0.1 port=1 user=vantor dbname=postgres", "down"));
    }
    for (int r = 0; r < kWarmRounds + kBlockRounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 3; ++i) {
        const int k = (r + i) % 3, role = (k + b) % 3;
        stations[k].tick(r < kWarmRounds ? nullptr : &roles[role]);
        if (role == 1) ++upTicks;
      }
      std::this_thread::sleep_until(start + std::chrono::milliseconds(200));
    }
    // Checked after the timed part: every tick of the engine that could send
    // arrives (the sink waits for it when it stops).
    for (Station& s : stations)
      if (s.engine->historian.sink() && s.engine->app.options.historian.station != "down")
        s.engine->historian.finish(60'000);
  }
  for (Station& s : stations) s.engine->run.stopOperation();
  auto rows = server.query("SELECT count(*) FROM vantor_history WHERE station LIKE 'up-%'");
  const long long expected = upTicks * kItems;
  std::printf("measurement of %d items, %d timed ticks per role over 3 engines (rows stored while up: %s of %lld)\n",
              kItems, kBlocks * kBlockRounds, rows.empty() ? "?" : rows[0][0].c_str(), expected);
  const double m0 = median(roles[0].ticks), c0 = median(roles[0].cpu);
  for (const Role& r : roles)
    std::printf("  %-18s wall median %8.3f ms (ratio to off %.3f)   thread CPU median %8.3f ms (ratio %.3f)\n", r.name,
                median(r.ticks), median(r.ticks) / m0, median(r.cpu), median(r.cpu) / c0);
  return rows.empty() || std::atoll(rows[0][0].c_str()) != expected;
}
