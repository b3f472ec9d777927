#pragma once
// Reading the history table for the trend window: the stations and items
// stored, the time span of one item, its values, and its values decimated
// by the server to one bucket per pixel column (minimum, maximum, first and
// last value), so that a year of one-second values draws without sending
// every row. Every call waits at most the time-out given; a connection
// that failed is opened again by the next call.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantor::historian {

class Connection;

struct Series {
  std::string station, item;
  friend bool operator==(const Series&, const Series&) = default;
};

struct Point {
  std::int64_t microseconds = 0;
  double value = 0;
};

// One pixel column: the numeric values with time in [from, to) of the
// column (times of the first and last value given).
struct Bucket {
  int column = 0;
  double min = 0, max = 0, first = 0, last = 0;
  std::int64_t firstUs = 0, lastUs = 0;
  std::int64_t count = 0;
};

class HistorianReader {
 public:
  explicit HistorianReader(std::string server, int timeoutMs = 30'000);
  ~HistorianReader();
  HistorianReader(const HistorianReader&) = delete;
  HistorianReader& operator=(const HistorianReader&) = delete;

  // Every (station, item) stored, ordered by station and item.
  bool series(std::vector<Series>& out);
  // The first and last time of the item's numeric values; false when the
  // item has none (`error()` then empty) or on failure.
  bool span(const Series& s, std::int64_t& firstUs, std::int64_t& lastUs);
  // The numeric values in [fromUs, toUs), oldest first, at most `limit`.
  bool values(const Series& s, std::int64_t fromUs, std::int64_t toUs, std::size_t limit, std::vector<Point>& out);
  // [fromUs, toUs) cut into `columns` equal columns; only columns holding
  // values are returned, in column order.
  bool decimate(const Series& s, std::int64_t fromUs, std::int64_t toUs, int columns, std::vector<Bucket>& out);

  // Why the last call failed; empty after a success.
  const std::string& error() const { return error_; }

 private:
  bool ready();
  bool run(const char* sql, const std::vector<std::string>& params, void* result);

  std::string server_;
  int timeoutMs_;
  std::unique_ptr<Connection> conn_;
  std::string error_;
};

}  // namespace vantor::historian
