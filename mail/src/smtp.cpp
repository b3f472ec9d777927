/*
 * Runs the SMTP dialogue for one composed message. sendMail composes the message, then
 * smtpDialogue connects the transport, greets the server, names the sender and recipients, sends
 * DATA with the header and body, and ends with the dot line and QUIT. Every failed send or read
 * and every refused reply throws Failure from inside Dialogue. smtpDialogue catches it in one
 * place, closes the transport and returns the failure text.
 */
#include "smtp.h"

#include <ctime>

#include "fileio.h"
#include "socket.h"

namespace postwick {
namespace {

// Reply rule: accepted when the leading number is the expected code, and a
// "220" line is accepted whatever was expected.
bool accepted(std::string_view line, long code) { return replyCode(line) == code || startsWith(line, "220"); }

// Carries the failure text from any step of the dialogue to the single catch in smtpDialogue.
struct Failure {
  std::string text;
};

std::string statusText(LineTransport::Status s) {
  switch (s) {
    case LineTransport::Status::Timeout: return "No reply from server (time-out)";
    case LineTransport::Status::Closed: return "Server closed the connection";
    default: return "Connection to server failed";
  }
}

std::string failedReply(const std::string& line) {
  return line.empty() ? std::string("Empty reply from server") : line;
}

// Holds references to the transport and the timeouts, so both must outlive it. Every write and
// read waits up to replyMs, and each reply keeps at most kMaxReplyText bytes.
class Dialogue {
 public:
  Dialogue(LineTransport& t, const Timeouts& timeouts) : link_(t), t_(timeouts) {}

  void send(std::string_view text) {
    if (auto st = link_.write(text, t_.replyMs); st != LineTransport::Status::Ok)
      throw Failure{st == LineTransport::Status::Timeout ? "Server does not take data (time-out)" : statusText(st)};
  }
  std::string read() {
    std::string line;
    if (auto st = readReply(link_, line, kMaxReplyLine, kMaxReplyText, t_.replyMs); st != LineTransport::Status::Ok)
      throw Failure{statusText(st)};
    return line;
  }
  void expect(long code) {
    std::string line = read();
    if (!accepted(line, code)) throw Failure{failedReply(line)};
  }
  // QUIT on the way out; its reply is not awaited.
  void quit() { link_.write("QUIT\r\n", t_.replyMs); }

 private:
  LineTransport& link_;
  const Timeouts& t_;
};

}  // namespace

bool smtpDialogue(LineTransport& transport, const Endpoint& server, const Message& message, std::string& text,
                  const Timeouts& timeouts) {
  text.clear();
  if (auto st = transport.connect(server.host, server.port, timeouts.connectMs); st != LineTransport::Status::Ok) {
    text = st == LineTransport::Status::Timeout ? "Cant't connect Server (time-out)" : "Cant't connect Server";
    return false;
  }
  Dialogue d(transport, timeouts);
  try {
    d.expect(220);

    d.send("HELO Postwick.DLL\r\n");
    // HELO may be answered by further 220 lines before the 250; each 220 is skipped, and anything
    // else fails.
    for (;;) {
      std::string line = d.read();
      if (startsWith(line, "250")) break;
      if (!startsWith(line, "220")) throw Failure{failedReply(line)};
    }

    d.send("MAIL FROM: " + message.sender + "\r\n");
    d.expect(250);
    for (const auto& r : message.recipients) {
      d.send("RCPT TO: " + r + "\r\n");
      d.expect(250);
    }

    d.send("DATA\r\n");
    const std::string dataReply = d.read();
    // A 250 is taken here too. The reply is kept because its code decides below whether the server
    // still owes a reply after the body.
    if (!accepted(dataReply, 354) && !startsWith(dataReply, "250")) throw Failure{failedReply(dataReply)};

    std::string head = dateHeader(static_cast<long long>(std::time(nullptr)));
    head += message.header;
    if (message.multipart) {
      d.send(head);
      // The bytes on the wire are the same whatever the block size;
      // large blocks spare system calls on big attachments.
      static thread_local char block[65536];
      for (;;) {
        const ssize_t n = readFull(message.multipart->fd(), block, sizeof block);
        if (n < 0) throw Failure{"cannot read temp file"};
        if (n == 0) break;
        d.send(std::string_view(block, static_cast<std::size_t>(n)));
      }
    } else {
      head += message.body;
      d.send(head);
    }

    // When DATA got no 354, one more reply is read after the body. It must be 250, 220 or 354
    // before the dot line goes out; otherwise QUIT is sent and the dialogue fails.
    if (!startsWith(dataReply, "354")) {
      std::string line = d.read();
      if (!accepted(line, 250) && !startsWith(line, "354")) {
        d.quit();
        throw Failure{failedReply(line)};
      }
    }

    d.send("\r\n.\r\n");
    text = d.read();  // a refused message still counts as handed over
    d.quit();
    transport.close();
    return true;
  } catch (Failure& f) {
    transport.close();
    text = std::move(f.text);
    return false;
  }
}

bool sendMail(const MailInput& in, LineTransport& transport, std::string& text, const Timeouts& timeouts) {
  text.clear();
  Endpoint server;
  Message message;
  if (std::string why = composeMail(in, server, message); !why.empty()) {
    text = std::move(why);
    return false;
  }
  return smtpDialogue(transport, server, message, text, timeouts);
}

// Each call uses a fresh LineSocket; the overload that takes a transport does the work.
bool sendMail(const MailInput& in, std::string& text, const Timeouts& timeouts) {
  LineSocket socket;
  return sendMail(in, socket, text, timeouts);
}

}  // namespace postwick
