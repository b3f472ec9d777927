// Sending one message: its composition, then the SMTP dialogue over a line
// transport.
#pragma once

#include <string>

#include "compose.h"
#include "reply.h"
#include "transport.h"

namespace postwick {

struct Timeouts {
  int connectMs = 30000;
  int replyMs = 60000;
};

inline constexpr std::size_t kMaxReplyLine = 4095;  // bytes of a reply line that are read
inline constexpr std::size_t kMaxReplyText = 79;    // ... and that are kept

// Checks, composes and sends over a new socket. Returns true when the message
// was handed to the server; text then holds the server's last reply line. On
// failure text holds the reason. Throws std::bad_alloc when memory runs out.
bool sendMail(const MailInput& in, std::string& text, const Timeouts& timeouts = {});

// The same over the given transport, which the dialogue connects.
bool sendMail(const MailInput& in, LineTransport& transport, std::string& text, const Timeouts& timeouts = {});

// The dialogue alone: connects the transport to server, hands over the
// message, and says QUIT. Results as sendMail.
bool smtpDialogue(LineTransport& transport, const Endpoint& server, const Message& message, std::string& text,
                  const Timeouts& timeouts = {});

}  // namespace postwick
