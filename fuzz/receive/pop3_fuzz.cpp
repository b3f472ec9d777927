// Whatever a POP3 server sends: the first byte picks the command, the rest
// is the server's side of the dialogue. The session must end, keep its
// limits, and leave files only for messages it reports as saved.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>

#include "pop3/pop3.h"
#include "net/socket.h"

namespace {

// Reads the script through the real line socket; writes go nowhere.
class Scripted final : public postwick::LineTransport {
 public:
  explicit Scripted(int fd) { socket_.adopt(fd); }
  Status connect(const std::string&, int, int) override { return Status::Ok; }
  Status write(std::string_view, int) override { return Status::Ok; }
  Status readLine(std::string& line, std::size_t limit, int timeoutMs) override {
    return socket_.readLine(line, limit, timeoutMs);
  }
  Status readPiece(std::string& piece, std::size_t max, bool& ended, int timeoutMs) override {
    return socket_.readPiece(piece, max, ended, timeoutMs);
  }
  void close() override {}

 private:
  postwick::LineSocket socket_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 60000) return 0;  // the script fits in the socket buffer
  static const char* const kCommands[] = {"STAT",   "LIST",    "LIST 2-4", "LIST 3",  "SAVE 1-3",
                                          "SAVD 2", "SAVEALL", "SAVEALLD", "DELE 1-3"};
  const auto command = postwick::parsePop3Command(kCommands[data[0] % std::size(kCommands)]);
  if (!command) std::abort();

  static const std::filesystem::path folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("pop3-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    static const std::string removeAtExit = p.string();
    std::atexit([] { std::filesystem::remove_all(removeAtExit); });
    return p;
  }();
  const std::string dir = folder.string() + "/";

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  if (size > 1 && ::write(fds[1], data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
  ::close(fds[1]);

  Scripted server(fds[0]);
  postwick::ResultLines lines;
  std::string text;
  // Now and then STLS, which this transport refuses; a small size limit,
  // so that it is met.
  postwick::ServerAddress address{{"fuzz", 110}};
  if (data[0] & 0x80) address.security = postwick::Security::StartTls;
  postwick::ReceiveLimits limits;
  limits.maxMessage = 4096;
  const int n =
      postwick::pop3Dialogue(server, address, "u", "p", *command, {dir, dir}, lines, text, {1000, 1000}, limits);
  if (n < 0 || static_cast<std::size_t>(n) != lines.size() || lines.size() > postwick::kMaxResultLines) std::abort();
  if (text.size() > 1023) std::abort();
  std::size_t saved = 0;
  for (const auto& l : lines) {
    if (!l) continue;
    if (command->kind != postwick::Pop3Command::Kind::Stat && command->kind != postwick::Pop3Command::Kind::List) {
      if (l->compare(0, dir.size(), dir) != 0 || !std::filesystem::exists(*l)) std::abort();
      ++saved;
    }
  }
  // Files that no line names would be lost to the caller.
  std::size_t onDisk = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    ++onDisk;
    std::filesystem::remove(e.path());
  }
  if (n > 0 && onDisk != saved) std::abort();
  return 0;
}
