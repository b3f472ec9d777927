/*
 * Builds a private PostgreSQL cluster through shell commands whose output is logged to
 * commands.log in its folder. The constructor finds the binaries, makes the folder, runs initdb,
 * appends settings and starts the server, stopping at the first failure with a message in error_.
 * The destructor stops the server immediately and deletes the folder. query opens a fresh libpq
 * connection on each call.
 */
#include "pg_server.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Binds port 0 on loopback to learn a free port, then releases it for the server; returns 0 if
// binding fails.
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

}  // namespace

std::string PgServer::binDir() {
  for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"})
    if (fs::exists(std::string(dir) + "/initdb") && fs::exists(std::string(dir) + "/pg_ctl")) return dir;
  return {};
}

// As root, server commands run through setpriv as nobody:nogroup without supplementary groups.
std::string PgServer::asServerUser() const {
  return ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups -- " : "";
}

bool PgServer::run(const std::string& command) {
  // Runs the command through the shell from the cluster folder; on failure the whole log so far
  // goes into error_.
  const std::string full = "cd '" + folder_ + "' && " + command + " >>'" + folder_ + "/commands.log' 2>&1";
  if (std::system(full.c_str()) == 0) return true;
  std::ifstream log(folder_ + "/commands.log");
  error_ = "failed: " + command + "\n" + std::string(std::istreambuf_iterator<char>(log), {});
  return false;
}

PgServer::PgServer(Options options) : options_(options) {
  const std::string bin = binDir();
  if (bin.empty()) {
    error_ = "PostgreSQL is not installed";
    return;
  }
  char tmpl[] = "/tmp/vantor-pg-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    error_ = "no temporary folder";
    return;
  }
  folder_ = tmpl;
  // As root, the folder is handed to uid and gid 65534 before initdb writes into it.
  if (::geteuid() == 0 && ::chown(folder_.c_str(), 65534, 65534) != 0) {
    error_ = "cannot hand the folder to nobody";
    return;
  }
  port_ = freePort();
  // Local connections are trusted; with password set, host connections need SCRAM with the
  // superuser password read from the pw file.
  std::string init = asServerUser() + bin + "/initdb -D data -U " + kUser + " -E UTF8 --locale=C --no-sync -A trust";
  if (options_.password) {
    std::ofstream(folder_ + "/pw") << kPassword << "\n";
    if (::geteuid() == 0 && ::chown((folder_ + "/pw").c_str(), 65534, 65534) != 0) error_ = "chown";
    init += " --auth-host=scram-sha-256 --pwfile=pw";
  }
  if (!run(init)) return;
  std::ofstream conf(folder_ + "/data/postgresql.conf", std::ios::app);
  conf << "listen_addresses = '127.0.0.1'\nport = " << port_ << "\nunix_socket_directories = '" << folder_
       << "'\nmax_connections = 40\nshared_buffers = 128MB\n";
  // The settings are appended, so they override the ones initdb wrote earlier in the file.
  if (!options_.durable) conf << "fsync = off\n";
  if (options_.tls) {
    if (!run("openssl req -x509 -newkey rsa:2048 -nodes -keyout server.key -out server.crt -days 2 -subj /CN=localhost"
             " -addext subjectAltName=DNS:localhost"))
      return;
    ::chmod((folder_ + "/server.key").c_str(), 0600);
    // The server refuses a key file that others can read, hence the 0600 mode; as root, the key
    // also goes to uid 65534.
    if (::geteuid() == 0) {
      if (::chown((folder_ + "/server.key").c_str(), 65534, 65534) != 0) error_ = "chown";
    }
    conf << "ssl = on\nssl_cert_file = '" << folder_ << "/server.crt'\nssl_key_file = '" << folder_ << "/server.key'\n";
  }
  conf.close();
  start();
}

PgServer::~PgServer() {
  if (running_) stop(true);
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
}

bool PgServer::start() {
  if (running_) return true;
  const std::string pin = options_.cpus.empty() ? "" : "taskset -c " + options_.cpus + " ";
  // pg_ctl -w waits up to 60 seconds for the server to come up; the optional taskset pins it to
  // the requested processors.
  running_ = run(pin + asServerUser() + binDir() + "/pg_ctl -D data -l server.log -w -t 60 start");
  return running_;
}

bool PgServer::stop(bool immediate) {
  if (!running_) return true;
  // running_ stays true if pg_ctl stop fails, so the destructor tries again with an immediate
  // stop.
  running_ =
      !run(asServerUser() + binDir() + "/pg_ctl -D data -w -t 60 -m " + (immediate ? "immediate" : "fast") + " stop");
  return !running_;
}

std::string PgServer::conninfo() const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " user=" + kUser + " dbname=postgres connect_timeout=10";
}

std::vector<std::vector<std::string>> PgServer::query(const std::string& sql, std::string* error) const {
  std::vector<std::vector<std::string>> rows;
  std::string info = conninfo();
  if (options_.password) info += std::string(" password=") + kPassword;
  if (options_.tls) info += " sslmode=require";
  PGconn* c = PQconnectdb(info.c_str());
  PQsetNoticeProcessor(
      c, [](void*, const char*) {}, nullptr);
  PGresult* r = PQstatus(c) == CONNECTION_OK ? PQexec(c, sql.c_str()) : nullptr;
  // A failed connection or a missing result counts as a fatal error, and the error text then comes
  // from the connection.
  const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
    for (int i = 0; i < PQntuples(r); ++i) {
      auto& row = rows.emplace_back();
      for (int j = 0; j < PQnfields(r); ++j) row.emplace_back(PQgetvalue(r, i, j));
    }
    if (error) error->clear();
  } else if (error) {
    *error = r ? PQresultErrorMessage(r) : PQerrorMessage(c);
  }
  PQclear(r);
  PQfinish(c);
  return rows;
}
