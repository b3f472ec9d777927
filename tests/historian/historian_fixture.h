#pragma once
// Shared pieces of the historian's suites: a server of the test's own, a
// temporary folder for the spool, measurements with known values.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pg_server.h"
#include "vantor/historian/sink.h"

namespace historian_test {

using vantor::historian::Config;
using vantor::historian::Measurement;

// 2026-01-01 00:00:00 UTC.
inline constexpr std::int64_t kStartUs = 1767225600000000;

// A folder removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Short waits, so that tests of outages do not take long.
Config testConfig(const std::string& server, const std::string& spoolPath, const std::string& station = "station-a");

std::shared_ptr<const std::vector<std::string>> itemNames(int count);
// Measurement i: time kStartUs + i ms, item j valued i*1000+j.
Measurement measurement(std::int64_t i, const std::shared_ptr<const std::vector<std::string>>& items);

// Polls until `done` or `timeoutMs`.
bool eventually(const std::function<bool()>& done, int timeoutMs = 60'000);

// A connection string that reaches nothing (a port nobody listens on).
std::string deadServer();

long long count(const PgServer& server, const std::string& where = "true");

}  // namespace historian_test

// Skips when PostgreSQL is not installed; fails when it is and cannot start.
#define REQUIRE_SERVER(server)                                                  \
  do {                                                                          \
    if (PgServer::binDir().empty()) GTEST_SKIP() << "PostgreSQL not installed"; \
    ASSERT_TRUE((server).ok()) << (server).error();                             \
  } while (0)
