// Figures of the trend window, each a ratio of medians measured in the same
// run (the benchmarks interleaved):
//  - repaint of 10 series x 1,000,000 points into a plot 1600 pixels wide
//    (decimation, axes, labels, curves) against drawing the same decimated
//    columns directly with QPainter (the floor of drawing: the polylines the
//    repaint draws, worked out beforehand, on a cleared picture); a repaint
//    that only moves the cursor (no decimation) against the same floor; and
//    the repaint against one of 10 x 4,000 points;
//  - reading 1,000,000 rows x 10 items from an SQLite log of the logger's
//    form (one TEXT column per item) into a history, against a bare
//    sqlite3_step loop that reads the same columns' texts.
// Apart, for scale: reading all 10,000,000 values once (80 MB, a min/max
// scan with independent lanes, bound by memory bandwidth), which the repaint
// does not do: it sums up whole blocks of 64 values from their summaries.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

// The curves of the last repaint as the repaint draws them: per series its
// pen and the runs of points of its decimated columns, in the plot's pixels.
struct Curves {
  struct Curve {
    QPen pen;
    bool antialias = false;
    std::vector<QPolygonF> runs;
    std::vector<QPointF> dots;
  };
  std::vector<Curve> curves;
  QRect clip;  // the plot, as the repaint clips its curves
  std::size_t points = 0;
};

Curves curvesOf(Plot& plot) {
  QPainter painter(&plot.image);
  const PlotGeometry g = plot.painter.paint(painter, plot.image.rect(), plot.frame);
  Curves out;
  out.clip = g.lanes[0].adjusted(0, -1, 1, 1);
  const auto& decimations = plot.painter.decimations();
  for (std::size_t i = 0; i < decimations.size(); ++i) {
    const Decimation& d = decimations[i];
    const QRect& lane = g.lanes[0];
    const YRange& y = g.ranges[0];
    const double scale = lane.height() / (y.hi - y.lo), bottom = lane.bottom() + 1;
    auto py = [&](double v) { return bottom - (v - y.lo) * scale; };
    Curves::Curve c;
    QPolygonF run;
    auto flush = [&] {
      if (run.size() == 1) c.dots.push_back(run.front());
      else if (run.size() > 1) c.runs.push_back(run);
      run.clear();
    };
    if (d.entering) run << QPointF(lane.left(), py(d.enterY));
    for (std::size_t col = 0; col < d.columns.size(); ++col) {
      const PixelColumn& pc = d.columns[col];
      if (!pc.any) continue;
      const double x = lane.left() + static_cast<double>(col) + 0.5;
      if (pc.broken) flush();
      run << QPointF(x, py(pc.first));
      if (pc.min != pc.max) run << QPointF(x, py(pc.min)) << QPointF(x, py(pc.max)) << QPointF(x, py(pc.last));
    }
    if (d.leaving) run << QPointF(lane.left() + static_cast<double>(d.columns.size()), py(d.leaveY));
    flush();
    std::size_t points = 0;
    for (const auto& r : c.runs) points += static_cast<std::size_t>(r.size());
    c.antialias = points <= d.columns.size() * 2;
    c.pen = QPen(plot.frame.series[i].colour, c.antialias ? 1.6 : 1.0);
    c.pen.setJoinStyle(Qt::RoundJoin);
    c.pen.setCapStyle(Qt::RoundCap);
    out.points += points + c.dots.size();
    out.curves.push_back(std::move(c));
  }
  return out;
}

Curves gCurves;

// The floor of drawing: the same curves onto the same picture, cleared.
// Clipped to the plot as the repaint clips them: with a clip, Qt's raster
// engine draws thin lines on its fast path (about 3.5 times as fast as the
// same polylines unclipped).
void BM_DrawColumns(benchmark::State& state) {
  for (auto _ : state) {
    QPainter p(&gPlot->image);
    p.fillRect(gPlot->image.rect(), Qt::white);
    p.setClipRect(gCurves.clip);
    for (const auto& c : gCurves.curves) {
      p.setRenderHint(QPainter::Antialiasing, c.antialias);
      p.setPen(c.pen);
      for (const auto& r : c.runs) p.drawPolyline(r);
      if (!c.dots.empty()) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setBrush(c.pen.color());
        p.setPen(Qt::NoPen);
        for (const auto& dot : c.dots) p.drawEllipse(dot, 2.2, 2.2);
        p.setBrush(Qt::NoBrush);
      }
    }
  }
}

// Reads every value once; eight lanes of minimum and maximum so that the
// loop waits on memory, not on its own comparisons.
void BM_MinMaxScan(benchmark::State& state) {
  for (auto _ : state) {
    for (int s = 0; s < kSeries; ++s) {
      const double* v = gPlot->history.column(s).values().data();
      double mn[8], mx[8];
      std::fill(std::begin(mn), std::end(mn), HUGE_VAL);
      std::fill(std::begin(mx), std::end(mx), -HUGE_VAL);
      for (std::size_t i = 0; i + 8 <= kPoints; i += 8)
        for (int k = 0; k < 8; ++k) {
          mn[k] = v[i + k] < mn[k] ? v[i + k] : mn[k];
          mx[k] = v[i + k] > mx[k] ? v[i + k] : mx[k];
        }
      double lo = *std::min_element(std::begin(mn), std::end(mn));
      double hi = *std::max_element(std::begin(mx), std::end(mx));
      benchmark::DoNotOptimize(lo);
      benchmark::DoNotOptimize(hi);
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

BENCHMARK(BM_DrawColumns)->Repetitions(15)->UseRealTime()->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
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
  if (!vantor::bench::initialiseInterleaved(argc, argv)) return 1;

  char folder[] = "/tmp/vantor-trend-bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  gDatabase = std::string(folder) + "/log.db";
  makeDatabase(gDatabase);
  Plot plot(kPoints), fewPlot(kFewPoints);
  gPlot = &plot;
  gFewPlot = &fewPlot;
  gCurves = curvesOf(plot);
  // Every pixel column of every series holds points.
  if (gCurves.curves.size() != kSeries || gCurves.points < static_cast<std::size_t>(kSeries * plot.plotWidth())) {
    std::fprintf(stderr, "the decimated curves are missing columns\n");
    return 1;
  }
  std::printf("plot area %d pixels wide, %d x %zu points; few: %d x %zu points\n", plot.plotWidth(), kSeries, kPoints,
              kSeries, kFewPoints);

  vantor::bench::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto median = [&](const char* name, bool cpu = false) {
    const auto& m = cpu ? reporter.cpuMedians : reporter.medians;
    auto it = m.find(name);
    return it == m.end() ? -1.0 : it->second;
  };
  // A ratio of real-time medians, and the same of CPU-time medians.
  auto ratio = [&](const char* a, const char* b) {
    return std::pair{median(a) / median(b), median(a, true) / median(b, true)};
  };
  const double draw = median("BM_DrawColumns"), repaint = median("BM_Repaint"), few = median("BM_RepaintFewPoints");
  const double bare = median("BM_BareStep"), load = median("BM_LoadSqlite"), same = median("BM_RepaintSameRange");
  const double scan = median("BM_MinMaxScan");
  if (draw > 0 && repaint > 0) {
    const auto [real, cpu] = ratio("BM_Repaint", "BM_DrawColumns");
    std::printf(
        "Repaint of %d x %zu points, %d pixels wide: median %.2f ms; drawing the same %zu decimated points directly "
        "%.2f ms; ratio %.2f (in CPU time %.2f)\n",
        kSeries, kPoints, kPlotWidth, repaint, gCurves.points, draw, real, cpu);
  }
  if (few > 0 && repaint > 0) {
    const auto [real, cpu] = ratio("BM_Repaint", "BM_RepaintFewPoints");
    std::printf(
        "Repaint of %d x %zu points: median %.2f ms; the million-point repaint takes %.2f times as long (in CPU time "
        "%.2f)\n",
        kSeries, kFewPoints, few, real, cpu);
  }
  if (same > 0 && draw > 0) {
    const auto [real, cpu] = ratio("BM_RepaintSameRange", "BM_DrawColumns");
    std::printf(
        "Repaint of the same range with the cursor moved (%d x %zu points, no decimation): median %.2f ms; ratio to "
        "drawing %.2f (in CPU time %.2f)\n",
        kSeries, kPoints, same, real, cpu);
  }
  if (bare > 0 && load > 0) {
    const auto [real, cpu] = ratio("BM_LoadSqlite", "BM_BareStep");
    std::printf(
        "Loading %zu rows x %d items from SQLite: median %.0f ms; bare sqlite3_step loop %.0f ms; ratio %.2f (in CPU "
        "time %.2f; target <= 1.5)\n",
        kPoints, kSeries, load, bare, real, cpu);
  }
  if (scan > 0)
    std::printf(
        "Apart: reading all %d x %zu values once (%.0f MB): median %.2f ms = %.1f GB/s (%.1f GB/s in CPU time)\n",
        kSeries, kPoints, kSeries * kPoints * 8 / 1e6, scan, kSeries * kPoints * 8 / 1e6 / scan,
        kSeries * kPoints * 8 / 1e6 / median("BM_MinMaxScan", true));
  std::filesystem::remove_all(folder);
  benchmark::Shutdown();
  return 0;
}
