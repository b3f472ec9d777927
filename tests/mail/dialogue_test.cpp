// The SMTP dialogue against a scripted server: exact commands, reply rules,
// faults and time-outs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "codec/base64.h"
#include "script_server.h"
#include "smtp/smtp.h"
#include "net/transport.h"

using mailtest::ScriptServer;
using Act = ScriptServer::Act;
using postwick::MailInput;
using postwick::sendMail;
namespace fs = std::filesystem;

namespace {

// A well-behaved server.
std::vector<ScriptServer::Step> goodServer(int recipients = 1) {
  // The script follows a full exchange in order: greeting, HELO, MAIL, one RCPT per envelope
  // recipient, DATA, the final dot and QUIT. Tests with several recipients pass their count.
  std::vector<ScriptServer::Step> s = {
      {"", "220 test ESMTP\r\n"},
      {"HELO", "250 test\r\n"},
      {"MAIL", "250 sender ok\r\n"},
  };
  for (int i = 0; i < recipients; ++i) s.push_back({"RCPT", "250 recipient ok\r\n"});
  s.push_back({"DATA", "354 go ahead\r\n"});
  s.push_back({".", "250 queued as 42\r\n"});
  s.push_back({"QUIT", "221 bye\r\n"});
  return s;
}

struct Outcome {
  bool ok;
  std::string text;
  // transcript holds what the scripted server received from the client.
  std::string transcript;  // with the Date line replaced by "Date\r\n"
};

// address holds the server's text, and in.server points into it. It stays alive until run returns,
// which covers the whole sendMail call.
Outcome run(std::vector<ScriptServer::Step> steps, MailInput in, postwick::Timeouts t = {}) {
  ScriptServer server(std::move(steps));
  const std::string address = server.server();
  in.server = address.c_str();
  Outcome o;
  o.ok = sendMail(in, o.text, t);
  o.transcript = server.transcript();
  // The Date line's format is checked on its own; here only its place is.
  if (const auto at = o.transcript.find("DATA\r\nDate:  "); at != std::string::npos) {
    // begin skips the 6 bytes of "DATA\r\n". end is the CR LF closing the Date line, so the line
    // end itself stays.
    const auto begin = at + 6, end = o.transcript.find("\r\n", begin);
    EXPECT_EQ(end - begin, std::string("Date:  Sun, 05 Jan 2025 09:03:04 +0900").size());
    o.transcript.replace(begin, end - begin, "Date");
  }
  return o;
}

// The body has a line starting with a dot to exercise dot-doubling. from carries a display name,
// so the envelope shows only the bracketed address.
MailInput simple() {
  MailInput in;
  in.to = "b@x";
  in.from = "Sender <a@x>";
  in.subject = "Hello";
  in.body = "line one\r\n.dot line\r\nend\r\n";
  return in;
}

// The two header lines the library puts before Content-Type in every non-empty body.
const std::string kMime = "MIME-Version: 1.0\r\nX-Mail-Agent: POSTWICK DLL  Jan 26 1999  by Oranel\r\n";

}  // namespace

// MAIL FROM carries only the bracketed part of from, while RCPT TO repeats to as given. "To:" is
// followed by two spaces. The body's ".dot" line goes out doubled. "\r\n.\r\n" follows the body's
// own CR LF, so an empty line precedes the dot. The result text is the last reply without its CR
// LF.
TEST(MailDialogue, ExactCommandsAndMessage) {
  auto o = run(goodServer(), simple());
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.text, "250 queued as 42");
  EXPECT_EQ(o.transcript,
            "HELO Postwick.DLL\r\n"
            "MAIL FROM: <a@x>\r\n"
            "RCPT TO: b@x\r\n"
            "DATA\r\n"
            "Date\r\n"
            "To:  b@x\r\n"
            "From: Sender <a@x>\r\n"
            "Subject: Hello\r\n" +
                kMime +
                "Content-Type: text/plain\r\n\r\n"
                "line one\r\n..dot line\r\nend\r\n"
                "\r\n.\r\n"
                "QUIT\r\n");
}

// In the tab list, cc, bcc and reply-to switch the kind of the addresses that follow, and ">"
// items become header lines without the ">". The bcc address gets a RCPT but no header line. Of
// two reply-to entries only the last appears. A null subject still writes "Subject: ". A null body
// writes no MIME or Content-Type lines.
TEST(MailDialogue, RecipientKindsAndHeaderLines) {
  MailInput in;
  in.to = "a@x\tcc\tb@x\tbcc\tc@x\treply-to\tr1@x\treply-to\tr2@x\t>X-Priority: 1";
  in.from = "s@x (Sender)";
  auto o = run(goodServer(3), in);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.transcript,
            "HELO Postwick.DLL\r\n"
            "MAIL FROM: s@x\r\n"
            "RCPT TO: a@x\r\nRCPT TO: b@x\r\nRCPT TO: c@x\r\n"
            "DATA\r\n"
            "Date\r\n"
            "To:  a@x\r\nCc:  b@x\r\n"  // no Bcc header: blind copies stay blind
            "Reply-To: r2@x\r\n"
            "X-Priority: 1\r\n"
            "From: s@x (Sender)\r\n"
            "Subject: \r\n"
            "\r\n.\r\nQUIT\r\n");
}

// Addresses of one kind are joined by "," and folded, with each continuation line starting with
// three spaces.
TEST(MailDialogue, SeveralRecipientsOfOneKindShareALine) {
  MailInput in;
  in.to = "a@x\tb@x\tc@x";
  in.from = "s@x";
  auto o = run(goodServer(3), in);
  EXPECT_NE(o.transcript.find("To:  a@x,\r\n   b@x,\r\n   c@x\r\n"), std::string::npos);
}

// A Shift_JIS body gets the charset parameter and is converted. Dot-doubling still applies to the
// converted lines, and a body without a final line end gets "\r\n.\r\n" straight after its last
// byte.
TEST(MailDialogue, JapaneseBodyIsMarkedAndConverted) {
  MailInput in = simple();
  in.body = "\x82\xa0\r\n.x";  // あ, then a line starting with a dot
  auto o = run(goodServer(), in);
  EXPECT_TRUE(o.ok);
  EXPECT_NE(o.transcript.find("Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
                              "\x1b$B\x24\x22\x1b(J\r\n..x\r\n.\r\n"),
            std::string::npos);
}

// A first line of just "." is doubled, so the server reads the next line as body text rather than
// a command.
TEST(MailDialogue, BodyStartingWithADotCannotEndTheMessage) {
  MailInput in = simple();
  in.body = ".\r\nRCPT TO: <evil@x>\r\n";
  auto o = run(goodServer(), in);
  EXPECT_TRUE(o.ok);
  EXPECT_NE(o.transcript.find("Content-Type: text/plain\r\n\r\n..\r\nRCPT TO: <evil@x>\r\n\r\n.\r\nQUIT"),
            std::string::npos)
      << o.transcript;
}

// Every lone CR and every lone LF becomes CR LF before dot-doubling, so a dot line after any line
// break is doubled. "\n\r" is two separate breaks, giving two CR LF pairs.
TEST(MailDialogue, BareLineEndsGoOutAsCrLf) {
  const struct {
    const char *name, *body, *wire;
  } cases[] = {
      {"bare LF", "one\ntwo", "one\r\ntwo"},
      {"bare CR", "one\rtwo", "one\r\ntwo"},
      {"CR LF stays one line end", "one\r\n\ntwo\r\n", "one\r\n\r\ntwo\r\n"},
      {"CR before CR LF", "a\r\r\nb", "a\r\n\r\nb"},
      {"LF then CR", "a\n\rb", "a\r\n\r\nb"},
      {"smuggled end of data after a bare LF",
       "hi\n.\r\nMAIL FROM: <evil@x>\r\nRCPT TO: <victim@x>\r\nDATA\r\nforged\r\n",
       "hi\r\n..\r\nMAIL FROM: <evil@x>\r\nRCPT TO: <victim@x>\r\nDATA\r\nforged\r\n"},
      {"smuggled end of data after a bare CR", "hi\r.\r\nQUIT\r\n", "hi\r\n..\r\nQUIT\r\n"},
      {"dot after a bare LF at the very end", "hi\n.", "hi\r\n.."},
      {"Japanese line then a dot line", "\x82\xa0\n.x", "\x1b$B\x24\x22\x1b(J\r\n..x"},
  };
  for (const auto& c : cases) {
    MailInput in = simple();
    in.body = c.body;
    auto o = run(goodServer(), in);
    EXPECT_TRUE(o.ok) << c.name;
    // The empty line after Content-Type ends the headers. What follows is the body as sent.
    const auto start = o.transcript.find("\r\n\r\n", o.transcript.find("Content-Type: text/plain"));
    ASSERT_NE(start, std::string::npos) << c.name;
    EXPECT_EQ(o.transcript.substr(start + 4), std::string(c.wire) + "\r\n.\r\nQUIT\r\n") << c.name;
  }
}

// A reply starting with 220 is accepted wherever a 250 is awaited. A refusal of the final dot sets
// the text but not a failure. A 250 to DATA means the next reply, read after the body, decides.
// Reply text is cut to 79 characters: "550 " plus 75. A closed connection or an empty line gives
// fixed texts.
TEST(MailDialogue, ReplyRules) {
  const struct {
    const char* name;
    std::vector<ScriptServer::Step> steps;
    bool ok;
    std::string text;
    std::string transcriptEnd;
  } cases[] = {
      {"two-line greeting, 220 skipped before 250",
       {{"", "220-first\r\n"},
        {"", "220 second\r\n"},
        {"HELO", "250 ok\r\n"},
        {"MAIL", "250 ok\r\n"},
        {"RCPT", "250 ok\r\n"},
        {"DATA", "354 go\r\n"},
        {".", "250 done\r\n"}},
       true,
       "250 done",
       "QUIT\r\n"},
      {"a 220 line is accepted for any code",
       {{"", "220 hi\r\n"},
        {"HELO", "250 ok\r\n"},
        {"MAIL", "220 odd\r\n"},
        {"RCPT", "220 odd\r\n"},
        {"DATA", "354 go\r\n"},
        {".", "250 done\r\n"}},
       true,
       "250 done",
       "QUIT\r\n"},
      {"refused final dot still succeeds",
       {{"", "220 hi\r\n"},
        {"HELO", "250 ok\r\n"},
        {"MAIL", "250 ok\r\n"},
        {"RCPT", "250 ok\r\n"},
        {"DATA", "354 go\r\n"},
        {".", "554 rejected\r\n"}},
       true,
       "554 rejected",
       "\r\n.\r\nQUIT\r\n"},
      {"250 to DATA, then 354 after the body",
       {{"", "220 hi\r\n"},
        {"HELO", "250 ok\r\n"},
        {"MAIL", "250 ok\r\n"},
        {"RCPT", "250 ok\r\n"},
        {"DATA", "250 fine\r\n354 now\r\n"},
        {".", "250 done\r\n"}},
       true,
       "250 done",
       "QUIT\r\n"},
      {"250 to DATA, then a refusal after the body",
       {{"", "220 hi\r\n"},
        {"HELO", "250 ok\r\n"},
        {"MAIL", "250 ok\r\n"},
        {"RCPT", "250 ok\r\n"},
        {"DATA", "250 fine\r\n451 later\r\n"}},
       false,
       "451 later",
       "end\r\nQUIT\r\n"},
      {"greeting refused", {{"", "554 go away\r\n"}}, false, "554 go away", ""},
      {"refused RCPT",
       {{"", "220 hi\r\n"}, {"HELO", "250 ok\r\n"}, {"MAIL", "250 ok\r\n"}, {"RCPT", "550 no such user\r\n"}},
       false,
       "550 no such user",
       "RCPT TO: b@x\r\n"},
      {"garbage instead of 250 to HELO",
       {{"", "220 hi\r\n"}, {"HELO", "garbage\r\n"}},
       false,
       "garbage",
       "HELO Postwick.DLL\r\n"},
      {"DATA refused",
       {{"", "220 hi\r\n"},
        {"HELO", "250 ok\r\n"},
        {"MAIL", "250 ok\r\n"},
        {"RCPT", "250 ok\r\n"},
        {"DATA", "503 bad sequence\r\n"}},
       false,
       "503 bad sequence",
       "DATA\r\n"},
      {"empty reply line",
       {{"", "220 hi\r\n"}, {"HELO", "250 ok\r\n"}, {"MAIL", "\r\n"}},
       false,
       "Empty reply from server",
       "MAIL FROM: <a@x>\r\n"},
      {"long reply cut to 79 characters",
       {{"", "220 hi\r\n"}, {"HELO", "250 ok\r\n"}, {"MAIL", "550 " + std::string(200, 'z') + "\r\n"}},
       false,
       "550 " + std::string(75, 'z'),
       "MAIL FROM: <a@x>\r\n"},
      {"server closes mid-dialogue",
       {{"", "220 hi\r\n"}, {"HELO", "250 ok\r\n"}, {"MAIL", "", Act::Close}},
       false,
       "Server closed the connection",
       "MAIL FROM: <a@x>\r\n"},
      {"server closes instead of answering the dot",
       {{"", "220 hi\r\n"},
        {"HELO", "250 ok\r\n"},
        {"MAIL", "250 ok\r\n"},
        {"RCPT", "250 ok\r\n"},
        {"DATA", "354 go\r\n"},
        {".", "", Act::Close}},
       false,
       "Server closed the connection",
       "\r\n.\r\n"},
  };
  // Only the end of the transcript is compared, because the earlier commands are checked by
  // ExactCommandsAndMessage.
  for (const auto& c : cases) {
    auto o = run(c.steps, simple());
    EXPECT_EQ(o.ok, c.ok) << c.name;
    EXPECT_EQ(o.text, c.text) << c.name;
    EXPECT_TRUE(o.transcript.ends_with(c.transcriptEnd)) << c.name << "\n" << o.transcript;
  }
}

// replyMs is lowered to 300 ms so each wait on the silent server ends quickly. Silence at the
// greeting and silence after the dot give the same text.
TEST(MailDialogue, SilentServerTimesOut) {
  postwick::Timeouts quick;
  quick.replyMs = 300;
  auto greetingOnly = run({{"", "", Act::Silent}}, simple(), quick);
  EXPECT_FALSE(greetingOnly.ok);
  EXPECT_EQ(greetingOnly.text, "No reply from server (time-out)");

  auto silentAtDot = run({{"", "220 hi\r\n"},
                          {"HELO", "250 ok\r\n"},
                          {"MAIL", "250 ok\r\n"},
                          {"RCPT", "250 ok\r\n"},
                          {"DATA", "354 go\r\n"},
                          {".", "", Act::Silent}},
                         simple(), quick);
  EXPECT_FALSE(silentAtDot.ok);
  EXPECT_EQ(silentAtDot.text, "No reply from server (time-out)");
}

// closedPort gives a port where nothing listens. A port of 0, one of 65536 or a service name is
// refused as invalid, and an empty server text fails as a connect error.
TEST(MailDialogue, ConnectAndPortFailures) {
  const std::string closed = "127.0.0.1\t" + std::to_string(mailtest::closedPort());
  const struct {
    std::string server, text;
  } cases[] = {
      {closed, "Cant't connect Server"},
      {"127.0.0.1\t0", "Invalid port number"},
      {"127.0.0.1\t65536", "Invalid port number"},
      {"127.0.0.1\tsmtp", "Invalid port number"},
      {"", "Cant't connect Server"},
  };
  for (const auto& c : cases) {
    MailInput in = simple();
    in.server = c.server.c_str();
    std::string text;
    EXPECT_FALSE(sendMail(in, text)) << c.server;
    EXPECT_EQ(text, c.text) << c.server;
  }
}

// A CR or LF in from, subject or any tab item of to fails before connecting, including inside a
// ">" header item. The server only ever sees the last, valid send.
TEST(MailDialogue, LineBreaksAreRefusedBeforeConnecting) {
  ScriptServer server(std::vector<ScriptServer::Step>{{"", "220 hi\r\n"}});
  const std::string address = server.server();
  const struct {
    const char *to, *from, *subject, *text;
  } cases[] = {
      {"b@x", "a@x\r\nRCPT TO: evil@x", "s", "FROM field contains a line break"},
      {"b@x", "a@x", "s\r\nBcc: evil@x", "SUBJ field contains a line break"},
      {"b@x\tevil@x\nx", "a@x", "s", "TO field contains a line break"},
      {"b@x\t>X-A: 1\r\nBcc: evil@x", "a@x", "s", "TO field contains a line break"},
  };
  for (const auto& c : cases) {
    // Fields are in the order server, to, from, subject, body, attachments.
    MailInput in{address.c_str(), c.to, c.from, c.subject, "body", nullptr};
    std::string text;
    EXPECT_FALSE(sendMail(in, text));
    EXPECT_EQ(text, c.text);
  }
  // Unblock the server, which waits for a connection.
  MailInput in{address.c_str(), "b@x", "a@x", "s", nullptr, nullptr};
  postwick::Timeouts quick;
  quick.replyMs = 200;
  std::string text;
  sendMail(in, text, quick);
  EXPECT_EQ(server.transcript(), "HELO Postwick.DLL\r\n");
}

// Reply lines are read up to 4095 bytes. A longer reply is judged by its start, and its remainder
// is dropped, so the following read gets the next reply.
TEST(MailDialogue, OverlongReplyIsOneReply) {
  const std::string z(5000, 'z');
  // Accepted by how it starts; the dialogue goes on in step with the server.
  auto ok = run({{"", "220 hi\r\n"},
                 {"HELO", "250 ok\r\n"},
                 {"MAIL", "250 " + z + "\r\n"},
                 {"RCPT", "250 ok\r\n"},
                 {"DATA", "354 go\r\n"},
                 {".", "250 done\r\n"}},
                simple());
  EXPECT_TRUE(ok.ok) << ok.text;
  EXPECT_EQ(ok.text, "250 done");
  EXPECT_TRUE(ok.transcript.ends_with("\r\n.\r\nQUIT\r\n"));

  // Refused: the text is its first 79 characters.
  auto refused = run({{"", "220 hi\r\n"}, {"HELO", "250 ok\r\n"}, {"MAIL", "550 " + z + "\r\n"}}, simple());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "550 " + z.substr(0, 75));

  // The end of a long greeting is not taken for the answer to HELO.
  auto smuggled = run({{"", "220 " + std::string(4091, 'p') + "250 early\r\n"}, {"HELO", "554 no\r\n"}}, simple());
  EXPECT_FALSE(smuggled.ok);
  EXPECT_EQ(smuggled.text, "554 no");
}

namespace {

// A transport that plays replies from a list and records what the dialogue
// asked of it.
class ScriptedTransport final : public postwick::LineTransport {
 public:
  // The status readLine returns, together with the line it hands back.
  struct Reply {
    Status status;
    std::string line;
  };
  Status connectResult = Status::Ok;
  std::vector<Reply> replies;  // Closed after the last
  // The index of the write that fails with writeFailure. SIZE_MAX means no write fails.
  std::size_t failingWrite = SIZE_MAX;
  Status writeFailure = Status::Ok;

  std::string host;
  int port = 0, connectTimeout = 0;
  std::vector<std::string> writes;
  std::vector<int> writeTimeouts, readTimeouts;
  std::vector<std::size_t> limits;
  bool closed = false;

  Status connect(const std::string& h, int p, int timeoutMs) override {
    host = h;
    port = p;
    connectTimeout = timeoutMs;
    return connectResult;
  }
  Status write(std::string_view data, int timeoutMs) override {
    writeTimeouts.push_back(timeoutMs);
    // A failed write is not recorded, so writes.size() stays at failingWrite and every later write
    // fails as well.
    if (writes.size() == failingWrite) return writeFailure;
    writes.emplace_back(data);
    return Status::Ok;
  }
  Status readLine(std::string& line, std::size_t limit, int timeoutMs) override {
    limits.push_back(limit);
    readTimeouts.push_back(timeoutMs);
    // Running past the scripted replies reports the peer as closed.
    if (next_ == replies.size()) return Status::Closed;
    line = replies[next_].line;
    return replies[next_++].status;
  }
  void close() override { closed = true; }

 private:
  std::size_t next_ = 0;
};

}  // namespace

// The transport overload splits "host\tport" for connect. A TooLong read whose line starts with
// 250 still counts as accepted. Six replies are read (greeting, HELO, MAIL, RCPT, DATA, dot), so
// no reply to QUIT is read.
TEST(MailDialogue, OverAnyTransport) {
  using Status = postwick::LineTransport::Status;
  ScriptedTransport t;
  t.replies = {{Status::Ok, "220 hi"}, {Status::Ok, "250 hello"}, {Status::TooLong, "250 " + std::string(4091, 'x')},
               {Status::Ok, "250 ok"}, {Status::Ok, "354 go"},    {Status::Ok, "250 queued"}};
  MailInput in = simple();
  in.server = "mail.example.com\t2525";
  std::string text;
  EXPECT_TRUE(postwick::sendMail(in, t, text));
  EXPECT_EQ(text, "250 queued");
  EXPECT_EQ(t.host, "mail.example.com");
  EXPECT_EQ(t.port, 2525);
  ASSERT_GE(t.writes.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(t.writes.begin(), t.writes.begin() + 4),
      (std::vector<std::string>{"HELO Postwick.DLL\r\n", "MAIL FROM: <a@x>\r\n", "RCPT TO: b@x\r\n", "DATA\r\n"}));
  // The end-of-data line is written on its own, just before QUIT.
  EXPECT_EQ(t.writes[t.writes.size() - 2], "\r\n.\r\n");
  EXPECT_EQ(t.writes.back(), "QUIT\r\n");
  EXPECT_TRUE(t.closed);
  // 30 s to connect, 60 s for every reply and every write, 4095 bytes a reply line.
  EXPECT_EQ(t.connectTimeout, 30000);
  EXPECT_EQ(t.readTimeouts, std::vector<int>(6, 60000));
  EXPECT_EQ(t.writeTimeouts, std::vector<int>(t.writes.size(), 60000));
  EXPECT_EQ(t.limits, std::vector<std::size_t>(6, 4095));
}

// Each failure status maps to a fixed text, and no failure is followed by QUIT. A failingWrite of
// 0 makes the HELO write itself fail.
TEST(MailDialogue, TransportFailures) {
  using Status = postwick::LineTransport::Status;
  const std::vector<ScriptedTransport::Reply> good = {
      {Status::Ok, "220 hi"}, {Status::Ok, "250 hello"}, {Status::Ok, "250 ok"}};
  const struct {
    const char* name;
    Status connect;
    std::size_t failingWrite;  // index of the write that fails
    Status writeFailure;
    std::vector<ScriptedTransport::Reply> replies;
    std::string text;
  } cases[] = {
      {"connect time-out", Status::Timeout, SIZE_MAX, Status::Ok, {}, "Cant't connect Server (time-out)"},
      {"connect failed", Status::Failed, SIZE_MAX, Status::Ok, {}, "Cant't connect Server"},
      {"HELO not taken in time", Status::Ok, 0, Status::Timeout, good, "Server does not take data (time-out)"},
      {"peer gone while writing", Status::Ok, 1, Status::Closed, good, "Server closed the connection"},
      {"write fails", Status::Ok, 1, Status::Failed, good, "Connection to server failed"},
      {"read fails",
       Status::Ok,
       SIZE_MAX,
       Status::Ok,
       {{Status::Ok, "220 hi"}, {Status::Failed, ""}},
       "Connection to server failed"},
      {"no reply in time",
       Status::Ok,
       SIZE_MAX,
       Status::Ok,
       {{Status::Timeout, ""}},
       "No reply from server (time-out)"},
  };
  for (const auto& c : cases) {
    ScriptedTransport t;
    t.connectResult = c.connect;
    t.failingWrite = c.failingWrite;
    t.writeFailure = c.writeFailure;
    t.replies = c.replies;
    MailInput in = simple();
    in.server = "127.0.0.1";
    std::string text;
    EXPECT_FALSE(postwick::sendMail(in, t, text)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_TRUE(t.writes.empty() || t.writes.back() != "QUIT\r\n") << c.name << ": no QUIT after a failure";
  }
}

// composeMail returns an empty string when it succeeds, and it needs no network. The envelope
// lists to, cc and bcc addresses, with a display-name address reduced to its brackets. The header
// omits Bcc and encodes the Shift_JIS name. The body is line-converted and dot-doubled, but has no
// end-of-data line. There are no parts without attachments.
TEST(MailCompose, MessageBeforeAnyConnection) {
  MailInput in;
  in.server = "127.0.0.1";
  in.to = "a@x\tcc\t\x93\xfa\x96\x7b <b@x>\tbcc\tc@x\treply-to\tr@x\t>X-Priority: 1";  // 日本 <b@x>
  in.from = "s@x";
  in.subject = "Hello";
  in.body = "hi\n.";
  postwick::SmtpServer server;
  postwick::Message m;
  ASSERT_EQ(postwick::composeMail(in, server, m), "");
  EXPECT_EQ(server.endpoint.host, "127.0.0.1");
  // A server text without a tab gets port 25 and no security.
  EXPECT_EQ(server.endpoint.port, 25);
  EXPECT_EQ(server.security, postwick::Security::None);
  EXPECT_EQ(m.sender, "s@x");
  EXPECT_EQ(m.recipients, (std::vector<std::string>{"a@x", "<b@x>", "c@x"}));
  EXPECT_EQ(m.header,
            "To:  a@x\r\n"
            "Cc:  =?ISO-2022-JP?B?GyRCRnxLXBsoSiA=?=<b@x>\r\n"
            "Reply-To: r@x\r\n"
            "X-Priority: 1\r\n"
            "From: s@x\r\n"
            "Subject: Hello\r\n");
  EXPECT_EQ(m.body, kMime + "Content-Type: text/plain\r\n\r\nhi\r\n..");
  EXPECT_EQ(m.multipart, nullptr);

  // A null from gives the empty sender "<>" and no From line. A null body gives an empty body with
  // no MIME lines.
  in.from = nullptr;
  in.body = nullptr;
  ASSERT_EQ(postwick::composeMail(in, server, m), "");
  EXPECT_EQ(m.sender, "<>");
  EXPECT_EQ(m.body, "");
  EXPECT_EQ(m.header.find("From:"), std::string::npos);
}

// TMPDIR points at a private directory, so tests can see whether the library's temp files are
// removed. The process id keeps parallel runs apart.
class MailMultipart : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("postwick-mp-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "tmp");
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value is treated as unset.
    if (oldTmp_.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    fs::remove_all(dir_);
  }
  std::string file(const std::string& name, const std::string& content) {
    const auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  bool tempDirEmpty() const { return fs::is_empty(dir_ / "tmp"); }

  fs::path dir_;
  std::string oldTmp_;
};

// 120 bytes encode as lines of 51, 51 and 18 bytes. A directory in the list adds no part and
// causes no error. Each part is named by the file's base name, and the text part is sent as 7bit.
TEST_F(MailMultipart, AttachmentsAsBase64Parts) {
  std::string data;
  for (int i = 0; i < 120; ++i) data += static_cast<char>(i * 13);
  const std::string bin = file("data.bin", data);
  const std::string txt = file("memo.txt", "memo");
  const std::string list = bin + "\t" + txt + "\t" + dir_.string();  // a directory gives no part
  MailInput in = simple();
  in.body = "hi\r\n.x";
  in.attachments = list.c_str();
  auto o = run(goodServer(), in);
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_TRUE(tempDirEmpty());

  const std::string expected = "Subject: Hello\r\n" + kMime +
                               "Content-Type: multipart/mixed; boundary=\"PtErOdAcTyL\"\r\n\r\n"
                               "--PtErOdAcTyL\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                               "hi\r\n..x"
                               "\r\n--PtErOdAcTyL\r\nContent-Type: application/octet-stream;\r\n name=\"data.bin\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n" +
                               postwick::base64(data.substr(0, 51)) + "\r\n" + postwick::base64(data.substr(51, 51)) +
                               "\r\n" + postwick::base64(data.substr(102)) + "\r\n" +
                               "\r\n--PtErOdAcTyL\r\nContent-Type: application/octet-stream;\r\n name=\"memo.txt\"\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\nbWVtbw==\r\n"
                               "\r\n--PtErOdAcTyL--\r\n"
                               "\r\n.\r\nQUIT\r\n";
  ASSERT_NE(o.transcript.find("Subject: "), std::string::npos);
  EXPECT_EQ(o.transcript.substr(o.transcript.find("Subject: ")), expected);
}

// The text part gets the same line-end conversion and dot-doubling. It ends in CR LF before the
// next boundary line.
TEST_F(MailMultipart, BareLineEndsInTheBodyPart) {
  const std::string txt = file("memo.txt", "memo");
  MailInput in = simple();
  in.body = "hi\n.\r\nRSET\rend";
  in.attachments = txt.c_str();
  auto o = run(goodServer(), in);
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_NE(o.transcript.find("Content-Transfer-Encoding: 7bit\r\n\r\nhi\r\n..\r\nRSET\r\nend\r\n--PtErOdAcTyL\r\n"),
            std::string::npos)
      << o.transcript;
}

// Attachment paths are code page 932 text; the file system's names are UTF-8.
TEST_F(MailMultipart, JapaneseAttachmentPaths) {
  const std::string hokokuSjis = "\x95\xf1\x8d\x90.txt";  // 報告.txt
  const std::string hokokuUtf8 = "\xe5\xa0\xb1\xe5\x91\x8a.txt";
  const std::string hyoSjis = "\x95\x5c.txt";  // 表.txt: 0x5C is its second byte
  const std::string hyoUtf8 = "\xe8\xa1\xa8.txt";
  const std::string hokokuWord = "=?ISO-2022-JP?B?GyRCSnM5cBsoSi50eHQ=?=";
  const std::string hyoWord = "=?ISO-2022-JP?B?GyRCST0bKEoudHh0?=";
  // The UTF-8 form of a name is tried first, then the raw bytes. A 0x5C second byte stays part of
  // its character rather than splitting the path.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // UTF-8 or raw name on disk, content
    std::string path;                                        // as the caller gives it
    std::string partName, content;
  } cases[] = {
      {"UTF-8 name on disk", {{hokokuUtf8, "utf8"}}, hokokuSjis, hokokuWord, "utf8"},
      {"code page 932 bytes on disk", {{hokokuSjis, "sjis"}}, hokokuSjis, hokokuWord, "sjis"},
      {"both: the UTF-8 name wins", {{hokokuUtf8, "utf8"}, {hokokuSjis, "sjis"}}, hokokuSjis, hokokuWord, "utf8"},
      {"backslash byte inside a character", {{hyoUtf8, "hyo"}}, hyoSjis, hyoWord, "hyo"},
  };
  for (const auto& c : cases) {
    // A fresh directory each case keeps the previous case's file from being found.
    fs::remove_all(dir_ / "j");
    fs::create_directories(dir_ / "j");
    for (const auto& [name, content] : c.files) file("j/" + name, content);
    const std::string path = (dir_ / "j").string() + "/" + c.path;
    MailInput in = simple();
    in.attachments = path.c_str();
    auto o = run(goodServer(), in);
    ASSERT_TRUE(o.ok) << c.name << ": " << o.text;
    EXPECT_NE(
        o.transcript.find("Content-Type: application/octet-stream;\r\n name=\"" + c.partName +
                          "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + postwick::base64(c.content) + "\r\n"),
        std::string::npos)
        << c.name << "\n"
        << o.transcript;
  }

  // Neither name exists: the path is named as the caller gave it.
  const std::string missing = (dir_ / "j").string() + "/" + "\x96\xb3.txt";  // 無.txt
  // The file check fails first, so nothing is sent to port 25 on this host.
  MailInput in = simple();
  in.server = "127.0.0.1";
  in.attachments = missing.c_str();
  std::string text;
  EXPECT_FALSE(sendMail(in, text));
  EXPECT_EQ(text, "File notfound  " + missing);
}

// The temp file is removed even when MAIL is refused partway.
TEST_F(MailMultipart, TempFileRemovedOnFailure) {
  const std::string txt = file("memo.txt", "memo");
  MailInput in = simple();
  in.attachments = txt.c_str();
  auto o = run({{"", "220 hi\r\n"}, {"HELO", "250 ok\r\n"}, {"MAIL", "550 no\r\n"}}, in);
  EXPECT_FALSE(o.ok);
  EXPECT_TRUE(tempDirEmpty());
}

// dateHeader formats in the zone TZ names, with a numeric offset. A POSIX TZ sign is reversed, so
// "JST-9" is nine hours east. "IST-5:30" checks a half-hour offset.
TEST(MailDateHeader, CarriesTheMachinesOffset) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  const long long t = 1736031784;  // 2025-01-04 23:03:04 UTC
  const struct {
    const char *tz, *line;
  } cases[] = {
      {"JST-9", "Date:  Sun, 05 Jan 2025 08:03:04 +0900\r\n"},
      {"UTC0", "Date:  Sat, 04 Jan 2025 23:03:04 +0000\r\n"},
      {"EST5", "Date:  Sat, 04 Jan 2025 18:03:04 -0500\r\n"},
      {"IST-5:30", "Date:  Sun, 05 Jan 2025 04:33:04 +0530\r\n"},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    EXPECT_EQ(postwick::dateHeader(t), c.line) << c.tz;
  }
  // TZ is restored, and tzset makes the C library reread it for later tests.
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}
