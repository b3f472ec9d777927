/*
 * Works out the x and y axes of a trend. XRange either follows the data, deriving its ends from
 * the data's first and last x and an optional period on every call, or holds a span set through
 * fix(), which zoom(), pan() and show() all use. timeTicks() picks a round step from the seconds
 * per label spacing and emits times of day, weeks or month starts, with a date line where the day
 * or year changes. valueTicks() picks a 1-2-5 step, fitValues() pads a range of values and
 * valueText() prints a value in its shortest form.
 */
#include "vantor/trend/axis.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "vantor/trend/time_text.h"

namespace vantor::trend {

void XRange::setData(double first, double last, bool any) {
  first_ = first;
  last_ = last;
  any_ = any;
}

// While following, the view is the last period, or everything from the first x. When that is
// shorter than minSpan_, it is widened back from the last x to the larger of minSpan_ and the
// period, or 60 s without a period. For example, first = last = 100 with no period and minSpan_ 1
// gives 40..100.
double XRange::x0() const {
  if (!following_) return a_;
  if (!any_) return 0;
  double a = period_ > 0 ? last_ - period_ : first_;
  if (last_ - a < minSpan_) a = last_ - std::fmax(minSpan_, period_ > 0 ? period_ : 60.0);
  return a;
}

double XRange::x1() const {
  if (!following_) return b_;
  if (!any_) return 1;
  return last_;
}

// A span shorter than minSpan_, or one that is NaN because the test is negated, is replaced by
// minSpan_ centred on the midpoint; for example, 100..100 with minSpan_ 2 becomes 99..101. Any fix
// stops following.
void XRange::fix(double a, double b) {
  if (!(b - a >= minSpan_)) {
    const double mid = (a + b) / 2;
    a = mid - minSpan_ / 2;
    b = mid + minSpan_ / 2;
  }
  a_ = a;
  b_ = b;
  following_ = false;
}

void XRange::zoom(double at, double factor) {
  const double a = x0(), b = x1();
  if (!(factor > 0)) return;
  fix(at - (at - a) * factor, at + (b - at) * factor);
}

void XRange::pan(double dx) { fix(x0() + dx, x1() + dx); }

void XRange::show(double a, double b) {
  if (b < a) std::swap(a, b);
  fix(a, b);
}

// NaN or min > max, such as the HUGE_VAL/-HUGE_VAL of no values, gives {0, 1}. A flat range gets
// 10% of |min| on each side, or 1 at zero, so 50..50 becomes 45..55. Otherwise 5% of the span is
// added each side, so 0..100 becomes -5..105.
YRange fitValues(double min, double max) {
  if (!(min <= max)) return {0, 1};
  double span = max - min;
  if (span <= std::fabs(max) * 1e-12 || span == 0) {
    const double room = min == 0 ? 1 : std::fabs(min) * 0.1;
    return {min - room, max + room};
  }
  return {min - span * 0.05, max + span * 0.05};
}

// A gap gives an empty text, and zero, negative zero included, gives "0"; other values use
// to_chars' shortest text that reads back the same.
std::string valueText(double v) {
  if (isGap(v)) return "";
  if (v == 0) return "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

// Round steps of a time axis below a day, in seconds; all divide a day.
constexpr double kSteps[] = {0.001, 0.002, 0.005, 0.01,  0.02,  0.05,  0.1,   0.2,    0.5,   1,
                             2,     5,     10,    15,    30,    60,    120,   300,    600,   900,
                             1800,  3600,  7200,  10800, 21600, 43200, 86400, 172800, 604800};
constexpr int kMonthSteps[] = {1, 2, 3, 6, 12, 24, 60, 120, 600};

// The digits follow the step: h:mm from a minute up, h:mm:ss from a second, and one to three
// decimals below that, truncated from the milliseconds. For example, step 0.05 shows two decimals,
// so 250 ms prints as "25".
std::string timeOfDay(double t, double step) {
  int ms = 0;
  DateTime d = fromSeconds(t, &ms);
  char buf[48];
  if (step >= 60) {
    std::snprintf(buf, sizeof buf, "%d:%02d", d.hour, d.minute);
  } else if (step >= 1) {
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", d.hour, d.minute, d.second);
  } else {
    const int decimals = step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    int frac = decimals == 1 ? ms / 100 : decimals == 2 ? ms / 10 : ms;
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d.%0*d", d.hour, d.minute, d.second, decimals, frac);
  }
  return buf;
}

std::string dayText(double t, bool year) {
  DateTime d = fromSeconds(t);
  char buf[64];
  if (year)
    std::snprintf(buf, sizeof buf, "%d年%d月%d日(%s)", d.year, d.month, d.day, std::string(weekdayText(t)).c_str());
  else std::snprintf(buf, sizeof buf, "%d月%d日(%s)", d.month, d.day, std::string(weekdayText(t)).c_str());
  return buf;
}

// Rounds to milliseconds before dividing, so a time a hair below midnight through floating error
// counts in the day it rounds into; floor keeps negative times in the earlier day.
long long dayOf(double t) { return static_cast<long long>(std::floor(std::round(t * 1000.0) / 86'400'000.0)); }

}  // namespace

// wanted is the seconds one label spacing covers. For example, 3600 s over 600 px with spacing 80
// gives 480, so the step is 600 s. Steps up to two days run as multiples from midnight of
// 1970-01-01, a week runs from Mondays, and anything longer uses month starts.
std::vector<Tick> timeTicks(double x0, double x1, double pixels, double spacing) {
  std::vector<Tick> ticks;
  if (!(x1 > x0) || !(pixels > 0)) return ticks;
  const double perPixel = (x1 - x0) / pixels;
  const double wanted = perPixel * spacing;
  double step = 0;
  for (double s : kSteps)
    if (s >= wanted) {
      step = s;
      break;
    }
  if (step > 0 && step <= 86400 * 2) {
    // Round times of day: multiples of the step from midnight.
    // Sub-second steps count in milliseconds to stay exact.
    const double unit = step < 1 ? 0.001 : 1;
    const long long k = static_cast<long long>(std::llround(step / unit));
    // The first multiple at or after x0; the small tolerance keeps an x0 that lies on a multiple
    // from being skipped through rounding.
    long long i = static_cast<long long>(std::ceil(x0 / unit / static_cast<double>(k) - 1e-9));
    long long previousDay = 0;
    bool firstTick = true;
    for (;; ++i) {
      const double t = unit < 1 ? static_cast<double>(i * k) / 1000.0 : static_cast<double>(i * k);
      if (t > x1 + step * 1e-9) break;
      Tick tick;
      tick.at = t;
      const long long day = dayOf(t);
      // Day steps label the month and day, and carry the year on the first tick and whenever the
      // year differs from the previous tick's day.
      if (step >= 86400) {
        tick.label = dayText(t, false);
        DateTime d = fromSeconds(t);
        if (firstTick || fromSeconds(static_cast<double>(previousDay) * 86400).year != d.year)
          tick.date = std::to_string(d.year) + "年";
      } else {
        tick.label = timeOfDay(t, step);
        // Below a day, the full date goes under the first tick and under each tick that starts a
        // new day.
        if (firstTick || day != previousDay) tick.date = dayText(t, true);
      }
      previousDay = day;
      firstTick = false;
      ticks.push_back(std::move(tick));
      // Stops at 10001 ticks, whatever the range.
      if (ticks.size() > 10000) break;
    }
    return ticks;
  }
  if (step == 604800) {
    // Weeks start on Monday; 1970-01-05 was one.
    const double monday = 4 * 86400.0;
    long long i = static_cast<long long>(std::ceil((x0 - monday) / step - 1e-9));
    int previousYear = 0;
    for (;; ++i) {
      const double t = monday + static_cast<double>(i) * step;
      if (t > x1) break;
      Tick tick{t, dayText(t, false), ""};
      const int year = fromSeconds(t).year;
      if (ticks.empty() || year != previousYear) tick.date = std::to_string(year) + "年";
      previousYear = year;
      ticks.push_back(std::move(tick));
      if (ticks.size() > 10000) break;
    }
    return ticks;
  }
  // Months and years: calendar month starts.
  int months = 0;
  // The first month step whose approximate length is at least `wanted`. Past 600 months, whole
  // centuries are used: for example, 120 years wanted gives 200 years, that is 2400 months.
  for (int m : kMonthSteps)
    if (m * 30.44 * 86400 >= wanted) {
      months = m;
      break;
    }
  if (months == 0) months = 12 * ((static_cast<int>(wanted / (365.25 * 86400)) / 100 + 1) * 100);
  DateTime d = fromSeconds(x0);
  // Counts months from year 0 and rounds up to a multiple of the step, so 6-month ticks fall on
  // January and July. March 2024 is 24290, which rounds up to 24294, July 2024.
  long long index = static_cast<long long>(d.year) * 12 + (d.month - 1);
  index = (index + months - 1) / months * months;
  for (;; index += months) {
    DateTime m;
    m.year = static_cast<int>(index / 12);
    m.month = static_cast<int>(index % 12) + 1;
    m.day = 1;
    m.hour = m.minute = m.second = 0;
    const double t = toSeconds(m);
    // A month start before x0 is skipped, and the loop stops past x1 or past year 9999.
    if (t < x0) continue;
    if (t > x1 || m.year > 9999) break;
    char buf[32];
    // Steps of whole years are labelled with the year alone.
    if (months % 12 == 0) std::snprintf(buf, sizeof buf, "%d年", m.year);
    else std::snprintf(buf, sizeof buf, "%d年%d月", m.year, m.month);
    ticks.push_back(Tick{t, buf, ""});
    if (ticks.size() > 10000) break;
  }
  return ticks;
}

// A power of ten times 1, 2, 5 or 10 that covers `wanted`. For example, 0..100 over 200 px with
// spacing 40 wants 20, so the step is 20. `integers` keeps the step at 1 or more. Decimals follow
// the step, so 0.05 gives two, and exponent form is used for steps below 1e-6 or magnitudes from
// 1e12 up. A tick at zero is printed from +0.0, so it never shows a minus sign. Stops at 1001
// ticks.
std::vector<Tick> valueTicks(double lo, double hi, double pixels, double spacing, bool integers) {
  std::vector<Tick> ticks;
  if (!(hi > lo) || !(pixels > 0) || !std::isfinite(lo) || !std::isfinite(hi)) return ticks;
  const double wanted = (hi - lo) / pixels * spacing;
  double power = std::pow(10.0, std::floor(std::log10(wanted)));
  double step = power;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= wanted) {
      step = m * power;
      break;
    }
  if (integers && step < 1) step = 1;
  int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  const bool exponent = std::fabs(step) < 1e-6 || std::fmax(std::fabs(lo), std::fabs(hi)) >= 1e12;
  const double first = std::ceil(lo / step - 1e-9);
  for (double i = first;; ++i) {
    const double v = i * step;
    if (v > hi + step * 1e-9) break;
    char buf[64];
    if (exponent) std::snprintf(buf, sizeof buf, "%.3g", v);
    else std::snprintf(buf, sizeof buf, "%.*f", decimals, v == 0 ? 0.0 : v);
    ticks.push_back(Tick{v, buf, ""});
    if (ticks.size() > 1000) break;
  }
  return ticks;
}

}  // namespace vantor::trend
