// The server text of a send: the plain "host" or "host TAB port", or a URL
// that names a submission server with TLS and, optionally, the login.
#pragma once

#include <string>
#include <string_view>

#include "net/endpoint.h"

namespace postwick {

enum class Security {
  None,      // plain SMTP, HELO, no login
  StartTls,  // smtp://: EHLO, then STARTTLS is required
  Implicit,  // smtps://: TLS from the first byte
};

struct SmtpServer {
  Endpoint endpoint;
  Security security = Security::None;
  std::string user;  // the login named in the URL, percent-decoded; "" when none
};

inline constexpr int kSmtpPort = 25;
inline constexpr int kSubmissionPort = 587;
inline constexpr int kSmtpsPort = 465;

// Reads the server text. A text that begins with "smtp://" or "smtps://"
// (in any case) is a URL:
//   smtp://[user@]host[:port][/]    port 587 when none is given
//   smtps://[user@]host[:port][/]   port 465 when none is given
// where host is a name, a dotted address or an IPv6 address in brackets,
// and user may hold "%XX" escapes (an "@" in it may also stand as it is: the
// last "@" ends it). A URL never holds a password. Any other text is the
// plain form (parseServer with port 25). Returns "" or the failure text.
std::string parseSmtpServer(std::string_view text, SmtpServer& server);

}  // namespace postwick
