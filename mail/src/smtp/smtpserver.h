// The server text of a send: the plain "host" or "host TAB port", or a URL
// that names a submission server with TLS and, optionally, the login.
#pragma once

#include <string>
#include <string_view>

#include "net/serverurl.h"

namespace postwick {

using SmtpServer = ServerAddress;

inline constexpr int kSmtpPort = 25;
inline constexpr int kSubmissionPort = 587;
inline constexpr int kSmtpsPort = 465;

// Reads the server text: a URL (parseServerAddress) when it begins with
// "smtp://" (EHLO, then STARTTLS, which is required; port 587) or
// "smtps://" (TLS from the first byte; port 465), in any case; any other
// text is the plain form with port 25. Returns "" or the failure text.
std::string parseSmtpServer(std::string_view text, SmtpServer& server);

}  // namespace postwick
