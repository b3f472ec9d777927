#include "vantor/trend/trend_painter.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "vantor/trend/time_text.h"

namespace vantor::trend {

namespace {

constexpr int kPad = 6;
const QColor kGrid(226, 226, 226);
const QColor kAxis(90, 90, 90);
const QColor kText(40, 40, 40);

QString q(const std::string& s) { return QString::fromStdString(s); }

// Lines of legend entries (swatch and name), wrapped to `width`.
struct Legend {
  struct Entry {
    QString name;
    QColor colour;
    QRect box;
  };
  std::vector<Entry> entries;
  int height = 0;
};

Legend layoutLegend(const QFontMetrics& fm, const PlotFrame& f, const QRect& area) {
  Legend l;
  const int swatch = 18, gap = 14, lineH = fm.height() + 4;
  int x = area.left() + kPad, y = area.top() + kPad;
  for (const auto& s : f.series) {
    QString name = q(f.history->name(s.column));
    const int w = swatch + 4 + fm.horizontalAdvance(name);
    if (x > area.left() + kPad && x + w > area.right() - kPad) {
      x = area.left() + kPad;
      y += lineH;
    }
    l.entries.push_back({name, s.colour, QRect(x, y, w, lineH)});
    x += w + gap;
  }
  l.height = f.series.empty() ? 0 : y + lineH - area.top();
  return l;
}

}  // namespace

int PlotGeometry::laneAt(int py) const {
  for (std::size_t i = 0; i < lanes.size(); ++i)
    if (py >= lanes[i].top() && py <= lanes[i].bottom()) return static_cast<int>(i);
  return -1;
}

double PlotGeometry::yAt(int lane, double py) const {
  const QRect& r = lanes[static_cast<std::size_t>(lane)];
  const YRange& y = ranges[static_cast<std::size_t>(lane)];
  return y.lo + (r.bottom() + 1 - py) / std::max(1, r.height()) * (y.hi - y.lo);
}

void TrendPainter::drawCurve(QPainter& p, const QRect& lane, const YRange& y, const Decimation& d,
                             const QColor& colour) {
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
  if (d.entering) run << QPointF(left, py(d.enterY));
  int lastColumn = -1;
  for (std::size_t c = 0; c < d.columns.size(); ++c) {
    const PixelColumn& col = d.columns[c];
    if (!col.any) continue;
    const double x = left + static_cast<double>(c) + 0.5;
    if (col.broken) flush();
    run << QPointF(x, py(col.first));
    if (col.min != col.max) {
      run << QPointF(x, py(col.min)) << QPointF(x, py(col.max));
      run << QPointF(x, py(col.last));
    }
    lastColumn = static_cast<int>(c);
  }
  if (d.leaving) run << QPointF(left + static_cast<double>(d.columns.size()), py(d.leaveY));
  flush();
  (void)lastColumn;

  // Dense curves are drawn without antialiasing: each pixel column is a
  // vertical stroke already, and it keeps the repaint cheap.
  std::size_t points = 0;
  for (const auto& r : runs_) points += static_cast<std::size_t>(r.size());
  const bool dense = points > d.columns.size() * 2;
  p.setRenderHint(QPainter::Antialiasing, !dense);
  QPen pen(colour, dense ? 1.0 : 1.6);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  for (const auto& r : runs_) p.drawPolyline(r);
  if (!dots_.empty()) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    for (const auto& dot : dots_) p.drawEllipse(dot, 2.2, 2.2);
    p.setBrush(Qt::NoBrush);
  }
}

PlotGeometry TrendPainter::paint(QPainter& p, const QRect& area, const PlotFrame& f, std::optional<double> cursorX) {
  PlotGeometry g;
  g.area = area;
  g.x0 = f.x0;
  g.x1 = f.x1 > f.x0 ? f.x1 : f.x0 + 1;
  p.save();
  p.setFont(f.font);
  const QFontMetrics fm(f.font);
  p.fillRect(area, Qt::white);
  const bool rows = f.history && f.history->xKind() == XKind::Row;

  Legend legend;
  if (f.history) legend = layoutLegend(fm, f, area);
  const int top = area.top() + kPad + legend.height + (legend.height ? kPad : 0);
  const int bottomLabels = (rows ? 1 : 2) * fm.height() + kPad + 4;
  const int nLanes = f.perItemAxis ? std::max<int>(1, static_cast<int>(f.series.size())) : 1;

  // Decimate first: the y ranges size the axis labels.
  decimations_.resize(f.series.size());
  // The width is not known before the labels are measured; decimate at a
  // width that is at most a few pixels off and fix it below if needed.
  auto decimateAll = [&](int width) {
    Made made{f.history, f.history->revision(), g.x0, g.x1, width, {}};
    for (const auto& s : f.series) made.columns.push_back(s.column);
    if (made == made_) return;
    made_ = std::move(made);
    findPixelRows(*f.history, g.x0, g.x1, width, rows_);
    for (std::size_t i = 0; i < f.series.size(); ++i) decimate(*f.history, f.series[i].column, rows_, decimations_[i]);
  };
  auto rangeOf = [&](std::size_t first, std::size_t last) {
    double mn = HUGE_VAL, mx = -HUGE_VAL;
    for (std::size_t i = first; i < last; ++i) {
      if (isGap(decimations_[i].min)) continue;
      mn = std::min(mn, decimations_[i].min);
      mx = std::max(mx, decimations_[i].max);
    }
    return fitValues(mn, mx);
  };

  const int plotHeight = std::max(10, area.bottom() - bottomLabels - top);
  const int laneGap = nLanes > 1 ? fm.height() / 2 + 2 : 0;
  const int laneHeight = std::max(4, (plotHeight - laneGap * (nLanes - 1)) / nLanes);
  const double tickSpacing = std::max(fm.height() * 1.6, laneHeight / 5.0);

  // A first guess of the left margin, then the labels decide.
  int left = area.left() + kPad + (labelWidth_ >= 0 ? labelWidth_ : fm.horizontalAdvance("-0000.0")) + kPad;
  int right = area.right() - kPad - fm.horizontalAdvance("00:00") / 2;
  if (f.history) decimateAll(std::max(1, right - left));
  std::vector<YRange> ranges;
  std::vector<std::vector<Tick>> yTicks;
  auto makeRanges = [&] {
    ranges.clear();
    yTicks.clear();
    for (int l = 0; l < nLanes; ++l) {
      YRange y;
      if (!f.history || f.series.empty()) y = {0, 1};
      else if (f.perItemAxis) y = rangeOf(static_cast<std::size_t>(l), static_cast<std::size_t>(l) + 1);
      else y = f.y ? *f.y : rangeOf(0, f.series.size());
      ranges.push_back(y);
      std::vector<Tick> ticks = valueTicks(y.lo, y.hi, laneHeight, tickSpacing);
      // A lane shows at least two values of its scale when there is room.
      if (ticks.size() < 2) {
        std::vector<Tick> closer = valueTicks(y.lo, y.hi, laneHeight, fm.height() + 2);
        if (closer.size() >= 2) ticks = std::move(closer);
      }
      yTicks.push_back(std::move(ticks));
    }
  };
  makeRanges();
  int labelWidth = 0;
  for (const auto& ticks : yTicks)
    for (const auto& t : ticks) labelWidth = std::max(labelWidth, fm.horizontalAdvance(q(t.label)));
  const int newLeft = area.left() + kPad + labelWidth + kPad;
  if (newLeft != left && f.history) {
    left = newLeft;
    decimateAll(std::max(1, right - left));
    makeRanges();
  }
  left = newLeft;
  labelWidth_ = labelWidth;
  g.plot = QRect(left, top, std::max(1, right - left), plotHeight);
  for (int l = 0; l < nLanes; ++l)
    g.lanes.push_back(QRect(left, top + l * (laneHeight + laneGap), g.plot.width(), laneHeight));
  g.ranges = ranges;

  // Grid and x axis.
  std::vector<Tick> xTicks;
  double spacing = fm.horizontalAdvance(rows ? "000000" : "00:00:00.0") + 24;
  // Without rows there is no time to label (the range is a stand-in).
  const bool noRows = !f.history || f.history->empty();
  for (int attempt = 0; attempt < 4 && !noRows; ++attempt) {
    xTicks =
        rows ? valueTicks(g.x0, g.x1, g.plot.width(), spacing, true) : timeTicks(g.x0, g.x1, g.plot.width(), spacing);
    int widest = 0;
    for (const auto& t : xTicks) widest = std::max({widest, fm.horizontalAdvance(q(t.label))});
    if (widest + 16 <= spacing) break;
    spacing = widest + 24;
  }
  for (const auto& lane : g.lanes) p.fillRect(lane, QColor(252, 252, 252));
  p.setPen(QPen(kGrid, 1));
  for (const auto& t : xTicks) {
    const int x = static_cast<int>(std::lround(g.pxAt(t.at)));
    for (const auto& lane : g.lanes) p.drawLine(x, lane.top(), x, lane.bottom());
  }
  for (int l = 0; l < nLanes; ++l) {
    const QRect& lane = g.lanes[static_cast<std::size_t>(l)];
    const YRange& y = ranges[static_cast<std::size_t>(l)];
    for (const auto& t : yTicks[static_cast<std::size_t>(l)]) {
      const int py = static_cast<int>(std::lround(lane.bottom() + 1 - (t.at - y.lo) / (y.hi - y.lo) * lane.height()));
      p.setPen(QPen(kGrid, 1));
      p.drawLine(lane.left(), py, lane.right(), py);
      p.setPen(kText);
      const QRect box(area.left() + kPad, py - fm.height() / 2, labelWidth, fm.height());
      p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, q(t.label));
    }
  }

  // Curves.
  if (f.history)
    for (std::size_t i = 0; i < f.series.size(); ++i) {
      const std::size_t l = f.perItemAxis ? i : 0;
      const QRect& lane = g.lanes[l];
      p.save();
      p.setClipRect(lane.adjusted(0, -1, 1, 1));
      drawCurve(p, lane, ranges[l], decimations_[i], f.series[i].colour);
      p.restore();
    }
  p.setRenderHint(QPainter::Antialiasing, false);

  // Lane frames and, for lanes of their own, the item's name.
  for (int l = 0; l < nLanes; ++l) {
    const QRect& lane = g.lanes[static_cast<std::size_t>(l)];
    p.setPen(QPen(kAxis, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(lane.adjusted(0, 0, -1, -1));
    if (f.perItemAxis && f.history && static_cast<std::size_t>(l) < f.series.size()) {
      const SeriesStyle& s = f.series[static_cast<std::size_t>(l)];
      QString name = q(f.history->name(s.column));
      QRect box(lane.left() + 4, lane.top() + 2, fm.horizontalAdvance(name) + 8, fm.height());
      if (box.bottom() <= lane.bottom()) {
        p.fillRect(box, QColor(255, 255, 255, 210));
        p.setPen(s.colour.darker(115));
        p.drawText(box, Qt::AlignCenter, name);
      }
    }
  }

  // The x axis' labels: kept inside the picture at its ends.
  p.setPen(kText);
  const int labelTop = g.plot.bottom() + 4;
  for (const auto& t : xTicks) {
    const int x = static_cast<int>(std::lround(g.pxAt(t.at)));
    auto place = [&](const QString& text, int y) {
      const int w = fm.horizontalAdvance(text);
      int lx = std::clamp(x - w / 2, area.left() + 2, area.right() - 2 - w);
      p.drawText(QRect(lx, y, w + 1, fm.height()), Qt::AlignCenter, text);
    };
    p.setPen(kAxis);
    p.drawLine(x, g.plot.bottom(), x, g.plot.bottom() + 3);
    p.setPen(kText);
    place(q(t.label), labelTop);
    if (!t.date.empty()) place(q(t.date), labelTop + fm.height());
  }
  if (rows) {
    const QString caption = "行";
    p.drawText(QRect(area.left() + kPad, labelTop, labelWidth, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
               caption);
  }

  // Legend.
  for (const auto& e : legend.entries) {
    const int mid = e.box.top() + e.box.height() / 2;
    p.setPen(QPen(e.colour, 3));
    p.drawLine(e.box.left(), mid, e.box.left() + 16, mid);
    p.setPen(kText);
    p.drawText(QRect(e.box.left() + 22, e.box.top(), e.box.width() - 22 + 2, e.box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, e.name);
  }

  // Nothing to draw.
  bool drawn = false;
  for (const auto& d : decimations_) drawn = drawn || !isGap(d.min);
  if (!drawn && !f.emptyText.isEmpty()) {
    p.setPen(QColor(110, 110, 110));
    p.drawText(g.plot, Qt::AlignCenter | Qt::TextWordWrap, f.emptyText);
  }

  // The cursor: the row nearest to it, its time and the items' values.
  if (cursorX && f.history && !f.history->empty()) {
    const History& h = *f.history;
    const std::size_t row = h.nearest(*cursorX);
    const double x = h.x(row);
    const double px = g.pxAt(x);
    if (px >= g.plot.left() && px <= g.plot.right()) {
      p.setPen(QPen(QColor(60, 60, 60), 1, Qt::DashLine));
      p.drawLine(QPointF(px, g.plot.top()), QPointF(px, g.plot.bottom()));
      QStringList lines;
      lines << (rows ? QString("行 %1").arg(q(valueText(x))) : q(japaneseText(x)));
      std::vector<QColor> colours{QColor()};
      p.setRenderHint(QPainter::Antialiasing, true);
      for (std::size_t i = 0; i < f.series.size(); ++i) {
        const SeriesStyle& s = f.series[i];
        const double v = h.y(s.column, row);
        lines << q(h.name(s.column)) + "  " + (isGap(v) ? QString("—") : q(valueText(v)));
        colours.push_back(s.colour);
        if (isGap(v)) continue;
        const std::size_t l = f.perItemAxis ? i : 0;
        const QRect& lane = g.lanes[l];
        const YRange& y = ranges[l];
        const double py = lane.bottom() + 1 - (v - y.lo) / (y.hi - y.lo) * lane.height();
        if (py < lane.top() - 1 || py > lane.bottom() + 1) continue;
        p.setPen(QPen(s.colour, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(px, py), 3.5, 3.5);
      }
      p.setRenderHint(QPainter::Antialiasing, false);
      int w = 0;
      for (const auto& l : lines) w = std::max(w, fm.horizontalAdvance(l));
      w += 2 * kPad + 14;
      const int hgt = static_cast<int>(lines.size()) * fm.height() + 2 * kPad;
      int bx = static_cast<int>(px) + 10;
      if (bx + w > g.plot.right()) bx = static_cast<int>(px) - 10 - w;
      bx = std::max(bx, g.plot.left());
      const QRect box(bx, g.plot.top() + 6, w, hgt);
      p.setPen(QColor(150, 150, 150));
      p.setBrush(QColor(255, 255, 255, 235));
      p.drawRect(box);
      p.setBrush(Qt::NoBrush);
      for (int i = 0; i < lines.size(); ++i) {
        const int ly = box.top() + kPad + i * fm.height();
        int tx = box.left() + kPad;
        if (i > 0) {
          p.fillRect(QRect(tx, ly + fm.height() / 2 - 2, 10, 4), colours[static_cast<std::size_t>(i)]);
          tx += 14;
        }
        p.setPen(kText);
        p.drawText(QRect(tx, ly, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
      }
    }
  }
  p.restore();
  return g;
}

}  // namespace vantor::trend
