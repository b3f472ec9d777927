/*
 * Paints one trend frame in a fixed order and returns where its parts went. paint() fills the
 * area, asks layoutFor() for a PlotLayout, then draws the grid, curves, lane frames, x labels,
 * legend, empty text and cursor, and copies the layout's rectangles and ranges into a
 * PlotGeometry. layoutFor() gives layoutPlot() a callback that decimates every series at the width
 * it is asked for and fits y ranges to the result. decimateAll() skips the work when the history,
 * its revision, the x span, the width and the columns all equal the last call's, so a cursor-only
 * repaint reuses decimations_.
 */
#include "vantor/trend/trend_painter.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "vantor/trend/time_text.h"

namespace vantor::trend {

namespace {

constexpr int kPad = kPlotPad;
const QColor kGrid(226, 226, 226);
const QColor kAxis(90, 90, 90);
const QColor kText(40, 40, 40);

QString q(const std::string& s) { return QString::fromStdString(s); }
QRect rect(const PixelRect& r) { return QRect(r.x, r.y, r.width, r.height); }

// Measures with QFontMetrics of the frame's font, so layoutPlot() sizes its boxes with the font
// paint() draws in; the UTF-8 text is converted to a QString before measuring.
class QtMeasure final : public TextMeasure {
 public:
  explicit QtMeasure(const QFont& font) : fm_(font) {}
  int height() const override { return fm_.height(); }
  int width(std::string_view text) const override {
    return fm_.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }

 private:
  QFontMetrics fm_;
};

}  // namespace

// The first lane whose rows, both ends included as QRect counts them, hold py.
int PlotGeometry::laneAt(int py) const {
  for (std::size_t i = 0; i < lanes.size(); ++i)
    if (py >= lanes[i].top() && py <= lanes[i].bottom()) return static_cast<int>(i);
  return -1;
}

// The inverse of LaneLayout::yOf: row bottom()+1 maps to y.lo and row top() maps to y.hi. For
// example, a lane at top 10 with height 100 (bottom 109) and range 0..50 maps py 60 to
// (110-60)/100*50 = 25. The lane index is not checked, and std::max keeps a zero-height lane from
// dividing by zero.
double PlotGeometry::yAt(int lane, double py) const {
  const QRect& r = lanes[static_cast<std::size_t>(lane)];
  const YRange& y = ranges[static_cast<std::size_t>(lane)];
  return y.lo + (r.bottom() + 1 - py) / std::max(1, r.height()) * (y.hi - y.lo);
}

// Turns a decimation into polylines (runs_) and lone points (dots_). Each pixel column c with
// values becomes points at x = left + c + 0.5: its first value, then min, max and last when it
// spans a range. A broken column starts a new run, and a run of one point becomes a dot.
void TrendPainter::drawCurve(QPainter& p, const QRect& lane, const YRange& y, const Decimation& d,
                             const QColor& colour) {
  // Maps y.lo onto row bottom()+1 and y.hi onto top(), the same mapping LaneLayout::yOf uses, so
  // the cursor markers sit on the curve.
  const double scale = lane.height() / (y.hi - y.lo);
  const double bottom = lane.bottom() + 1;
  auto py = [&](double v) { return bottom - (v - y.lo) * scale; };
  const double left = lane.left();
  runs_.clear();
  dots_.clear();
  QPolygonF run;
  auto flush = [&] {
    if (run.size() == 1) dots_.push_back(run.front());
    else if (run.size() > 1) runs_.push_back(run);
    run.clear();
  };
  // A line coming in from before the view starts at the lane's left edge, at the value it enters
  // with.
  if (d.entering) run << QPointF(left, py(d.enterY));
  int lastColumn = -1;
  for (std::size_t c = 0; c < d.columns.size(); ++c) {
    const PixelColumn& col = d.columns[c];
    if (!col.any) continue;
    const double x = left + static_cast<double>(c) + 0.5;
    // Ends the current run so that no line is drawn across the break.
    if (col.broken) flush();
    run << QPointF(x, py(col.first));
    // A column that spans values is drawn as a vertical stroke first→min→max→last; a flat column
    // adds only its first point.
    if (col.min != col.max) {
      run << QPointF(x, py(col.min)) << QPointF(x, py(col.max));
      run << QPointF(x, py(col.last));
    }
    lastColumn = static_cast<int>(c);
  }
  // A line that goes on past the view ends at the lane's right edge, left + the number of columns.
  if (d.leaving) run << QPointF(left + static_cast<double>(d.columns.size()), py(d.leaveY));
  // Flushes the last run, so a trailing single point also becomes a dot.
  flush();
  (void)lastColumn;

  // Dense curves are drawn without antialiasing: each pixel column is a
  // vertical stroke already, and it keeps the repaint cheap.
  std::size_t points = 0;
  for (const auto& r : runs_) points += static_cast<std::size_t>(r.size());
  // Dense means more than two points per column on average. For example, 800 columns with 2000
  // points is dense and gets a 1 px pen without antialiasing.
  const bool dense = points > d.columns.size() * 2;
  p.setRenderHint(QPainter::Antialiasing, !dense);
  QPen pen(colour, dense ? 1.0 : 1.6);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  for (const auto& r : runs_) p.drawPolyline(r);
  if (!dots_.empty()) {
    // Dots are drawn with antialiasing whatever the curve used, as filled circles of radius 2.2.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    for (const auto& dot : dots_) p.drawEllipse(dot, 2.2, 2.2);
    p.setBrush(Qt::NoBrush);
  }
}

// The order is the stacking: grid under curves, frames and labels over them, and the cursor's box
// last on top. Antialiasing is switched off after the curves because drawCurve() leaves it set.
// save()/restore() give the caller back its painter state.
PlotGeometry TrendPainter::paint(QPainter& p, const QRect& area, const PlotFrame& f, std::optional<double> cursorX) {
  p.save();
  p.setFont(f.font);
  const QtMeasure measure(f.font);
  p.fillRect(area, Qt::white);
  // Must come before any drawing, since the layout's range callback is what fills decimations_.
  const PlotLayout layout = layoutFor(area, f, measure);
  drawGrid(p, layout);
  if (f.history) drawCurves(p, f, layout);
  p.setRenderHint(QPainter::Antialiasing, false);
  drawLanes(p, f, layout);
  drawXLabels(p, layout);
  drawLegend(p, f, layout);
  drawEmptyText(p, f, layout);
  // The cursor needs at least one row for History::nearest() to pick.
  if (cursorX && f.history && !f.history->empty()) drawCursor(p, f, layout, *cursorX, measure);
  p.restore();

  PlotGeometry g;
  g.area = area;
  g.plot = rect(layout.plot);
  for (const auto& lane : layout.lanes) {
    g.lanes.push_back(rect(lane.rect));
    g.ranges.push_back(lane.range);
  }
  g.x0 = layout.x0;
  g.x1 = layout.x1;
  return g;
}

// When x1 is not above x0 it is taken as x0 + 1, so decimation and the pixel mapping get a nonzero
// span. There is one lane per series with per-item axes, at least one, and otherwise a single
// lane.
PlotLayout TrendPainter::layoutFor(const QRect& area, const PlotFrame& f, const TextMeasure& measure) {
  PlotRequest r;
  r.area = PixelRect{area.x(), area.y(), area.width(), area.height()};
  r.series = f.series.size();
  if (f.history)
    for (const auto& s : f.series) r.names.push_back(f.history->name(s.column));
  r.perItemAxis = f.perItemAxis;
  r.rowNumbers = f.history && f.history->xKind() == XKind::Row;
  r.anyRows = f.history && !f.history->empty();
  r.x0 = f.x0;
  r.x1 = f.x1;
  r.lastLabelWidth = labelWidth_;
  const double x0 = r.x0, x1 = r.x1 > r.x0 ? r.x1 : r.x0 + 1;
  const std::size_t lanes = f.perItemAxis ? std::max<std::size_t>(1, f.series.size()) : 1;
  // Sized before the range callback indexes decimations_ by series.
  decimations_.resize(f.series.size());
  // Folds the min and max of series [first, last), skipping decimations whose min is a gap. When
  // every series is skipped, mn stays above mx and fitValues() returns {0, 1}.
  auto rangeOf = [this](std::size_t first, std::size_t last) {
    double mn = HUGE_VAL, mx = -HUGE_VAL;
    for (std::size_t i = first; i < last; ++i) {
      if (isGap(decimations_[i].min)) continue;
      mn = std::min(mn, decimations_[i].min);
      mx = std::max(mx, decimations_[i].max);
    }
    return fitValues(mn, mx);
  };
  // The y ranges fit what the curves show at the plot's width.
  auto ranges = [&](int width) {
    if (f.history) decimateAll(f, x0, x1, width);
    std::vector<YRange> out;
    for (std::size_t l = 0; l < lanes; ++l) {
      if (!f.history || f.series.empty()) out.push_back({0, 1});
      else if (f.perItemAxis) out.push_back(rangeOf(l, l + 1));
      else out.push_back(f.y ? *f.y : rangeOf(0, f.series.size()));
    }
    return out;
  };
  PlotLayout layout = layoutPlot(r, measure, ranges);
  // Seeds the next request's first guess of the label width, so a repaint of the same view calls
  // the ranges once.
  labelWidth_ = layout.labelWidth;
  return layout;
}

// Builds the key of this decimation and compares it with made_; only when it differs does it find
// the pixel rows once and decimate each series into the slot layoutFor() sized.
void TrendPainter::decimateAll(const PlotFrame& f, double x0, double x1, int width) {
  Made made{f.history, f.history->revision(), x0, x1, width, {}};
  for (const auto& s : f.series) made.columns.push_back(s.column);
  if (made == made_) return;
  made_ = std::move(made);
  findPixelRows(*f.history, x0, x1, width, rows_);
  for (std::size_t i = 0; i < f.series.size(); ++i) decimate(*f.history, f.series[i].column, rows_, decimations_[i]);
}

// Lane backgrounds first, then a vertical grid line at each x tick across every lane, then each y
// tick's line with its label right-aligned in its box; tickY and tickBox are read at the ticks'
// indices.
void TrendPainter::drawGrid(QPainter& p, const PlotLayout& layout) {
  for (const auto& lane : layout.lanes) p.fillRect(rect(lane.rect), QColor(252, 252, 252));
  p.setPen(QPen(kGrid, 1));
  for (const auto& t : layout.xTicks)
    for (const auto& lane : layout.lanes) p.drawLine(t.x, lane.rect.top(), t.x, lane.rect.bottom());
  for (const auto& lane : layout.lanes)
    for (std::size_t i = 0; i < lane.ticks.size(); ++i) {
      p.setPen(QPen(kGrid, 1));
      p.drawLine(lane.rect.left(), lane.tickY[i], lane.rect.right(), lane.tickY[i]);
      p.setPen(kText);
      p.drawText(rect(lane.tickBox[i]), Qt::AlignRight | Qt::AlignVCenter, q(lane.ticks[i].label));
    }
}

// With a shared axis every series goes into lane 0. The clip is widened by a pixel above, below
// and to the right, so strokes on the edges and the leaving point at the right edge are not cut.
void TrendPainter::drawCurves(QPainter& p, const PlotFrame& f, const PlotLayout& layout) {
  for (std::size_t i = 0; i < f.series.size(); ++i) {
    const LaneLayout& lane = layout.lanes[f.perItemAxis ? i : 0];
    const QRect r = rect(lane.rect);
    p.save();
    p.setClipRect(r.adjusted(0, -1, 1, 1));
    drawCurve(p, r, lane.range, decimations_[i], f.series[i].colour);
    p.restore();
  }
}

// The lanes' frames and, for lanes of their own, the item's name.
void TrendPainter::drawLanes(QPainter& p, const PlotFrame& f, const PlotLayout& layout) {
  for (std::size_t l = 0; l < layout.lanes.size(); ++l) {
    const LaneLayout& lane = layout.lanes[l];
    p.setPen(QPen(kAxis, 1));
    p.setBrush(Qt::NoBrush);
    // Shrunk by one because a 1 px pen's drawRect covers one pixel more than the rect, which keeps
    // the frame on the lane's last column and row.
    p.drawRect(rect(lane.rect).adjusted(0, 0, -1, -1));
    // Named lanes occur with per-item axes, where lane l is series l; the translucent fill lets
    // the curve show faintly under the name.
    if (lane.named) {
      p.fillRect(rect(lane.nameBox), QColor(255, 255, 255, 210));
      p.setPen(f.series[l].colour.darker(115));
      p.drawText(rect(lane.nameBox), Qt::AlignCenter, q(f.history->name(f.series[l].column)));
    }
  }
}

// A 3 px mark below the plot's bottom row at each x tick, its label and, when present, the date
// line under it.
void TrendPainter::drawXLabels(QPainter& p, const PlotLayout& layout) {
  p.setPen(kText);
  const int bottom = layout.plot.bottom();
  for (const auto& t : layout.xTicks) {
    p.setPen(kAxis);
    p.drawLine(t.x, bottom, t.x, bottom + 3);
    p.setPen(kText);
    p.drawText(rect(t.label), Qt::AlignCenter, q(t.tick.label));
    if (!t.tick.date.empty()) p.drawText(rect(t.dateBox), Qt::AlignCenter, q(t.tick.date));
  }
  if (layout.rowCaption) p.drawText(rect(layout.rowCaptionBox), Qt::AlignRight | Qt::AlignVCenter, "行");
}

// Each entry is a 16 px stroke of the series' colour, then its name starting 22 px in.
void TrendPainter::drawLegend(QPainter& p, const PlotFrame& f, const PlotLayout& layout) {
  for (const auto& e : layout.legend) {
    const QRect box = rect(e.box);
    const int mid = box.top() + box.height() / 2;
    p.setPen(QPen(f.series[e.series].colour, 3));
    p.drawLine(box.left(), mid, box.left() + 16, mid);
    p.setPen(kText);
    p.drawText(QRect(box.left() + 22, box.top(), box.width() - 22 + 2, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
               q(f.history->name(f.series[e.series].column)));
  }
}

// Shown only when no decimation has any value, which includes having no series at all.
void TrendPainter::drawEmptyText(QPainter& p, const PlotFrame& f, const PlotLayout& layout) {
  bool drawn = false;
  for (const auto& d : decimations_) drawn = drawn || !isGap(d.min);
  if (drawn || f.emptyText.isEmpty()) return;
  p.setPen(QColor(110, 110, 110));
  p.drawText(rect(layout.plot), Qt::AlignCenter | Qt::TextWordWrap, f.emptyText);
}

// The cursor: the row nearest to it, its time and the items' values.
void TrendPainter::drawCursor(QPainter& p, const PlotFrame& f, const PlotLayout& layout, double cursorX,
                              const TextMeasure& measure) {
  // Snaps the cursor to the nearest row; when that row's x falls outside the plot, nothing is
  // drawn at all. The first line is the time, or "行" and the row number, and each series adds its
  // name and value, with "—" for a gap. A marker is drawn only where the value falls within its
  // lane, allowing one pixel past either edge.
  const History& h = *f.history;
  const std::size_t row = h.nearest(cursorX);
  const double x = h.x(row);
  const double px = layout.pxAt(x);
  const PixelRect& plot = layout.plot;
  if (px < plot.left() || px > plot.right()) return;
  p.setPen(QPen(QColor(60, 60, 60), 1, Qt::DashLine));
  p.drawLine(QPointF(px, plot.top()), QPointF(px, plot.bottom()));
  std::vector<std::string> lines;
  lines.push_back(h.xKind() == XKind::Row ? "行 " + valueText(x) : japaneseText(x));
  p.setRenderHint(QPainter::Antialiasing, true);
  for (std::size_t i = 0; i < f.series.size(); ++i) {
    const SeriesStyle& s = f.series[i];
    const double v = h.y(s.column, row);
    lines.push_back(h.name(s.column) + "  " + (isGap(v) ? "—" : valueText(v)));
    if (isGap(v)) continue;
    const LaneLayout& lane = layout.lanes[f.perItemAxis ? i : 0];
    const double py = lane.yOf(v);
    if (py < lane.rect.top() - 1 || py > lane.rect.bottom() + 1) continue;
    p.setPen(QPen(s.colour, 2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(px, py), 3.5, 3.5);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  // Lines are stacked from kPad inside the box at lineHeight steps; for each line after the first,
  // a 10×4 swatch of series i-1 comes first and the text starts 14 px further right.
  const QRect box = rect(cursorBox(layout, px, lines, measure));
  p.setPen(QColor(150, 150, 150));
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawRect(box);
  p.setBrush(Qt::NoBrush);
  const int lineH = layout.lineHeight;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int ly = box.top() + kPad + static_cast<int>(i) * lineH;
    int tx = box.left() + kPad;
    if (i > 0) {
      p.fillRect(QRect(tx, ly + lineH / 2 - 2, 10, 4), f.series[i - 1].colour);
      tx += 14;
    }
    p.setPen(kText);
    p.drawText(QRect(tx, ly, box.width(), lineH), Qt::AlignLeft | Qt::AlignVCenter, q(lines[i]));
  }
}

}  // namespace vantor::trend
