// Sending one message: its composition, then the SMTP dialogue over a line
// transport.
#pragma once

#include <string>
#include <vector>

#include "net/endpoint.h"
#include "net/netrc.h"
#include "net/reply.h"
#include "net/transport.h"
#include "smtp/compose.h"

namespace postwick {

inline constexpr std::size_t kMaxReplyLine = 4095;   // bytes of a reply line that are read
inline constexpr std::size_t kMaxReplyText = 79;     // ... and that are kept
inline constexpr std::size_t kMaxReplyLines = 1000;  // lines of one reply, in the URL forms

// Checks, composes and sends over a new socket. Returns true when the message
// was handed to the server; text then holds the server's last reply line. On
// failure text holds the reason. Throws std::bad_alloc when memory runs out.
bool sendMail(const MailInput& in, std::string& text, const Timeouts& timeouts = {});

// The same over the given transport, which the dialogue connects. For the
// URL forms of the server text the login comes from the netrc file.
bool sendMail(const MailInput& in, LineTransport& transport, std::string& text, const Timeouts& timeouts = {});

// The dialogue alone: connects the transport to server, hands over the
// message, and says QUIT. Results as sendMail.
bool smtpDialogue(LineTransport& transport, const Endpoint& server, const Message& message, std::string& text,
                  const Timeouts& timeouts = {});

// What a server offers in its reply to EHLO.
struct EhloCapabilities {
  bool startTls = false;
  bool authPlain = false;
  bool authLogin = false;
};

// Reads the lines of a reply to EHLO ("250-KEYWORD params", keywords in any
// case; "AUTH mech..." and the older "AUTH=mech..."). The first line names
// the server and offers nothing.
EhloCapabilities ehloCapabilities(const std::vector<std::string>& lines);

// The dialogue with a submission server (the URL forms): connect, TLS from
// the first byte or after STARTTLS, EHLO, AUTH PLAIN or LOGIN when login is
// given, then the message. Every reply is read whole and must carry the
// code that its step expects; a message refused after its data is a
// failure. Results as sendMail; texts are at most 79 characters and never
// hold the password.
bool submissionDialogue(LineTransport& transport, const SmtpServer& server, const Login* login, const Message& message,
                        std::string& text, const Timeouts& timeouts = {});

}  // namespace postwick
