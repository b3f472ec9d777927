// Figures of the trend window, each a ratio of medians measured in the same
// run:
//  - repaint of 10 series x 1,000,000 points into a plot 1600 pixels wide
//    (decimation, axes, labels, curves) against one bare min/max scan of the
//    same 10,000,000 values; and against a repaint of 10 x 4,000 points;
//  - reading 1,000,000 rows x 10 items from an SQLite log of the logger's
//    form (one TEXT column per item) into a history, against a bare
//    sqlite3_step loop that reads the same columns' texts.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "median_reporter.h"
#include "vantor/trend/choices.h"
#include "vantor/trend/log_reader.h"
#include "vantor/trend/trend_painter.h"

using namespace vantor::trend;

namespace {

constexpr int kSeries = 10;
constexpr std::size_t kPoints = 1'000'000;
constexpr std::size_t kFewPoints = 4'000;
constexpr int kPlotWidth = 1600;
const std::string kTable = "新規テーブル";

History makeHistory(std::size_t points) {
  History h(points);
  for (int s = 0; s < kSeries; ++s) h.addColumn("項目" + std::to_string(s + 1));
  std::mt19937 random(1);
  std::normal_distribution<double> step(0, 0.01);
  std::vector<double> row(kSeries), walk(kSeries);
  for (std::size_t i = 0; i < points; ++i) {
    for (int s = 0; s < kSeries; ++s) {
      walk[static_cast<std::size_t>(s)] += step(random);
      row[static_cast<std::size_t>(s)] =
          i % 10007 == 5 ? kGap : s + std::sin(static_cast<double>(i) / 5000.0) + walk[static_cast<std::size_t>(s)];
    }
    h.appendRow(1.7e9 + static_cast<double>(i) * 0.5, row.data());
  }
  return h;
}

struct Plot {
  History history;
  PlotFrame frame;
  QImage image;
  TrendPainter painter;
  explicit Plot(std::size_t points) : history(makeHistory(points)) {
    frame.history = &history;
    for (int s = 0; s < kSeries; ++s) frame.series.push_back({s, QColor::fromRgb(paletteColour(s))});
    frame.x0 = history.x(0);
    frame.x1 = history.x(history.size() - 1);
    frame.font = QFont("IPAGothic", 9);
    // A picture whose plot area is kPlotWidth pixels wide.
    int width = kPlotWidth + 100;
    for (int i = 0; i < 3; ++i) {
      image = QImage(width, 600, QImage::Format_RGB32);
      QPainter p(&image);
      const int plot = painter.paint(p, image.rect(), frame).plot.width();
      width += kPlotWidth - plot;
    }
  }
  int plotWidth() {
    QPainter p(&image);
    return painter.paint(p, image.rect(), frame).plot.width();
  }
  // A repaint of a range a millisecond off the last one, so that every
  // repaint decimates anew (a repaint of the same range, as under a moving
  // cursor, uses the last decimation again).
  void paint(bool shift = true) {
    if (shift) {
      frame.x0 += flip ? 1e-3 : -1e-3;
      flip = !flip;
    }
    QPainter p(&image);
    benchmark::DoNotOptimize(painter.paint(p, image.rect(), frame, cursor));
  }
  bool flip = false;
  std::optional<double> cursor;
};

Plot* gPlot = nullptr;
Plot* gFewPlot = nullptr;
std::string gDatabase;

void BM_Repaint(benchmark::State& state) {
  for (auto _ : state) gPlot->paint();
}

void BM_RepaintSameRange(benchmark::State& state) {
  for (auto _ : state) {
    gPlot->cursor = gPlot->history.x(state.iterations() % kPoints);
    gPlot->paint(false);
  }
  gPlot->cursor.reset();
}

void BM_RepaintFewPoints(benchmark::State& state) {
  for (auto _ : state) gFewPlot->paint();
}

void BM_MinMaxScan(benchmark::State& state) {
  for (auto _ : state) {
    for (int s = 0; s < kSeries; ++s) {
      const double* v = gPlot->history.column(s).values().data();
      double mn = HUGE_VAL, mx = -HUGE_VAL;
      for (std::size_t i = 0; i < kPoints; ++i) {
        mn = v[i] < mn ? v[i] : mn;
        mx = v[i] > mx ? v[i] : mx;
      }
      benchmark::DoNotOptimize(mn);
      benchmark::DoNotOptimize(mx);
    }
  }
}

void makeDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::string create = "CREATE TABLE \"" + kTable + "\" (", insert = "INSERT INTO \"" + kTable + "\" VALUES (";
  for (int s = 0; s < kSeries; ++s) {
    create += std::string(s ? ", " : "") + "\"項目" + std::to_string(s + 1) + "\" TEXT";
    insert += std::string(s ? ", " : "") + "?";
  }
  sqlite3_exec(db, (create + ")").c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &st, nullptr);
  std::mt19937 random(2);
  std::uniform_int_distribution<int> value(0, 99999);
  char text[32];
  for (std::size_t i = 0; i < kPoints; ++i) {
    for (int s = 0; s < kSeries; ++s) {
      // Value texts as items give them: "2.345", "21.4", a failed read, none.
      if (i % 1000 == 17) std::snprintf(text, sizeof text, "Err5");
      else if (i % 997 == 3) text[0] = '\0';
      else if (s % 2) std::snprintf(text, sizeof text, "%.1f", value(random) / 100.0);
      else std::snprintf(text, sizeof text, "%.3f", value(random) / 10000.0);
      sqlite3_bind_text(st, s + 1, text, -1, SQLITE_TRANSIENT);
    }
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void BM_LoadSqlite(benchmark::State& state) {
  LoadRequest r;
  r.path = gDatabase;
  r.kind = LogKind::Sqlite;
  r.table = kTable;
  r.time.kind = TimeSource::Row;
  for (auto _ : state) {
    LoadProgress progress;
    LoadResult result = loadLog(r, progress);
    if (result.history.size() != kPoints) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(result);
  }
}

void BM_BareStep(benchmark::State& state) {
  std::string sql = "SELECT ";
  for (int s = 0; s < kSeries; ++s) sql += std::string(s ? ", " : "") + "\"項目" + std::to_string(s + 1) + "\"";
  sql += " FROM \"" + kTable + "\"";
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(gDatabase.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::size_t bytes = 0, rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < kSeries; ++c) {
        benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      }
      ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (rows != kPoints) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(bytes);
  }
}

}  // namespace

BENCHMARK(BM_MinMaxScan)->Repetitions(15)->UseRealTime()->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_Repaint)->Repetitions(15)->UseRealTime()->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_RepaintSameRange)
    ->Repetitions(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RepaintFewPoints)
    ->Repetitions(15)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BareStep)
    ->Repetitions(11)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadSqlite)
    ->Repetitions(11)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  char folder[] = "/tmp/vantor-trend-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  gDatabase = std::string(folder) + "/log.db";
  makeDatabase(gDatabase);
  Plot plot(kPoints), fewPlot(kFewPoints);
  gPlot = &plot;
  gFewPlot = &fewPlot;
  std::printf("plot area %d pixels wide, %d x %zu points; few: %d x %zu points\n", plot.plotWidth(), kSeries, kPoints,
              kSeries, kFewPoints);

  vantor::bench::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto median = [&](const char* name) {
    auto it = reporter.medians.find(name);
    return it == reporter.medians.end() ? -1.0 : it->second;
  };
  const double scan = median("BM_MinMaxScan"), repaint = median("BM_Repaint"), few = median("BM_RepaintFewPoints");
  const double bare = median("BM_BareStep"), load = median("BM_LoadSqlite"), same = median("BM_RepaintSameRange");
  if (scan > 0 && repaint > 0)
    std::printf(
        "Repaint of %d x %zu points, %d pixels wide: median %.2f ms; bare min/max scan %.2f ms; ratio %.2f (target <= "
        "2)\n",
        kSeries, kPoints, kPlotWidth, repaint, scan, repaint / scan);
  if (few > 0 && repaint > 0)
    std::printf("Repaint of %d x %zu points: median %.2f ms; the million-point repaint takes %.2f times as long\n",
                kSeries, kFewPoints, few, repaint / few);
  if (same > 0)
    std::printf("Repaint of the same range with the cursor moved (%d x %zu points): median %.2f ms\n", kSeries, kPoints,
                same);
  if (bare > 0 && load > 0)
    std::printf(
        "Loading %zu rows x %d items from SQLite: median %.0f ms; bare sqlite3_step loop %.0f ms; ratio %.2f (target "
        "<= 1.5)\n",
        kPoints, kSeries, load, bare, load / bare);
  std::filesystem::remove_all(folder);
  benchmark::Shutdown();
  return 0;
}
