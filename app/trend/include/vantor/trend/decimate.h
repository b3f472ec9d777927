#pragma once
// Decimation of a curve for drawing: the rows of a history that fall into
// each pixel column of a plot are summed up as their minimum, maximum, first
// and last value. Drawing a vertical line from minimum to maximum in each
// column and joining the last value of a column to the first of the next
// looks the same as drawing every point, however many points there are:
// every spike stays visible, and gaps stay open.
#include <cstddef>
#include <vector>

#include "vantor/trend/history.h"

namespace vantor::trend {

struct PixelColumn {
  double min = 0, max = 0;     // of the column's values
  double first = 0, last = 0;  // its first and last value, in x order
  bool any = false;            // the column holds at least one value
  // A gap lies between `first` and the value before it (or there is no
  // value before it): no line leads into this column.
  bool broken = true;
};

struct Decimation {
  // Column c covers x0 + c * (x1 - x0) / width up to the next column's
  // start; the last column includes x1.
  std::vector<PixelColumn> columns;
  // The curve enters the plot at its left edge at `enterY` (interpolated
  // between the last value before x0 and the first after it) and leaves it
  // at the right edge at `leaveY`, when no gap lies between.
  bool entering = false, leaving = false;
  double enterY = 0, leaveY = 0;
  // Smallest and largest value drawn (NaN when nothing is drawn), to fit an
  // axis to what is shown.
  double min = kGap, max = kGap;
  // Work done: values read one by one, and blocks taken from their summary.
  std::size_t scanned = 0, summarized = 0;
};

// The rows of each pixel column: pixel column c holds rows
// [bounds[c], bounds[c + 1]). The columns of a history share their x, so
// the rows are found once for all of them.
struct PixelRows {
  double x0 = 0, x1 = 1;
  std::vector<std::size_t> bounds;  // width + 1 of them
  int width() const { return bounds.empty() ? 0 : static_cast<int>(bounds.size()) - 1; }
};
void findPixelRows(const History& history, double x0, double x1, int width, PixelRows& out);

// Sums up column `column` of `history` over the pixel columns of `rows`.
// `out` is reused between calls to spare allocations.
void decimate(const History& history, int column, const PixelRows& rows, Decimation& out);
// The same over [x0, x1] in `width` pixel columns.
void decimate(const History& history, int column, double x0, double x1, int width, Decimation& out);

}  // namespace vantor::trend
