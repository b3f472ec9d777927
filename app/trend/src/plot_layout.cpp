#include "vantor/trend/plot_layout.h"

#include <algorithm>
#include <cmath>

namespace vantor::trend {

namespace {

constexpr int kPad = kPlotPad;

// Legend entries (swatch and name) in lines wrapped to the picture's width.
void layoutLegend(const PlotRequest& r, const TextMeasure& m, PlotLayout& out) {
  const int swatch = 18, gap = 14, lineH = m.height() + 4;
  const PixelRect& area = r.area;
  int x = area.left() + kPad, y = area.top() + kPad;
  for (std::size_t i = 0; i < r.names.size(); ++i) {
    const int w = swatch + 4 + m.width(r.names[i]);
    if (x > area.left() + kPad && x + w > area.right() - kPad) {
      x = area.left() + kPad;
      y += lineH;
    }
    out.legend.push_back({i, PixelRect{x, y, w, lineH}});
    x += w + gap;
  }
  out.legendHeight = r.names.empty() ? 0 : y + lineH - area.top();
}

// The ticks of every lane's axis.
void tickLanes(PlotLayout& out, const std::vector<YRange>& ranges, int laneHeight, double spacing,
               const TextMeasure& m) {
  for (std::size_t l = 0; l < out.lanes.size(); ++l) {
    LaneLayout& lane = out.lanes[l];
    lane.range = ranges[l];
    lane.ticks = valueTicks(lane.range.lo, lane.range.hi, laneHeight, spacing);
    // A lane shows at least two values of its scale when there is room.
    if (lane.ticks.size() < 2) {
      std::vector<Tick> closer = valueTicks(lane.range.lo, lane.range.hi, laneHeight, m.height() + 2);
      if (closer.size() >= 2) lane.ticks = std::move(closer);
    }
  }
}

void layoutXTicks(const PlotRequest& r, const TextMeasure& m, PlotLayout& out) {
  std::vector<Tick> ticks;
  double spacing = m.width(r.rowNumbers ? "000000" : "00:00:00.0") + 24;
  // Without rows there is no time to label (the range is a stand-in).
  for (int attempt = 0; attempt < 4 && r.anyRows; ++attempt) {
    ticks = r.rowNumbers ? valueTicks(out.x0, out.x1, out.plot.width, spacing, true)
                         : timeTicks(out.x0, out.x1, out.plot.width, spacing);
    int widest = 0;
    for (const auto& t : ticks) widest = std::max(widest, m.width(t.label));
    if (widest + 16 <= spacing) break;
    spacing = widest + 24;
  }
  // The labels are centred under their tick, kept inside the picture.
  const int labelTop = out.plot.bottom() + 4;
  for (auto& t : ticks) {
    XTickLayout x;
    x.x = static_cast<int>(std::lround(out.pxAt(t.at)));
    auto place = [&](const std::string& text, int y) {
      const int w = m.width(text);
      const int lx = std::clamp(x.x - w / 2, r.area.left() + 2, r.area.right() - 2 - w);
      return PixelRect{lx, y, w + 1, m.height()};
    };
    x.label = place(t.label, labelTop);
    if (!t.date.empty()) x.dateBox = place(t.date, labelTop + m.height());
    x.tick = std::move(t);
    out.xTicks.push_back(std::move(x));
  }
  if (r.rowNumbers) {
    out.rowCaption = true;
    out.rowCaptionBox = PixelRect{r.area.left() + kPad, labelTop, out.labelWidth, m.height()};
  }
}

}  // namespace

PlotLayout layoutPlot(const PlotRequest& r, const TextMeasure& m, const LaneRanges& ranges) {
  PlotLayout out;
  out.area = r.area;
  out.x0 = r.x0;
  out.x1 = r.x1 > r.x0 ? r.x1 : r.x0 + 1;
  out.lineHeight = m.height();
  const PixelRect& area = r.area;
  const int fh = m.height();

  layoutLegend(r, m, out);
  const int top = area.top() + kPad + out.legendHeight + (out.legendHeight ? kPad : 0);
  const int bottomLabels = (r.rowNumbers ? 1 : 2) * fh + kPad + 4;
  const int nLanes = r.perItemAxis ? std::max<int>(1, static_cast<int>(r.series)) : 1;
  const int plotHeight = std::max(10, area.bottom() - bottomLabels - top);
  const int laneGap = nLanes > 1 ? fh / 2 + 2 : 0;
  const int laneHeight = std::max(4, (plotHeight - laneGap * (nLanes - 1)) / nLanes);
  const double tickSpacing = std::max(fh * 1.6, laneHeight / 5.0);
  out.lanes.resize(static_cast<std::size_t>(nLanes));

  // The y labels' width sets the left margin, the margin the plot's width,
  // the width what is shown of the values, and those the labels: a first
  // guess of the margin, then the labels decide (once more at most).
  int left = area.left() + kPad + (r.lastLabelWidth >= 0 ? r.lastLabelWidth : m.width("-0000.0")) + kPad;
  const int right = area.right() - kPad - m.width("00:00") / 2;
  tickLanes(out, ranges(std::max(1, right - left)), laneHeight, tickSpacing, m);
  auto labelsWidth = [&] {
    int w = 0;
    for (const auto& lane : out.lanes)
      for (const auto& t : lane.ticks) w = std::max(w, m.width(t.label));
    return w;
  };
  out.labelWidth = labelsWidth();
  const int newLeft = area.left() + kPad + out.labelWidth + kPad;
  if (newLeft != left) {
    left = newLeft;
    tickLanes(out, ranges(std::max(1, right - left)), laneHeight, tickSpacing, m);
    // The labels keep the width measured first.
  }
  out.plot = PixelRect{left, top, std::max(1, right - left), plotHeight};
  for (int l = 0; l < nLanes; ++l) {
    LaneLayout& lane = out.lanes[static_cast<std::size_t>(l)];
    lane.rect = PixelRect{left, top + l * (laneHeight + laneGap), out.plot.width, laneHeight};
    for (const auto& t : lane.ticks) {
      const int py = static_cast<int>(std::lround(lane.yOf(t.at)));
      lane.tickY.push_back(py);
      lane.tickBox.push_back(PixelRect{area.left() + kPad, py - fh / 2, out.labelWidth, fh});
    }
    // A lane of its own item carries the item's name at its top left, if
    // the lane is high enough.
    if (r.perItemAxis && static_cast<std::size_t>(l) < r.names.size()) {
      const PixelRect box{lane.rect.left() + 4, lane.rect.top() + 2, m.width(r.names[static_cast<std::size_t>(l)]) + 8,
                          fh};
      lane.named = box.bottom() <= lane.rect.bottom();
      lane.nameBox = box;
    }
  }
  layoutXTicks(r, m, out);
  return out;
}

PixelRect cursorBox(const PlotLayout& layout, double px, const std::vector<std::string>& lines, const TextMeasure& m) {
  int w = 0;
  for (const auto& l : lines) w = std::max(w, m.width(l));
  w += 2 * kPad + 14;
  const int height = static_cast<int>(lines.size()) * m.height() + 2 * kPad;
  int x = static_cast<int>(px) + 10;
  if (x + w > layout.plot.right()) x = static_cast<int>(px) - 10 - w;
  x = std::max(x, layout.plot.left());
  return PixelRect{x, layout.plot.top() + 6, w, height};
}

}  // namespace vantor::trend
