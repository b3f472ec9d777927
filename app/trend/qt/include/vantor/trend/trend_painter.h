#pragma once
// Draws a trend plot with QPainter: a legend line of the items shown, the
// curves (decimated per pixel column), a y axis shared by all items or one
// lane with its own axis per item, the time (or row) axis with its labels,
// and the cursor with the values of the row nearest to it. Where each part
// goes is worked out by layoutPlot() (plot_layout.h); this draws it.
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

#include "vantor/trend/axis.h"
#include "vantor/trend/decimate.h"
#include "vantor/trend/history.h"
#include "vantor/trend/plot_layout.h"

namespace vantor::trend {

struct SeriesStyle {
  int column = 0;  // of the history
  QColor colour;
};

struct PlotFrame {
  const History* history = nullptr;
  std::vector<SeriesStyle> series;  // the items shown, in order
  double x0 = 0, x1 = 1;
  bool perItemAxis = false;
  // The shared axis' range when the user chose one (a rubber band); else
  // it fits the values shown.
  std::optional<YRange> y;
  QFont font;
  QString emptyText;  // shown when nothing is drawn
};

// Where the parts went, for the mouse and the tests.
struct PlotGeometry {
  QRect area;                  // the whole picture
  QRect plot;                  // the curves
  std::vector<QRect> lanes;    // one per series (per item axes) or one
  std::vector<YRange> ranges;  // the y range of each lane
  double x0 = 0, x1 = 1;
  double xAt(double px) const { return x0 + (px - plot.left()) * (x1 - x0) / std::max(1, plot.width()); }
  double pxAt(double x) const { return plot.left() + (x - x0) / (x1 - x0) * plot.width(); }
  // The lane under a pixel row, or -1.
  int laneAt(int py) const;
  double yAt(int lane, double py) const;
};

class TrendPainter {
 public:
  PlotGeometry paint(QPainter& p, const QRect& area, const PlotFrame& frame, std::optional<double> cursorX = {});
  // The decimation of each series of the last paint (tests, benchmark).
  const std::vector<Decimation>& decimations() const { return decimations_; }

 private:
  // The layout of `frame` in `area`, decimating the curves for the plot's
  // width on the way (their values fit the y axes).
  PlotLayout layoutFor(const QRect& area, const PlotFrame& frame, const TextMeasure& measure);
  void decimateAll(const PlotFrame& frame, double x0, double x1, int width);
  void drawGrid(QPainter& p, const PlotLayout& layout);
  void drawCurves(QPainter& p, const PlotFrame& frame, const PlotLayout& layout);
  void drawCurve(QPainter& p, const QRect& lane, const YRange& y, const Decimation& d, const QColor& colour);
  void drawLanes(QPainter& p, const PlotFrame& frame, const PlotLayout& layout);
  void drawXLabels(QPainter& p, const PlotLayout& layout);
  void drawLegend(QPainter& p, const PlotFrame& frame, const PlotLayout& layout);
  void drawEmptyText(QPainter& p, const PlotFrame& frame, const PlotLayout& layout);
  void drawCursor(QPainter& p, const PlotFrame& frame, const PlotLayout& layout, double cursorX,
                  const TextMeasure& measure);
  std::vector<Decimation> decimations_;
  PixelRows rows_;
  // What the decimations were made of: a repaint that changes nothing but
  // the cursor uses them again.
  struct Made {
    const History* history = nullptr;
    std::uint64_t revision = 0;
    double x0 = 0, x1 = 0;
    int width = -1;
    std::vector<int> columns;
    bool operator==(const Made&) const = default;
  } made_;
  // The width of the y axis' labels last time: a repaint of the same view
  // decimates once.
  int labelWidth_ = -1;
  std::vector<QPolygonF> runs_;
  std::vector<QPointF> dots_;
};

}  // namespace vantor::trend
