// The server text that names the other end of a connection.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace postwick {

// Host and port of a server.
struct Endpoint {
  std::string host;
  int port = 0;
};

inline constexpr std::size_t kMaxServerText = 255;

// Server text: a host, optionally followed by a TAB and a decimal port; only
// its first 255 characters count. Without a port, defaultPort. Nothing when
// the port is not within 1 to 65535.
std::optional<Endpoint> parseServer(std::string_view text, int defaultPort);

}  // namespace postwick
