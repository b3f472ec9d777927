#pragma once
// One libpq connection driven in non-blocking mode: every wait on the
// server (connecting, the TLS handshake, sending, the answer) has a
// deadline and ends early when the owner asks to stop. A connection that
// timed out or lost its socket is broken and must be dropped: the server
// may still finish what it was sent, which the unique key makes harmless.
#include <libpq-fe.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::historian {

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

struct Outcome {
  bool ok = false;
  bool broken = false;   // the connection cannot be used further
  std::string error;     // the server's or libpq's words
  std::string sqlstate;  // of a server error, else empty
  ResultPtr result;      // the last result (rows of a query)
};

inline constexpr std::string_view kUniqueViolation = "23505";

class Connection {
 public:
  // Connects with `conninfo` (a connection string or URI; libpq finds the
  // password in ~/.pgpass or PGPASSWORD); the client encoding is UTF-8.
  // Null with `error` set when the server cannot be reached in time.
  static std::unique_ptr<Connection> open(const std::string& conninfo, int timeoutMs, std::string& error,
                                          const std::atomic<bool>* stop = nullptr);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One statement, its parameters as text.
  Outcome exec(std::string_view sql, const std::vector<std::string>& params, int timeoutMs);
  Outcome exec(std::string_view sql, int timeoutMs) { return exec(sql, {}, timeoutMs); }
  // COPY ... FROM STDIN with the pieces that `next` gives as its data, in
  // order: it fills the string it is given and returns false when there
  // are no more. Each piece goes out while the next one is made.
  Outcome copyIn(std::string_view sql, const std::function<bool(std::string&)>& next, int timeoutMs);

  bool broken() const { return broken_; }
  PGconn* raw() { return conn_; }

 private:
  Connection(PGconn* conn, const std::atomic<bool>* stop) : conn_(conn), stop_(stop) {}
  bool flush(std::int64_t deadline, Outcome& out);
  bool collect(std::int64_t deadline, Outcome& out);
  bool fail(Outcome& out, std::string why);

  PGconn* conn_;
  const std::atomic<bool>* stop_;
  bool broken_ = false;
};

// The first line of libpq's message, without its line end.
std::string firstLine(const char* message);

}  // namespace vantor::historian
