// Sending to submission servers: the URL form of the server text, netrc
// files, the reply to EHLO, and the dialogue (STARTTLS, AUTH, strict reply
// codes) over a scripted transport and over a socket.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "codec/base64.h"
#include "net/netrc.h"
#include "scoped_env.h"
#include "script_server.h"
#include "smtp/smtp.h"
#include "smtp/smtpserver.h"

using postwick::LineTransport;
using postwick::MailInput;
using postwick::Security;
using Status = LineTransport::Status;
namespace fs = std::filesystem;

namespace {

const std::string kUser = "taro@example.jp";
const std::string kPassword = "s3cret pass";

class Scratch {
 public:
  Scratch() {
    dir_ = fs::temp_directory_path() / ("postwick-tls-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  ~Scratch() { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) const {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), mode);
    return p.string();
  }
  fs::path dir() const { return dir_; }

 private:
  fs::path dir_;
};

}  // namespace

TEST(MailServerUrl, Forms) {
  const std::string longName(248, 'h');  // "smtp://" and it: 255 characters
  const struct {
    std::string text;
    std::string error;  // "" = accepted
    Security security = Security::None;
    std::string user = {}, host = {};
    int port = 0;
  } cases[] = {
      // The plain forms stay as they were, on any port.
      {"mail.example.com", "", Security::None, "", "mail.example.com", 25},
      {"127.0.0.1\t2525", "", Security::None, "", "127.0.0.1", 2525},
      {"smtp.example.com\t587", "", Security::None, "", "smtp.example.com", 587},
      {"127.0.0.1\t0", "Invalid port number"},
      {"smtpx://host", "", Security::None, "", "smtpx://host", 25},  // not a URL: a host name, as before
      // URLs.
      {"smtp://smtp.example.com", "", Security::StartTls, "", "smtp.example.com", 587},
      {"smtps://smtp.example.com", "", Security::Implicit, "", "smtp.example.com", 465},
      {"SMTP://Mail.Example.com:2525/", "", Security::StartTls, "", "Mail.Example.com", 2525},
      {"smtps://127.0.0.1:4650", "", Security::Implicit, "", "127.0.0.1", 4650},
      {"smtps://[::1]:4650", "", Security::Implicit, "", "::1", 4650},
      {"smtp://[2001:db8::1]", "", Security::StartTls, "", "2001:db8::1", 587},
      {"smtp://taro@mail.example.jp", "", Security::StartTls, "taro", "mail.example.jp", 587},
      {"smtp://taro%40example.jp@mail.example.jp:587", "", Security::StartTls, "taro@example.jp", "mail.example.jp",
       587},
      {"smtp://taro@example.jp@mail.example.jp", "", Security::StartTls, "taro@example.jp", "mail.example.jp", 587},
      {"smtp://a%20b@h", "", Security::StartTls, "a b", "h", 587},
      {"smtp://h:00587", "", Security::StartTls, "", "h", 587},
      {"smtp://" + longName, "", Security::StartTls, "", longName, 587},
      // Refused.
      {"smtp://" + longName + "h", "Server URL longer than 255 characters"},
      {"smtp://taro:secret@mail.example.jp", "Server URL holds a password; put it in the netrc file"},
      {"smtp://h:0", "Invalid port number"},
      {"smtp://h:65536", "Invalid port number"},
      {"smtp://h:", "Invalid port number"},
      {"smtp://h:58x", "Invalid port number"},
      {"smtp://h:-1", "Invalid port number"},
      {"smtp://h:000587", "Invalid port number"},
      {"smtp://", "Invalid server URL"},
      {"smtps:///", "Invalid server URL"},
      {"smtp://@h", "Invalid server URL"},
      {"smtp://u@", "Invalid server URL"},
      {"smtp://h/path", "Invalid server URL"},
      {"smtp://h\t25", "Invalid server URL"},
      {"smtp://ho st", "Invalid server URL"},
      {"smtp://h\r\nRCPT", "Invalid server URL"},
      {"smtp://[::1", "Invalid server URL"},
      {"smtp://[mail.example]", "Invalid server URL"},
      {"smtp://[::1]x", "Invalid server URL"},
      {"smtp://%zz@h", "Invalid server URL"},
      {"smtp://a%0@h", "Invalid server URL"},
      {"smtp://a%00b@h", "Invalid server URL"},  // a NUL would split the AUTH PLAIN answer
      {"smtp://a%0Db@h", "Invalid server URL"},
  };
  for (const auto& c : cases) {
    postwick::SmtpServer s;
    EXPECT_EQ(postwick::parseSmtpServer(c.text, s), c.error) << c.text;
    if (!c.error.empty()) continue;
    EXPECT_EQ(s.security, c.security) << c.text;
    EXPECT_EQ(s.user, c.user) << c.text;
    EXPECT_EQ(s.endpoint.host, c.host) << c.text;
    EXPECT_EQ(s.endpoint.port, c.port) << c.text;
  }
}

TEST(MailNetrc, Lookup) {
  const struct {
    const char* name;
    std::string text, host, user;
    bool found;
    std::string login = {}, password = {};
    bool hasPassword = false;
  } cases[] = {
      {"machine", "machine mail.example.jp login taro password secret", "mail.example.jp", "", true, "taro", "secret",
       true},
      {"host in any case", "machine MAIL.Example.JP login taro password secret", "mail.example.jp", "", true, "taro",
       "secret", true},
      {"other host", "machine a.example login taro password secret", "b.example", "", false},
      {"suffix is not the host", "machine example.jp login taro password secret", "mail.example.jp", "", false},
      {"first machine wins", "machine h login one password 1\nmachine h login two password 2", "h", "", true, "one",
       "1", true},
      {"default", "machine a login x password y\ndefault login anon password guest", "b", "", true, "anon", "guest",
       true},
      {"machine before default", "default login d password dp\nmachine h login m password mp", "h", "", true, "m", "mp",
       true},
      {"user picks the entry", "machine h login one password 1\nmachine h login two password 2", "h", "two", true,
       "two", "2", true},
      {"user not there", "machine h login one password 1", "h", "two", false},
      {"user not there, default", "machine h login one password 1\ndefault password d", "h", "two", true, "two", "d",
       true},
      {"entry without login takes the user", "machine h password p", "h", "u", true, "u", "p", true},
      {"login without password", "machine h login a", "h", "", true, "a", "", false},
      {"quoted tokens", R"(machine h login "taro yamada" password "a \"b\" \\ c\td")", "h", "", true, "taro yamada",
       "a \"b\" \\ c\td", true},
      {"quote open at the end", "machine h login a password \"abc", "h", "", true, "a", "abc", true},
      {"lines, tabs, CR LF", "machine\th\r\n\tlogin a\r\n\tpassword p\r\n", "h", "", true, "a", "p", true},
      {"comment lines", "# machine h login x password y\nmachine h login real password pw # trailing words\n", "h", "",
       true, "real", "pw", true},
      {"a password may start with #", "machine h login a password #pw", "h", "", true, "a", "#pw", true},
      {"macdef body skipped",
       "machine g login g password g\nmacdef init\ncd /\nmachine h login fake password fake\n\nmachine h login real "
       "password pw",
       "h", "", true, "real", "pw", true},
      {"account passed over", "machine h login a account acc password p", "h", "", true, "a", "p", true},
      {"fields before any machine", "login x password y", "h", "", false},
      {"empty", "", "h", "", false},
      {"keyword without a value", "machine h login", "h", "", true, "", "", false},
  };
  for (const auto& c : cases) {
    const auto e = postwick::netrcLookup(c.text, c.host, c.user);
    ASSERT_EQ(e.has_value(), c.found) << c.name;
    if (!e) continue;
    EXPECT_EQ(e->login, c.login) << c.name;
    EXPECT_TRUE(e->password == c.password) << c.name;  // no password in a test log
    EXPECT_EQ(e->hasPassword, c.hasPassword) << c.name;
  }
}

TEST(MailNetrc, FileRules) {
  Scratch s;
  const std::string good = "machine h login taro password secret\n";
  const std::string refused = "netrc file refused: group or others have access (chmod 600 it)";
  const std::string fifo = (s.dir() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::optional<std::string> netrc;  // the NETRC variable
    std::string user;
    std::string error;
    std::string login = {};  // "" = none
  } cases[] = {
      {"mode 600", s.write("a", good, 0600), "", "", "taro"},
      {"mode 400", s.write("b", good, 0400), "", "", "taro"},
      {"group may read", s.write("c", good, 0640), "", refused},
      {"others may read", s.write("d", good, 0604), "", refused},
      {"group may write", s.write("e", good, 0620), "", refused},
      {"others may read, no entry for the host", s.write("f", "machine x password y", 0644), "", refused},
      {"no file, no user", (s.dir() / "missing").string(), "", "", ""},
      {"no file, a user", (s.dir() / "missing").string(), "taro", "netrc: no password for taro at h"},
      {"no entry, a user", s.write("g", "machine x login taro password y"), "taro", "netrc: no password for taro at h"},
      {"login without password", s.write("i", "machine h login taro"), "", "netrc: no password for taro at h"},
      {"password without login", s.write("j", "machine h password p"), "", "netrc: no login for h"},
      {"a folder", s.dir().string(), "", "netrc: not a regular file"},
      {"a FIFO, not waited on", fifo, "", "netrc: not a regular file"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("NETRC", c.netrc);
    std::optional<postwick::Login> login;
    EXPECT_EQ(postwick::findLogin("h", c.user, login), c.error) << c.name;
    EXPECT_EQ(login.has_value(), !c.login.empty()) << c.name;
    if (login) {
      EXPECT_EQ(login->user, c.login) << c.name;
      EXPECT_TRUE(login->password == "secret") << c.name;
    }
  }

  // Without NETRC: ~/.netrc.
  ScopedEnv netrc("NETRC", std::nullopt);
  ScopedEnv home("HOME", s.dir().string());
  s.write(".netrc", good, 0600);
  std::optional<postwick::Login> login;
  EXPECT_EQ(postwick::findLogin("h", "", login), "");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->user, "taro");
}

TEST(MailEhlo, Capabilities) {
  using V = std::vector<std::string>;
  const struct {
    V lines;
    bool startTls, plain, login;
  } cases[] = {
      {{"250-mail.example.com Hello", "250-PIPELINING", "250-STARTTLS", "250 AUTH PLAIN LOGIN"}, true, true, true},
      {{"250-mail", "250-auth=login", "250 8BITMIME"}, false, false, true},
      {{"250-mail", "250-AUTH=LOGIN PLAIN", "250 starttls"}, true, true, true},
      {{"250-mail", "250-auth  gssapi\tplain  "}, false, true, false},
      {{"250 STARTTLS"}, false, false, false},  // the first line names the server
      {{"250-x", "250-AUTH CRAM-MD5 XOAUTH2", "250-STARTTLSX", "250-AUTHPLAIN", "250 X-AUTH LOGIN"},
       false,
       false,
       false},
      {{"250-x", "250-", "250", "", "250 "}, false, false, false},
  };
  for (const auto& c : cases) {
    const auto caps = postwick::ehloCapabilities(c.lines);
    EXPECT_EQ(caps.startTls, c.startTls) << c.lines[0] << " ... " << c.lines.back();
    EXPECT_EQ(caps.authPlain, c.plain) << c.lines.back();
    EXPECT_EQ(caps.authLogin, c.login) << c.lines.back();
  }
}

namespace {

// A transport that plays replies from a list; TLS starts as told and is
// recorded among the writes as "<TLS host ms>".
class ScriptedTls final : public LineTransport {
 public:
  std::vector<std::string> replies;  // Closed after the last; "<timeout>" = no reply in time
  Status tlsResult = Status::Ok;
  std::string tlsWhy;

  std::string host;
  int port = 0;
  std::vector<std::string> writes;
  bool closed = false;

  Status connect(const std::string& h, int p, int) override {
    host = h;
    port = p;
    return Status::Ok;
  }
  Status write(std::string_view data, int) override {
    writes.emplace_back(data);
    return Status::Ok;
  }
  Status readLine(std::string& line, std::size_t limit, int) override {
    if (next_ == replies.size()) return Status::Closed;
    line = replies[next_++];
    if (line == "<timeout>") return Status::Timeout;
    if (line.size() > limit) {
      line.resize(limit);
      return Status::TooLong;
    }
    return Status::Ok;
  }
  void close() override { closed = true; }
  Status startTls(const std::string& h, int ms, std::string& why) override {
    writes.push_back("<TLS " + h + " " + std::to_string(ms) + ">");
    if (tlsResult == Status::Ok) secure_ = true;
    else why = tlsWhy;
    return tlsResult;
  }
  bool secure() const override { return secure_; }

  // The writes without the message itself (the Date line onwards).
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    for (const auto& w : writes)
      if (w.rfind("Date:  ", 0) != 0) out.push_back(w);
    return out;
  }

 private:
  std::size_t next_ = 0;
  bool secure_ = false;
};

MailInput message(const char* server) {
  MailInput in;
  in.server = server;
  in.to = "b@x";
  in.from = "a@x";
  in.subject = "Hello";
  in.body = "text\r\n";
  return in;
}

const std::vector<std::string> kAfterTls = {"250-mail.example.jp", "250-AUTH PLAIN LOGIN", "250 SIZE 10000000"};

std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class MailSubmission : public testing::Test {
 protected:
  void SetUp() override {
    netrc_.emplace("NETRC", scratch_.write("netrc", "machine mail.example.jp login " + kUser + " password \"" +
                                                        kPassword + "\"\n"));
  }
  void TearDown() override { netrc_.reset(); }

  bool send(ScriptedTls& t, const char* server, std::string& text) {
    return postwick::sendMail(message(server), t, text);
  }

  Scratch scratch_;
  std::optional<ScopedEnv> netrc_;
};

const std::string kPlainAnswer = postwick::base64(std::string("\0", 1) + kUser + std::string("\0", 1) + kPassword);

// The commands written, compared with the expected ones; a failure shows
// them with every form of the password as "***".
void expectCommands(const ScriptedTls& t, const std::vector<std::string>& expected) {
  auto redacted = [](std::vector<std::string> v) {
    for (auto& line : v)
      for (const std::string& secret : {kPlainAnswer, postwick::base64(kPassword), kPassword})
        for (std::size_t at; (at = line.find(secret)) != std::string::npos;) line.replace(at, secret.size(), "***");
    return v;
  };
  const auto got = t.commands();
  EXPECT_EQ(redacted(got), redacted(expected));
  EXPECT_TRUE(got == expected);
}

}  // namespace

TEST_F(MailSubmission, StartTlsThenPlainLogin) {
  ScriptedTls t;
  t.replies = join({{"220-mail.example.jp ESMTP", "220 welcome"},
                    {"250-mail.example.jp", "250-STARTTLS", "250 AUTH LOGIN"},
                    {"220 2.0.0 ready"},
                    kAfterTls,
                    {"235 2.7.0 ok", "250 sender ok", "250-recipient", "250 ok", "354 go", "250 2.0.0 queued as 7"}});
  std::string text;
  EXPECT_TRUE(send(t, "smtp://mail.example.jp", text));
  EXPECT_EQ(text, "250 2.0.0 queued as 7");
  EXPECT_EQ(t.host, "mail.example.jp");
  EXPECT_EQ(t.port, 587);
  expectCommands(t, {"EHLO Postwick.DLL\r\n", "STARTTLS\r\n", "<TLS mail.example.jp 30000>", "EHLO Postwick.DLL\r\n",
                     "AUTH PLAIN " + kPlainAnswer + "\r\n", "MAIL FROM: a@x\r\n", "RCPT TO: b@x\r\n", "DATA\r\n",
                     "\r\n.\r\n", "QUIT\r\n"});
  EXPECT_TRUE(t.closed);
}

TEST_F(MailSubmission, ImplicitTlsAndLoginWhenOnlyLoginIsOffered) {
  ScriptedTls t;
  t.replies = {"220 hi", "250-mail", "250 AUTH=LOGIN", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6",
               "235 ok", "250 ok",   "251 forwarded",  "354 go",           "250 queued"};
  std::string text;
  EXPECT_TRUE(send(t, "smtps://mail.example.jp:4650", text));
  EXPECT_EQ(text, "250 queued");
  EXPECT_EQ(t.port, 4650);
  expectCommands(t, {"<TLS mail.example.jp 30000>", "EHLO Postwick.DLL\r\n", "AUTH LOGIN\r\n",
                     postwick::base64(kUser) + "\r\n", postwick::base64(kPassword) + "\r\n", "MAIL FROM: a@x\r\n",
                     "RCPT TO: b@x\r\n", "DATA\r\n", "\r\n.\r\n", "QUIT\r\n"});
}

TEST_F(MailSubmission, NoNetrcEntryNoLogin) {
  ScriptedTls t;
  t.replies = {"220 hi", "250-relay", "250 AUTH PLAIN", "250 ok", "250 ok", "354 go", "250 queued"};
  std::string text;
  EXPECT_TRUE(send(t, "smtps://relay.example.jp", text));
  for (const auto& w : t.writes) EXPECT_NE(w.rfind("AUTH", 0), 0u) << w;
}

TEST_F(MailSubmission, Refusals) {
  const std::string secret64 = postwick::base64(kPassword);
  const std::string longAuth = "535-5.7.8 Username and Password not accepted. Learn more at";
  const struct {
    const char* name;
    const char* server;
    std::vector<std::string> replies;
    std::string text;
    bool quit;  // QUIT after the refusal
    Status tls = Status::Ok;
    std::string tlsWhy = {};
  } cases[] = {
      {"no STARTTLS", "smtp://mail.example.jp", {"220 hi", "250-mail", "250 AUTH PLAIN"}, "STARTTLS not offered", true},
      {"STARTTLS refused",
       "smtp://mail.example.jp",
       {"220 hi", "250-mail", "250 STARTTLS", "454 4.7.0 TLS not available"},
       "STARTTLS refused: 454 4.7.0 TLS not available",
       true},
      {"handshake",
       "smtp://mail.example.jp",
       {"220 hi", "250-mail", "250 STARTTLS", "220 go"},
       "TLS: certificate verify failed (hostname mismatch)",
       false,
       Status::Failed,
       "TLS: certificate verify failed (hostname mismatch)"},
      {"wrong password", "smtps://mail.example.jp",
       join({{"220 hi"}, kAfterTls, {longAuth, "535 5.7.8 https://support.example/BadCredentials"}}),
       ("AUTH failed: " + longAuth).substr(0, 79), true},
      {"a server that echoes the password",
       "smtps://mail.example.jp",
       {"220 hi", "250-mail", "250 AUTH LOGIN", "334 x", "334 y", "535 no " + secret64 + " / " + kPassword},
       "AUTH failed: 535 no *** / ***",
       true},
      {"neither PLAIN nor LOGIN",
       "smtps://mail.example.jp",
       {"220 hi", "250-mail", "250 AUTH CRAM-MD5 XOAUTH2"},
       "AUTH PLAIN or LOGIN not offered by the server",
       true},
      {"greeting", "smtps://mail.example.jp", {"554 no service"}, "554 no service", true},
      {"EHLO", "smtps://mail.example.jp", {"220 hi", "502 5.5.1 unknown"}, "502 5.5.1 unknown", true},
      {"recipient", "smtps://mail.example.jp",
       join({{"220 hi"}, kAfterTls, {"235 ok", "250 ok", "550 5.1.1 no such user"}}), "550 5.1.1 no such user", true},
      {"DATA answered 250", "smtps://mail.example.jp",
       join({{"220 hi"}, kAfterTls, {"235 ok", "250 ok", "250 ok", "250 ok"}}), "250 ok", true},
      {"message refused after its data", "smtps://mail.example.jp",
       join({{"220 hi"}, kAfterTls, {"235 ok", "250 ok", "250 ok", "354 go", "554 5.7.1 rejected as spam"}}),
       "554 5.7.1 rejected as spam", true},
      {"no reply in time", "smtps://mail.example.jp", join({{"220 hi"}, kAfterTls, {"<timeout>"}}),
       "No reply from server (time-out)", false},
      {"server gone", "smtps://mail.example.jp", {"220-hi"}, "Server closed the connection", false},
  };
  for (const auto& c : cases) {
    ScriptedTls t;
    t.replies = c.replies;
    t.tlsResult = c.tls;
    t.tlsWhy = c.tlsWhy;
    std::string text;
    EXPECT_FALSE(send(t, c.server, text)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_LE(text.size(), 79u) << c.name;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << c.name;
    EXPECT_EQ(!t.writes.empty() && t.writes.back() == "QUIT\r\n", c.quit) << c.name;
    EXPECT_TRUE(t.closed) << c.name;
  }

  // A reply without end.
  ScriptedTls t;
  t.replies = {"220 hi"};
  for (int i = 0; i < 1001; ++i) t.replies.push_back("250-line");
  std::string text;
  EXPECT_FALSE(send(t, "smtps://mail.example.jp", text));
  EXPECT_EQ(text, "Reply from server has too many lines");
}

TEST_F(MailSubmission, NetrcProblemsStopBeforeConnecting) {
  ::chmod(std::getenv("NETRC"), 0644);
  ScriptedTls t;
  std::string text;
  EXPECT_FALSE(send(t, "smtp://mail.example.jp", text));
  EXPECT_EQ(text, "netrc file refused: group or others have access (chmod 600 it)");
  EXPECT_TRUE(t.host.empty());

  // The plain form never reads the netrc file.
  t.replies = {"220 hi", "250 hello", "250 ok", "250 ok", "354 go", "250 queued"};
  EXPECT_TRUE(send(t, "mail.example.jp", text));
  EXPECT_EQ(t.writes.front(), "HELO Postwick.DLL\r\n");
}

// Over real sockets, against a scripted plain server.
TEST(MailSubmissionSocket, TlsRefusedOrTimedOut) {
  Scratch s;
  ScopedEnv netrc("NETRC", s.write("netrc", ""));

  // Bytes that came with the answer to STARTTLS, before any handshake,
  // would pass for the server's first protected reply.
  mailtest::ScriptServer injected({{"", "220 hi\r\n"},
                                   {"EHLO", "250-x\r\n250 STARTTLS\r\n"},
                                   {"STARTTLS", "220 go\r\n250-x\r\n250 AUTH PLAIN\r\n"}});
  const std::string url = "smtp://127.0.0.1:" + std::to_string(injected.port());
  std::string text;
  EXPECT_FALSE(postwick::sendMail(message(url.c_str()), text));
  EXPECT_EQ(text, "TLS: server sent data before the handshake");

  // A server that never answers the handshake.
  mailtest::ScriptServer silent({{"", "", mailtest::ScriptServer::Act::Silent}});
  const std::string url2 = "smtps://127.0.0.1:" + std::to_string(silent.port());
  postwick::Timeouts quick;
  quick.handshakeMs = 200;
  EXPECT_FALSE(postwick::sendMail(message(url2.c_str()), text, quick));
  EXPECT_EQ(text, "TLS: no handshake in time (time-out)");

  // A plain server on the smtps port.
  mailtest::ScriptServer plain(std::vector<mailtest::ScriptServer::Step>{{"", "220 plain ESMTP\r\n"}});
  const std::string url3 = "smtps://127.0.0.1:" + std::to_string(plain.port());
  EXPECT_FALSE(postwick::sendMail(message(url3.c_str()), text));
  EXPECT_EQ(text.rfind("TLS: handshake failed (", 0), 0u) << text;

  // Nothing listens.
  const std::string url4 = "smtps://127.0.0.1:" + std::to_string(mailtest::closedPort());
  EXPECT_FALSE(postwick::sendMail(message(url4.c_str()), text));
  EXPECT_EQ(text, "Cant't connect Server");
}
