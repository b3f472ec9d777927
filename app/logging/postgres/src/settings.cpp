/*
 * Turns options into a Config and vets the server setting. serverProblem parses the connection
 * text with libpq and reports either the parse error, with any URI credentials masked, or a
 * password written into the text. The station name falls back to the host name, and the spool
 * limit falls back to a default when its text is not a valid count of megabytes.
 */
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
  // One byte is held back so the name stays terminated even when gethostname truncates it.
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
    // libpq's reason may quote a URI whole: its user and password part is
    // left out.
    const auto scheme = server.find("://");
    const auto at = scheme == std::string::npos ? std::string::npos : server.find('@', scheme + 3);
    if (at != std::string::npos && at > scheme + 3) {
      const std::string credentials = server.substr(scheme + 3, at - scheme - 3);
      // Each occurrence is masked, and the search resumes past the three inserted characters.
      for (auto p = why.find(credentials); p != std::string::npos; p = why.find(credentials, p + 3))
        why.replace(p, credentials.size(), "***");
    }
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
  // The upper bound keeps the shift by 20 from overflowing; for example, "8" gives 8 × 1048576 =
  // 8388608 bytes.
  if (ec != std::errc() || end != t.data() + t.size() || mb < 1 || mb > (UINT64_MAX >> 20)) mb = kDefaultSpoolLimitMb;
  return mb << 20;
}

Config configFor(const HistorianOptions& options, const std::string& programFolder) {
  Config c;
  c.server = options.server;
  c.station = options.station.empty() ? hostName() : options.station;
  // An empty program folder puts the spool in the working directory.
  c.spoolPath = (programFolder.empty() ? std::string(".") : programFolder) + "/" + kSpoolFileName;
  c.spoolLimitBytes = spoolLimitBytes(options);
  return c;
}

}  // namespace vantor::historian
