#pragma once
// The trend window's third source: the central historian. The server
// decimates (per pixel column the first, minimum, maximum and last value,
// see historian::HistorianReader::decimate), so a year of one-second values
// draws from a few thousand rows; a range holding fewer values than that
// is read value by value. A zoom asks again for the visible range only and
// puts the result in place of that range's rows.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vantor/trend/log_reader.h"

namespace vantor {

struct HistorianTrendRequest {
  std::string server;
  std::string station;
  std::vector<std::string> items;
  std::int64_t fromUs = 0, toUs = 0;  // UTC microseconds; empty range: each item's whole span
  int columns = 1000;                 // pixel columns of the plot
  int timeoutMs = 300'000;            // one query over a long range may take a while; the window stays usable
};

// Reads on the calling thread, stopping soon after `cancel` is set. One
// history column per item, x in the trend's local wall-clock seconds; the
// items' points are merged on one time line (an item is drawn straight
// between its own points: where another item has a point, its value there
// is on that line).
trend::LoadResult loadHistorianTrend(const HistorianTrendRequest& request, const std::atomic<bool>& cancel);

// `overview` with its rows in [x0, x1) replaced by those of `detail` (same
// columns).
trend::History mergeDetail(const trend::History& overview, const trend::History& detail, double x0, double x1);

// Trend seconds (local wall clock) and UTC microseconds.
double trendSeconds(std::int64_t utcMicroseconds);
std::int64_t utcMicroseconds(double trendSeconds);

// A load on a thread of its own; the destructor cancels and waits.
class HistorianTrendJob {
 public:
  explicit HistorianTrendJob(HistorianTrendRequest request);
  ~HistorianTrendJob();
  bool done() const { return done_.load(); }
  void cancel() { cancel_ = true; }
  trend::LoadResult take() { return std::move(result_); }
  const HistorianTrendRequest& request() const { return request_; }

 private:
  HistorianTrendRequest request_;
  std::atomic<bool> cancel_{false}, done_{false};
  trend::LoadResult result_;
  std::thread thread_;
};

}  // namespace vantor
