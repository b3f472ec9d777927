/*
 * Splits server text into host and port, checking the port is in range whether it comes from the
 * text or from defaultPort.
 */
#include "net/endpoint.h"

#include "base/ascii.h"

namespace postwick {

std::optional<Endpoint> parseServer(std::string_view text, int defaultPort) {
  // Cutting first means a tab or port past character 255 is not seen.
  if (text.size() > kMaxServerText) text = text.substr(0, kMaxServerText);
  Endpoint e{std::string(text), defaultPort};
  if (const auto tab = text.find('\t'); tab != std::string_view::npos) {
    e.host.assign(text.substr(0, tab));
    const long port = leadingNumber(text.substr(tab + 1));  // read as atoi reads it
    if (port < 1 || port > 65535) return std::nullopt;
    e.port = static_cast<int>(port);
  }
  if (e.port < 1 || e.port > 65535) return std::nullopt;
  return e;
}

}  // namespace postwick
