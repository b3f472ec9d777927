// Server texts: whatever is accepted as a URL has a host, a port within
// 1 to 65535 and a login without control characters, and the URL written
// again from those parts reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "smtp/smtpserver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  postwick::SmtpServer s;
  if (!postwick::parseSmtpServer(in, s).empty() || s.security == postwick::Security::None) return 0;
  if (s.endpoint.host.empty() || s.endpoint.port < 1 || s.endpoint.port > 65535) std::abort();
  std::string url = s.security == postwick::Security::Implicit ? "smtps://" : "smtp://";
  if (!s.user.empty()) {
    for (unsigned char c : s.user) {
      if (c < 0x20 || c == 0x7f) std::abort();
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      url += esc;
    }
    url += '@';
  }
  const bool v6 = s.endpoint.host.find(':') != std::string::npos;
  url += v6 ? "[" + s.endpoint.host + "]" : s.endpoint.host;
  url += ":" + std::to_string(s.endpoint.port);
  postwick::SmtpServer again;
  if (url.size() > postwick::kMaxServerText) return 0;  // the escapes made it longer
  if (!postwick::parseSmtpServer(url, again).empty() || again.security != s.security || again.user != s.user ||
      again.endpoint.host != s.endpoint.host || again.endpoint.port != s.endpoint.port)
    std::abort();
  return 0;
}
