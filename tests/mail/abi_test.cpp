// The exported C interface: input checks in order, buffer limits, the
// automation strings and the hand-off to the background sender.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "postwick.h"
#include "script_server.h"

namespace fs = std::filesystem;

namespace {

// Checks that the returned length matches the terminating NUL, then frees the string, so each call
// site reads a PwkString only once.
std::string result(PwkString s) {
  EXPECT_NE(s, nullptr);
  std::string out(s, PwkStringLength(s));
  EXPECT_EQ(s[out.size()], '\0');
  PwkFreeString(s);
  return out;
}

std::string sendMail(const char* server, const char* to, const char* from, const char* subject, const char* body,
                     const char* files) {
  // SendMail takes each argument by reference, as a pointer to a char pointer, so the addresses of
  // the locals are passed.
  return result(SendMail(&server, &to, &from, &subject, &body, &files));
}

class MailAbi : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes running at the same time apart.
    dir_ = fs::temp_directory_path() / ("postwick-abi-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    existing_ = (dir_ / "exists.txt").string();
    std::ofstream(existing_) << "x";
    // Server arguments are host and port separated by a tab; closedPort gives a port where
    // connections are refused.
    closed_ = "127.0.0.1\t" + std::to_string(mailtest::closedPort());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string existing_;
  std::string closed_;  // a server that refuses connections
};

}  // namespace

TEST_F(MailAbi, ChecksInOrder) {
  // 8190 letters plus "@x" is 8192 characters, exactly the accepted limit; to8193 adds one more.
  const std::string to8192 = std::string(8190, 'a') + "@x";
  const std::string to8193 = "a" + to8192;
  const std::string long8193(8193, 'a');
  const std::string missing = (dir_ / "missing.bin").string();
  const std::string twoFiles = existing_ + "\t" + missing;
  const std::string dirAndFile = dir_.string() + "\t" + existing_;
  const char* srv = closed_.c_str();
  const struct {
    const char* name;
    const char *server, *to, *from, *subject, *files;
    std::string text;
  } cases[] = {
      {"no server", nullptr, "a@x", "f@x", "s", nullptr, "BAD Server or TO field"},
      {"no recipients", srv, nullptr, "f@x", "s", nullptr, "BAD Server or TO field"},
      {"8192 recipients accepted", srv, to8192.c_str(), "f@x", "s", nullptr, "Cant't connect Server"},
      {"8193 recipients", srv, to8193.c_str(), long8193.c_str(), "s", nullptr, "TO field too long"},
      {"from too long", srv, "a@x", long8193.c_str(), long8193.c_str(), nullptr, "FROM field too long"},
      {"subject too long", srv, "a@x", nullptr, long8193.c_str(), missing.c_str(), "SUBJ field too long"},
      {"second file missing", srv, "bad", nullptr, nullptr, twoFiles.c_str(), "File notfound  " + missing},
      {"directory counts as existing", srv, "a@x", "f@x", nullptr, dirAndFile.c_str(), "Cant't connect Server"},
      {"empty file list", srv, "a@x", "f@x", nullptr, "", "Cant't connect Server"},
      {"recipient syntax last", srv, "bad\ta@x", "f@x", "s", nullptr, "TO filed invalid bad"},
      {"header line item without a colon", srv, "a@x\t>", "f@x", "s", nullptr, "TO filed invalid >"},
      {"files before header line items", srv, ">x", "f@x", "s", missing.c_str(), "File notfound  " + missing},
  };
  for (const auto& c : cases) {
    char error[POSTWICK_ERROR_SIZE];
    EXPECT_EQ(BSendMail(c.server, c.to, c.from, c.subject, "body", c.files, error), 0) << c.name;
    EXPECT_EQ(std::string(error), c.text) << c.name;
  }
  std::string many;
  // 513 tab-separated recipients; the length stays far under 8192, so the failure comes from the
  // count alone.
  for (int i = 0; i < 513; ++i) many += "a@x\t";
  char error[POSTWICK_ERROR_SIZE];
  EXPECT_EQ(BSendMail(srv, many.c_str(), "f@x", "s", "b", nullptr, error), 0);
  EXPECT_STREQ(error, "TO field tab over");

  // A null error buffer is accepted; only the return value reports the failure.
  EXPECT_EQ(BSendMail(srv, "a@x", "f@x", "s", "b", nullptr, nullptr), 0);
}

TEST_F(MailAbi, ErrorBufferNeverOverflows) {
  const std::string longPath = "/" + std::string(3000, 'p');
  char buffer[POSTWICK_ERROR_SIZE + 64];
  // The bytes past POSTWICK_ERROR_SIZE are filled with '#' so that any write beyond the limit
  // shows up.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(BSendMail("127.0.0.1", "a@x", "f@x", "s", "b", longPath.c_str(), buffer), 0);
  // The message is cut to POSTWICK_ERROR_SIZE - 1 characters and NUL-terminated inside the buffer.
  EXPECT_EQ(std::strlen(buffer), std::size_t(POSTWICK_ERROR_SIZE - 1));
  EXPECT_EQ(std::string(buffer, 20), "File notfound  /pppp");
  for (std::size_t i = POSTWICK_ERROR_SIZE; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#');

  // The automation result is cut at 79 characters.
  const std::string text = sendMail("127.0.0.1", "a@x", "f@x", "s", "b", longPath.c_str());
  EXPECT_EQ(text, ("File notfound  " + longPath).substr(0, POSTWICK_RESULT_MAX));
}

TEST_F(MailAbi, SendMailResults) {
  // References to absent strings count as absent.
  const char* none = nullptr;
  const char* to = "a@x";
  // A reference to a null string and a null reference are both treated as a missing field.
  EXPECT_EQ(result(SendMail(&none, &to, &none, &none, &none, &none)), "BAD Server or TO field");
  EXPECT_EQ(result(SendMail(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)), "BAD Server or TO field");

  // Success is an empty result, whatever the server said last.
  mailtest::ScriptServer server(std::vector<mailtest::ScriptServer::Step>{{"", "220 hi\r\n"},
                                                                          {"HELO", "250 ok\r\n"},
                                                                          {"MAIL", "250 ok\r\n"},
                                                                          {"RCPT", "250 ok\r\n"},
                                                                          {"DATA", "354 go\r\n"},
                                                                          {".", "554 no\r\n"}});
  const std::string address = server.server();
  EXPECT_EQ(sendMail(address.c_str(), "a@x", "f@x", "s", "b", nullptr), "");
  // Both helpers accept null: the length is 0 and freeing does nothing.
  EXPECT_EQ(PwkStringLength(nullptr), 0u);
  PwkFreeString(nullptr);

  char error[POSTWICK_ERROR_SIZE];
  mailtest::ScriptServer again(std::vector<mailtest::ScriptServer::Step>{{"", "220 hi\r\n"},
                                                                         {"HELO", "250 ok\r\n"},
                                                                         {"MAIL", "250 ok\r\n"},
                                                                         {"RCPT", "250 ok\r\n"},
                                                                         {"DATA", "354 go\r\n"},
                                                                         {".", "554 no\r\n"}});
  const std::string address2 = again.server();
  // BSendMail returns 1 here, while the error buffer holds the server's last reply without its
  // CRLF.
  EXPECT_EQ(BSendMail(address2.c_str(), "a@x", "f@x", "s", "b", nullptr, error), 1);
  EXPECT_STREQ(error, "554 no");
}

class MailRelay : public MailAbi {
 protected:
  // TMPDIR and PATH are redirected so the job file lands in dir_/tmp and the sender is looked up
  // in dir_/bin first.
  void SetUp() override {
    MailAbi::SetUp();
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "bin");
    saveEnv("TMPDIR", oldTmp_);
    saveEnv("PATH", oldPath_);
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::setenv("PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    restoreEnv("TMPDIR", oldTmp_);
    restoreEnv("PATH", oldPath_);
    MailAbi::TearDown();
  }
  // A stand-in sender that records its arguments and a copy of the job.
  void installSender() {
    const auto script = dir_ / "bin" / "Relaysend.exe";
    // The script copies the job ($2) before anything else and writes its arguments to a temporary
    // file that is then renamed, so "args" appears only when complete and the copy is already
    // there.
    std::ofstream(script) << "#!/bin/sh\n"
                             "cp \"$2\" \""
                          << (dir_ / "job.copy").string()
                          << "\"\n"
                             "printf '%s|%s|%s' \"$0\" \"$1\" \"$2\" > \""
                          << (dir_ / "args.tmp").string()
                          << "\"\n"
                             "mv \""
                          << (dir_ / "args.tmp").string() << "\" \"" << (dir_ / "args").string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string waitForFile(const fs::path& p) {
    // Polls up to 500 times 10 ms, about 5 seconds, then reads whatever is there; the result is
    // empty if the file never appeared.
    for (int i = 0; i < 500 && !fs::exists(p); ++i) ::usleep(10000);
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void saveEnv(const char* name, std::string& slot) {
    const char* v = std::getenv(name);
    // "\x01" marks a variable that was unset, so restoreEnv unsets it again instead of setting it
    // to an empty value.
    slot = v ? v : std::string("\x01");
  }
  static void restoreEnv(const char* name, const std::string& slot) {
    if (slot == "\x01") ::unsetenv(name);
    else ::setenv(name, slot.c_str(), 1);
  }
  std::string oldTmp_, oldPath_;
};

TEST_F(MailRelay, Checks) {
  const struct {
    const char *server, *to, *from, *text;
  } cases[] = {
      {"", "a@x", "f@x", "Server name invalid"},     {nullptr, "a@x", "f@x", "Server name invalid"},
      {"mail", "nobody", "f@x", "To field invalid"}, {"mail", nullptr, "f@x", "To field invalid"},
      {"mail", "a@x", "", "From field invalid"},
  };
  const char* none = nullptr;
  for (const auto& c : cases) {
    EXPECT_EQ(result(SendMailEx(&none, &c.server, &c.to, &c.from, &none, &none, &none)), c.text);
  }
  // Every refused call leaves no job file behind.
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(MailRelay, WritesJobAndStartsSender) {
  installSender();
  const char* first = "job";
  const char* server = "mail\t25";
  const char* to = "a@x\tcc\tb@x";
  const char* from = "f@x";
  const char* subject = "\x82\xa0 subject";
  const char* body = "line1\nline2\r\nno end";
  const char* files = "/x/y.bin";
  // The job holds the first line, server, TO, FROM, subject and file list, each followed by CRLF,
  // then the body exactly as given. The sender is started with "/d" and the job's path, and the
  // job is named with the prefix "BAS" inside TMPDIR.
  EXPECT_EQ(result(SendMailEx(&first, &server, &to, &from, &subject, &body, &files)), "");

  const std::string args = waitForFile(dir_ / "args");
  const auto bar1 = args.find('|'), bar2 = args.find('|', bar1 + 1);
  EXPECT_EQ(args.substr(0, bar1), (dir_ / "bin" / "Relaysend.exe").string());
  EXPECT_EQ(args.substr(bar1 + 1, bar2 - bar1 - 1), "/d");
  const fs::path job = args.substr(bar2 + 1);
  EXPECT_EQ(job.parent_path(), dir_ / "tmp");
  EXPECT_TRUE(job.filename().string().starts_with("BAS"));
  EXPECT_EQ(waitForFile(dir_ / "job.copy"),
            "job\r\nmail\t25\r\na@x\tcc\tb@x\r\nf@x\r\n\x82\xa0 subject\r\n/x/y.bin\r\n"
            "line1\nline2\r\nno end");
  EXPECT_TRUE(fs::exists(job));  // left for the sender
}

TEST_F(MailRelay, LineBreaksInJobLinesAreRefused) {
  installSender();
  const struct {
    const char *first, *server, *to, *from, *subject, *files, *text;
  } cases[] = {
      {"job", "mail", "a@x", "f@x", "subj\r\n/etc/passwd", "", "SUBJ field contains a line break"},
      {"job", "mail", "a@x", "f@x", "subj\r", nullptr, "SUBJ field contains a line break"},
      {"job\nmail", "mail", "a@x", "f@x", "s", nullptr, "First line contains a line break"},
      {"job", "mail\r\nother", "a@x", "f@x", "s", nullptr, "Server name invalid"},
      {"job", "mail", "a@x\nb@x", "f@x", "s", nullptr, "TO field contains a line break"},
      {"job", "mail", "a@x", "f@x\n", "s", nullptr, "FROM field contains a line break"},
      {"job", "mail", "a@x", "f@x", "s", "/x/a.bin\n/etc/passwd", "File name contains a line break"},
  };
  const char* body = "line1\r\nline2\n";
  for (const auto& c : cases) {
    EXPECT_EQ(result(SendMailEx(&c.first, &c.server, &c.to, &c.from, &c.subject, &body, &c.files)), c.text) << c.text;
  }
  // Refusal happens before any job is written or any sender is started.
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

TEST_F(MailRelay, MissingSenderRemovesJob) {
  // No sender is installed, so it cannot be found on PATH, and the job written for it must be
  // removed.
  const char* none = nullptr;
  const char* server = "mail";
  const char* to = "a@x";
  const char* from = "f@x";
  EXPECT_EQ(result(SendMailEx(&none, &server, &to, &from, &none, &none, &none)), "Relaysend.exe cannot start");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}
