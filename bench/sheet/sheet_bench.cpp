// Redraw of a full sheet on the QImage canvas against painting the same
// primitives with QPainter directly: what parsing, resolving and the canvas
// layer add on top of the painting itself.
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
constexpr int kObjects = 10000;
constexpr int kItems = 10;
const char* const kFont = "DejaVu Sans";

struct Fixture {
  ItemTable items;
  Sheet sheet;

  // The same drawing as plain primitives for the reference.
  enum Kind { Line, Rect, Fill, Text };
  struct Prim {
    Kind kind;
    QLineF line;
    QRectF rect;
    QColor colour;
    QPointF at;
    QString text;
  };
  std::vector<Prim> prims;

  Fixture() {
    for (int k = 0; k < kItems; ++k) {
      items.appendItem(ItemRecord::parse(std::to_string(k + 1) + "\tI" + std::to_string(k) + "\t式\t\t" +
                                         std::to_string(50 + 37 * k) + ".5"));
    }
    unsigned seed = 12345;
    auto next = [&](int n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 8) % static_cast<unsigned>(n));
    };
    for (int i = 0; i < kObjects; ++i) {
      const int number = i + 1;
      const std::uint32_t colour = static_cast<std::uint32_t>(next(0x1000000));
      std::string code;
      if (i % 3 == 0) {
        code = buildShapeLine(number, ObjectKind::Line,
                              {{{"", double(next(kWidth))},
                                {"", double(next(kHeight))},
                                {"", double(next(kWidth))},
                                {"", double(next(kHeight))}}},
                              colour, false);
      } else if (i % 3 == 1) {
        // Bars: one corner bound, or both X corners bound.
        std::string a = "I" + std::to_string(next(kItems)), b = "I" + std::to_string(next(kItems));
        double x = next(kWidth - 300), y = next(kHeight - 40);
        std::array<CoordinateChoice, 4> c =
            (i % 2) ? std::array<CoordinateChoice, 4>{{{"", x}, {"", y}, {a, 0}, {"", y + 20}}}
                    : std::array<CoordinateChoice, 4>{{{a, x}, {"", y}, {b, x + 100}, {"", y + 20}}};
        code = buildShapeLine(number, ObjectKind::Box, c, colour, i % 4 == 1);
      } else {
        bool literal = i % 2 == 0;
        code =
            buildTextLine(number, 10, kFont, colour, next(kWidth - 100), 20 + next(kHeight - 20), literal ? "t" : "i",
                          literal ? "ラベル " + std::to_string(i) : "I" + std::to_string(next(kItems)));
      }
      sheet.objects.append("o", code);

      // Reference primitive, resolved outside the timing.
      const ParsedCodeLine& p = sheet.objects.parsed(number);
      Prim prim{};
      prim.colour = QColor(p.colour & 0xFF, (p.colour >> 8) & 0xFF, (p.colour >> 16) & 0xFF);
      if (p.kind == ObjectKind::Text) {
        prim.kind = Text;
        prim.at = QPointF(p.x, kHeight - p.y);
        std::string t = p.mode == "t" ? p.text : items.cell(items.findByName(p.text), 5);
        prim.text = QString::fromStdString(t);
      } else {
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
      }
      prims.push_back(std::move(prim));
    }
  }
};

Fixture* gFixture = nullptr;

void BM_Redraw(benchmark::State& state) {
  Fixture& f = *gFixture;
  QtCanvas canvas(kWidth, kHeight);
  for (auto _ : state) {
    f.sheet.redraw(canvas, f.items, false);
    benchmark::DoNotOptimize(canvas.image().constBits());
  }
}

void BM_DirectQPainter(benchmark::State& state) {
  Fixture& f = *gFixture;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QFont font(kFont);
  font.setPointSizeF(10);
  for (auto _ : state) {
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::white);
    p.setFont(font);
    const qreal ascent = p.fontMetrics().ascent();
    for (const auto& prim : f.prims) {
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
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Fixture fixture;
  gFixture = &fixture;
  vantor::bench::MedianReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto direct = reporter.medians.find("BM_DirectQPainter");
  const auto redraw = reporter.medians.find("BM_Redraw");
  if (direct != reporter.medians.end() && redraw != reporter.medians.end() && direct->second > 0)
    std::printf("Redraw of %d objects: median %.2f ms; direct QPainter %.2f ms; ratio %.2f (target <= 1.5)\n", kObjects,
                redraw->second, direct->second, redraw->second / direct->second);
  benchmark::Shutdown();
  return 0;
}
