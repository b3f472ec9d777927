/*
 * Tests for the trend code. They cover how cell texts become plotted values, date-time parsing and
 * formatting, the History ring of rows, decimation of a column into pixel columns, axis ticks and
 * ranges, the choices file, CSV export, the live run's history inside an Engine, and the view menu
 * switch. The decimation tests check the block-summary path against `reference`, which reads every
 * row one by one. The live-run tests drive time through a fake clock, so each measurement's x is
 * known exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "app_fixture.h"
#include "run_fakes.h"
#include "vantor/base/cp932.h"
#include "vantor/core/view_menu.h"
#include "vantor/engine/engine.h"
#include "vantor/trend/axis.h"
#include "vantor/trend/choices.h"
#include "vantor/trend/decimate.h"
#include "vantor/trend/export.h"
#include "vantor/trend/history.h"
#include "vantor/trend/time_text.h"

using namespace vantor;
using namespace vantor::trend;

namespace {

// Expectations write G wherever a gap is wanted, and `same` compares those cases with isGap rather
// than with ==.
const double G = kGap;

// Two gaps count as equal. Otherwise the values must be exactly equal, so an expected gap never
// matches a number.
bool same(double a, double b) { return (isGap(a) && isGap(b)) || a == b; }

// A history of one column "v" with x = 0, 1, 2, ...
History series(const std::vector<double>& ys, std::size_t capacity = kDefaultCapacity) {
  History h(capacity);
  h.addColumn("v");
  // The x of each row is its index, so the x ranges in the decimation cases are row positions. For
  // example, {5, 6, 7, 8} gives points at x 0, 1, 2 and 3.
  for (std::size_t i = 0; i < ys.size(); ++i) h.appendRow(static_cast<double>(i), &ys[i]);
  return h;
}

// The decimation worked out the plain way: every row looked at.
Decimation reference(const History& h, int c, double x0, double x1, int width) {
  Decimation d;
  // There is one PixelColumn per pixel, and each starts with `any` false. A pixel column that no
  // value reaches therefore stays empty.
  d.columns.assign(static_cast<std::size_t>(width), PixelColumn{});
  // With no row before the range, the first value drawn counts as broken. That is why "one point
  // per column" expects broken at column 0 only.
  bool gap = true;
  std::size_t start = 0;
  while (start < h.size() && h.x(start) < x0) ++start;
  // When rows lie before x0, the line enters unbroken only if the row just before the range holds
  // a value.
  if (start > 0) gap = isGap(h.y(c, start - 1));
  std::size_t i = start;
  for (int col = 0; col < width; ++col) {
    // This is the right edge of pixel column `col`. With x0 0, x1 4 and width 4, the edges are 1,
    // 2, 3 and 4.
    const double end = x0 + (x1 - x0) / width * (col + 1);
    PixelColumn& pc = d.columns[static_cast<std::size_t>(col)];
    // Inner columns exclude their right edge, but the last one includes x1 itself. A row exactly
    // at x1 is therefore counted, and rows beyond x1 are never taken.
    for (; i < h.size() && (col + 1 == width ? h.x(i) <= x1 : h.x(i) < end); ++i) {
      const double v = h.y(c, i);
      // A gap adds nothing to any column. It only marks the next value as broken.
      if (isGap(v)) {
        gap = true;
        continue;
      }
      // The first value of a column sets first, min and max. It also records whether a gap came
      // before it.
      if (!pc.any) {
        pc.any = true;
        pc.first = pc.min = pc.max = v;
        pc.broken = gap;
      }
      pc.min = std::min(pc.min, v);
      pc.max = std::max(pc.max, v);
      // `last` is overwritten by every value, so it ends as the column's final value.
      pc.last = v;
      gap = false;
    }
  }
  return d;
}

void expectColumns(const Decimation& got, const Decimation& want, const std::string& what) {
  ASSERT_EQ(got.columns.size(), want.columns.size()) << what;
  for (std::size_t c = 0; c < want.columns.size(); ++c) {
    const PixelColumn &g = got.columns[c], &w = want.columns[c];
    ASSERT_EQ(g.any, w.any) << what << " column " << c;
    // Only columns that hold values have their min, max, first, last and broken compared.
    if (!w.any) continue;
    EXPECT_EQ(g.min, w.min) << what << " column " << c;
    EXPECT_EQ(g.max, w.max) << what << " column " << c;
    EXPECT_EQ(g.first, w.first) << what << " column " << c;
    EXPECT_EQ(g.last, w.last) << what << " column " << c;
    EXPECT_EQ(g.broken, w.broken) << what << " column " << c;
  }
}

}  // namespace

// ---- values and times -------------------------------------------------------------

TEST(TrendValues, OnlyWholeNumbersArePointsEverythingElseIsAGap) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"2.345", 2.345}, {" -12 ", -12}, {"1e3", 1000}, {"1.5D2", 150},    {"&H10", 16}, {".5", 0.5},
      {"-.5", -0.5},    {"+3", 3},      {"0", 0},      {"Err5", G},       {"", G},      {"  ", G},
      {"12kg", G},      {"1,234.5", G}, {"inf", G},    {"-inf", G},       {"nan", G},   {"1e999", G},
      {"-", G},         {".", G},       {"1.2.3", G},  {"2024/03/05", G}, {"0x10", G},  {"未計測", G},
  };
  // Each text must give its value, or a gap where the case says G. For example, "1.5D2" must give
  // 150 and "&H10" 16, while "0x10", "1,234.5" and "1e999" give gaps.
  for (const auto& c : cases) EXPECT_TRUE(same(pointValue(c.text), c.value)) << c.text << " -> " << pointValue(c.text);
}

TEST(TrendTimes, DateTimeTextsReadAndWrite) {
  // The reference time 2024/03/05 7:08:09 is reused by the expectations below.
  const double t = toSeconds(DateTime{2024, 3, 5, 7, 8, 9});
  struct Case {
    const char* text;
    double seconds;  // NaN: not a date-time
  } cases[] = {
      {"2024/03/05 7:08:09", t},
      {"2024/3/5 07:08:09", t},
      {" 2024/03/05 07:08:09 ", t},
      {"2024-03-05 07:08:09", t},
      {"2024-03-05T07:08:09", t},
      {"2024年03月05日 07:08:09", t},
      {"2024/03/05 7:08", t - 9},
      {"2024/03/05", t - 7 * 3600 - 8 * 60 - 9},
      {"2024/03/05 7:08:09.250", t + 0.25},
      {"2024/02/29 0:00:00", toSeconds(DateTime{2024, 2, 29, 0, 0, 0})},
      {"2023/02/29 0:00:00", G},
      {"2024/13/01", G},
      {"2024/03/05 24:00:00", G},
      {"2024/03/05 7:60", G},
      {"7:08:09", G},
      {"24/03/05", G},
      {"2024/03-05", G},
      {"2024/03/05T07:08:09", G},
      {"2024/03/05 7:08:09 x", G},
      {"2024/03/05 7:08:09.", G},
      {"12345", G},
      {"", G},
  };
  for (const auto& c : cases) {
    double s = G;
    // s is read only when parseDateTime reports success. A missing time part counts as zero:
    // "2024/03/05 7:08" gives t - 9, and a bare date gives midnight.
    const bool ok = parseDateTime(c.text, s);
    EXPECT_EQ(ok, !isGap(c.seconds)) << c.text;
    if (ok) {
      EXPECT_DOUBLE_EQ(s, c.seconds) << c.text;
    }
  }
  EXPECT_EQ(dateTimeText(t, false), "2024/03/05 7:08:09");
  EXPECT_EQ(dateTimeText(t + 0.25, true), "2024/03/05 7:08:09.250");
  EXPECT_EQ(japaneseText(t), "2024年03月05日 07:08:09");
  // 0.9996 s past the second is shown as the next whole second, 7:08:10.
  EXPECT_EQ(japaneseText(t + 0.9996), "2024年03月05日 07:08:10");
  EXPECT_EQ(weekdayText(t), "火");
  // Times before 1970 must survive the round trip through seconds and back.
  EXPECT_EQ(fromSeconds(toSeconds(DateTime{1969, 12, 31, 23, 59, 59})), (DateTime{1969, 12, 31, 23, 59, 59}));
}

// ---- history ----------------------------------------------------------------------

TEST(TrendHistory, KeepsTheNewestRowsInOrderAndLateColumnsStartWithGaps) {
  // The history holds 5 rows, so older rows are dropped as new ones arrive.
  History h(5);
  h.addColumn("a");
  for (int i = 0; i < 3; ++i) {
    double v = i * 10;
    h.appendRow(i, &v);
  }
  // The new column gets index 1, after the column "a" at index 0.
  EXPECT_EQ(h.addColumn("b"), 1);
  for (int i = 3; i < 8; ++i) {
    double v[] = {i * 10.0, -i * 1.0};
    h.appendRow(i, v);
  }
  // A row stamped before the last one keeps the order.
  double late[] = {1, 2};
  h.appendRow(2.5, late);

  // Nine rows went into a ring of five, so four are dropped.
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h.dropped(), 4u);
  std::vector<double> xs, as, bs;
  for (std::size_t i = 0; i < h.size(); ++i) xs.push_back(h.x(i)), as.push_back(h.y(0, i)), bs.push_back(h.y(1, i));
  // The late row stamped 2.5 is stored at x 7, the last x, so x never decreases.
  EXPECT_EQ(xs, (std::vector<double>{4, 5, 6, 7, 7}));
  EXPECT_EQ(as, (std::vector<double>{40, 50, 60, 70, 1}));
  EXPECT_EQ(bs, (std::vector<double>{-4, -5, -6, -7, 2}));
  // lowerBound gives the first row whose x is at least the value. 5.5 gives row 2 (x 6), 7 gives
  // row 3, and 100 gives the size, 5.
  EXPECT_EQ(h.lowerBound(5.5), 2u);
  EXPECT_EQ(h.lowerBound(7), 3u);
  EXPECT_EQ(h.lowerBound(100), 5u);
  // nearest gives the row with the closest x. 5.4 is closest to x 5 at row 1, and -10 clamps to
  // row 0.
  EXPECT_EQ(h.nearest(5.4), 1u);
  EXPECT_EQ(h.nearest(-10), 0u);

  History g(10);
  g.addColumn("b");
  double v = 1;
  g.appendRow(0, &v);
  g.addColumn("c");
  // A column added after a row exists has a gap in that row and counts as holding no values.
  EXPECT_TRUE(isGap(g.y(1, 0)));
  EXPECT_FALSE(g.column(1).hasValues());
  EXPECT_EQ(g.find("c"), 1);
  EXPECT_EQ(g.find("x"), -1);
}

// Rows appended a chunk at a time (as the log readers do) leave the same
// values, block summaries and counts as rows appended one by one, across
// block boundaries, gaps and a full ring dropping its oldest rows.
TEST(TrendHistory, ChunksOfRowsGiveWhatRowsOneByOneGive) {
  // Each case gives the ring's capacity, how many rows are appended, and how the chunked path
  // splits those rows.
  const struct {
    std::size_t capacity, rows;
    std::vector<std::size_t> chunks;
  } cases[] = {
      {1000, 300, {1, 63, 64, 65, 107}},  // chunks across block boundaries
      {200, 300, {150, 150}},             // the second chunk fills the ring and drops
      {100, 300, {7, 293}},               // a chunk larger than the ring
      {1000, 0, {}},
  };
  for (const auto& c : cases) {
    std::mt19937 random(7);
    std::vector<double> xs(c.rows), ys(c.rows);
    for (std::size_t i = 0; i < c.rows; ++i) {
      // At i % 50 == 3 the x steps back to i - 2, behind the previous row's i - 1. For example,
      // row 53 gets x 51 after 52, so both paths meet times that go back.
      xs[i] = static_cast<double>(i % 50 == 3 ? i - 2 : i);
      // About one value in nine is a gap. The others are whole numbers from -500 to 499.
      ys[i] = random() % 9 == 0 ? G : static_cast<double>(random() % 1000) - 500;
    }
    History one(c.capacity), chunked(c.capacity);
    one.addColumn("v");
    chunked.addColumn("v");
    // The reference path appends one row at a time. The chunked path passes n x values and one
    // column vector of n values per call.
    for (std::size_t i = 0; i < c.rows; ++i) one.appendUnordered(xs[i], &ys[i]);
    std::size_t at = 0;
    for (std::size_t n : c.chunks) {
      std::vector<std::vector<double>> column{{ys.begin() + at, ys.begin() + at + n}};
      chunked.appendColumnsUnordered(xs.data() + at, column, n);
      at += n;
    }
    // The chunk sizes must add up to the row count, or the two histories would hold different
    // rows.
    ASSERT_EQ(at, c.rows);
    ASSERT_EQ(chunked.size(), one.size());
    EXPECT_EQ(chunked.dropped(), one.dropped());
    EXPECT_EQ(chunked.appended(), one.appended());
    for (std::size_t i = 0; i < one.size(); ++i) {
      EXPECT_EQ(chunked.x(i), one.x(i));
      EXPECT_TRUE(same(chunked.y(0, i), one.y(0, i))) << "row " << i;
    }
    // Besides the rows, each block's summary must match: min, max, first, last, stored count and
    // gap count.
    const auto &a = one.column(0).blocks(), &b = chunked.column(0).blocks();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].min, b[k].min) << "block " << k;
      EXPECT_EQ(a[k].max, b[k].max) << "block " << k;
      EXPECT_TRUE(same(a[k].first, b[k].first)) << "block " << k;
      EXPECT_TRUE(same(a[k].last, b[k].last)) << "block " << k;
      EXPECT_EQ(a[k].stored, b[k].stored) << "block " << k;
      EXPECT_EQ(a[k].gaps, b[k].gaps) << "block " << k;
    }
  }
}

TEST(TrendHistory, SortRowsPutsTimesThatWentBackInOrder) {
  History h(10);
  h.addColumn("v");
  const double xs[] = {10, 20, 15, 30, 15};
  for (int i = 0; i < 5; ++i) {
    double v = i;
    // appendUnordered keeps each x as given, unlike appendRow, which keeps x from going back.
    h.appendUnordered(xs[i], &v);
  }
  // sortRows returns true when it moved rows. A second call finds them in order and returns false.
  EXPECT_TRUE(h.sortRows());
  std::vector<double> x, y;
  for (std::size_t i = 0; i < h.size(); ++i) x.push_back(h.x(i)), y.push_back(h.y(0, i));
  EXPECT_EQ(x, (std::vector<double>{10, 15, 15, 20, 30}));
  EXPECT_EQ(y, (std::vector<double>{0, 2, 4, 1, 3}));  // equal times keep their order
  EXPECT_FALSE(h.sortRows());
}

// ---- decimation -------------------------------------------------------------------

TEST(TrendDecimation, Cases) {
  std::vector<double> spike(10000, 0.0);
  spike[5500] = 100;
  spike[5501] = -50;
  std::vector<double> gapped(100, 1.0);
  for (int i = 40; i < 60; ++i) gapped[static_cast<std::size_t>(i)] = G;
  std::vector<double> lone = {G, G, 5, G, G};

  // Each case gives the values, the x range, and the width in pixels. It also lists expectations
  // for chosen pixel columns and whether a line enters before x0 or leaves after x1, with its y at
  // the edge.
  struct Case {
    const char* what;
    std::vector<double> ys;
    double x0, x1;
    int width;
    // Expectations on single columns: index, any, min, max, first, last, broken.
    std::vector<std::tuple<int, bool, double, double, double, double, bool>> columns;
    bool entering, leaving;
    double enterY, leaveY;
  } cases[] = {
      {"one point per column",
       {5, 6, 7, 8},
       0,
       4,
       4,
       {{0, true, 5, 5, 5, 5, true}, {1, true, 6, 6, 6, 6, false}, {3, true, 8, 8, 8, 8, false}},
       false,
       false,
       0,
       0},
      {"many points per column: min, max, first and last",
       {3, 1, 4, 1, 5, 9, 2, 6},
       0,
       7,
       2,
       {{0, true, 1, 4, 3, 1, true}, {1, true, 2, 9, 5, 6, false}},
       false,
       false,
       0,
       0},
      {"a spike in a million-point column is kept",
       spike,
       0,
       9999,
       10,
       {{4, true, 0, 0, 0, 0, false}, {5, true, -50, 100, 0, 0, false}, {6, true, 0, 0, 0, 0, false}},
       false,
       false,
       0,
       0},
      {"a gap empties its columns and breaks the line after it",
       gapped,
       0,
       99.99,
       10,
       {{3, true, 1, 1, 1, 1, false},
        {4, false, 0, 0, 0, 0, false},
        {5, false, 0, 0, 0, 0, false},
        {6, true, 1, 1, 1, 1, true},
        {7, true, 1, 1, 1, 1, false}},
       false,
       false,
       0,
       0},
      {"a lone value between gaps", lone, 0, 5, 5, {{2, true, 5, 5, 5, 5, true}}, false, false, 0, 0},
      {"zoomed between two points: one line across, interpolated",
       {0, 10, 20},
       1.25,
       1.75,
       4,
       {{0, false, 0, 0, 0, 0, false}},
       true,
       true,
       12.5,
       17.5},
      {"lines lead in from before the range and out after it",
       {0, 10, 20, 30},
       0.5,
       2.5,
       2,
       {{0, true, 10, 10, 10, 10, false}, {1, true, 20, 20, 20, 20, false}},
       true,
       true,
       5,
       25},
      {"no line leads in over a gap", {0, G, 20, 30}, 1.5, 3, 2, {{0, true, 20, 20, 20, 20, true}}, false, false, 0, 0},
  };
  for (const auto& c : cases) {
    History h = series(c.ys);
    Decimation d;
    // Worked cases. For the spike, width 10 over 0..9999 puts x 5500 and 5501 in column 5, so its
    // min is -50 and its max is 100. For "zoomed between two points", the range 1.25..1.75 holds
    // no row, so the edges are interpolated between 10 and 20, giving 12.5 and 17.5. Over
    // 0.5..2.5, the lead-in at 0.5 between 0 and 10 is 5, and the lead-out at 2.5 is 25.
    decimate(h, 0, c.x0, c.x1, c.width, d);
    ASSERT_EQ(d.columns.size(), static_cast<std::size_t>(c.width)) << c.what;
    for (const auto& [i, any, mn, mx, first, last, broken] : c.columns) {
      const PixelColumn& pc = d.columns[static_cast<std::size_t>(i)];
      EXPECT_EQ(pc.any, any) << c.what << " column " << i;
      if (!any) continue;
      EXPECT_EQ(pc.min, mn) << c.what << " column " << i;
      EXPECT_EQ(pc.max, mx) << c.what << " column " << i;
      EXPECT_EQ(pc.first, first) << c.what << " column " << i;
      EXPECT_EQ(pc.last, last) << c.what << " column " << i;
      EXPECT_EQ(pc.broken, broken) << c.what << " column " << i;
    }
    EXPECT_EQ(d.entering, c.entering) << c.what;
    EXPECT_EQ(d.leaving, c.leaving) << c.what;
    // enterY and leaveY are checked only when a line enters or leaves.
    if (c.entering) {
      EXPECT_DOUBLE_EQ(d.enterY, c.enterY) << c.what;
    }
    if (c.leaving) {
      EXPECT_DOUBLE_EQ(d.leaveY, c.leaveY) << c.what;
    }
  }
}

// The block summaries give what reading every value gives, also after the
// ring has wrapped, for ranges and widths of every kind.
TEST(TrendDecimation, SummariesAgreeWithReadingEveryValue) {
  // A fixed seed gives the same rows on every run.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-100, 100);
  std::uniform_int_distribution<int> chance(0, 99);
  // 12345 rows into a ring of 5000 make it wrap several times before decimating.
  History h(5000);
  h.addColumn("v");
  double x = 0;
  for (int i = 0; i < 12345; ++i) {
    // Runs of gaps, single gaps and spikes.
    double v = (i / 700) % 3 == 1 && i % 700 < 150 ? G : chance(random) < 3 ? G : value(random);
    if (chance(random) == 0) v = 1e6;
    // x mostly steps by 1 and sometimes by 37, so pixel columns hold uneven numbers of rows.
    x += chance(random) < 90 ? 1 : 37;
    h.appendRow(x, &v);
  }
  ASSERT_EQ(h.size(), 5000u);
  const double first = h.x(0), last = h.x(h.size() - 1);
  std::size_t summarized = 0;
  // The widths run from 1 pixel to 9000, which is more pixels than rows. The ranges cover the data
  // exactly, extend beyond it, lie inside it, and lie just before its end.
  for (int width : {1, 7, 300, 1600, 9000}) {
    for (auto [a, b] : {std::pair{first, last}, std::pair{first - 50, last + 50},
                        std::pair{first + 777.3, first + 2000.7}, std::pair{last - 3.5, last - 1.2}}) {
      Decimation got;
      decimate(h, 0, a, b, width, got);
      expectColumns(got, reference(h, 0, a, b, width), "width " + std::to_string(width));
      summarized += got.summarized;
    }
  }
  // The total must be above zero, so the block summaries were used and not only the row-by-row
  // scan.
  EXPECT_GT(summarized, 0u);  // the summaries were used at all
}

TEST(TrendDecimation, AMillionPointsReadAboutAsManyValuesAsPixelsTimesABlock) {
  std::vector<double> ys(1'000'000);
  for (std::size_t i = 0; i < ys.size(); ++i) ys[i] = std::sin(static_cast<double>(i) / 1000.0);
  History h = series(ys);
  Decimation d;
  decimate(h, 0, 0, 999'999, 1600, d);
  // The bound allows up to two blocks of values read one by one per pixel column. The rest must
  // come from summaries.
  EXPECT_LT(d.scanned, 1600u * 2 * Column::kBlock);
  EXPECT_GT(d.summarized, 10'000u);
  // The overall max and min of the decimation must match the extremes of all million values.
  EXPECT_DOUBLE_EQ(d.max, *std::max_element(ys.begin(), ys.end()));
  EXPECT_DOUBLE_EQ(d.min, *std::min_element(ys.begin(), ys.end()));
}

// ---- axes -------------------------------------------------------------------------

TEST(TrendAxis, TimeTicksAreRoundTimesWithTheDateWhereTheDayChanges) {
  // 23:57:10 is close to midnight, so the minute ticks cross into the next day.
  const double t0 = toSeconds(DateTime{2024, 3, 5, 23, 57, 10});
  struct Case {
    const char* what;
    double x0, x1, pixels;
    std::vector<std::pair<std::string, std::string>> first;  // label and date of the first ticks
  } cases[] = {
      {"minutes across midnight",
       t0,
       t0 + 6 * 60,
       600,
       {{"23:58", "2024年3月5日(火)"}, {"23:59", ""}, {"0:00", "2024年3月6日(水)"}, {"0:01", ""}}},
      {"seconds", t0, t0 + 20, 800, {{"23:57:10", "2024年3月5日(火)"}, {"23:57:12", ""}}},
      {"tenths of a second", t0 + 0.05, t0 + 1.05, 800, {{"23:57:10.1", "2024年3月5日(火)"}, {"23:57:10.2", ""}}},
      {"days", t0, t0 + 10 * 86400, 800, {{"3月6日(水)", "2024年"}, {"3月7日(木)", ""}}},
      {"months", t0, t0 + 400 * 86400.0, 800, {{"2024年5月", ""}, {"2024年7月", ""}}},
  };
  for (const auto& c : cases) {
    // The last argument, 80, is the least pixel distance between ticks, as the spacing check below
    // expects.
    auto ticks = timeTicks(c.x0, c.x1, c.pixels, 80);
    ASSERT_GE(ticks.size(), c.first.size()) << c.what;
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(ticks[i].label, c.first[i].first) << c.what << " tick " << i;
      EXPECT_EQ(ticks[i].date, c.first[i].second) << c.what << " tick " << i;
    }
    for (const auto& t : ticks) {
      EXPECT_GE(t.at, c.x0) << c.what;
      EXPECT_LE(t.at, c.x1) << c.what;
    }
    // At least 80 pixels apart, and not too few either.
    if (ticks.size() > 1) {
      // The tick step is converted to pixels as step / span * pixels. For minutes this is 60 / 360
      // * 600 = 100 pixels, and for seconds 2 / 20 * 800 = 80.
      EXPECT_GE((ticks[1].at - ticks[0].at) / (c.x1 - c.x0) * c.pixels, 80 - 0.01) << c.what;
    }
    EXPECT_GE(ticks.size(), 2u) << c.what;
  }
}

TEST(TrendAxis, ValueTicksAndRanges) {
  auto labels = [](const std::vector<Tick>& ticks) {
    std::vector<std::string> l;
    for (const auto& t : ticks) l.push_back(t.label);
    return l;
  };
  // From 0 to 1 over 100 pixels, a step of 0.2 is 20 pixels apart. From -3 to 12 over 60 pixels, a
  // step of 5 is 20 pixels, and only 0, 5 and 10 fall inside. With the final argument true, ticks
  // land on whole numbers even where finer steps would still be 20 pixels apart.
  EXPECT_EQ(labels(valueTicks(0, 1, 100, 20)), (std::vector<std::string>{"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}));
  EXPECT_EQ(labels(valueTicks(-3, 12, 60, 20)), (std::vector<std::string>{"0", "5", "10"}));
  EXPECT_EQ(labels(valueTicks(0.5, 3.5, 300, 20, true)), (std::vector<std::string>{"1", "2", "3"}));
  YRange flat = fitValues(5, 5);
  EXPECT_LT(flat.lo, 5);
  EXPECT_GT(flat.hi, 5);
  // 0..100 is widened by 5 on each side, giving -5..105. A flat range of 5..5 is widened on both
  // sides as well.
  YRange r = fitValues(0, 100);
  EXPECT_DOUBLE_EQ(r.lo, -5);
  EXPECT_DOUBLE_EQ(r.hi, 105);
  EXPECT_EQ(valueText(2.345), "2.345");
  EXPECT_EQ(valueText(25), "25");
  EXPECT_EQ(valueText(G), "");
}

TEST(TrendAxis, RangeFollowsZoomsAndPans) {
  XRange r;
  r.setData(100, 1000, true);
  EXPECT_TRUE(r.following());
  EXPECT_EQ(r.x0(), 100);
  EXPECT_EQ(r.x1(), 1000);
  r.setPeriod(60);
  // While following, the period is counted back from the data's end: 1000 - 60 = 940.
  EXPECT_EQ(r.x0(), 940);
  r.setData(100, 2000, true);  // new rows move the range along
  EXPECT_EQ(r.x0(), 1940);
  r.zoom(1970, 0.5);  // the point under the pointer stays
  EXPECT_FALSE(r.following());
  // Zooming by 0.5 around 1970 halves the span from 60 to 30. 1970 sits mid-range in 1940..2000,
  // so it stays mid-range in 1955..1985.
  EXPECT_DOUBLE_EQ(r.x0(), 1955);
  EXPECT_DOUBLE_EQ(r.x1(), 1985);
  r.pan(-10);
  EXPECT_DOUBLE_EQ(r.x0(), 1945);
  r.setData(100, 3000, true);  // a zoomed range stays put
  // After the pan to 1945..1975, new data no longer moves a range that was zoomed.
  EXPECT_DOUBLE_EQ(r.x1(), 1975);
  r.setMinimumSpan(2);
  r.show(10, 10.5);
  // show(10, 10.5) asks for a span of 0.5, which is widened to the minimum span of 2.
  EXPECT_DOUBLE_EQ(r.span(), 2);
  r.reset();
  // reset returns the range to the data, ending at 3000.
  EXPECT_EQ(r.x1(), 3000);
}

// ---- choices ----------------------------------------------------------------------

TEST(TrendChoices, FileRoundTripAndDefaults) {
  test::TempDir dir;
  const std::string path = dir.file(std::string(kChoicesFileName));
  // A missing file gives no items, with a separate axis per item.
  Choices none = readChoices(path);
  EXPECT_TRUE(none.items.empty());
  EXPECT_TRUE(none.perItemAxis);

  Choices c;
  c.period = 600;
  c.perItemAxis = false;
  c.logPath = "/tmp/ログ.db";
  c.logTable = "新規 テーブル";
  for (int i = 0; i < kDefaultShown + 2; ++i) c.item("項目" + std::to_string(i));
  c.item("a=b,c").shown = false;
  c.item("項目1").rgb = 0x123456;
  EXPECT_TRUE(c.items[0].shown);
  // Items past the first kDefaultShown are added hidden.
  EXPECT_FALSE(c.items[kDefaultShown].shown);  // beyond the first items: not drawn at first
  EXPECT_EQ(c.items[1].rgb, 0x123456u);
  // An item that was given no colour takes the palette colour of its position.
  EXPECT_EQ(c.items[2].rgb, paletteColour(2));
  ASSERT_TRUE(writeChoices(path, c));

  const std::string bytes = test::slurp(path);
  // The file is CP932 text with CR LF line ends. An item line holds its 1-based number, name,
  // shown flag and hex colour, so 項目1, the second item, is numbered 2.
  EXPECT_NE(bytes.find(toCp932("[トレンド]\r\n表示期間=600\r\n縦軸=共通\r\n")), std::string::npos);
  EXPECT_NE(bytes.find(toCp932("2=項目1\t1\t#123456\r\n")), std::string::npos);
  Choices back = readChoices(path);
  // The text form of the choices read back must equal that of the choices written.
  EXPECT_EQ(choicesText(back), choicesText(c));

  // A new item is drawn by its place in the list it stands in, in the
  // colour fewest items have.
  Choices d;
  d.item("a").rgb = paletteColour(1);
  EXPECT_FALSE(d.item("late", kDefaultShown).shown);
  EXPECT_TRUE(d.item("early", 0).shown);
  // "a" holds palette colour 1, so "late" takes colour 0, the one no item has. "early" then takes
  // colour 2, since 0 and 1 each have one item.
  EXPECT_EQ(d.item("late").rgb, paletteColour(0));
  EXPECT_EQ(d.item("early").rgb, paletteColour(2));

  // Curves drawn together get colours of their own: the first of those
  // sharing a colour keeps it (or the one named), the others take the
  // palette colour none of them has and the fewest items have, beyond the
  // palette's ten when all are drawn.
  Choices e;
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) names.push_back("v" + std::to_string(i));
  for (const auto& n : names) e.item(n);
  // With twelve items over ten palette colours, v10 and v11 wrap to colours 0 and 1.
  ASSERT_EQ(e.find("v10")->rgb, paletteColour(0));
  ASSERT_EQ(e.find("v11")->rgb, paletteColour(1));
  // v0, v1 and v2 already differ, so nothing changes and the call returns false.
  EXPECT_FALSE(e.separateColours({"v0", "v1", "v2"}));
  EXPECT_TRUE(e.separateColours({"v10", "v0"}));
  EXPECT_EQ(e.find("v10")->rgb, paletteColour(0));
  // v10 is listed first, so it keeps colour 0. v0 takes colour 2, which neither of them has and
  // the fewest items share.
  EXPECT_EQ(e.find("v0")->rgb, paletteColour(2));
  e.item("v0").rgb = paletteColour(0);
  // Named as the one to keep, v0 keeps colour 0, and v10 moves to colour 2.
  EXPECT_TRUE(e.separateColours({"v10", "v0"}, "v0"));
  EXPECT_EQ(e.find("v0")->rgb, paletteColour(0));
  EXPECT_EQ(e.find("v10")->rgb, paletteColour(2));
  EXPECT_TRUE(e.separateColours(names));
  std::set<std::uint32_t> distinct;
  for (const auto& n : names) distinct.insert(e.find(n)->rgb);
  // With all twelve drawn, each needs a colour of its own, beyond the palette's ten.
  EXPECT_EQ(distinct.size(), names.size());
  std::set<std::uint32_t> generated;
  for (int k = 0; k < 200; ++k) generated.insert(paletteColour(k));
  // paletteColour must give 200 distinct colours for 0 to 199.
  EXPECT_EQ(generated.size(), 200u);

  // Damaged lines are passed over, the rest is kept.
  Choices odd = parseChoices(
      "[トレンド]\n表示期間=-5\n縦軸=?\n[項目]\n1=a\t1\t#FF0000\n2=b\t2\t#FF0000\n3=c\t1\tred\n4=a\t0\t#000000\n5="
      "d\t0\t#00FF00\n");
  // The period -5 is refused and stays 0, and the axis line "?" is passed over. Item 2 has shown
  // flag 2 and item 3 the colour "red", so both are dropped. Item 4 repeats "a", so only the first
  // "a" stays.
  EXPECT_EQ(odd.period, 0);
  ASSERT_EQ(odd.items.size(), 2u);
  EXPECT_EQ(odd.items[0].name, "a");
  EXPECT_EQ(odd.items[0].rgb, 0xFF0000u);
  EXPECT_EQ(odd.items[1].name, "d");
  EXPECT_FALSE(odd.items[1].shown);
}

// ---- export -----------------------------------------------------------------------

TEST(TrendExport, RowsOfTheRangeAsShortestNumbersWithGapsEmpty) {
  test::TempDir dir;
  History h(100);
  h.addColumn("電圧");
  h.addColumn("a,\"b\"");
  h.addColumn("unused");
  const double t = toSeconds(DateTime{2024, 3, 5, 7, 8, 9});
  const double rows[][3] = {{2.345, 1, 0}, {2.5, G, 0}, {-0.001, 1e21, 0}, {7, 8, 0}};
  // The rows are stamped at t, t + 0.5, t + 1 and t + 1.5.
  for (int i = 0; i < 4; ++i) h.appendRow(t + i * 0.5, rows[i]);
  const std::string path = dir.file("out.csv");
  // The range t + 0.1..t + 1.0 takes only the rows at t + 0.5 and t + 1. Column 2 is not asked
  // for, so it is not written.
  EXPECT_EQ(exportCsv(h, {0, 1}, t + 0.1, t + 1.0, path), "");
  // The quoted name doubles its quotes, a gap is written empty, and 1e21 appears as 1e+21.
  EXPECT_EQ(test::slurp(path), toCp932("日時,電圧,\"a,\"\"b\"\"\"\r\n"
                                       "2024/03/05 7:08:09.500,2.5,\r\n"
                                       "2024/03/05 7:08:10.000,-0.001,1e+21\r\n"));
  // Whole seconds only: no milliseconds; row numbers under "行".
  EXPECT_EQ(exportCsv(h, {0}, t, t, path), "");
  EXPECT_EQ(test::slurp(path), toCp932("日時,電圧\r\n2024/03/05 7:08:09,2.345\r\n"));
  History r(10, XKind::Row);
  r.addColumn("v");
  double v = 3;
  r.appendRow(41, &v);
  EXPECT_EQ(exportCsv(r, {0}, 0, 100, path), "");
  // The expected bytes are compared raw because the file is written in CP932.
  EXPECT_EQ(test::slurp(path), "\x8d\x73,v\r\n41,3\r\n");
  // A folder that is not there: the reason, and no file.
  EXPECT_NE(exportCsv(h, {0}, t, t, dir.file("none/out.csv")), "");
}

// ---- the run's history ------------------------------------------------------------

namespace {

struct LiveRun : ::testing::Test {
  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  test::FakeTimer timer;
  // The Engine runs on the fake UI, clock and timer, so each measurement's time is set by the
  // test.
  Engine engine{dir.path(), ui, clock, timer};
  App& app = engine.app;
  LiveRun() {
    app.options.eventLog = 0;
    app.options.refreshTime = "1";
    // Both "電圧" items share one trend column, so the history has two columns: 電圧 and 状態.
    test::addItem(app.items, "1\t電圧\t数値入力\tV\t2.5\t\t");
    test::addItem(app.items, "2\t状態\t数値入力\tS\tErr3\t\t");
    test::addItem(app.items, "3\t電圧\t数値入力\tV2\t9\t\t");  // a second item of the same name
    engine.trend.setEnabled(true);
  }
  bool dueTick() {
    // Each try advances the fake clock by one second. The call fails after three tries without a
    // tick that measured.
    for (int i = 0; i < 3; ++i) {
      clock.ms += 1000;
      if (engine.run.tick()) return true;
    }
    return false;
  }
  std::vector<double> column(int c) {
    const History& h = engine.trend.history();
    std::vector<double> out;
    for (std::size_t i = 0; i < h.size(); ++i) out.push_back(h.y(c, i));
    return out;
  }
};

}  // namespace

TEST_F(LiveRun, EveryCycleAddsARowAtItsTimeAndANewRunBeginsAgain) {
  engine.run.start();
  ASSERT_TRUE(app.measuring);
  const History& h = engine.trend.history();
  ASSERT_EQ(h.size(), 1u);  // the start's own measurement
  ASSERT_EQ(h.columns(), 2);
  EXPECT_EQ(h.name(0), "電圧");
  EXPECT_EQ(h.name(1), "状態");
  const double start = toSeconds(clock.time);
  EXPECT_EQ(h.x(0), start);

  app.items.setValue(0, "2.75");
  clock.ms += 250;  // the first tick sets the pace: rows at 2.25 s and 3.25 s
  ASSERT_TRUE(dueTick());
  app.items.setValue(0, "");
  ASSERT_TRUE(dueTick());
  engine.run.reView();  // "再表示" measures too
  // The four rows come from the start, two ticks and the reView.
  EXPECT_EQ(h.size(), 4u);
  EXPECT_DOUBLE_EQ(h.x(1), start + 2.25);
  EXPECT_DOUBLE_EQ(h.x(2), start + 3.25);
  EXPECT_EQ(column(0)[1], 2.75);
  EXPECT_TRUE(isGap(column(0)[2]));  // an empty text is a gap, not 0
  EXPECT_TRUE(isGap(column(1)[0]));  // so is "Err3"

  // A wall clock that jumps ahead (the machine slept) is followed; one set
  // back is not, so the rows stay in order.
  clock.time = fromSeconds(start + 3600);
  ASSERT_TRUE(dueTick());
  // A forward jump of the clock is taken as it is: the row is stamped start + 3600.
  EXPECT_EQ(h.x(4), start + 3600);
  clock.time = fromSeconds(start);
  ASSERT_TRUE(dueTick());
  // A clock set back gives a row one second after the previous one, at 3601, instead of going
  // back.
  EXPECT_DOUBLE_EQ(h.x(5), start + 3601);

  engine.run.stopRun();
  test::addItem(app.items, "4\t温度\t数値入力\tT\t21\t\t");
  engine.run.reView();
  // After the stop, the reView adds a seventh row. The new item's column is filled with gaps in
  // the earlier six rows.
  EXPECT_EQ(h.size(), 7u);
  EXPECT_EQ(h.name(2), "温度");
  EXPECT_TRUE(isGap(column(2)[0]));
  EXPECT_EQ(column(2)[6], 21);

  const auto generation = engine.trend.generation();
  engine.run.start();
  // A new start raises the generation and clears the rows to the start's own measurement. It keeps
  // the three columns.
  EXPECT_EQ(engine.trend.generation(), generation + 1);
  EXPECT_EQ(h.size(), 1u);
  EXPECT_EQ(h.columns(), 3);
  engine.run.stopRun();
}

TEST_F(LiveRun, BoundedPerItemAndOffWithoutAWindow) {
  // With a capacity of 3, the start row and five ticks make six rows. Only the values 2, 3 and 4
  // stay, and 3 rows are dropped.
  engine.trend.setCapacity(3);
  engine.run.start();
  for (int i = 0; i < 5; ++i) {
    app.items.setValue(0, std::to_string(i));
    ASSERT_TRUE(dueTick());
  }
  EXPECT_EQ(column(0), (std::vector<double>{2, 3, 4}));
  EXPECT_EQ(engine.trend.history().dropped(), 3u);
  engine.run.stopRun();

  engine.trend.setEnabled(false);
  engine.run.start();
  ASSERT_TRUE(dueTick());
  // With the trend disabled, a start neither clears the history nor adds rows.
  EXPECT_EQ(engine.trend.history().size(), 3u);  // nothing added
  engine.run.stopRun();
}

// ---- the view menu ----------------------------------------------------------------

TEST(TrendMenu, SwitchOpensAndClosesTheWindow) {
  test::TestApp t;
  App& app = t.app;
  // Each toggle flips app.view.trend. Each one also shows or hides the window, then calls refresh
  // and stateChanged.
  toggleTrend(app);
  EXPECT_TRUE(app.view.trend);
  toggleTrend(app);
  EXPECT_FALSE(app.view.trend);
  toggleTrend(app);
  // The close box clears the flag and calls only refresh and stateChanged. It makes no
  // showTrendWindow call, as the expected calls show.
  trendWindowClosed(app);  // its close box
  EXPECT_FALSE(app.view.trend);
  EXPECT_EQ(t.views.calls,
            (std::vector<std::string>{"showTrendWindow(true)", "refresh", "stateChanged", "showTrendWindow(false)",
                                      "refresh", "stateChanged", "showTrendWindow(true)", "refresh", "stateChanged",
                                      "refresh", "stateChanged"}));
}
