/*
 * Sends one composed message over a line transport in one of two dialogues: smtpDialogue, a
 * lenient exchange with HELO that reads single reply lines, and submissionDialogue, which demands
 * TLS, runs EHLO and optional AUTH and reads every reply whole. Both drive the transport through
 * Dialogue, whose helpers throw Failure on any bad status or reply; each dialogue catches it once
 * at its end, closes the transport and returns the text. sendMail composes first, then picks the
 * dialogue from the server's security and, for secured servers, looks up a login. On the
 * submission path every returned text is scrubbed of the login's forms and cut to 79 characters.
 */
#include "smtp/smtp.h"

#include <cctype>
#include <ctime>

#include "codec/base64.h"
#include "files/fileio.h"
#include "net/socket.h"

namespace postwick {
namespace {

// Reply rule: accepted when the leading number is the expected code, and a
// "220" line is accepted whatever was expected.
bool accepted(std::string_view line, long code) { return replyCode(line) == code || startsWith(line, "220"); }

// The only exception type thrown here; its text becomes the caller's result text, as it is in
// smtpDialogue and scrubbed and cut in submissionDialogue.
struct Failure {
  std::string text;
};

// Timeout and Closed get their own texts; any other non-Ok status, TooLong from a single-line read
// included, reads as a failed connection.
std::string statusText(LineTransport::Status s) {
  switch (s) {
    case LineTransport::Status::Timeout: return "No reply from server (time-out)";
    case LineTransport::Status::Closed: return "Server closed the connection";
    default: return "Connection to server failed";
  }
}

// An empty reply line would leave the caller with no reason at all, so it gets a fixed text
// instead.
std::string failedReply(const std::string& line) {
  return line.empty() ? std::string("Empty reply from server") : line;
}

// Holds the transport and the timeouts by reference, so both must outlive it; its helpers throw
// Failure rather than return a status, which lets each dialogue be written as a straight sequence
// of steps.
class Dialogue {
 public:
  Dialogue(LineTransport& t, const Timeouts& timeouts) : link_(t), t_(timeouts) {}

  // A write time-out is worded as the server not taking data, since the server has stopped
  // reading; other statuses use statusText.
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
  // The failure text is the offending reply line itself, so the caller sees what the server said.
  void expect(long code) {
    std::string line = read();
    if (!accepted(line, code)) throw Failure{failedReply(line)};
  }
  // QUIT on the way out; its reply is not awaited.
  void quit() { link_.write("QUIT\r\n", t_.replyMs); }

  // The Date line, the header lines and the body of the message.
  void content(const Message& message) {
    // The Date line is stamped with the time of sending and goes before the composed header lines.
    std::string head = dateHeader(static_cast<long long>(std::time(nullptr)));
    head += message.header;
    // A multipart body is read from the message's file descriptor in blocks after the head has
    // been sent, and the loop ends when readFull returns 0; a plain body is sent together with the
    // head in one write.
    if (message.multipart) {
      send(head);
      // The bytes on the wire are the same whatever the block size;
      // large blocks spare system calls on big attachments.
      static thread_local char block[65536];
      for (;;) {
        const ssize_t n = readFull(message.multipart->fd(), block, sizeof block);
        if (n < 0) throw Failure{"cannot read temp file"};
        if (n == 0) break;
        send(std::string_view(block, static_cast<std::size_t>(n)));
      }
    } else {
      head += message.body;
      send(head);
    }
  }

  // A whole reply (all its lines); its first line, cut to 79 characters,
  // is what a failure says.
  std::vector<std::string> whole() {
    std::vector<std::string> lines;
    // TooLong here means the reply ran past kMaxReplyLines lines, hence its own text.
    const auto st = readWholeReply(link_, lines, kMaxReplyLine, kMaxReplyLines, t_.replyMs);
    if (st == LineTransport::Status::TooLong) throw Failure{"Reply from server has too many lines"};
    if (st != LineTransport::Status::Ok) throw Failure{statusText(st)};
    return lines;
  }
  // A whole reply that must carry code; else QUIT and fail with prefix and
  // its first line. Returns the first line.
  std::string require(long code, std::string_view prefix = {}, long alsoCode = -1) {
    auto lines = whole();
    const long got = replyCode(lines.front());
    if (got != code && got != alsoCode) {
      quit();
      throw Failure{std::string(prefix) + failedReply(lines.front())};
    }
    return std::move(lines.front());
  }

  LineTransport& link() { return link_; }

 private:
  LineTransport& link_;
  const Timeouts& t_;
};

// Keeps at most kMaxReplyText bytes, so a 120-byte reply keeps its first 79.
std::string cut(std::string text) {
  if (text.size() > kMaxReplyText) text.resize(kMaxReplyText);
  return text;
}

std::string upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps toupper defined for bytes above 127.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The text with every occurrence of the secrets made "***".
std::string scrubbed(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& s : secrets) {
    // An empty secret is skipped because find of an empty string matches at position 0 every time,
    // so the replace loop would never end.
    if (s.empty()) continue;
    for (std::size_t at; (at = text.find(s)) != std::string::npos;) text.replace(at, s.size(), "***");
  }
  return text;
}

// EHLO and its whole reply.
EhloCapabilities ehlo(Dialogue& d) {
  // A reply other than 250 ends the session with QUIT; otherwise the capabilities come from all
  // lines of the reply.
  d.send("EHLO Postwick.DLL\r\n");
  auto lines = d.whole();
  if (replyCode(lines.front()) != 250) {
    d.quit();
    throw Failure{failedReply(lines.front())};
  }
  return ehloCapabilities(lines);
}

// What a login puts on the wire, in every form that a server could echo:
// the AUTH PLAIN answer, the password in base64 and as it is. Overwritten
// when it goes.
struct Secrets {
  std::vector<std::string> forms;
  // With no login, forms stays empty, so scrubbing changes nothing; the two accessors are only
  // reached through authenticate, which runs only when a login is given.
  explicit Secrets(const Login* login) {
    if (!login) return;
    // The AUTH PLAIN answer is NUL, user, NUL, password, then base64-encoded; its order in forms
    // is what plainAnswer and password64 index.
    std::string plain;
    plain += '\0';
    plain += login->user;
    plain += '\0';
    plain += login->password;
    forms = {base64(plain), base64(login->password), login->password};
    wipe(plain);
  }
  ~Secrets() {
    for (auto& f : forms) wipe(f);
  }
  // Copying is deleted so that exactly one object owns the forms and wipes them.
  Secrets(const Secrets&) = delete;
  Secrets& operator=(const Secrets&) = delete;
  const std::string& plainAnswer() const { return forms[0]; }
  const std::string& password64() const { return forms[1]; }
};

// AUTH PLAIN, else AUTH LOGIN, as the server offers them.
void authenticate(Dialogue& d, const EhloCapabilities& caps, const Login& login, const Secrets& secrets) {
  // Checked before anything else, so no secret is ever written to an unencrypted connection.
  if (!d.link().secure()) throw Failure{"AUTH refused: the connection is not encrypted"};
  if (!caps.authPlain && !caps.authLogin) {
    d.quit();
    throw Failure{"AUTH PLAIN or LOGIN not offered by the server"};
  }
  // The command is taken by value and wiped once sent, since it may carry the AUTH PLAIN answer or
  // the base64 password; the reply code must match exactly.
  auto step = [&](std::string command, long code) {
    d.send(command);
    wipe(command);
    auto lines = d.whole();
    if (replyCode(lines.front()) != code) {
      d.quit();
      throw Failure{"AUTH failed: " + lines.front()};
    }
  };
  // PLAIN is preferred when both are offered: it needs one round trip against three for LOGIN,
  // where each 334 asks for the next item.
  if (caps.authPlain) {
    step("AUTH PLAIN " + secrets.plainAnswer() + "\r\n", 235);
  } else {
    step("AUTH LOGIN\r\n", 334);
    step(base64(login.user) + "\r\n", 334);
    step(secrets.password64() + "\r\n", 235);
  }
}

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

    // Lines starting with 220 are read past until one starts with 250; any other line fails the
    // step without QUIT.
    d.send("HELO Postwick.DLL\r\n");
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
    // DATA may be answered with 354, which accepted also passes on 220, or with 250; the content
    // is sent in either case.
    const std::string dataReply = d.read();
    if (!accepted(dataReply, 354) && !startsWith(dataReply, "250")) throw Failure{failedReply(dataReply)};

    d.content(message);

    // When DATA did not get 354, one more line is read after the content. For example, a server
    // that answered DATA with 250 may send 354 now, and that is accepted.
    if (!startsWith(dataReply, "354")) {
      std::string line = d.read();
      if (!accepted(line, 250) && !startsWith(line, "354")) {
        d.quit();
        throw Failure{failedReply(line)};
      }
    }

    // The leading CR LF ends the last body line before the lone dot that closes the data.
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

EhloCapabilities ehloCapabilities(const std::vector<std::string>& lines) {
  EhloCapabilities caps;
  // Starts at index 1 because the first line names the server and offers nothing.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Shorter lines have nothing after the four-byte code and separator.
    if (lines[i].size() < 5) continue;
    // Cutting four bytes drops "250-" or "250 "; uppercasing lets keywords match in any case.
    const std::string text = upper(std::string_view(lines[i]).substr(4));
    std::vector<std::string_view> words;
    std::string_view rest = text;
    while (!rest.empty()) {
      const auto start = rest.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const auto end = rest.find_first_of(" \t");
      words.push_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (words.empty()) continue;
    if (words[0] == "STARTTLS") caps.startTls = true;
    // "AUTH=PLAIN LOGIN" turns its first word into PLAIN, "AUTH PLAIN LOGIN" loses its first word,
    // and any other keyword moves on to the next line, STARTTLS after its flag is set.
    if (words[0].substr(0, 5) == "AUTH=") words[0].remove_prefix(5);
    else if (words[0] == "AUTH") words.erase(words.begin());
    else continue;
    for (auto w : words) {
      if (w == "PLAIN") caps.authPlain = true;
      if (w == "LOGIN") caps.authLogin = true;
    }
  }
  return caps;
}

bool submissionDialogue(LineTransport& transport, const SmtpServer& server, const Login* login, const Message& message,
                        std::string& text, const Timeouts& timeouts) {
  text.clear();
  const Endpoint& at = server.endpoint;
  if (auto st = transport.connect(at.host, at.port, timeouts.connectMs); st != LineTransport::Status::Ok) {
    text = st == LineTransport::Status::Timeout ? "Cant't connect Server (time-out)" : "Cant't connect Server";
    return false;
  }
  Dialogue d(transport, timeouts);
  // A server's reply may echo what it was given: no text leaves with it.
  const Secrets secrets(login);
  // A failed handshake fails the dialogue with the transport's own reason.
  auto startTls = [&] {
    std::string why;
    if (transport.startTls(at.host, timeouts.handshakeMs, why) != LineTransport::Status::Ok) throw Failure{why};
  };
  try {
    // For implicit TLS the handshake comes before the greeting is read.
    if (server.security == Security::Implicit) startTls();
    d.require(220);
    EhloCapabilities caps = ehlo(d);
    // A plain connection must be upgraded; without STARTTLS on offer the dialogue ends instead of
    // going on unencrypted.
    if (!transport.secure()) {
      if (!caps.startTls) {
        d.quit();
        throw Failure{"STARTTLS not offered"};
      }
      d.send("STARTTLS\r\n");
      d.require(220, "STARTTLS refused: ");
      startTls();
      caps = ehlo(d);  // what the server offered before TLS counts no more
    }
    if (login) authenticate(d, caps, *login, secrets);

    d.send("MAIL FROM: " + message.sender + "\r\n");
    d.require(250);
    for (const auto& r : message.recipients) {
      d.send("RCPT TO: " + r + "\r\n");
      d.require(250, {}, 251);
    }
    d.send("DATA\r\n");
    d.require(354);
    d.content(message);
    d.send("\r\n.\r\n");
    // Scrubbing comes before cutting, so a secret that crosses the 79-byte mark is replaced whole
    // instead of leaving a partial copy in the text.
    text = cut(scrubbed(d.require(250), secrets.forms));
    d.quit();
    transport.close();
    return true;
  } catch (Failure& f) {
    transport.close();
    text = cut(scrubbed(std::move(f.text), secrets.forms));
    return false;
  }
}

bool sendMail(const MailInput& in, LineTransport& transport, std::string& text, const Timeouts& timeouts) {
  text.clear();
  // composeMail fills server and message; its non-empty result is the failure text.
  SmtpServer server;
  Message message;
  if (std::string why = composeMail(in, server, message); !why.empty()) {
    text = std::move(why);
    return false;
  }
  // Security::None takes the lenient dialogue with no login lookup.
  if (server.security == Security::None) return smtpDialogue(transport, server.endpoint, message, text, timeouts);
  std::optional<Login> login;
  // The login is looked up by host and user; when none is found, login stays empty and the
  // dialogue runs without AUTH.
  if (std::string why = findLogin(server.endpoint.host, server.user, login); !why.empty()) {
    text = std::move(why);
    return false;
  }
  return submissionDialogue(transport, server, login ? &*login : nullptr, message, text, timeouts);
}

bool sendMail(const MailInput& in, std::string& text, const Timeouts& timeouts) {
  // A new socket per call, closed by its destructor when the call returns.
  LineSocket socket;
  return sendMail(in, socket, text, timeouts);
}

}  // namespace postwick
