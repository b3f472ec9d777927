#pragma once
// What the historian's sink and reader are given: the options of the
// settings file made concrete (station name, spool file and its limit) and
// the time-outs of every wait on the server.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "vantor/core/options.h"

namespace vantor::historian {

// The spool's file, in the program's folder for its files.
inline constexpr const char* kSpoolFileName = "Vantor.historian-spool.db";
inline constexpr std::uint64_t kDefaultSpoolLimitMb = 1024;
// Item values sent in one COPY (one transaction on the server).
inline constexpr std::size_t kBatchValues = 50'000;

inline constexpr const char* kPasswordInServerMessage =
    "ヒストリアンの接続先にパスワードを書くことはできません。"
    "パスワードは ~/.pgpass（本人だけが読めるファイル）か環境変数 PGPASSWORD に置いてください。";

struct Config {
  std::string server;   // a libpq connection string or URI, without a password
  std::string station;  // the name every row of this program is stored under
  std::string spoolPath;
  std::uint64_t spoolLimitBytes = kDefaultSpoolLimitMb << 20;
  std::size_t batchValues = kBatchValues;
  int connectTimeoutMs = 10'000;  // connection and TLS handshake
  int sendTimeoutMs = 60'000;     // one batch, from its first byte to the server's answer
  int retryMinMs = 500;           // the wait after a failure, doubled up to retryMaxMs
  int retryMaxMs = 10'000;
};

// This machine's host name (the default station name); "localhost" when
// it has none.
std::string hostName();

// Why `server` cannot be used, or nothing: it holds a password (the
// message never repeats it), or libpq cannot read it (libpq's reason).
std::optional<std::string> serverProblem(const std::string& server);

// The spool limit of the options in bytes: a whole number of MB from 1 up,
// else the default.
std::uint64_t spoolLimitBytes(const HistorianOptions& options);

// The configuration of the options: the station's name (the host name when
// empty), the spool in `programFolder`.
Config configFor(const HistorianOptions& options, const std::string& programFolder);

}  // namespace vantor::historian
