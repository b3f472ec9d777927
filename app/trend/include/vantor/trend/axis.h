#pragma once
// The plot's geometry without a toolkit: the x range shown (following the
// newest rows, zoomed or panned), fitting the y axis to the values shown,
// and the ticks and labels of both axes.
#include <string>
#include <vector>

#include "vantor/trend/history.h"

namespace vantor::trend {

// The x range of the plot.
class XRange {
 public:
  // The rows' extent: the first and the last x (nothing when `any` is false).
  void setData(double first, double last, bool any);
  // How much of the newest data is shown while following: 0 shows all.
  void setPeriod(double span) { period_ = span > 0 ? span : 0; }
  double period() const { return period_; }
  // The smallest span that zooming reaches (1 ms of time, 2 rows).
  void setMinimumSpan(double span) { minSpan_ = span; }

  // While following, the range ends at the newest row and moves with it.
  bool following() const { return following_; }
  double x0() const;
  double x1() const;
  double span() const { return x1() - x0(); }

  // Zooms by `factor` (below 1: in) keeping `at` where it is.
  void zoom(double at, double factor);
  // Moves the range by `dx`.
  void pan(double dx);
  // Shows [a, b] (a rubber band).
  void show(double a, double b);
  // Back to following the newest rows.
  void reset() { following_ = true; }

 private:
  void fix(double a, double b);
  double first_ = 0, last_ = 0;
  bool any_ = false;
  double period_ = 0;
  double minSpan_ = 1e-3;
  bool following_ = true;
  double a_ = 0, b_ = 1;
};

// A y range that shows [min, max] with a little room above and below; one
// value (or a flat line) gets room around it.
struct YRange {
  double lo = 0, hi = 1;
};
YRange fitValues(double min, double max);

struct Tick {
  double at = 0;
  std::string label;
  // The second line under a time of day: the date, on the first tick and
  // where the day changes (the year under a day's date).
  std::string date;
};

// Ticks of a time axis over [x0, x1] drawn `pixels` wide, at least
// `spacing` pixels apart, at round times: "7:08:09", "7:08", "3月5日(火)",
// "2024年3月", "2024年", with sub-second ticks as "7:08:09.5".
std::vector<Tick> timeTicks(double x0, double x1, double pixels, double spacing);
// Ticks of numbers (values, or row numbers when `integers`) at 1, 2 or 5
// times a power of ten.
std::vector<Tick> valueTicks(double lo, double hi, double pixels, double spacing, bool integers = false);

// The text of a value as the cursor and the export show it: the shortest
// text that reads back as the same number.
std::string valueText(double v);

}  // namespace vantor::trend
