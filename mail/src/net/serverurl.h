// Server texts in the URL forms: "scheme://[user@]host[:port][/]", where the
// scheme says how TLS is used, and the plain "host" or "host TAB port".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "net/endpoint.h"

namespace postwick {

enum class Security {
  None,      // plain, as the server text always was
  StartTls,  // the protocol's own command starts TLS, which the server must offer
  Implicit,  // TLS from the first byte
};

// A server as a server text names it.
struct ServerAddress {
  Endpoint endpoint;
  Security security = Security::None;
  std::string user = {};  // the login named in the URL, percent-decoded; "" when none
};

struct UrlScheme {
  std::string_view prefix;  // "smtp://", in lower case
  Security security;
  int defaultPort;
};

// True when text begins with one of the schemes' prefixes (in any case).
bool isServerUrl(std::string_view text, std::span<const UrlScheme> schemes);

// Reads the server text. A text that begins with one of the schemes'
// prefixes (in any case) is a URL:
//   scheme://[user@]host[:port][/]    the scheme's port when none is given
// where host is a name, a dotted address or an IPv6 address in brackets,
// and user may hold "%XX" escapes (an "@" in it may also stand as it is: the
// last "@" ends it). A URL never holds a password, nor more than 255
// characters. Any other text is the plain form (parseServer with
// plainPort). Returns "" or the failure text.
std::string parseServerAddress(std::string_view text, std::span<const UrlScheme> schemes, int plainPort,
                               ServerAddress& server);

}  // namespace postwick
