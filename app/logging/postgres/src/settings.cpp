#include "vantor/historian/settings.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <memory>

namespace vantor::historian {

std::string hostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

std::optional<std::string> serverProblem(const std::string& server) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(server.c_str(), &error);
  if (!options) {
    std::string why = error ? error : "out of memory";
    PQfreemem(error);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    // libpq's reason names the keyword or the URI part, never a value.
    return "ヒストリアンの接続先を読めません: " + why;
  }
  bool password = false;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (std::strcmp(o->keyword, "password") == 0 && o->val && o->val[0]) password = true;
  PQconninfoFree(options);
  if (password) return std::string(kPasswordInServerMessage);
  return std::nullopt;
}

std::uint64_t spoolLimitBytes(const HistorianOptions& options) {
  const std::string& t = options.spoolLimitMb;
  std::uint64_t mb = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), mb);
  if (ec != std::errc() || end != t.data() + t.size() || mb < 1 || mb > (UINT64_MAX >> 20))
    mb = kDefaultSpoolLimitMb;
  return mb << 20;
}

Config configFor(const HistorianOptions& options, const std::string& programFolder) {
  Config c;
  c.server = options.server;
  c.station = options.station.empty() ? hostName() : options.station;
  c.spoolPath = (programFolder.empty() ? std::string(".") : programFolder) + "/" + kSpoolFileName;
  c.spoolLimitBytes = spoolLimitBytes(options);
  return c;
}

}  // namespace vantor::historian
