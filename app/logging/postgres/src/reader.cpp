/*
 * Reads stored history back over a connection opened on demand: series lists every distinct
 * (station, item), span gives the time range of an item's numeric values, values returns raw
 * points in time order, and decimate reduces a time range to per-column summaries. Every query
 * goes through run, which calls ready to reuse the connection or reopen it, and leaves the failure
 * text in error_. A broken connection is dropped, so the next call reconnects. Times cross the
 * wire as integer microseconds since 1970, which the server converts with date_part and
 * to_timestamp.
 */
#include "vantor/historian/reader.h"

#include <charconv>
#include <cstdlib>

#include "connection.h"
#include "vantor/historian/settings.h"

namespace vantor::historian {

namespace {

// Loose index scan over the primary key: one step per (station, item).
constexpr const char* kSeries =
    "WITH RECURSIVE s AS ("
    " (SELECT station, item FROM vantor_history ORDER BY station, item LIMIT 1)"
    " UNION ALL"
    " SELECT n.station, n.item FROM s, LATERAL (SELECT h.station, h.item FROM vantor_history h"
    "   WHERE (h.station, h.item) > (s.station, s.item) ORDER BY h.station, h.item LIMIT 1) n)"
    "SELECT station, item FROM s";

// Only rows with a number count; when there are none, min and max come back NULL.
constexpr const char* kSpan =
    "SELECT (date_part('epoch', min(time)) * 1e6)::int8, (date_part('epoch', max(time)) * 1e6)::int8"
    " FROM vantor_history WHERE station = $1 AND item = $2 AND value IS NOT NULL";

// From is inclusive and to is exclusive, both given in microseconds and divided on the server;
// LIMIT caps the number of points.
constexpr const char* kValues =
    "SELECT (date_part('epoch', time) * 1e6)::int8, value FROM vantor_history"
    " WHERE station = $1 AND item = $2 AND time >= to_timestamp($3::float8 / 1e6)"
    " AND time < to_timestamp($4::float8 / 1e6) AND value IS NOT NULL ORDER BY time LIMIT $5";

// Per column: minimum and maximum in one pass over the item's rows, and the
// first and last values looked up through the key by the column's first and
// last time (a subquery each, so that the planner never reads the rows twice
// to join them).
constexpr const char* kDecimate =
    "WITH g AS ("
    " SELECT least($5::int - 1, floor((date_part('epoch', time) - $3::float8) * $5::int"
    "        / ($4::float8 - $3::float8)))::int AS b,"
    "        min(value) AS lo, max(value) AS hi, min(time) AS t0, max(time) AS t1, count(*) AS n"
    " FROM vantor_history"
    " WHERE station = $1 AND item = $2 AND time >= to_timestamp($3::float8) AND time < to_timestamp($4::float8)"
    "   AND value IS NOT NULL"
    " GROUP BY 1)"
    "SELECT g.b, g.lo, g.hi,"
    "       (SELECT f.value FROM vantor_history f WHERE f.station = $1 AND f.item = $2 AND f.time = g.t0),"
    "       (SELECT l.value FROM vantor_history l WHERE l.station = $1 AND l.item = $2 AND l.time = g.t1),"
    "       (date_part('epoch', g.t0) * 1e6)::int8, (date_part('epoch', g.t1) * 1e6)::int8, g.n"
    " FROM g ORDER BY g.b";

// The text is parsed as a 64-bit integer; text that does not parse, such as the empty text libpq
// gives for NULL, leaves 0.
std::int64_t int64At(PGresult* r, int row, int col) {
  const char* t = PQgetvalue(r, row, col);
  std::int64_t v = 0;
  std::from_chars(t, t + std::char_traits<char>::length(t), v);
  return v;
}
// strtod gives 0 for the empty text of a NULL field.
double doubleAt(PGresult* r, int row, int col) { return std::strtod(PQgetvalue(r, row, col), nullptr); }

// Seconds with microseconds, as the server reads a float8.
std::string secondsText(std::int64_t us) {
  // to_chars writes the shortest text that reads back as the same double, so the server sees the
  // same seconds.
  char buf[48];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(us) / 1e6);
  return std::string(buf, p);
}

}  // namespace

HistorianReader::HistorianReader(std::string server, int timeoutMs)
    : server_(std::move(server)), timeoutMs_(timeoutMs) {}
HistorianReader::~HistorianReader() = default;

// A live connection is reused; otherwise the server text is vetted before opening, so a malformed
// or password-bearing setting is reported without a connection attempt.
bool HistorianReader::ready() {
  error_.clear();
  if (conn_ && !conn_->broken()) return true;
  conn_.reset();
  if (auto problem = serverProblem(server_)) {
    error_ = *problem;
    return false;
  }
  conn_ = Connection::open(server_, timeoutMs_, error_);
  return conn_ != nullptr;
}

// result must point at the caller's ResultPtr and is filled only on success; a broken outcome
// drops the connection so that the next ready reopens it.
bool HistorianReader::run(const char* sql, const std::vector<std::string>& params, void* result) {
  if (!ready()) return false;
  Outcome o = conn_->exec(sql, params, timeoutMs_);
  if (!o.ok) {
    error_ = o.error;
    if (o.broken) conn_.reset();
    return false;
  }
  *static_cast<ResultPtr*>(result) = std::move(o.result);
  return true;
}

bool HistorianReader::series(std::vector<Series>& out) {
  out.clear();
  ResultPtr r;
  // The recursive query steps through the key one distinct pair at a time, so rows arrive ordered
  // by station, then item.
  if (!run(kSeries, {}, &r)) return false;
  for (int i = 0; i < PQntuples(r.get()); ++i) out.push_back({PQgetvalue(r.get(), i, 0), PQgetvalue(r.get(), i, 1)});
  return true;
}

bool HistorianReader::span(const Series& s, std::int64_t& firstUs, std::int64_t& lastUs) {
  ResultPtr r;
  if (!run(kSpan, {s.station, s.item}, &r)) return false;
  // The aggregate always returns one row; a NULL first column means no numeric values, which gives
  // false with error_ left empty.
  if (PQntuples(r.get()) != 1 || PQgetisnull(r.get(), 0, 0)) return false;
  firstUs = int64At(r.get(), 0, 0);
  lastUs = int64At(r.get(), 0, 1);
  return true;
}

bool HistorianReader::values(const Series& s, std::int64_t fromUs, std::int64_t toUs, std::size_t limit,
                             std::vector<Point>& out) {
  out.clear();
  ResultPtr r;
  if (!run(kValues, {s.station, s.item, std::to_string(fromUs), std::to_string(toUs), std::to_string(limit)}, &r))
    return false;
  const int n = PQntuples(r.get());
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back({int64At(r.get(), i, 0), doubleAt(r.get(), i, 1)});
  return true;
}

bool HistorianReader::decimate(const Series& s, std::int64_t fromUs, std::int64_t toUs, int columns,
                               std::vector<Bucket>& out) {
  out.clear();
  // Zero columns, or an empty or reversed range, gives no buckets and counts as success without
  // asking the server.
  if (columns < 1 || toUs <= fromUs) {
    error_.clear();
    return true;
  }
  ResultPtr r;
  // Bounds go as seconds because the query divides by their difference: with 0 to 100 s and 10
  // columns, a value at 37 s lands in column floor(3.7) = 3, and least() keeps the far end in
  // column 9.
  if (!run(kDecimate, {s.station, s.item, secondsText(fromUs), secondsText(toUs), std::to_string(columns)}, &r))
    return false;
  const int n = PQntuples(r.get());
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    Bucket b;
    // Columns without rows are absent, so out holds only filled columns, in column order.
    b.column = static_cast<int>(int64At(r.get(), i, 0));
    b.min = doubleAt(r.get(), i, 1);
    b.max = doubleAt(r.get(), i, 2);
    b.first = doubleAt(r.get(), i, 3);
    b.last = doubleAt(r.get(), i, 4);
    b.firstUs = int64At(r.get(), i, 5);
    b.lastUs = int64At(r.get(), i, 6);
    b.count = int64At(r.get(), i, 7);
    out.push_back(b);
  }
  return true;
}

}  // namespace vantor::historian
