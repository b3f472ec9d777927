// Rubber-band feedback while a Line is drawn on a sheet of 10,000 objects:
// a mouse move through the editor to the repainted band, against one
// Redraw of the same sheet (clearing and painting every object, then
// showing the sheet). The band is an overlay over the retained picture, so
// a move costs a small part of a Redraw (target ratio <= 0.2).
#include <benchmark/benchmark.h>

#include "median_reporter.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <cstdio>
#include <string>

#include "main_window.h"
#include "sheet_view.h"
#include "vantor/core/item_table.h"
#include "vantor/sheet/code_line.h"

using namespace vantor;

namespace {

constexpr int kWidth = 1500;
constexpr int kHeight = 1000;
constexpr int kObjects = 10000;
constexpr int kItems = 10;

struct QuietUi final : Ui {
  Answer message(const std::string& text, const std::string&, Icon, Buttons) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
    return Answer::No;
  }
  std::optional<std::string> openFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::string> saveFile(const std::string&, const std::string&) override { return std::nullopt; }
  std::optional<std::uint32_t> chooseColour(std::uint32_t) override { return std::nullopt; }
  void setBusy(bool) override {}
  void yield() override {}
};

struct NoTimer final : Timer {
  void start(std::int64_t) override {}
  void stop() override {}
};

// The windowed program over a sheet of lines, bars and texts.
struct Fixture {
  QuietUi ui;
  SystemClock clock;
  NoTimer timer;
  Engine engine{"/nonexistent-vantor-bench", ui, clock, timer};
  QtCanvas canvas{kWidth, kHeight};
  MainWindow window{engine, canvas};
  SheetView* sheet = window.sheetView();

  Fixture() {
    App& app = engine.app;
    app.options.eventLog = 0;
    app.options.sheetWidth = std::to_string(kWidth);
    app.options.sheetHeight = std::to_string(kHeight);
    for (int k = 0; k < kItems; ++k)
      app.items.append(ItemRecord::parse(std::to_string(k + 1) + "\tI" + std::to_string(k) + "\t式\t\t" +
                                         std::to_string(50 + 37 * k) + ".5"));
    unsigned seed = 12345;
    auto next = [&](int n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 8) % static_cast<unsigned>(n));
    };
    ObjectStore& store = engine.sheet.objects;
    for (int i = 0; i < kObjects; ++i) {
      const int number = i + 1;
      const auto colour = static_cast<std::uint32_t>(next(0x1000000));
      std::string code;
      if (i % 3 == 0) {
        code = buildShapeLine(number, ObjectKind::Line,
                              {{{"", double(next(kWidth))},
                                {"", double(next(kHeight))},
                                {"", double(next(kWidth))},
                                {"", double(next(kHeight))}}},
                              colour, false);
      } else if (i % 3 == 1) {
        const double x = next(kWidth - 300), y = next(kHeight - 40);
        code = buildShapeLine(number, ObjectKind::Box,
                              {{{"", x}, {"", y}, {"I" + std::to_string(next(kItems)), 0}, {"", y + 20}}}, colour,
                              i % 4 == 1);
      } else {
        code = buildTextLine(number, 10, "DejaVu Sans", colour, next(kWidth - 100), 20 + next(kHeight - 20), "t",
                             "ラベル " + std::to_string(i));
      }
      store.append("o", code);
    }
    app.setViews(window.views());
    app.start();
    window.resize(2000, 1400);
    window.redraw();
    QApplication::processEvents();
    // A Line being drawn: its first click.
    window.action("mnuLine")->trigger();
    move(QPoint(200, 500));
    press(QPoint(200, 500));
    QApplication::processEvents();
  }
  ~Fixture() { engine.app.setViews(nullptr); }

  void move(QPoint p) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), sheet->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(sheet, &e);
  }
  void press(QPoint p) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(p), sheet->mapToGlobal(QPointF(p)), Qt::LeftButton, Qt::LeftButton,
                  {});
    QApplication::sendEvent(sheet, &e);
  }
};

Fixture* gFixture = nullptr;

// A move to the next point of a circle, then the repaint of what changed:
// the strips the band left and the strips it covers now.
void BM_RubberBandMove(benchmark::State& state) {
  Fixture& f = *gFixture;
  int step = 0;
  for (auto _ : state) {
    const double a = 0.05 * step++;
    const QPoint p(750 + static_cast<int>(400 * std::cos(a)), 500 + static_cast<int>(400 * std::sin(a)));
    const QRegion before = f.sheet->bandRegion();
    f.move(p);
    f.sheet->repaint(before + f.sheet->bandRegion());
  }
  if (!f.window.editor().drawing()) state.SkipWithError("no band");
}

// For scale: showing the whole retained picture again, without a Redraw.
void BM_SheetRepaint(benchmark::State& state) {
  Fixture& f = *gFixture;
  for (auto _ : state) f.sheet->repaint();
}

// One Redraw of the sheet, shown.
void BM_Redraw(benchmark::State& state) {
  Fixture& f = *gFixture;
  for (auto _ : state) {
    f.window.redraw();
    f.sheet->repaint();
  }
}

BENCHMARK(BM_RubberBandMove)->Repetitions(15)->UseRealTime()->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_SheetRepaint)->Repetitions(15)->UseRealTime()->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_Redraw)->Repetitions(15)->UseRealTime()->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!vantor::bench::initialiseInterleaved(argc, argv)) return 1;
  Fixture fixture;
  gFixture = &fixture;
  vantor::bench::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto band = reporter.medians.find("BM_RubberBandMove");
  const auto redraw = reporter.medians.find("BM_Redraw");
  if (band != reporter.medians.end() && redraw != reporter.medians.end() && redraw->second > 0)
    std::printf(
        "Rubber band on %d objects: move to repainted band median %.3f ms; Redraw %.2f ms; ratio %.3f "
        "(target <= 0.2)\n",
        kObjects, band->second, redraw->second, band->second / redraw->second);
  benchmark::Shutdown();
  return 0;
}
