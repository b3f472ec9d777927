/*
 * Loads the values of several items from a historian server into one trend::History over a shared
 * time line, and merges a detailed window into an overview. An item with few values is read as it
 * is; otherwise it is decimated into buckets, and each bucket becomes up to four points. All
 * items' times are then merged. At each time, each item gets its own point, a straight-line
 * interpolation between its neighbours, or a gap outside its range. HistorianTrendJob runs the
 * load on its own thread, and its destructor cancels and joins it.
 */
#include "vantor/engine/historian_trend.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

#include "vantor/historian/reader.h"

namespace vantor {

// UTC microseconds to seconds moved by the local offset east of UTC; 0 us in a +9 h zone gives
// 32400.
double trendSeconds(std::int64_t us) {
  const std::time_t t = static_cast<std::time_t>(us / 1'000'000);
  std::tm local{};
  localtime_r(&t, &local);
  return static_cast<double>(us) / 1e6 + static_cast<double>(local.tm_gmtoff);
}

std::int64_t utcMicroseconds(double seconds) {
  // The offset of the wall clock near that time.
  const auto guess = static_cast<std::int64_t>(std::llround(seconds * 1e6));
  // The offset is taken at the input read as UTC, so near a daylight-saving change it can differ
  // from the true one by that shift.
  const double offset = trendSeconds(guess) - static_cast<double>(guess) / 1e6;
  return static_cast<std::int64_t>(std::llround((seconds - offset) * 1e6));
}

namespace {

using historian::Bucket;
using historian::Point;

// An item's points: one per value, or per column its first, lowest,
// highest and last value in the order they came (when known) or low then high.
std::vector<Point> pointsOf(const std::vector<Bucket>& buckets) {
  std::vector<Point> out;
  out.reserve(buckets.size() * 4);
  for (const Bucket& b : buckets) {
    out.push_back({b.firstUs, b.first});
    if (b.count > 2) {
      // With first at 0 us, last at 300 us and count 5, the points are 0 (first), 100 (min), 200
      // (max) and 300 (last). A count of 2 gives first and last; a count of 1 gives first only.
      const std::int64_t third = (b.lastUs - b.firstUs) / 3;
      out.push_back({b.firstUs + third, b.min});
      out.push_back({b.firstUs + 2 * third, b.max});
    }
    if (b.count > 1) out.push_back({b.lastUs, b.last});
  }
  return out;
}

}  // namespace

trend::LoadResult loadHistorianTrend(const HistorianTrendRequest& rq, const std::atomic<bool>& cancel) {
  trend::LoadResult result;
  historian::HistorianReader reader(rq.server, rq.timeoutMs);
  std::vector<std::vector<Point>> points;
  for (const std::string& item : rq.items) {
    // Cancelling is seen only between items; a read in progress finishes first.
    if (cancel) {
      result.cancelled = true;
      return result;
    }
    const historian::Series s{rq.station, item};
    std::int64_t from = rq.fromUs, to = rq.toUs;
    if (to <= from) {
      // With no range given, the series' own span is used. Failing with an empty error means no
      // data, and the item gets no points.
      if (!reader.span(s, from, to)) {
        if (!reader.error().empty()) {
          result.error = reader.error();
          return result;
        }
        points.emplace_back();
        continue;
      }
      ++to;  // the last value too
    }
    // Few enough values are read as they are.
    std::vector<Point> raw;
    // Columns below 1 count as 1. One extra value is asked for to tell whether there are more: 200
    // columns gives enough = 800, and 801 values read means decimation.
    const std::size_t enough = static_cast<std::size_t>(std::max(1, rq.columns)) * 4;
    if (!reader.values(s, from, to, enough + 1, raw)) {
      result.error = reader.error();
      return result;
    }
    if (raw.size() <= enough) {
      points.push_back(std::move(raw));
      continue;
    }
    std::vector<Bucket> buckets;
    if (!reader.decimate(s, from, to, rq.columns, buckets)) {
      result.error = reader.error();
      return result;
    }
    points.push_back(pointsOf(buckets));
  }
  // One time line for all items.
  std::vector<std::int64_t> times;
  for (const auto& p : points)
    for (const Point& q : p) times.push_back(q.microseconds);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  trend::History h(std::max<std::size_t>(times.size(), 1));
  for (const auto& item : rq.items) h.addColumn(item);
  h.reserve(times.size());
  std::vector<std::size_t> next(points.size(), 0);
  std::vector<double> row(points.size());
  for (std::int64_t t : times) {
    for (std::size_t c = 0; c < points.size(); ++c) {
      const auto& p = points[c];
      std::size_t& i = next[c];
      while (i < p.size() && p[i].microseconds < t) ++i;
      if (i < p.size() && p[i].microseconds == t) row[c] = p[i].value;
      else if (i == 0 || i >= p.size()) row[c] = trend::kGap;  // outside the item's points
      else {
        const Point& a = p[i - 1];
        const Point& b = p[i];
        // For a = (100 us, 1.0), b = (200 us, 3.0) and t = 150 us, the value is 2.0.
        row[c] = a.value + (b.value - a.value) * static_cast<double>(t - a.microseconds) /
                               static_cast<double>(b.microseconds - a.microseconds);
      }
    }
    h.appendRow(trendSeconds(t), row.data());
  }
  result.rows = times.size();
  result.history = std::move(h);
  return result;
}

// The result has the overview's columns. It takes overview rows before x0, detail rows in [x0,
// x1), then overview rows from x1 on. A column the detail lacks (find < 0) is a gap in that
// window.
trend::History mergeDetail(const trend::History& overview, const trend::History& detail, double x0, double x1) {
  trend::History out(std::max<std::size_t>(overview.size() + detail.size(), 1));
  for (int c = 0; c < overview.columns(); ++c) out.addColumn(overview.name(c));
  std::vector<double> row(static_cast<std::size_t>(overview.columns()));
  std::vector<int> same(row.size()), inDetail(row.size());
  for (int c = 0; c < overview.columns(); ++c) {
    same[static_cast<std::size_t>(c)] = c;
    inDetail[static_cast<std::size_t>(c)] = detail.find(overview.name(c));
  }
  auto copy = [&](const trend::History& from, std::size_t r) {
    // The column map is chosen by which history's address was passed.
    const std::vector<int>& columns = &from == &overview ? same : inDetail;
    for (std::size_t c = 0; c < row.size(); ++c) row[c] = columns[c] < 0 ? trend::kGap : from.y(columns[c], r);
    out.appendRow(from.x(r), row.data());
  };
  for (std::size_t r = 0; r < overview.size() && overview.x(r) < x0; ++r) copy(overview, r);
  for (std::size_t r = 0; r < detail.size(); ++r)
    if (detail.x(r) >= x0 && detail.x(r) < x1) copy(detail, r);
  for (std::size_t r = overview.lowerBound(x1); r < overview.size(); ++r) copy(overview, r);
  return out;
}

HistorianTrendJob::HistorianTrendJob(HistorianTrendRequest request) : request_(std::move(request)) {
  // Any exception from the load becomes the result's error, and done_ is set only after result_ is
  // complete.
  thread_ = std::thread([this] {
    try {
      result_ = loadHistorianTrend(request_, cancel_);
    } catch (const std::exception& e) {
      result_.error = e.what();
    }
    done_ = true;
  });
}

HistorianTrendJob::~HistorianTrendJob() {
  cancel_ = true;
  // The join waits for the current item's read, since cancelling is checked only between items.
  if (thread_.joinable()) thread_.join();
}

}  // namespace vantor
