/*
 * Reduces one column of a History to per-pixel summaries (first, last, min, max) over an x range,
 * plus the lines that enter and leave the plot. findPixelRows turns the x range into one row range
 * per pixel by walking lower-bound searches forward. decimate folds each range through Fold, which
 * merges the column's per-block summaries where a whole, fully stored block lies in the range and
 * scans single values elsewhere. The gap flag carries across pixels, so `broken` says whether a
 * gap separates a pixel's first value from the previous one. Edge lines and the overall min/max
 * come last.
 */
#include "vantor/trend/decimate.h"

#include <cmath>

namespace vantor::trend {

namespace {

// The running sum of one pixel column. `gap` outlives the column: it says
// whether a gap came after the last value seen so far.
struct Fold {
  PixelColumn col;
  bool gap = true;
  // `scanned` counts slots read one by one; `summarized` counts whole blocks taken from their
  // summaries. decimate reports both.
  std::size_t scanned = 0, summarized = 0;

  // The first value of a pixel sets first, min and max and takes `broken` from the pending gap;
  // every value updates last and clears the gap.
  void value(double v) {
    if (!col.any) {
      col.any = true;
      col.first = col.min = col.max = v;
      col.broken = gap;
    }
    if (v < col.min) col.min = v;
    if (v > col.max) col.max = v;
    col.last = v;
    gap = false;
  }

  // Reads slots [p, q) of raw storage one by one. A gap only raises the flag, so a run of gaps
  // counts the same as one.
  void scan(const double* v, std::size_t p, std::size_t q) {
    scanned += q - p;
    for (; p < q; ++p) {
      const double y = v[p];
      if (isGap(y)) gap = true;
      else value(y);
    }
  }

  // Slots [p, q) of the column's storage.
  void physical(const Column& c, std::size_t p, std::size_t q) {
    constexpr std::size_t B = Column::kBlock;
    const double* v = c.values().data();
    const auto& blocks = c.blocks();
    while (p < q) {
      const std::size_t k = p / B, blockEnd = (k + 1) * B;
      // The summary path needs p at a block start, the whole block inside q and every slot of the
      // block stored. Example with p = 3, q = 2B + 5: slots [3, B) are scanned, block 1 comes from
      // its summary if full, and [2B, 2B + 5) is scanned.
      if (p % B == 0 && blockEnd <= q && blocks[k].stored == B) {
        const Column::Block& b = blocks[k];
        if (b.gaps == 0) {
          ++summarized;
          if (!col.any) {
            col.any = true;
            col.first = b.first;
            col.min = b.min;
            col.max = b.max;
            col.broken = gap;
          }
          if (b.min < col.min) col.min = b.min;
          if (b.max > col.max) col.max = b.max;
          col.last = b.last;
          gap = false;
        } else if (b.gaps == B) {
          ++summarized;
          gap = true;
        } else {
          // A block with some gaps is scanned because its summary does not say where the gaps
          // fall, and that decides `broken` and the pending gap.
          scan(v, p, blockEnd);
        }
        p = blockEnd;
        continue;
      }
      // A partial block is scanned up to q or the block end, whichever comes first.
      const std::size_t e = q < blockEnd ? q : blockEnd;
      scan(v, p, e);
      p = e;
    }
  }

  // Rows [a, b).
  void rows(const Column& c, std::size_t a, std::size_t b) {
    const Ring& r = c.values();
    while (a < b) {
      // Rows are logical; the ring may hold them in two runs. Each run is cut where the storage
      // ends, so physical() only ever sees contiguous slots.
      const std::size_t s = r.slot(a);
      const std::size_t room = r.capacity() - s;
      const std::size_t run = b - a < room ? b - a : room;
      physical(c, s, s + run);
      a += run;
    }
  }
};

// Linear interpolation at x. When xb is not greater than xa (equal or NaN) it returns ya. Example:
// (0, 10) and (2, 20) at x = 1 give 15.
double between(double xa, double ya, double xb, double yb, double x) {
  if (!(xb > xa)) return ya;
  return ya + (yb - ya) * (x - xa) / (xb - xa);
}

}  // namespace

// Pixel c covers rows with x in [x0 + step·c, x0 + step·(c+1)). The last bound is taken just above
// x1, so rows exactly at x1 fall in the last pixel. Example: x0 = 0, x1 = 10, width 5 gives step 2
// and bounds at the first rows with x ≥ 0, 2, 4, 6, 8, and x > 10.
void findPixelRows(const History& h, double x0, double x1, int width, PixelRows& out) {
  out.x0 = x0;
  out.x1 = x1;
  out.bounds.clear();
  // An empty bounds vector is the result for a width of zero or less, or for x1 not above x0; NaN
  // also fails the test.
  if (width <= 0 || !(x1 > x0)) return;
  out.bounds.resize(static_cast<std::size_t>(width) + 1);
  const double step = (x1 - x0) / width;
  std::size_t a = h.lowerBound(x0);
  out.bounds[0] = a;
  // Bounds never decrease, so each search starts from the previous bound and pays only for the
  // step.
  for (int c = 1; c < width; ++c) out.bounds[static_cast<std::size_t>(c)] = a = h.lowerBoundFrom(a, x0 + step * c);
  out.bounds[static_cast<std::size_t>(width)] = h.lowerBoundFrom(a, std::nextafter(x1, HUGE_VAL));
}

void decimate(const History& h, int column, double x0, double x1, int width, Decimation& out) {
  PixelRows rows;
  findPixelRows(h, x0, x1, width, rows);
  decimate(h, column, rows, out);
  // When no pixel rows come out, the columns are still resized to the requested width, all empty.
  if (rows.width() == 0) out.columns.assign(width > 0 ? static_cast<std::size_t>(width) : 0, PixelColumn{});
}

void decimate(const History& h, int column, const PixelRows& rows, Decimation& out) {
  const int width = rows.width();
  out.columns.assign(static_cast<std::size_t>(width), PixelColumn{});
  out.entering = out.leaving = false;
  out.min = out.max = kGap;
  out.scanned = out.summarized = 0;
  const std::size_t n = h.size();
  // Bad input leaves empty pixels, no edge lines and min/max as kGap.
  if (n == 0 || width <= 0 || column < 0 || column >= h.columns()) return;
  const Column& col = h.column(column);
  const double x0 = rows.x0, x1 = rows.x1;

  const std::size_t start = rows.bounds.front();
  const std::size_t end = rows.bounds.back();
  Fold f;
  // A value on the row just before the range leads a line in. Without one, the pending gap makes
  // the first value inside broken.
  const bool before = start > 0 && !isGap(h.y(column, start - 1));
  f.gap = !before;
  for (int c = 0; c < width; ++c) {
    // Only the pixel is reset; f.gap carries over from the previous pixel.
    f.col = PixelColumn{};
    f.rows(col, rows.bounds[static_cast<std::size_t>(c)], rows.bounds[static_cast<std::size_t>(c) + 1]);
    out.columns[static_cast<std::size_t>(c)] = f.col;
  }
  // A line leaves only if the next row has a value and no gap followed the last value seen. With
  // no rows in range, f.gap is still !before, so `after` needs `before`.
  const bool after = end < n && !isGap(h.y(column, end)) && !f.gap;
  out.scanned = f.scanned;
  out.summarized = f.summarized;

  // The values that lines lead from into the plot and out of it.
  std::size_t firstIn = start, lastIn = end;
  while (firstIn < end && isGap(h.y(column, firstIn))) ++firstIn;
  while (lastIn > start && isGap(h.y(column, lastIn - 1))) --lastIn;
  const bool anyIn = firstIn < end;
  if (anyIn) {
    const PixelColumn* first = nullptr;
    for (const auto& pc : out.columns)
      if (pc.any) {
        first = &pc;
        break;
      }
    // The line enters only if no gap lies between the row before and the first value inside, which
    // is what the first filled pixel's `broken` says.
    if (before && first && !first->broken) {
      out.entering = true;
      out.enterY = between(h.x(start - 1), h.y(column, start - 1), h.x(firstIn), h.y(column, firstIn), x0);
    }
    if (after) {
      out.leaving = true;
      out.leaveY = between(h.x(lastIn - 1), h.y(column, lastIn - 1), h.x(end), h.y(column, end), x1);
    }
  } else if (before && after) {
    // No value inside: one line crosses the whole plot.
    const double xa = h.x(start - 1), ya = h.y(column, start - 1), xb = h.x(end), yb = h.y(column, end);
    out.entering = out.leaving = true;
    out.enterY = between(xa, ya, xb, yb, x0);
    out.leaveY = between(xa, ya, xb, yb, x1);
  }

  // Starting from ±infinity, mn > mx remains when there is no value and no edge line, and min/max
  // stay kGap.
  double mn = HUGE_VAL, mx = -HUGE_VAL;
  for (const auto& pc : out.columns)
    if (pc.any) {
      if (pc.min < mn) mn = pc.min;
      if (pc.max > mx) mx = pc.max;
    }
  // The edge points count in the range, so the lines drawn to the plot's edges fit vertically.
  if (out.entering) mn = std::fmin(mn, out.enterY), mx = std::fmax(mx, out.enterY);
  if (out.leaving) mn = std::fmin(mn, out.leaveY), mx = std::fmax(mx, out.leaveY);
  if (mn <= mx) {
    out.min = mn;
    out.max = mx;
  }
}

}  // namespace vantor::trend
