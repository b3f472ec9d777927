// Rows of 100 items appended by the data logger, one row per call as the run
// does it, each against the floor of its own format, interleaved row by row
// in the same run (the order flips at every row) so that the disk's moods
// fall on both alike:
//
//  - SQLite row vs a bare insert: the same table (100 TEXT columns of the
//    same names) in a database of its own beside the log, opened with the
//    same durability (WAL, synchronous=FULL), one prepared INSERT of the same
//    texts per row, each row its own transaction.
//  - CSV row vs a bare write + fdatasync of the same line bytes on a file
//    opened once with the logger's flags. The logger opens and closes the
//    file at every row (another program may hold or move it between rows);
//    a third file written with open + write + fdatasync + close per row shows
//    what that costs.
//
// Printed: the median time of a row over all rows of the run, for the
// logger and for its floor, and their ratio (the figure); the means for
// information only, as a rare stall of the disk (a tenth of a second) moves
// a mean more than any writer does. Content checks run after the timed rows: the logger's CSV
// file and the floor's have the same bytes, both databases the same rows.
//
//   build/bin/logging_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vantor/core/app.h"
#include "vantor/logging/data_logger.h"

namespace {

constexpr int kRowsPerRepetition = 2000;
constexpr int kRepetitions = 5;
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
Folder folder;

std::string itemName(int i) { return "温度" + std::to_string(i); }
std::string itemValue(int i) { return std::to_string(20 + i) + ".125"; }

// An application with 100 items (Japanese names) and value texts, logging
// into `path`.
struct Setup {
  vantor::App app{folder.path, ui, clock};
  Setup(std::string_view format, const std::string& path) {
    for (int i = 1; i <= kItems; ++i) {
      std::string n = std::to_string(i);
      app.items.append(
          vantor::ItemRecord::parse(n + "\t" + itemName(i) + "\t数値入力\tT" + n + "\t" + itemValue(i) + "\t\t"));
    }
    app.options.logData = 1;
    app.options.logFormat = std::string(format);
    app.options.logPath = path;
  }
};

// The CSV line of the names (header) or of the values: every field followed
// by a comma, then CR LF. The texts are plain ASCII or UTF-8 that the logger
// writes as code page 932; the header is only written at the start.
std::string valueLine() {
  std::string line;
  for (int i = 1; i <= kItems; ++i) line += itemValue(i) + ",";
  return line + "\r\n";
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The least any SQLite log of these rows does: one prepared INSERT of 100
// texts into a table of 100 TEXT columns, committed per row in WAL mode with
// synchronous=FULL.
class BareSqlite {
 public:
  explicit BareSqlite(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) return;
    std::string create = "CREATE TABLE " + quoted("新規テーブル") + " (",
                insert = "INSERT INTO " + quoted("新規テーブル") + " (", params;
    for (int i = 1; i <= kItems; ++i) {
      const char* sep = i == 1 ? "" : ", ";
      create += sep + quoted(itemName(i)) + " TEXT";
      insert += sep + quoted(itemName(i));
      params += sep + ("?" + std::to_string(i));
      values_.push_back(itemValue(i));
    }
    insert += ") VALUES (" + params + ")";
    create += ")";
    ok_ = exec(db_, "PRAGMA journal_mode=WAL") && exec(db_, "PRAGMA synchronous=FULL") && exec(db_, create.c_str()) &&
          sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr) == SQLITE_OK;
  }
  ~BareSqlite() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  bool ok() const { return ok_; }
  bool row() {
    for (int i = 0; i < kItems; ++i)
      sqlite3_bind_text(insert_, i + 1, values_[i].data(), static_cast<int>(values_[i].size()), SQLITE_STATIC);
    bool done = sqlite3_step(insert_) == SQLITE_DONE;
    sqlite3_reset(insert_);
    return done;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  std::vector<std::string> values_;
  bool ok_ = false;
};

// The logger's own flags for a CSV row.
constexpr int kCsvFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;

bool writeAndSync(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fdatasync(fd) == 0;
}

// The same line bytes, written and synced through a file that stays open.
class BareCsv {
 public:
  BareCsv(const std::string& path, const std::string& head) : fd_(::open(path.c_str(), kCsvFlags, 0666)) {
    ok_ = fd_ >= 0 && writeAndSync(fd_, head);
  }
  ~BareCsv() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  bool row(const std::string& line) { return writeAndSync(fd_, line); }

 private:
  int fd_;
  bool ok_;
};

// The same, opening and closing the file at every row.
bool openWriteSyncClose(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), kCsvFlags, 0666);
  if (fd < 0) return false;
  bool ok = writeAndSync(fd, line);
  return ::close(fd) == 0 && ok;
}

// Row times in microseconds over the whole run, by what was timed.
std::map<std::string, std::vector<double>> rowTimes;
std::vector<std::string> failures;

template <class F>
double timed(F&& f, bool& ok) {
  const auto t0 = std::chrono::steady_clock::now();
  ok = f() && ok;
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// One row of each writer per iteration; the first writer shifts by one at
// every row. The benchmark's own time is the logger's.
void interleave(benchmark::State& state, const std::vector<std::pair<std::string, std::function<bool()>>>& writers) {
  std::vector<double> sums(writers.size());
  std::size_t first = 0;
  bool ok = true;
  for (auto _ : state) {
    double logger = 0;
    for (std::size_t k = 0; k < writers.size(); ++k) {
      std::size_t w = (first + k) % writers.size();
      double us = timed(writers[w].second, ok);
      rowTimes[writers[w].first].push_back(us);
      sums[w] += us;
      if (w == 0) logger = us;
    }
    first = (first + 1) % writers.size();
    state.SetIterationTime(logger * 1e-6);
  }
  if (!ok || ui.messages) state.SkipWithError("a row was not written");
  for (std::size_t w = 1; w < writers.size(); ++w)
    state.counters[writers[w].first + "_us"] = sums[w] / static_cast<double>(state.iterations());
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every row of the first table of the database at `path`, as one text.
std::string tableText(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted("新規テーブル")).c_str(), -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const unsigned char* t = sqlite3_column_text(s, c);
        out += t ? reinterpret_cast<const char*>(t) : "(null)";
        out += '\t';
      }
      out += '\n';
    }
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

void BM_SqliteRow(benchmark::State& state) {
  const std::string log = folder.fresh("log.db"), bare = folder.fresh("bare.db");
  std::optional<vantor::DataLogger> logger(std::in_place);
  Setup s(vantor::kLogFormatSqlite, log);
  std::optional<BareSqlite> floor(std::in_place, bare);
  if (!logger->prepare(s.app.items, vantor::logOptions(s.app), s.app.ui()) || !floor->ok()) {
    state.SkipWithError("prepare failed");
    return;
  }
  interleave(state, {{"logger_sqlite",
                      [&] { return logger->append(s.app.items, vantor::logOptions(s.app), s.app.ui()).written; }},
                     {"bare_insert", [&] { return floor->row(); }}});
  logger.reset();
  floor.reset();
  const std::string a = tableText(log), b = tableText(bare);
  if (a != b || std::count(a.begin(), a.end(), '\n') != state.iterations())
    failures.push_back("the logger's table and the bare table differ");
}

void BM_CsvRow(benchmark::State& state) {
  const std::string log = folder.fresh("log.csv"), bare = folder.fresh("bare.csv"), each = folder.fresh("each.csv");
  Setup s(vantor::kLogFormatCsv, log);
  vantor::DataLogger logger;
  if (!logger.prepare(s.app.items, vantor::logOptions(s.app), s.app.ui())) {
    state.SkipWithError("prepare failed");
    return;
  }
  // The floors start from the header the logger wrote.
  const std::string head = fileBytes(log), line = valueLine();
  std::optional<BareCsv> floor(std::in_place, bare, head);
  if (!floor->ok() || !openWriteSyncClose(each, head)) {
    state.SkipWithError("cannot write the floor's file");
    return;
  }
  interleave(state,
             {{"logger_csv", [&] { return logger.append(s.app.items, vantor::logOptions(s.app), s.app.ui()).written; }},
              {"bare_write_fdatasync", [&] { return floor->row(line); }},
              {"bare_open_write_fdatasync_close", [&] { return openWriteSyncClose(each, line); }}});
  floor.reset();
  const std::string a = fileBytes(log);
  if (a != fileBytes(bare) || a != fileBytes(each) ||
      a.size() != head.size() + line.size() * static_cast<std::size_t>(state.iterations()))
    failures.push_back("the logger's CSV file and the bare one differ");
}

#define LOGGING_BENCH(f)               \
  BENCHMARK(f)                         \
      ->Unit(benchmark::kMicrosecond)  \
      ->Iterations(kRowsPerRepetition) \
      ->Repetitions(kRepetitions)      \
      ->ReportAggregatesOnly(true)     \
      ->UseManualTime()
LOGGING_BENCH(BM_SqliteRow);
LOGGING_BENCH(BM_CsvRow);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

double mean(const std::vector<double>& v) {
  return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nRows of %d items, each writer interleaved with the others; time of one row:\n", kItems);
  std::printf("%-32s %6s %10s %10s %10s\n", "", "rows", "median us", "mean us", "ratio");
  struct Line {
    const char* name;
    const char* floor;  // what the ratio is to, or null
  };
  const Line lines[] = {{"bare_insert", nullptr},
                        {"logger_sqlite", "bare_insert"},
                        {"bare_write_fdatasync", nullptr},
                        {"bare_open_write_fdatasync_close", nullptr},
                        {"logger_csv", "bare_write_fdatasync"},
                        {"logger_csv", "bare_open_write_fdatasync_close"}};
  for (const auto& l : lines) {
    auto a = rowTimes.find(l.name);
    if (a == rowTimes.end()) continue;
    std::printf("%-32s %6zu %10.1f %10.1f", l.name, a->second.size(), median(a->second), mean(a->second));
    auto b = l.floor ? rowTimes.find(l.floor) : rowTimes.end();
    if (b != rowTimes.end() && median(b->second) > 0)
      std::printf(" %10.3f  median ÷ median of %s (means: %.3f)", median(a->second) / median(b->second), l.floor,
                  mean(a->second) / mean(b->second));
    std::printf("\n");
  }
  for (const auto& f : failures) std::printf("CHECK FAILED: %s\n", f.c_str());
  benchmark::Shutdown();
  return failures.empty() ? 0 : 1;
}
