// Redraw of a large plant's sheet on the QImage canvas against painting the
// same primitives with QPainter directly.
//
// The table holds 10,000 items and the sheet 10,000 objects, every one bound
// to its own item: Text objects in value mode, Lines and Boxes (outlined and
// filled) with bound corners. Between two redraws every value changes (two
// sets of values take turns, written outside the timing), as in a run.
//
// The reference paints exactly what the redraw paints, from coordinates,
// colours and texts worked out beforehand for both sets of values: what a
// program that only paints has to do. The ratio is then what finding the
// values, resolving the corners and the canvas layer add to the painting.
//
//   taskset -c 1 build/bin/sheet_bench
#include <benchmark/benchmark.h>

#include "median_reporter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vantor/core/item_table.h"
#include "vantor/sheet/code_line.h"
#include "vantor/sheet/qt_canvas.h"
#include "vantor/sheet/sheet.h"

using namespace vantor;

namespace {

constexpr int kWidth = 1500;
constexpr int kHeight = 1000;
constexpr int kItems = 10000;
constexpr int kObjects = 10000;
const char* const kFont = "DejaVu Sans";

struct Fixture {
  ItemTable items;
  Sheet sheet;
  // Two sets of values, by item, taking turns between redraws.
  std::vector<std::string> values[2];

  enum Kind { Line, Rect, Fill, Text };
  struct Prim {
    Kind kind;
    QLineF line;
    QRectF rect;
    QColor colour;
    QPointF at;
    QString text;
  };
  // What the redraw paints with each set of values.
  std::vector<Prim> prims[2];

  static std::string itemName(int k) { return "計測" + std::to_string(k); }

  Fixture() {
    unsigned seed = 12345;
    auto next = [&](int n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 8) % static_cast<unsigned>(n));
    };
    for (int set = 0; set < 2; ++set)
      for (int k = 0; k < kItems; ++k)
        values[set].push_back(std::to_string(next(200)) + "." + std::to_string(100 + next(900)));
    items.assign(kItems, [&](int index) {
      const int i = index + 1;  // the items are numbered from 1 here
      return ItemRecord::parse(std::to_string(i) + "\t" + itemName(i - 1) + "\t式\ts" + std::to_string(i - 1) + "\t" +
                               values[0][static_cast<std::size_t>(i - 1)] + "\t1+1\t");
    });
    for (int i = 0; i < kObjects; ++i) {
      const int number = i + 1;
      const std::uint32_t colour = static_cast<std::uint32_t>(next(0x1000000));
      const std::string a = itemName(i % kItems), b = itemName((i * 7 + 3) % kItems);
      std::string code;
      const double x = next(kWidth - 300), y = next(kHeight - 40);
      switch (i % 4) {
        case 0:
        case 2: code = buildTextLine(number, 10, kFont, colour, x, 20 + y, "i", a); break;
        case 1: {
          // A bar: X2 measured from X1 (filled), or both X corners bound (outline).
          std::array<CoordinateChoice, 4> c =
              (i % 8 == 1) ? std::array<CoordinateChoice, 4>{{{"", x}, {"", y}, {a, 0}, {"", y + 20}}}
                           : std::array<CoordinateChoice, 4>{{{a, x}, {"", y}, {b, x + 100}, {"", y + 20}}};
          code = buildShapeLine(number, ObjectKind::Box, c, colour, i % 8 == 1);
          break;
        }
        default:
          // A pointer: Y2 measured from Y1.
          code = buildShapeLine(number, ObjectKind::Line, {{{"", x}, {"", y}, {"", x + 30}, {a, 0}}}, colour, false);
          break;
      }
      sheet.objects.append("o", code);
    }
    for (int set = 0; set < 2; ++set) {
      setValues(set);
      for (int i = 1; i <= kObjects; ++i) prims[set].push_back(primitive(sheet.objects.parsed(i)));
    }
    setValues(0);
  }

  void setValues(int set) {
    for (int k = 0; k < kItems; ++k) items.setValue(k, values[set][static_cast<std::size_t>(k)]);
  }

  // The primitive an object paints, resolved the plain way.
  Prim primitive(const ParsedCodeLine& p) const {
    Prim prim{};
    prim.colour = QColor(p.colour & 0xFF, (p.colour >> 8) & 0xFF, (p.colour >> 16) & 0xFF);
    if (p.kind == ObjectKind::Text) {
      prim.kind = Text;
      prim.at = QPointF(p.x, kHeight - p.y);
      prim.text = QString::fromStdString(items[items.find(p.text)].value());
      return prim;
    }
    auto v = *resolveCoordinates(p, items);
    QPointF a(v[0], kHeight - v[1]), b(v[2], kHeight - v[3]);
    if (p.kind == ObjectKind::Line) {
      prim.kind = Line;
      prim.line = QLineF(a, b);
    } else {
      prim.kind = p.filled ? Fill : Rect;
      QRectF r = QRectF(a, b).normalized();
      prim.rect = p.filled ? r.adjusted(0, 0, 1, 1) : r;
    }
    return prim;
  }
};

Fixture* gFixture = nullptr;

void BM_Redraw(benchmark::State& state) {
  Fixture& f = *gFixture;
  QtCanvas canvas(kWidth, kHeight);
  int set = 0;
  for (auto _ : state) {
    state.PauseTiming();
    set ^= 1;
    f.setValues(set);
    state.ResumeTiming();
    f.sheet.redraw(canvas, f.items, false);
    benchmark::DoNotOptimize(canvas.image().constBits());
  }
}

void BM_DirectQPainter(benchmark::State& state) {
  Fixture& f = *gFixture;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QFont font(kFont);
  font.setPointSizeF(10);
  int set = 0;
  for (auto _ : state) {
    state.PauseTiming();
    set ^= 1;
    state.ResumeTiming();
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    p.setFont(font);
    const qreal ascent = p.fontMetrics().ascent();
    for (const auto& prim : f.prims[set]) {
      switch (prim.kind) {
        case Fixture::Line:
          p.setPen(prim.colour);
          p.drawLine(prim.line);
          break;
        case Fixture::Rect:
          p.setPen(prim.colour);
          p.setBrush(Qt::NoBrush);
          p.drawRect(prim.rect);
          break;
        case Fixture::Fill: p.fillRect(prim.rect, prim.colour); break;
        case Fixture::Text:
          p.setPen(prim.colour);
          p.drawText(QPointF(prim.at.x(), prim.at.y() + ascent), prim.text);
          break;
      }
    }
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}

BENCHMARK(BM_DirectQPainter)->Repetitions(15)->UseRealTime()->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(BM_Redraw)->Repetitions(15)->UseRealTime()->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!vantor::bench::initialiseInterleaved(argc, argv)) return 1;
  Fixture fixture;
  gFixture = &fixture;
  vantor::bench::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& real = reporter.medians;
  auto& cpu = reporter.cpuMedians;
  if (real.count("BM_DirectQPainter") && real.count("BM_Redraw") && real["BM_DirectQPainter"] > 0 &&
      cpu["BM_DirectQPainter"] > 0) {
    std::printf(
        "Redraw of %d objects bound to %d items: median %.2f ms; direct QPainter %.2f ms; ratio %.2f (target "
        "<= 1.2)\n",
        kObjects, kItems, real["BM_Redraw"], real["BM_DirectQPainter"], real["BM_Redraw"] / real["BM_DirectQPainter"]);
    std::printf("CPU time: median %.2f ms; direct QPainter %.2f ms; ratio %.2f\n", cpu["BM_Redraw"],
                cpu["BM_DirectQPainter"], cpu["BM_Redraw"] / cpu["BM_DirectQPainter"]);
  }
  benchmark::Shutdown();
  return 0;
}
