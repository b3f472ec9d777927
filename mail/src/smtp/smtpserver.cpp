#include "smtp/smtpserver.h"

namespace postwick {

std::string parseSmtpServer(std::string_view text, SmtpServer& server) {
  static constexpr UrlScheme kSchemes[] = {{"smtps://", Security::Implicit, kSmtpsPort},
                                           {"smtp://", Security::StartTls, kSubmissionPort}};
  return parseServerAddress(text, kSchemes, kSmtpPort, server);
}

}  // namespace postwick
