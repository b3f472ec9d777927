/*
 * Inspects and loads log files that are SQLite databases or CSV text. inspectLog sniffs the head
 * of the file to pick the kind and, for a database, lists its tables. inspectTable lists the
 * columns, estimates the row count and finds date-time columns by votes over a sample of rows.
 * loadLog reads each row through RowSink, which turns texts into an x and values, adds them to the
 * History in chunks, and finally sorts if needed and drops columns without values. The public
 * entry points turn exceptions into messages; LoadJob runs loadLog on its own thread, sharing
 * cancel and progress through LoadProgress.
 */
#include "vantor/trend/log_reader.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "vantor/base/cp932.h"
#include "vantor/logging/log_format.h"
#include "vantor/trend/time_text.h"

namespace vantor::trend {

namespace {

constexpr int kBusyTimeoutMs = 2000;
// Rows looked at to find the date-time columns.
constexpr int kSampleRows = 200;
// Rows between two looks at the cancel flag and two progress reports.
constexpr std::uint64_t kReportEvery = 4096;
constexpr std::size_t kChunk = 4 << 20;

// ORs every byte together; any byte with the high bit set makes the text non-ASCII, and only such
// text goes through the CP932 conversion.
bool isAscii(std::string_view s) {
  unsigned char high = 0;
  for (char c : s) high |= static_cast<unsigned char>(c);
  return high < 0x80;
}

// Reads the whole file head (up to `size` bytes).
std::string head(const std::string& path, std::size_t size, int* err) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; anything but a regular file is then refused.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *err = errno;
    return {};
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *err = ::fstat(fd, &st) != 0 ? errno : EINVAL;
    ::close(fd);
    return {};
  }
  // Reads until `size` bytes or end of file; EINTR retries, and a read error ends with what was
  // read so far.
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, bytes.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  *err = 0;
  return bytes;
}

std::string systemError(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// 32768 -> "32,768".
std::string grouped(std::uint64_t n) {
  // A comma goes before digit i when the digits left are a multiple of three. Example: "1234"
  // gives "1,234".
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string byteText(std::size_t n) {
  // Whole MiB or KiB are shown as such, anything else in bytes. Example: 2097152 gives "2 MiB";
  // 1536 gives "1,536 バイト".
  if (n >= (1u << 20) && n % (1u << 20) == 0) return grouped(n >> 20) + " MiB";
  if (n >= 1024 && n % 1024 == 0) return grouped(n >> 10) + " KiB";
  return grouped(n) + " バイト";
}

// The fields of a record worth keeping: one more than the columns allowed
// tells a header of too many.
std::size_t fieldsToKeep(const LogLimits& limits) {
  // Adding one to the largest size_t would wrap to 0, so that limit is kept as is.
  return limits.columns < std::numeric_limits<std::size_t>::max() ? limits.columns + 1 : limits.columns;
}

// The size of a file; 0 when there is none.
double fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
}

// --- SQLite -----------------------------------------------------------------------

struct Db {
  sqlite3* db = nullptr;
  explicit Db(const std::string& path) {
    const std::string name = sqliteFileName(path);
    // A connection is only ever used by the thread that opened it.
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      // The message is kept for the caller, since the handle is closed and cleared.
      error = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      db = nullptr;
      return;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
  }
  ~Db() { sqlite3_close(db); }
  std::string error;
};

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const std::string& sql) {
    // A failed prepare leaves `s` null, and every caller checks it before stepping.
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) s = nullptr;
  }
  ~Stmt() { sqlite3_finalize(s); }
  // The view points into SQLite's row and holds only until the next step, reset or finalize.
  std::string_view text(int c) const {
    const unsigned char* t = sqlite3_column_text(s, c);
    return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, c)))
             : std::string_view();
  }
};

std::vector<std::string> sqliteColumns(sqlite3* db, const std::string& table) {
  std::vector<std::string> names;
  Stmt info(db, "SELECT name FROM pragma_table_info(?1)");
  if (!info.s) return names;
  // The table name is bound as a parameter. A missing table gives no rows and an empty list.
  sqlite3_bind_text(info.s, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  while (sqlite3_step(info.s) == SQLITE_ROW) names.emplace_back(info.text(0));
  return names;
}

// --- Choosing time columns ---------------------------------------------------------

struct TimeVotes {
  // Per column: how many sampled values were non-blank and how many of those read as date-times.
  std::vector<int> filled, dates;
  explicit TimeVotes(std::size_t columns) : filled(columns), dates(columns) {}
  void row(std::size_t c, std::string_view value) {
    if (value.find_first_not_of(" \t") == std::string_view::npos) return;
    ++filled[c];
    double t;
    std::string text = isAscii(value) ? std::string(value) : fromCp932(value);
    if (parseDateTime(text, t)) ++dates[c];
  }
  std::vector<std::string> columns(const std::vector<std::string>& names) const {
    std::vector<std::size_t> found;
    for (std::size_t c = 0; c < names.size(); ++c)
      if (dates[c] > 0 && dates[c] * 10 >= filled[c] * 9) found.push_back(c);
    std::stable_sort(found.begin(), found.end(), [this](std::size_t a, std::size_t b) { return dates[a] > dates[b]; });
    std::vector<std::string> out;
    for (std::size_t c : found) out.push_back(names[c]);
    return out;
  }
};

// Names of a CSV header made unique: a second "電圧" becomes "電圧 (2)".
std::vector<std::string> uniqueNames(std::vector<std::string> names) {
  std::unordered_set<std::string> taken(names.begin(), names.end());
  std::unordered_map<std::string, int> seen;
  // The first of each name stays. Later ones take the lowest " (n)" from 2 up that clashes with no
  // name. Example: "a", "a", "a (2)" give "a", "a (3)", "a (2)".
  for (auto& name : names) {
    int& next = seen[name];  // the number the next one of this name tries
    if (next == 0) {
      next = 2;
      continue;
    }
    std::string candidate;
    do candidate = name + " (" + std::to_string(next++) + ")";
    while (taken.count(candidate));
    taken.insert(candidate);
    name = std::move(candidate);
  }
  return names;
}

// --- Loading ---------------------------------------------------------------------

// Turns rows of value texts into history rows.
class RowSink {
 public:
  // The time column feeds x and is not stored as a value. Example: a budget of 1,000,000 values
  // and 9 value columns give 10 per row, so at most 100,000 rows.
  RowSink(const LoadRequest& r, const std::vector<std::string>& columns, LoadResult& out) : req_(r), out_(out) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (r.time.kind == TimeSource::Column && columns[c] == r.time.column) timeColumn_ = static_cast<int>(c);
      else source_.push_back(static_cast<int>(c));
    }
    // The values kept in all stay within the budget: of many columns, fewer
    // rows (the x column counts too).
    const std::size_t perRow = source_.size() + 1;
    const std::size_t rows = std::max<std::size_t>(1, r.limits.values / perRow);
    out_.history = History(std::min(r.capacity, rows), r.time.kind == TimeSource::Row ? XKind::Row : XKind::Time);
    for (int c : source_) out_.history.addColumn(columns[static_cast<std::size_t>(c)]);
    // Example: 9 value columns give 1,048,576 / 10, clamped to 4096 rows; 1000 columns give 1047
    // rows.
    chunk_ = std::clamp<std::size_t>(kChunkValues / perRow, 1, kChunkRows);
    ys_.resize(source_.size());
  }
  bool timeColumnFound() const { return req_.time.kind != TimeSource::Column || timeColumn_ >= 0; }

  // One row; `field(c)` gives the text of source column c. False once no
  // later row can fall into the range.
  template <class Field>
  bool add(Field&& field) {
    // Every row counts in `rows`; number_ numbers rows from 1 and feeds Row and Interval x.
    ++out_.rows;
    ++number_;
    double x;
    switch (req_.time.kind) {
      case TimeSource::Row: x = static_cast<double>(number_); break;
      // Example: start 100, interval 0.5, row 3 gives x = 101.
      case TimeSource::Interval: x = req_.time.start + static_cast<double>(number_ - 1) * req_.time.interval; break;
      default: {
        std::string_view t = field(timeColumn_);
        std::string text;
        if (!isAscii(t)) {
          text = fromCp932(t);
          t = text;
        }
        if (!parseDateTime(t, x)) {
          // A row whose time does not read is counted and skipped, and reading goes on.
          ++out_.untimed;
          return true;
        }
      }
    }
    // Both ends of the range are inclusive.
    if (x < req_.from || x > req_.to) {
      ++out_.outside;
      // Row numbers and intervals only grow.
      return !(x > req_.to && req_.time.kind != TimeSource::Column);
    }
    for (std::size_t i = 0; i < source_.size(); ++i) ys_[i].push_back(pointValue(field(source_[i])));
    // One x below its predecessor is enough for finish() to sort.
    if (!(x >= lastX_)) unordered_ = true;
    lastX_ = x;
    xs_.push_back(x);
    if (xs_.size() == chunk_) flush();
    return true;
  }

  // The dropped count is read after the last flush. Sorting happens only when some row came out of
  // order. Columns that never got a value are removed.
  void finish() {
    flush();
    History& h = out_.history;
    out_.dropped = h.dropped();
    if (unordered_) out_.reordered = h.sortRows();
    std::vector<int> keep;
    for (int c = 0; c < h.columns(); ++c)
      if (h.column(c).hasValues()) keep.push_back(c);
    h.keepColumns(keep);
  }

 private:
  const LoadRequest& req_;
  LoadResult& out_;
  std::vector<int> source_;
  int timeColumn_ = -1;
  // Rows not yet in the history, column by column: they go in a chunk at a
  // time, which is cheaper than a row at a time. A chunk holds at most
  // kChunkValues values, whatever the number of columns.
  static constexpr std::size_t kChunkRows = 4096;
  static constexpr std::size_t kChunkValues = 1u << 20;
  std::size_t chunk_ = kChunkRows;
  void flush() {
    out_.history.appendColumnsUnordered(xs_.data(), ys_, xs_.size());
    xs_.clear();
    for (auto& y : ys_) y.clear();
  }
  std::vector<double> xs_;
  std::vector<std::vector<double>> ys_;
  std::uint64_t number_ = 0;
  // Minus infinity, so the first row never counts as out of order.
  double lastX_ = -std::numeric_limits<double>::infinity();
  bool unordered_ = false;
};

void loadSqlite(const LoadRequest& r, LoadProgress& progress, LoadResult& out) {
  Db db(r.path);
  if (!db.db) {
    out.error = r.path + ": " + db.error;
    return;
  }
  std::vector<std::string> columns = sqliteColumns(db.db, r.table);
  if (columns.empty()) {
    out.error = "テーブル「" + r.table + "」が見つかりません。";
    return;
  }
  if (columns.size() > r.limits.columns) {
    out.error = tooManyColumnsMessage(r.limits);
    return;
  }
  RowSink sink(r, columns, out);
  if (!sink.timeColumnFound()) {
    out.error = "列「" + r.time.column + "」が見つかりません。";
    return;
  }
  // max(rowid) serves both to size the history and to scale progress.
  double lastRowid = 0;
  {
    Stmt max(db.db, "SELECT max(rowid) FROM " + quoteIdentifier(r.table));
    if (max.s && sqlite3_step(max.s) == SQLITE_ROW) lastRowid = sqlite3_column_double(max.s, 0);
  }
  // The logger numbers its rows from 1 without gaps: the last row number is
  // (about) the number of rows. Any other file may number them as it likes:
  // no more rows than the file has room for are reserved (a row takes at
  // least a byte per column and a few more).
  const double room = (fileSize(r.path) + fileSize(r.path + "-wal")) / static_cast<double>(columns.size() + 5);
  // Example: 1,000,000 bytes of file and WAL and 15 columns allow 50,000 rows, so a max rowid of
  // 1,000,000 reserves only 50,000. The 1e12 cap keeps the conversion in range.
  const double expected = std::min(lastRowid, room);
  if (expected >= 1) out.history.reserve(static_cast<std::size_t>(std::min(expected, 1e12)));
  std::string sql = "SELECT ";
  for (std::size_t c = 0; c < columns.size(); ++c) sql += (c ? ", " : "") + quoteIdentifier(columns[c]);
  sql += " FROM " + quoteIdentifier(r.table);
  Stmt rows(db.db, sql);
  if (!rows.s) {
    out.error = r.path + ": " + sqlite3_errmsg(db.db);
    return;
  }
  int rc;
  std::uint64_t n = 0;
  // Each field's text holds only until the next step; RowSink parses it at once.
  auto field = [&rows](int c) { return rows.text(c); };
  while ((rc = sqlite3_step(rows.s)) == SQLITE_ROW) {
    // The sink needs no more rows; this counts as a normal end.
    if (!sink.add(field)) {
      rc = SQLITE_DONE;
      break;
    }
    if (++n % kReportEvery == 0) {
      // A cancel returns without finish(); loadLogIn then replaces the history.
      if (progress.cancel.load(std::memory_order_relaxed)) {
        out.cancelled = true;
        return;
      }
      if (lastRowid > 0) progress.fraction = std::min(1.0, static_cast<double>(n) / lastRowid);
    }
  }
  // Any code but SQLITE_DONE, such as a busy or corrupt database, ends the load with SQLite's
  // message.
  if (rc != SQLITE_DONE) {
    out.error = r.path + ": " + sqlite3_errmsg(db.db);
    return;
  }
  sink.finish();
}

// Reads a file in chunks and hands every complete record to `record`; the
// first record is the header. Returns false (with `error`) when the file
// cannot be read.
template <class Record>
bool readCsv(const std::string& path, const LogLimits& limits, LoadProgress* progress, std::string& error,
             Record&& record) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = systemError(path, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = systemError(path, EINVAL);
    ::close(fd);
    return false;
  }
  const double total = static_cast<double>(st.st_size);
  std::string buffer;
  std::size_t used = 0;  // bytes of `buffer` already split off
  double done = 0;
  CsvSplitter splitter;
  // One field more than the columns allowed: a header that has it is refused.
  splitter.setMaxFields(fieldsToKeep(limits));
  bool more = true, keepOn = true, ok = true;
  std::uint64_t records = 0;
  auto onRecord = [&](const std::vector<std::string_view>& fields) {
    if (!keepOn) return;
    ++records;
    keepOn = record(fields);
    if (progress && records % kReportEvery == 0 && progress->cancel.load(std::memory_order_relaxed)) keepOn = false;
  };
  while (more && keepOn) {
    buffer.erase(0, used);
    used = 0;
    const std::size_t old = buffer.size();
    // What is left of the file in one go (a log that grows meanwhile is read
    // on), in chunks of at most kChunk.
    const double left = std::clamp(total - done + 4096, 4096.0, static_cast<double>(kChunk));
    const std::size_t want = static_cast<std::size_t>(left);
    buffer.resize(old + want);
    ssize_t n;
    do {
      n = ::read(fd, buffer.data() + old, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error = systemError(path, errno);
      ok = false;
      break;
    }
    buffer.resize(old + static_cast<std::size_t>(n));
    more = n > 0;
    done += static_cast<double>(n);
    // Returns the bytes taken up by complete records. The splitter hears that input has ended only
    // on the round where read returned 0.
    used = splitter.split(buffer, !more, onRecord);
    if (progress && total > 0) progress->fraction = std::min(1.0, done / total);
    // What is left is one record that has not ended yet.
    if (more && keepOn && buffer.size() - used > limits.recordBytes) {
      // records + 1 is the unfinished record's number, with the header counted as record 1.
      error = recordTooLongMessage(records + 1, limits);
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

void loadCsv(const LoadRequest& r, LoadProgress& progress, LoadResult& out) {
  std::unique_ptr<RowSink> sink;
  std::string error;
  // The first record is the header: its names are converted from CP932 and made unique, and the
  // sink is built from them. Too many columns or a missing time column stops the read with a
  // message.
  bool ok = readCsv(r.path, r.limits, &progress, error, [&](const std::vector<std::string_view>& fields) {
    if (!sink) {
      if (fields.size() > r.limits.columns) {
        error = tooManyColumnsMessage(r.limits);
        return false;
      }
      std::vector<std::string> names;
      for (auto f : fields) names.push_back(fromCp932(f));
      sink = std::make_unique<RowSink>(r, uniqueNames(std::move(names)), out);
      if (!sink->timeColumnFound()) {
        error = "列「" + r.time.column + "」が見つかりません。";
        return false;
      }
      return true;
    }
    if (fields.size() == 1 && fields[0].empty()) return true;  // an empty line
    // A short row gives empty text for its missing fields.
    return sink->add([&fields](int c) {
      return static_cast<std::size_t>(c) < fields.size() ? fields[static_cast<std::size_t>(c)] : std::string_view();
    });
  });
  // The callback can stop reading with a message while readCsv still returns true.
  if (!ok || !error.empty()) {
    out.error = error;
    return;
  }
  // A cancel also stops readCsv with true, so it is told apart here.
  if (progress.cancel.load()) {
    out.cancelled = true;
    return;
  }
  // No record at all, not even a header.
  if (!sink) {
    out.error = r.path + ": 空のファイルです。";
    return;
  }
  sink->finish();
}

}  // namespace

std::string tooManyColumnsMessage(const LogLimits& limits) {
  return "列が多すぎるため読み込めません（" + grouped(limits.columns) + " 列まで）。";
}

std::string recordTooLongMessage(std::uint64_t record, const LogLimits& limits) {
  return grouped(record) + " 行目が長すぎるため読み込めません（1行 " + byteText(limits.recordBytes) + " まで）。";
}

LogFile inspectLog(const std::string& path) {
  LogFile out;
  int err = 0;
  // The first 64 KiB are enough for sniffLog to tell a database from text.
  std::string bytes = head(path, 65536, &err);
  if (err != 0) {
    out.error = systemError(path, err);
    return out;
  }
  const LogHead content = sniffLog(bytes);
  if (content == LogHead::SqliteDatabase) {
    out.kind = LogKind::Sqlite;
    Db db(path);
    if (!db.db) {
      out.error = path + ": " + db.error;
      return out;
    }
    Stmt tables(db.db,
                "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (!tables.s) {
      out.error = path + ": " + sqlite3_errmsg(db.db);
      return out;
    }
    while (sqlite3_step(tables.s) == SQLITE_ROW) out.tables.emplace_back(tables.text(0));
    if (out.tables.empty()) out.error = "データベースにテーブルがありません。";
    return out;
  }
  if (content == LogHead::Binary) {
    out.error = "SQLiteのデータベースでもCSVファイルでもありません。";
    return out;
  }
  if (bytes.empty()) {
    out.error = path + ": 空のファイルです。";
    return out;
  }
  out.kind = LogKind::Csv;
  return out;
}

namespace {

LogTable inspectTableIn(const std::string& path, LogKind kind, const std::string& table, const LogLimits& limits) {
  LogTable out;
  if (kind == LogKind::Sqlite) {
    Db db(path);
    if (!db.db) {
      out.error = path + ": " + db.error;
      return out;
    }
    out.columns = sqliteColumns(db.db, table);
    if (out.columns.empty()) {
      out.error = "テーブル「" + table + "」が見つかりません。";
      return out;
    }
    if (out.columns.size() > limits.columns) {
      out.columns.clear();
      out.error = tooManyColumnsMessage(limits);
      return out;
    }
    {
      Stmt max(db.db, "SELECT max(rowid) FROM " + quoteIdentifier(table));
      // max(rowid) is an estimate of the row count, not a count.
      if (max.s && sqlite3_step(max.s) == SQLITE_ROW) out.rows = sqlite3_column_int64(max.s, 0);
    }
    TimeVotes votes(out.columns.size());
    Stmt sample(db.db, "SELECT * FROM " + quoteIdentifier(table) + " LIMIT " + std::to_string(kSampleRows));
    if (sample.s)
      while (sqlite3_step(sample.s) == SQLITE_ROW)
        for (std::size_t c = 0; c < out.columns.size(); ++c) votes.row(c, sample.text(static_cast<int>(c)));
    out.timeColumns = votes.columns(out.columns);
    return out;
  }
  if (kind == LogKind::Csv) {
    int err = 0;
    struct stat st {};
    const double size = ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0;
    // Asks for one byte more than the file's size, at most 1 MiB. Fewer than 1 MiB bytes then
    // means the whole file was read, which tells the splitter that input has ended.
    std::string bytes = head(path, static_cast<std::size_t>(std::min(size + 1, double(1 << 20))), &err);
    if (err != 0) {
      out.error = systemError(path, err);
      return out;
    }
    CsvSplitter splitter;
    splitter.setMaxFields(fieldsToKeep(limits));
    std::unique_ptr<TimeVotes> votes;
    int rows = 0;
    std::int64_t records = 0;
    bool tooMany = false;
    std::size_t used = splitter.split(bytes, bytes.size() < (1u << 20), [&](const std::vector<std::string_view>& f) {
      ++records;
      if (tooMany) return;
      if (!votes) {
        if (f.size() > limits.columns) {
          tooMany = true;
          return;
        }
        std::vector<std::string> names;
        for (auto v : f) names.push_back(fromCp932(v));
        out.columns = uniqueNames(std::move(names));
        votes = std::make_unique<TimeVotes>(out.columns.size());
        return;
      }
      // Only the first kSampleRows data rows vote, but every record still counts toward the size
      // estimate.
      if (rows >= kSampleRows) return;
      ++rows;
      for (std::size_t c = 0; c < out.columns.size() && c < f.size(); ++c) votes->row(c, f[c]);
    });
    if (tooMany) {
      out.error = tooManyColumnsMessage(limits);
      return out;
    }
    if (!votes) {
      out.error = path + ": 見出しの行がありません。";
      return out;
    }
    out.timeColumns = votes->columns(out.columns);
    // About as many rows as the file holds records of the size seen so far.
    if (records > 1 && used > 0)
      out.rows = static_cast<std::int64_t>(std::llround(size / (static_cast<double>(used) / records))) - 1;
    return out;
  }
  out.error = "ログファイルではありません。";
  return out;
}

LoadResult loadLogIn(const LoadRequest& request, LoadProgress& progress) {
  LoadResult out;
  // The history is set up first, so every early return hands back one of the requested kind.
  out.history = History(request.capacity, request.time.kind == TimeSource::Row ? XKind::Row : XKind::Time);
  // !(interval > 0) also rejects NaN.
  if (request.time.kind == TimeSource::Interval && !(request.time.interval > 0)) {
    out.error = "間隔は0より大きい秒数で指定してください。";
    return out;
  }
  if (request.kind == LogKind::Sqlite) loadSqlite(request, progress, out);
  else if (request.kind == LogKind::Csv) loadCsv(request, progress, out);
  else out.error = "ログファイルではありません。";
  // A cancelled or failed load keeps only a history of capacity 1, so what was read is freed.
  if (out.cancelled || !out.error.empty()) out.history = History(1, out.history.xKind());
  return out;
}

constexpr const char* kOutOfMemory = "メモリが足りないため読み込めません。";

std::string failureText(const std::exception& e) {
  return std::string("読み込み中にエラーが起きました（") + e.what() + "）。";
}

}  // namespace

LogTable inspectTable(const std::string& path, LogKind kind, const std::string& table, const LogLimits& limits) {
  try {
    return inspectTableIn(path, kind, table, limits);
  } catch (const std::bad_alloc&) {
    LogTable out;
    out.error = kOutOfMemory;
    return out;
  } catch (const std::exception& e) {
    LogTable out;
    out.error = failureText(e);
    return out;
  }
}

LoadResult loadLog(const LoadRequest& request, LoadProgress& progress) {
  LoadResult out;
  try {
    out = loadLogIn(request, progress);
  } catch (const std::bad_alloc&) {
    // What was read is gone with the stack; the memory is free again.
    out = LoadResult();
    out.error = kOutOfMemory;
  } catch (const std::exception& e) {
    out = LoadResult();
    out.error = failureText(e);
  }
  // Progress ends at 1.0 whichever way the load went.
  progress.fraction = 1.0;
  return out;
}

LoadJob::LoadJob(LoadRequest request) : request_(std::move(request)) {
  // The load starts at construction. result_ is written only by this thread and read by take()
  // after the join.
  thread_ = std::thread([this] {
    // loadLog() reports its failures; should even that run out of memory,
    // the thread still ends as a failed load, never the program.
    try {
      result_ = loadLog(request_, progress_);
    } catch (...) {
      failed_ = true;
    }
    done_ = true;
  });
}

LoadJob::~LoadJob() {
  // Asks the load to stop, then joins, so the thread never outlives the job.
  cancel();
  if (thread_.joinable()) thread_.join();
}

// Blocks until the load ends. An exception that escaped loadLog is reported as running out of
// memory.
LoadResult LoadJob::take() {
  if (thread_.joinable()) thread_.join();
  if (failed_) {
    LoadResult failed;
    failed.error = kOutOfMemory;
    return failed;
  }
  return std::move(result_);
}

}  // namespace vantor::trend
