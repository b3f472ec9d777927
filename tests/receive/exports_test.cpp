// The receiving exports: input checks in order, the string array and its
// release, and the automation layer's variants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "postwick.h"
#include "scratch.h"

using receivetest::Scratch;

namespace {

// A 127.0.0.1 port on which nothing listens.
int closedPort() {
  // Port 0 in the bind lets the kernel choose a free loopback port, which getsockname then reads
  // back into a; closing the socket straight after leaves that port with no listener, so a later
  // connect to it is expected to fail rather than be answered.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname treats len as in and out: it must start as the size of a, and on return holds the
  // size actually written.
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  // The port comes back in network byte order, so ntohs turns it into the plain number the server
  // strings are built from.
  return ntohs(a.sin_port);
}

// Each element is copied with its length from PwkStringLength rather than read up to a zero byte,
// so a value that holds NUL bytes keeps every byte; v->count sets how many elements are read.
std::vector<std::string> texts(const PwkVariant* v) {
  std::vector<std::string> out;
  for (int i = 0; i < v->count; ++i) out.emplace_back(v->elements[i], PwkStringLength(v->elements[i]));
  return out;
}

}  // namespace

// Each case gives one input that fails one check, with every earlier input valid, so the expected
// error shows which check runs first; for example "no array" has the bad command "BAD" yet reports
// RETARRAY, so the array is checked before the command's words, while "empty command" with no
// array reports COMMAND, so emptiness is checked before the array.
TEST(ReceiveExports, Pop3ChecksInOrder) {
  Scratch dir;
  // A server is given as host, a tab, then the port number.
  const std::string closed = "127.0.0.1\t" + std::to_string(closedPort());
  const std::string file = dir.write("f.txt", "x");
  const std::string folder = dir.str();
  // "LIST " is 5 characters and 59 digits follow, so the command is 64 characters long and is
  // refused for its length alone.
  const std::string cmd64 = "LIST " + std::string(59, '1');
  const struct {
    const char* name;
    const char *server, *user, *password, *command, *dir;
    bool array;
    std::string error;
  } cases[] = {
      {"no server", nullptr, "", "", "", "nowhere", false, "Invalid Server field"},
      {"no user", closed.c_str(), nullptr, "", "", "nowhere", false, "Invalid NAME field"},
      {"empty user", closed.c_str(), "", "p", "STAT", folder.c_str(), true, "Invalid NAME field"},
      {"line break in user", closed.c_str(), "u\r\nDELE 1", "p", "STAT", folder.c_str(), true, "Invalid NAME field"},
      {"empty password", closed.c_str(), "u", "", "", "nowhere", false, "Invalid PASSWORD field"},
      {"line break in password", closed.c_str(), "u", "p\n", "STAT", folder.c_str(), true, "Invalid PASSWORD field"},
      {"empty command", closed.c_str(), "u", "p", "", "nowhere", false, "Invalid COMMAND field"},
      {"no array", closed.c_str(), "u", "p", "BAD", "nowhere", false, "Invalid RETARRAY field"},
      {"command of 64", closed.c_str(), "u", "p", cmd64.c_str(), "nowhere", true, "Invalid COMMAND field"},
      {"unknown command", closed.c_str(), "u", "p", "RETR 1", "nowhere", true, "Invalid COMMAND field"},
      {"SAVE 0", closed.c_str(), "u", "p", "SAVE 0", "nowhere", true, "Invalid COMMAND field"},
      {"DELE downwards", closed.c_str(), "u", "p", "DELE 3-2", "nowhere", true, "Invalid COMMAND field"},
      {"not a folder", closed.c_str(), "u", "p", "LIST 5", file.c_str(), true, "Path is not Directory"},
      {"bad port", "127.0.0.1\t0", "u", "p", "STAT", folder.c_str(), true, "Invalid port number"},
      {"LIST with a number reaches the server", closed.c_str(), "u", "p", "LIST 5", folder.c_str(), true,
       "Cant't connect Server"},
      {"no folder: temporary folder", closed.c_str(), "u", "p", "SAVEALL", nullptr, true, "Cant't connect Server"},
      {"folder beginning with a space", closed.c_str(), "u", "p", "stat", " x", true, "Cant't connect Server"},
  };
  for (const auto& c : cases) {
    PwkStringArray a;
    // The count starts at 77 so that the check below proves each failing call with an array sets
    // the count back to 0.
    a.count = 77;
    char error[POSTWICK_ERROR_SIZE];
    // BPOP3 returns 0 on every one of these failures and puts the reason into the error buffer.
    EXPECT_EQ(BPOP3(c.server, c.user, c.password, c.command, c.dir, c.array ? &a : nullptr, error), 0) << c.name;
    EXPECT_EQ(std::string(error), c.error) << c.name;
    if (c.array) {
      EXPECT_EQ(a.count, 0) << c.name;
    }
  }
  PwkStringArray a;
  // A null error buffer is accepted: the call still fails with 0 against the closed port.
  EXPECT_EQ(BPOP3(closed.c_str(), "u", "p", "STAT", nullptr, &a, nullptr), 0);
}

TEST(ReceiveExports, FreeArrayFreesOnceAndOnlyAValidCount) {
  Scratch dir;
  const std::string mail = dir.write("m.eml", "Subject: s\r\nFrom: f\r\n\r\nbody");
  PwkStringArray a;
  char error[POSTWICK_ERROR_SIZE];
  // The message gives three lines: its two header lines and the body line.
  ASSERT_EQ(BMIME("GET", mail.c_str(), dir.str().c_str(), &a, error), 3);
  // Slots past the count hold null, so nothing beyond the three lines is left to free.
  for (int i = 3; i < POSTWICK_MAX_LINES; ++i) EXPECT_EQ(a.lines[i], nullptr);
  // BFreeArray returns the count it found and sets each freed slot to null, which is why the
  // second call below finds nothing to free and still returns 3.
  EXPECT_EQ(BFreeArray(&a), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.lines[i], nullptr);
  EXPECT_EQ(BFreeArray(&a), 3);  // nothing left to free

  PwkStringArray odd;
  // A count outside the valid range (300 here, -1 below) is not walked: no slot is freed and the
  // count comes back unchanged.
  odd.count = 300;
  odd.lines[0] = reinterpret_cast<PwkString>(0x1);  // would crash if freed
  EXPECT_EQ(BFreeArray(&odd), 300);
  odd.count = -1;
  EXPECT_EQ(BFreeArray(&odd), -1);
  // A null array gives 0.
  EXPECT_EQ(BFreeArray(nullptr), 0);
}

TEST(ReceiveExports, BodyWithNulBytesKeepsItsLength) {
  Scratch dir;
  // The body decodes to three bytes with a NUL in the middle.
  const std::string mail = dir.write("m.eml", "Content-Transfer-Encoding: base64\r\n\r\nYQBi\r\n");  // "a\0b"
  PwkStringArray a;
  char error[POSTWICK_ERROR_SIZE];
  // Two lines: the Content-Transfer-Encoding header line and the body line.
  ASSERT_EQ(BMIME("GET", mail.c_str(), nullptr, &a, error), 2);
  // "Body: " is 6 bytes and the decoded body 3, so the line is 9 bytes long; a copy that stopped
  // at the first zero byte would stop after "Body: a".
  EXPECT_EQ(std::string(a.lines[1], PwkStringLength(a.lines[1])), std::string("Body: a\0b", 9));
  BFreeArray(&a);
}

// The fields string names headers, each ended by a colon, matched without regard to case; the body
// line and the part files follow whatever headers are picked.
TEST(ReceiveExports, ReadMailSelectsFields) {
  Scratch dir;
  const std::string mail = dir.write("m.eml",
                                     "From: f@example.com\r\nSubject: one\r\nTo: t@example.com\r\nsubject: two\r\n"
                                     "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
                                     "--b\r\nContent-Type: text/plain\r\n\r\n\x82\xa0 body\r\n"
                                     "--b\r\nContent-Type: application/x; name=a.bin\r\n\r\nA\r\n--b--\r\n");
  // Writing the .keep file makes the out folder; the trailing slash is kept in the returned file
  // paths.
  const std::string folder = dir.folder() + "out/";
  dir.write("out/.keep", "");
  const char* path = mail.c_str();
  const char* out = folder.c_str();

  // The automation layer's calls take each argument by pointer to pointer; the lambda copies the
  // strings out and frees the variant before returning them.
  auto readMail = [&](const char* fields) {
    PwkVariant* v = ReadMail(&path, &fields, &out);
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(v->type, PWK_VARIANT_ARRAY);
    auto t = texts(v);
    PwkFreeVariant(v);
    return t;
  };
  using V = std::vector<std::string>;
  // Both subject lines match "Subject:", in message order, and the body's code page 932 bytes come
  // back as UTF-8.
  EXPECT_EQ(readMail("Subject:"),
            (V{"Subject: one", "subject: two", "Body: \xe3\x81\x82 body", "File: " + folder + "a.bin"}));
  // Lines come in the order the fields string names them, To before From; a.bin is taken already,
  // so this run makes a(1).bin.
  EXPECT_EQ(readMail("to:FROM:"),
            (V{"To: t@example.com", "From: f@example.com", "Body: \xe3\x81\x82 body", "File: " + folder + "a(1).bin"}));
  // "nofile:" picks no header and makes no part file, leaving only the body line.
  EXPECT_EQ(readMail("nofile:"), (V{"Body: \xe3\x81\x82 body"}));
  // An empty fields string gives all five header lines, the body and one file: 7 lines.
  EXPECT_EQ(readMail("").size(), 7u);
  // .keep plus a.bin, a(1).bin and the a(2).bin made by the empty-fields run.
  EXPECT_EQ(dir.list("out").size(), 4u);  // .keep and three files: nofile: made none

  // An empty folder means the system temporary folder.
  const char* empty = "";
  const char* nofile = "NoFile:";
  PwkVariant* v = ReadMail(&path, &nofile, &empty);
  ASSERT_NE(v, nullptr);
  // The field name matches without regard to case, so only the body line comes back.
  EXPECT_EQ(v->count, 1);
  PwkFreeVariant(v);

  const std::string missing = dir.folder() + "missing";
  const std::string folderPath = dir.str();
  // A missing file, a folder and a null path all give the same string variant in place of an
  // array.
  const char* bad[] = {missing.c_str(), folderPath.c_str(), nullptr};
  for (const char* p : bad) {
    v = ReadMail(&p, &nofile, &out);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->type, PWK_VARIANT_STRING);
    EXPECT_STREQ(v->text, "invalid file name");
    PwkFreeVariant(v);
  }
  const std::string broken = dir.write("b.eml", "Content-Type: multipart/mixed\r\n\r\nx");
  const char* b = broken.c_str();
  // Null fields and a null folder are accepted; the multipart without a boundary fails to parse
  // and the failure comes back as text.
  v = ReadMail(&b, nullptr, nullptr);
  EXPECT_STREQ(v->text, "parse error");
  PwkFreeVariant(v);
}

TEST(ReceiveExports, RcvMailGivesTheErrorAsAString) {
  const std::string closed = "127.0.0.1\t" + std::to_string(closedPort());
  const char* server = closed.c_str();
  const char* user = "u";
  const char* password = "p";
  const char* command = "STAT";
  // A null fifth argument is accepted.
  PwkVariant* v = RcvMail(&server, &user, &password, &command, nullptr);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, PWK_VARIANT_STRING);
  EXPECT_STREQ(v->text, "Cant't connect Server");
  // The string's length, 21 bytes, is kept with it, as with the array variant's elements.
  EXPECT_EQ(PwkStringLength(v->text), 21u);
  PwkFreeVariant(v);
  // A null server pointer fails the first check.
  v = RcvMail(nullptr, &user, &password, &command, nullptr);
  EXPECT_STREQ(v->text, "Invalid Server field");
  PwkFreeVariant(v);
  // Freeing a null variant is accepted.
  PwkFreeVariant(nullptr);
}
