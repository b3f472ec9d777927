/*
 * Helpers shared by the historian suites: a temporary folder, a test Config, measurements whose
 * values follow from their index, a polling wait, a connection string with nothing listening, and
 * a row count of the history table.
 */
#include "historian_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace historian_test {

TempDir::TempDir() {
  char tmpl[] = "/tmp/vantor-historian-XXXXXX";
  // mkdtemp fills in the template in place. If it fails, /tmp itself is used.
  path_ = ::mkdtemp(tmpl) ? tmpl : "/tmp";
}
TempDir::~TempDir() {
  std::error_code ec;
  // The /tmp fallback is never removed.
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ec);
}

Config testConfig(const std::string& server, const std::string& spoolPath, const std::string& station) {
  Config c;
  c.server = server;
  c.spoolPath = spoolPath;
  c.station = station;
  // Short time-outs and retry waits keep tests of outages quick.
  c.connectTimeoutMs = 3000;
  c.sendTimeoutMs = 10'000;
  c.retryMinMs = 50;
  c.retryMaxMs = 200;
  c.batchValues = 1000;
  return c;
}

std::shared_ptr<const std::vector<std::string>> itemNames(int count) {
  auto names = std::make_shared<std::vector<std::string>>();
  for (int j = 0; j < count; ++j) names->push_back("item" + std::to_string(j));
  return names;
}

Measurement measurement(std::int64_t i, const std::shared_ptr<const std::vector<std::string>>& items) {
  Measurement m;
  // Measurement i is i ms after kStartUs. Item j holds i*1000+j, so measurement 25's item 7 is
  // 25007.
  m.microseconds = kStartUs + i * 1000;
  m.items = items;
  for (std::size_t j = 0; j < items->size(); ++j) m.values.push_back(std::to_string(i * 1000 + std::int64_t(j)));
  return m;
}

bool eventually(const std::function<bool()>& done, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Polls every 20 ms. Returns false only once the deadline has passed and done is still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string deadServer() {
  // A port that was free a moment ago and is not listened on.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Stays 1 if bind or getsockname fails.
  int port = 1;
  // Port 0 is left unset, so bind picks a free port. The socket is closed again, so nothing
  // listens there.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return "host=127.0.0.1 port=" + std::to_string(port) + " user=vantor dbname=postgres";
}

long long count(const PgServer& server, const std::string& where) {
  std::string error;
  auto rows = server.query("SELECT count(*) FROM vantor_history WHERE " + where, &error);
  // -1 when the query returns no rows, as on an error.
  return rows.empty() ? -1 : std::atoll(rows[0][0].c_str());
}

}  // namespace historian_test
