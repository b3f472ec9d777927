/*
 * Drives libpq without blocking. open() starts a connection and steps PQconnectPoll while
 * waitFor() polls the socket against one deadline and the owner's stop flag. exec() and copyIn()
 * send a statement; then flush() pushes out what libpq has buffered, and collect() reads results
 * until libpq has no more, keeping the first server error and its SQLSTATE. A time-out, a stop or
 * a socket failure goes through fail(), which marks the connection broken, so every later exec()
 * or copyIn() fails at once without touching the socket.
 */
#include "connection.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace vantor::historian {

namespace {

// A monotonic clock, so setting the system time neither shortens nor stretches a deadline.
std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

enum class Waited { Ready, TimedOut, Stopped, Failed };

// Waits for the socket in slices of at most 100 ms, so that a stop is seen.
Waited waitFor(int socket, bool forWrite, std::int64_t deadline, const std::atomic<bool>* stop) {
  if (socket < 0) return Waited::Failed;
  for (;;) {
    if (stop && stop->load()) return Waited::Stopped;
    const std::int64_t left = deadline - nowMs();
    if (left <= 0) return Waited::TimedOut;
    // When writing, readability is watched too, so data the server sends meanwhile wakes the wait
    // and the caller can consume it.
    pollfd p{socket, static_cast<short>(forWrite ? POLLOUT | POLLIN : POLLIN), 0};
    // For example, with 350 ms left it polls for 100, 100, 100 and then 50 ms, checking the stop
    // flag between slices.
    const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 100)));
    if (n > 0) return Waited::Ready;
    // An empty slice or EINTR loops back to check the stop flag and the deadline again.
    if (n < 0 && errno != EINTR) return Waited::Failed;
  }
}

// Failed, and Ready (which callers never pass), get the "connection lost" text.
const char* waitedText(Waited w) {
  switch (w) {
    case Waited::TimedOut: return "サーバーからの応答がありません（時間切れ）";
    case Waited::Stopped: return "停止しました";
    default: return "接続が切れました";
  }
}

}  // namespace

std::string firstLine(const char* message) {
  std::string s = message ? message : "";
  // libpq's "FATAL:  " or "ERROR:  " heads stay; only the line end goes.
  const auto nl = s.find('\n');
  if (nl != std::string::npos) s.erase(nl);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

std::unique_ptr<Connection> Connection::open(const std::string& conninfo, int timeoutMs, std::string& error,
                                             const std::atomic<bool>* stop) {
  // One deadline covers the whole handshake, however many polling steps it takes.
  const std::int64_t deadline = nowMs() + timeoutMs;
  // Our defaults come first: what the connection string says overrides them.
  const char* keys[] = {"connect_timeout", "client_encoding", "application_name", "dbname", nullptr};
  // Whole seconds, rounded up and at least 1: 2500 ms gives "3" and 0 ms gives "1".
  const std::string seconds = std::to_string(std::max(1, (timeoutMs + 999) / 1000));
  const char* values[] = {seconds.c_str(), "UTF8", "vantor", conninfo.c_str(), nullptr};
  // The last argument, expand_dbname, makes libpq read the dbname value as a connection string or
  // URI, whose settings override the keywords before it.
  PGconn* conn = PQconnectStartParams(keys, values, 1);
  if (!conn) {
    error = "out of memory";
    return nullptr;
  }
  auto fail = [&](std::string why) -> std::unique_ptr<Connection> {
    error = std::move(why);
    PQfinish(conn);
    return nullptr;
  };
  if (PQstatus(conn) == CONNECTION_BAD) return fail(firstLine(PQerrorMessage(conn)));
  // libpq requires the first wait after PQconnectStartParams to be for writing.
  PostgresPollingStatusType st = PGRES_POLLING_WRITING;
  for (;;) {
    if (st == PGRES_POLLING_OK) break;
    if (st == PGRES_POLLING_FAILED) return fail(firstLine(PQerrorMessage(conn)));
    const Waited w = waitFor(PQsocket(conn), st == PGRES_POLLING_WRITING, deadline, stop);
    if (w != Waited::Ready) {
      // A time-out while connecting gets its own message; a stop or a failure uses the shared
      // texts.
      std::string why = w == Waited::TimedOut ? "サーバーに接続できません（時間切れ）" : waitedText(w);
      return fail(why);
    }
    st = PQconnectPoll(conn);
  }
  // In non-blocking mode, sending and PQputCopyData return instead of blocking, which flush() and
  // copyIn() rely on to keep their deadline.
  if (PQsetnonblocking(conn, 1) != 0) return fail(firstLine(PQerrorMessage(conn)));
  // Notices ("already exists, skipping") are of no use to the user.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return std::unique_ptr<Connection>(new Connection(conn, stop));
}

Connection::~Connection() { PQfinish(conn_); }

// Returns false so callers can write `return fail(...)`.
bool Connection::fail(Outcome& out, std::string why) {
  broken_ = true;
  out.ok = false;
  out.broken = true;
  out.error = std::move(why);
  return false;
}

bool Connection::flush(std::int64_t deadline, Outcome& out) {
  for (;;) {
    // PQflush gives 0 when everything is sent, 1 when data remains and -1 on failure.
    const int r = PQflush(conn_);
    if (r == 0) return true;
    if (r < 0) return fail(out, firstLine(PQerrorMessage(conn_)));
    const Waited w = waitFor(PQsocket(conn_), true, deadline, stop_);
    if (w != Waited::Ready) return fail(out, waitedText(w));
    // The server may be sending too (a notice, an early error).
    if (!PQconsumeInput(conn_)) return fail(out, firstLine(PQerrorMessage(conn_)));
  }
}

bool Connection::collect(std::int64_t deadline, Outcome& out) {
  for (;;) {
    while (PQisBusy(conn_)) {
      const Waited w = waitFor(PQsocket(conn_), false, deadline, stop_);
      if (w != Waited::Ready) return fail(out, waitedText(w));
      if (!PQconsumeInput(conn_)) return fail(out, firstLine(PQerrorMessage(conn_)));
    }
    PGresult* r = PQgetResult(conn_);
    // A null result means the command's results are all read.
    if (!r) break;
    const ExecStatusType s = PQresultStatus(r);
    if (s == PGRES_COPY_IN) {
      // Only copyIn() asks for data; hand the result back to it.
      out.ok = true;
      out.result.reset(r);
      return true;
    }
    if (s == PGRES_FATAL_ERROR || s == PGRES_NONFATAL_ERROR) {
      // Only the first error is kept; the loop still drains later results so the connection is
      // ready for the next command.
      if (out.error.empty()) {
        out.error = firstLine(PQresultErrorMessage(r));
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        out.sqlstate = state ? state : "";
      }
      PQclear(r);
      continue;
    }
    // A later result replaces an earlier one, so the last one stays.
    out.result.reset(r);
  }
  // A lost connection can end the results without an error result, so the status is checked as
  // well.
  if (PQstatus(conn_) == CONNECTION_BAD) return fail(out, firstLine(PQerrorMessage(conn_)));
  out.ok = out.error.empty();
  return out.ok;
}

Outcome Connection::exec(std::string_view sql, const std::vector<std::string>& params, int timeoutMs) {
  Outcome out;
  if (broken_) {
    fail(out, "接続が切れました");
    return out;
  }
  const std::int64_t deadline = nowMs() + timeoutMs;
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p.c_str());
  const std::string text(sql);
  // Parameters are sent as text with no types given, so the server infers their types.
  if (!PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr,
                         0)) {
    fail(out, firstLine(PQerrorMessage(conn_)));
    return out;
  }
  if (flush(deadline, out)) collect(deadline, out);
  return out;
}

Outcome Connection::copyIn(std::string_view sql, const std::function<bool(std::string&)>& next, int timeoutMs) {
  Outcome out;
  if (broken_) {
    fail(out, "接続が切れました");
    return out;
  }
  const std::int64_t deadline = nowMs() + timeoutMs;
  const std::string text(sql);
  if (!PQsendQuery(conn_, text.c_str())) {
    fail(out, firstLine(PQerrorMessage(conn_)));
    return out;
  }
  // The first collect() should stop at the COPY_IN result; if the statement was not COPY ... FROM
  // STDIN, no such result comes.
  if (!flush(deadline, out) || !collect(deadline, out)) return out;
  if (!out.result || PQresultStatus(out.result.get()) != PGRES_COPY_IN) {
    out.ok = false;
    if (out.error.empty()) out.error = "COPY was not accepted";
    return out;
  }
  // The COPY_IN result is released, so the caller sees only the COPY's final result.
  out.result.reset();
  // A piece that does not fit into libpq's buffer waits for the socket.
  auto put = [&](auto&& call) {
    for (;;) {
      const int r = call();
      if (r == 1) return true;
      if (r < 0) return fail(out, firstLine(PQerrorMessage(conn_)));
      if (!flush(deadline, out)) return false;
      const Waited w = waitFor(PQsocket(conn_), true, deadline, stop_);
      if (w != Waited::Ready) return fail(out, waitedText(w));
    }
  };
  std::string piece;
  for (;;) {
    piece.clear();
    if (!next(piece)) break;
    std::string_view c = piece;
    // libpq takes an int length: very large pieces go in parts.
    while (!c.empty()) {
      // A 3 GiB piece goes out as three calls of 2^30 bytes.
      const std::size_t n = std::min<std::size_t>(c.size(), 1u << 30);
      if (!put([&] { return PQputCopyData(conn_, c.data(), static_cast<int>(n)); })) return out;
      c.remove_prefix(n);
    }
  }
  if (!put([&] { return PQputCopyEnd(conn_, nullptr); })) return out;
  // The COPY's outcome arrives here; a key conflict shows as an error whose sqlstate is
  // kUniqueViolation.
  if (flush(deadline, out)) collect(deadline, out);
  return out;
}

}  // namespace vantor::historian
