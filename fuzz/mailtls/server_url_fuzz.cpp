// Server texts: whatever is accepted as a URL has a host, a port within
// 1 to 65535 and a login without control characters, and the URL written
// again from those parts reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pop3/pop3.h"
#include "smtp/smtpserver.h"

namespace {

// The server text of a send (smtp:// and smtps://) or of a receive
// (pop3:// and pop3s://).
std::string parse(bool pop3, std::string_view text, postwick::ServerAddress& s) {
  return pop3 ? postwick::parsePop3Server(text, s) : postwick::parseSmtpServer(text, s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool pop3 = data[0] & 1;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  postwick::ServerAddress s;
  if (!parse(pop3, in, s).empty() || s.security == postwick::Security::None) return 0;
  if (s.endpoint.host.empty() || s.endpoint.port < 1 || s.endpoint.port > 65535) std::abort();
  if (pop3 != postwick::isPop3Url(in)) std::abort();
  std::string url =
      s.security == postwick::Security::Implicit ? (pop3 ? "pop3s://" : "smtps://") : (pop3 ? "pop3://" : "smtp://");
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
  postwick::ServerAddress again;
  if (url.size() > postwick::kMaxServerText) return 0;  // the escapes made it longer
  if (!parse(pop3, url, again).empty() || again.security != s.security || again.user != s.user ||
      again.endpoint.host != s.endpoint.host || again.endpoint.port != s.endpoint.port)
    std::abort();
  return 0;
}
