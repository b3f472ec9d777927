// The line transport over a socket (line limits, long lines, waits), server
// texts and temporary files in a named folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "net/socket.h"
#include "files/tempfile.h"
#include "net/endpoint.h"
#include "net/transport.h"

namespace fs = std::filesystem;
using postwick::LineSocket;
using Status = postwick::LineTransport::Status;

namespace {

// A LineSocket on one end of a socket pair; the test writes the other end.
class Pair {
 public:
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    sock.adopt(fds[0]);
    peer_ = fds[1];
  }
  ~Pair() {
    if (writer_.joinable()) writer_.join();
    hangUp();
  }
  // Sends from a thread of its own, so a text larger than the socket's
  // buffer does not block the test.
  void send(std::string text, bool thenHangUp = false) {
    if (writer_.joinable()) writer_.join();
    writer_ = std::thread([this, text = std::move(text), thenHangUp] {
      std::size_t done = 0;
      while (done < text.size()) {
        const ssize_t n = ::write(peer_, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (thenHangUp) hangUp();
    });
  }
  void hangUp() {
    if (peer_ >= 0) ::close(peer_);
    peer_ = -1;
  }

  LineSocket sock;

 private:
  int peer_ = -1;
  std::thread writer_;
};

struct Read {
  Status status;
  std::string line;
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& r, std::ostream* os) {
  *os << "{" << static_cast<int>(r.status) << ", \"" << r.line.size() << " bytes: " << r.line.substr(0, 20) << "\"}";
}

std::vector<Read> readAll(LineSocket& sock, std::size_t limit) {
  std::vector<Read> out;
  for (;;) {
    Read r{Status::Ok, {}};
    r.status = sock.readLine(r.line, limit, 5000);
    out.push_back(r);
    if (r.status != Status::Ok && r.status != Status::TooLong) return out;
  }
}

}  // namespace

TEST(MailLineReader, LinesAtAndOverTheLimit) {
  for (const std::size_t limit : {std::size_t{4095}, std::size_t{8191}}) {
    const std::string at(limit, 'a'), over(limit + 1, 'b'), huge(100000, 'c');
    const std::string atLessOne(limit - 1, 'd');
    const struct {
      const char* name;
      std::string wire;
      std::vector<Read> reads;
    } cases[] = {
        {"at the limit with CR LF",
         at + "\r\nnext\r\n",
         {{Status::Ok, at}, {Status::Ok, "next"}, {Status::Closed, ""}}},
        {"at the limit with LF", at + "\nnext\n", {{Status::Ok, at}, {Status::Ok, "next"}, {Status::Closed, ""}}},
        {"one over with CR LF: one too-long line, then the next whole",
         over + "\r\nnext\r\n",
         {{Status::TooLong, over.substr(0, limit)}, {Status::Ok, "next"}, {Status::Closed, ""}}},
        {"one over with LF",
         over + "\nnext\n",
         {{Status::TooLong, over.substr(0, limit)}, {Status::Ok, "next"}, {Status::Closed, ""}}},
        {"a CR inside the line counts",
         atLessOne + "\rx\n.\r\n",
         {{Status::TooLong, atLessOne + "\r"}, {Status::Ok, "."}, {Status::Closed, ""}}},
        {"far over, across many reads: no piece becomes a line",
         huge + "\r\n250 ok\r\n",
         {{Status::TooLong, huge.substr(0, limit)}, {Status::Ok, "250 ok"}, {Status::Closed, ""}}},
        {"empty lines", "\r\n\n", {{Status::Ok, ""}, {Status::Ok, ""}, {Status::Closed, ""}}},
        {"last line without a line end, at the limit",
         "x\n" + at,
         {{Status::Ok, "x"}, {Status::Ok, at}, {Status::Closed, ""}}},
        {"last line without a line end, one over",
         over,
         {{Status::TooLong, over.substr(0, limit)}, {Status::Closed, ""}}},
        {"too long up to the hang-up", huge, {{Status::TooLong, huge.substr(0, limit)}, {Status::Closed, ""}}},
    };
    for (const auto& c : cases) {
      Pair p;
      p.send(c.wire, true);
      EXPECT_EQ(readAll(p.sock, limit), c.reads) << c.name << ", limit " << limit;
    }
  }
}

TEST(MailLineReader, WaitEndsWithoutGivingOutPartOfALine) {
  Pair p;
  std::string line;
  p.send("250 par");
  EXPECT_EQ(p.sock.readLine(line, 20, 100), Status::Timeout);
  EXPECT_EQ(line, "");
  p.send("tial\r\n");
  EXPECT_EQ(p.sock.readLine(line, 20, 5000), Status::Ok);
  EXPECT_EQ(line, "250 partial");

  // A time-out in the middle of a line that is already too long: the next
  // read goes on skipping it.
  p.send(std::string(30, 'z'));
  EXPECT_EQ(p.sock.readLine(line, 20, 100), Status::Timeout);
  p.send(std::string(30, 'z') + "\r\nnext\r\n");
  EXPECT_EQ(p.sock.readLine(line, 20, 5000), Status::TooLong);
  EXPECT_EQ(line, std::string(20, 'z'));
  EXPECT_EQ(p.sock.readLine(line, 20, 5000), Status::Ok);
  EXPECT_EQ(line, "next");
}

TEST(MailLineReader, WritesAndClosedPeer) {
  Pair p;
  const std::string big(1 << 20, 'w');  // more than the socket buffer holds
  std::string got;
  // Nobody reads the other end: the write waits, then gives up.
  EXPECT_EQ(p.sock.write(big, 100), Status::Timeout);
  p.hangUp();
  EXPECT_EQ(p.sock.write("QUIT\r\n", 1000), Status::Closed);
  p.sock.close();
  EXPECT_EQ(p.sock.write("x", 1000), Status::Closed);
  EXPECT_EQ(p.sock.readLine(got, 10, 1000), Status::Closed);
}

TEST(MailServerText, HostAndPort) {
  const std::string longHost(300, 'h');
  const struct {
    std::string text;
    int defaultPort;
    bool ok;
    std::string host;
    int port;
  } cases[] = {
      {"mail.example.com", 25, true, "mail.example.com", 25},
      {"mail.example.com", 110, true, "mail.example.com", 110},
      {"127.0.0.1\t2525", 25, true, "127.0.0.1", 2525},
      {"127.0.0.1\t 587x", 25, true, "127.0.0.1", 587},  // the port reads as atoi reads it
      {"127.0.0.1\t65535", 25, true, "127.0.0.1", 65535},
      {"127.0.0.1\t65536", 25, false, "", 0},
      {"127.0.0.1\t0", 25, false, "", 0},
      {"127.0.0.1\tpop3", 110, false, "", 0},
      {longHost + "\t2525", 25, true, longHost.substr(0, 255), 25},  // only 255 characters count
  };
  for (const auto& c : cases) {
    const auto e = postwick::parseServer(c.text, c.defaultPort);
    ASSERT_EQ(e.has_value(), c.ok) << c.text;
    if (!e) continue;
    EXPECT_EQ(e->host, c.host) << c.text;
    EXPECT_EQ(e->port, c.port) << c.text;
  }
}

class MailTempFile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("postwick-tmp-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path());
    return out;
  }
  fs::path dir_;
};

TEST_F(MailTempFile, InTheCallersFolder) {
  for (const std::string& folder : {dir_.string(), dir_.string() + "/"}) {
    std::string path;
    {
      postwick::TempFile f(folder, "B21");
      ASSERT_GE(f.fd(), 0) << folder;
      path = f.path();
      EXPECT_EQ(fs::path(path).parent_path(), dir_);
      EXPECT_EQ(path.find("//"), std::string::npos) << path;
      const std::string name = fs::path(path).filename().string();
      EXPECT_EQ(name.substr(0, 3), "B21");
      EXPECT_EQ(name.size(), 9u);
      EXPECT_EQ(::write(f.fd(), "+OK\r\n", 5), 5);
      EXPECT_EQ(files(), std::vector<fs::path>{fs::path(path)});
    }
    EXPECT_TRUE(files().empty()) << "removed when it goes out of scope";
  }

  std::string kept;
  {
    postwick::TempFile f(dir_.string(), "B21");
    f.keep();
    kept = f.path();
  }
  EXPECT_EQ(fs::file_size(kept), 0u);
  EXPECT_EQ(files(), std::vector<fs::path>{fs::path(kept)});

  // Two files in one folder get different names.
  postwick::TempFile a(dir_.string(), "B21"), b(dir_.string(), "B21");
  EXPECT_NE(a.path(), b.path());
}

TEST_F(MailTempFile, NoFolderNoFile) {
  for (const std::string& folder : {std::string(), (dir_ / "missing").string()}) {
    postwick::TempFile f(folder, "B21");
    EXPECT_LT(f.fd(), 0) << folder;
    EXPECT_EQ(f.path(), "") << folder;
  }
  EXPECT_TRUE(files().empty());
}
