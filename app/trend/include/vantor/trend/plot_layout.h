#pragma once
// Where the parts of a trend plot go, worked out without a toolkit: the
// legend lines at the top, the lanes (one shared by all items, or one per
// item with its own axis), the y labels at the left, the x labels under the
// lanes, and the box of the cursor's values. The texts are measured through
// TextMeasure, so that the numbers can be worked out by hand in the tests;
// the drawing (app/trend/qt) only paints what this says.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vantor/trend/axis.h"

namespace vantor::trend {

// A rectangle of pixels: right() and bottom() are its last pixel column and
// row inside (as a QRect counts them).
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  int left() const { return x; }
  int top() const { return y; }
  int right() const { return x + width - 1; }
  int bottom() const { return y + height - 1; }
  bool operator==(const PixelRect&) const = default;
};

// What the texts of the plot take in the font it is drawn with.
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  // The height of a line.
  virtual int height() const = 0;
  // The advance of a UTF-8 text.
  virtual int width(std::string_view text) const = 0;
};

// The margin around the parts, in pixels.
constexpr int kPlotPad = 6;

struct PlotRequest {
  PixelRect area;  // the whole picture
  // The items shown; their names (for the legend and the lanes' captions)
  // only when there is a history to take them from.
  std::size_t series = 0;
  std::vector<std::string> names;
  bool perItemAxis = false;
  bool rowNumbers = false;  // x is a row number, not a time
  bool anyRows = false;     // there are rows, hence x labels
  double x0 = 0, x1 = 1;
  // The y labels' width of the last layout of this plot, or -1: the first
  // guess of the left margin, so that a repaint of the same view asks for
  // the ranges once.
  int lastLabelWidth = -1;
};

// The y range of every lane when the plot is `width` pixels wide (what is
// shown of the values depends on the pixel columns they fall into).
using LaneRanges = std::function<std::vector<YRange>(int width)>;

struct LegendEntry {
  std::size_t series = 0;
  PixelRect box;  // a swatch, then the name
};

struct LaneLayout {
  PixelRect rect;
  YRange range;
  std::vector<Tick> ticks;
  std::vector<int> tickY;          // the pixel row of each tick
  std::vector<PixelRect> tickBox;  // each tick's label, right-aligned in it
  bool named = false;              // a lane of its own item, with its name in `nameBox`
  PixelRect nameBox;
  // The pixel row (not rounded) of value v.
  double yOf(double v) const { return rect.bottom() + 1 - (v - range.lo) / (range.hi - range.lo) * rect.height; }
};

struct XTickLayout {
  Tick tick;
  int x = 0;          // its pixel column
  PixelRect label;    // under the lanes, kept inside the picture
  PixelRect dateBox;  // the line under it, when tick.date is not empty
};

struct PlotLayout {
  PixelRect area;
  PixelRect plot;  // all lanes, and the gaps between them
  double x0 = 0, x1 = 1;
  int lineHeight = 0;
  std::vector<LegendEntry> legend;
  int legendHeight = 0;
  std::vector<LaneLayout> lanes;
  int labelWidth = 0;  // of the y labels
  std::vector<XTickLayout> xTicks;
  bool rowCaption = false;  // "行" under the y labels, in `rowCaptionBox`
  PixelRect rowCaptionBox;

  double pxAt(double x) const { return plot.left() + (x - x0) / (x1 - x0) * plot.width; }
};

PlotLayout layoutPlot(const PlotRequest& request, const TextMeasure& measure, const LaneRanges& ranges);

// The box of the cursor's lines (its time, then a line per item) beside the
// cursor at pixel column `px`: right of it, or left when it would run past
// the plot, never left of the plot. Lines after the first start with a
// swatch.
PixelRect cursorBox(const PlotLayout& layout, double px, const std::vector<std::string>& lines,
                    const TextMeasure& measure);

}  // namespace vantor::trend
