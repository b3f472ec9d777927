// Appending 10,000 rows of 100 items, one row per call as the run does it,
// for the SQLite table and the CSV file, against the floor of any log that
// keeps every row across a crash: the same CSV bytes written to a file that
// stays open, each followed by fdatasync. Printed: each median (us per row)
// and its ratio to that floor.
//
//   build-logging/bin/logging_bench
#include <benchmark/benchmark.h>

#include "median_reporter.h"
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "vantor/core/acquisition.h"
#include "vantor/core/app.h"
#include "vantor/core/run.h"
#include "vantor/logging/data_logger.h"

namespace {

constexpr int kRows = 10000;
constexpr int kItems = 100;

struct QuietUi final : vantor::Ui {
  int messages = 0;
  vantor::Answer message(const std::string& text, const std::string&, vantor::Icon, vantor::Buttons) override {
    if (messages++ == 0) std::fprintf(stderr, "message: %s\n", text.c_str());
    return vantor::Answer::Ok;
  }
  std::optional<std::string> openFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> saveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::uint32_t> chooseColour(std::uint32_t) override { return std::nullopt; }
  void setBusy(bool) override {}
  void yield() override {}
};

struct NoTimer final : vantor::Timer {
  void start(std::int64_t) override {}
  void stop() override {}
};

struct Folder {
  std::string path;
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-logging-bench-XXXXXX").string();
    path = ::mkdtemp(tmpl.data()) ? tmpl : std::string("/tmp");
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string fresh(const char* name) const {
    std::string p = path + "/" + name;
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(p + suffix, ec);
    return p;
  }
};

QuietUi ui;
vantor::SystemClock clock;
NoTimer timer;
Folder folder;

// An application with 100 items (Japanese names) and value texts.
struct Setup {
  vantor::App app{folder.path, ui, clock};
  vantor::Acquisition acquisition{app};
  vantor::MeasurementRun run{app, acquisition, timer};
  Setup(const char* format, const std::string& path) {
    for (int i = 1; i <= kItems; ++i) {
      std::string n = std::to_string(i);
      app.items.appendItem(vantor::ItemRecord::parse(n + "\t温度" + n + "\t数値入力\tT" + n + "\t" +
                                                     std::to_string(20 + i) + ".125\t\t"));
    }
    app.options.logData = 1;
    app.options.logFormat = format;
    app.options.logPath = path;
  }
};

void appendRows(benchmark::State& state, const char* format, const char* file) {
  Setup s(format, folder.fresh(file));
  vantor::DataLogger logger;
  if (!logger.prepare(s.app)) state.SkipWithError("prepare failed");
  for (auto _ : state) logger.append(s.app);
  logger.close();
  if (ui.messages) state.SkipWithError("append failed");
}

void BM_SqliteAppend(benchmark::State& state) { appendRows(state, "SQLite", "log.db"); }
void BM_CsvAppend(benchmark::State& state) { appendRows(state, "CSV", "log.csv"); }

// The same bytes that a CSV row has, written and synced through one open file.
void BM_SyncedWrite(benchmark::State& state) {
  std::string line;
  for (int i = 1; i <= kItems; ++i) line += std::to_string(20 + i) + ".125,";
  line += "\r\n";
  int fd = ::open(folder.fresh("plain.csv").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  for (auto _ : state)
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fdatasync(fd) != 0)
      state.SkipWithError("write failed");
  ::close(fd);
}

#define LOGGING_BENCH(f)              \
  BENCHMARK(f)                        \
      ->Unit(benchmark::kMicrosecond) \
      ->Iterations(kRows)             \
      ->Repetitions(5)                \
      ->ReportAggregatesOnly(true)    \
      ->UseRealTime()
LOGGING_BENCH(BM_SyncedWrite);
LOGGING_BENCH(BM_SqliteAppend);
LOGGING_BENCH(BM_CsvAppend);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vantor::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ref = reporter.medians.find("BM_SyncedWrite");
  std::printf("%d rows of %d items, median per row:\n", kRows, kItems);
  for (const char* what : {"BM_SqliteAppend", "BM_CsvAppend"}) {
    auto a = reporter.medians.find(what);
    if (a == reporter.medians.end() || ref == reporter.medians.end() || ref->second <= 0) continue;
    std::printf("%-16s %8.1f us/row, %.2f x synced write (%.1f us/row)\n", what, a->second, a->second / ref->second,
                ref->second);
  }
  benchmark::Shutdown();
  return 0;
}
