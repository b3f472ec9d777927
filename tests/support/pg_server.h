#pragma once
// A PostgreSQL server of its own for a test or a benchmark: a cluster made
// by initdb in a temporary folder, run as an unprivileged user (nobody when
// the process runs as root, as initdb and postgres refuse root), listening
// on 127.0.0.1 and a free port only; stopped and removed at the end.
#include <string>
#include <vector>

class PgServer {
 public:
  struct Options {
    bool password = false;  // host connections need kPassword (SCRAM)
    bool tls = false;       // ssl=on with a certificate for "localhost" made by openssl
    bool durable = false;   // fsync on, as a real server (benchmarks)
    // The processors the server runs on ("0"; empty: those of the caller),
    // for benchmarks that stand for a server on another machine.
    std::string cpus;
  };
  static constexpr const char* kUser = "vantor";
  static constexpr const char* kPassword = "Zq7-secret-Kp2";

  // The folder of initdb, pg_ctl and psql; empty when PostgreSQL is not
  // installed (tests then skip).
  static std::string binDir();

  PgServer() : PgServer(Options{}) {}
  explicit PgServer(Options options);  // initdb and start; see ok()
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool start();
  bool stop(bool immediate = false);

  int port() const { return port_; }
  const std::string& folder() const { return folder_; }
  // "host=127.0.0.1 port=N user=vantor dbname=postgres connect_timeout=10"
  std::string conninfo() const;
  // The server's certificate (its own root) when made with tls.
  std::string certificate() const { return folder_ + "/server.crt"; }

  // Runs `sql` through libpq (with the password when the server wants
  // one); the rows as texts ("" for NULL), or an empty list with `error`.
  std::vector<std::vector<std::string>> query(const std::string& sql, std::string* error = nullptr) const;

 private:
  bool run(const std::string& command);
  std::string asServerUser() const;

  Options options_;
  std::string folder_;
  std::string error_;
  int port_ = 0;
  bool running_ = false;
};
