#pragma once
// Reading the data logger's logs back as a history: a table of an SQLite
// database or a CSV file, one column per item named by the item, one row per
// measurement, value texts as written.
//
// The logs carry no time of their own. A row gets its time from
//  - a column whose values are date-times (an item such as the expression
//    Now): that time, as written;
//  - or the row's number (1 = the first row of values), shown as such;
//  - or a start time and a refresh interval that the user gives: row n is at
//    start + (n - 1) x interval.
// Columns without any number in the rows read (the time column, "備考", a
// text item) are left out.
//
// Reading never writes: the database is opened read-only, and its file and
// the logger's own files are left as they are, also while a run logs into it.
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vantor/trend/history.h"

namespace vantor::trend {

enum class LogKind { Unknown, Sqlite, Csv };

// What a log may ask of the memory. A log beyond `columns` or with a record
// longer than `recordBytes` is refused with a message; of more rows than
// `values` / columns (and the request's capacity), the newest are kept.
struct LogLimits {
  std::size_t columns = 32768;          // the most items a log can hold, and then some
  std::size_t recordBytes = 16u << 20;  // one line (record) of a CSV log
  std::size_t values = kValueBudget;    // values kept in all, as for the run
};
// The messages of a log beyond them.
std::string tooManyColumnsMessage(const LogLimits& limits);
std::string recordTooLongMessage(std::uint64_t record, const LogLimits& limits);

// What a file holds: an SQLite database with its tables, a CSV log, or
// neither (`error` says why).
struct LogFile {
  LogKind kind = LogKind::Unknown;
  std::vector<std::string> tables;  // SQLite: the tables, in the database's order
  std::string error;
};
LogFile inspectLog(const std::string& path);

// The columns of a table (or of the CSV file's header), the ones whose first
// values are date-times, and about how many rows there are.
struct LogTable {
  std::vector<std::string> columns;
  std::vector<std::string> timeColumns;  // best first
  std::int64_t rows = 0;                 // SQLite: an estimate; CSV: from the file's size
  std::string error;
};
LogTable inspectTable(const std::string& path, LogKind kind, const std::string& table,
                      const LogLimits& limits = LogLimits());

struct TimeSource {
  enum Kind { Column, Row, Interval } kind = Row;
  std::string column;   // Column: its name
  double start = 0;     // Interval: time of the first row (seconds, time_text.h)
  double interval = 1;  // Interval: seconds between rows
};

struct LoadRequest {
  std::string path;
  LogKind kind = LogKind::Unknown;
  std::string table;  // SQLite
  TimeSource time;
  // Rows whose x (time, or row number) lies outside [from, to] are skipped.
  double from = -std::numeric_limits<double>::infinity();
  double to = std::numeric_limits<double>::infinity();
  // Of more rows than this, the newest are kept.
  std::size_t capacity = kDefaultCapacity;
  LogLimits limits;
};

struct LoadResult {
  History history;
  std::string error;  // empty when read
  bool cancelled = false;
  std::uint64_t rows = 0;     // rows read from the log
  std::uint64_t outside = 0;  // rows outside the range
  std::uint64_t untimed = 0;  // rows whose time column held no date-time
  std::uint64_t dropped = 0;  // rows beyond the capacity (the oldest)
  bool reordered = false;     // the times went back somewhere: rows sorted by time
  LoadResult() : history(1) {}
};

// Progress of a load, shared with the thread that reads.
struct LoadProgress {
  std::atomic<double> fraction{0};
  std::atomic<bool> cancel{false};
};

// Reads a log on the calling thread, reporting into `progress` and
// stopping soon after progress.cancel is set. Never throws: a failure of
// any kind (memory too) is a load with an error.
LoadResult loadLog(const LoadRequest& request, LoadProgress& progress);

// A load on a thread of its own, which nothing it meets ends other than as a
// failed load. The destructor cancels and waits.
class LoadJob {
 public:
  explicit LoadJob(LoadRequest request);
  ~LoadJob();
  LoadJob(const LoadJob&) = delete;
  LoadJob& operator=(const LoadJob&) = delete;

  double fraction() const { return progress_.fraction.load(); }
  bool done() const { return done_.load(); }
  void cancel() { progress_.cancel = true; }
  // The result, once done(); then the job holds nothing any more.
  LoadResult take();
  const LoadRequest& request() const { return request_; }

 private:
  LoadRequest request_;
  LoadProgress progress_;
  std::atomic<bool> done_{false};
  std::atomic<bool> failed_{false};  // the thread met a failure it could not even report
  LoadResult result_;
  std::thread thread_;
};

}  // namespace vantor::trend
