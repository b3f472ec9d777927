#include "pop3_script.h"

#include <chrono>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace receivetest {

namespace {

bool sendAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ScriptedPop3::ScriptedPop3(std::string script, After after) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  socket_.adopt(fds[0]);
  peer_ = fds[1];
  writer_ = std::thread([this, script = std::move(script), after] {
    if (!sendAll(peer_, script.data(), script.size())) return;
    switch (after) {
      case After::Close: ::shutdown(peer_, SHUT_WR); break;
      case After::Silent: break;
      case After::Trickle:
        while (!stop_ && sendAll(peer_, "t", 1)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
      case After::Endless: {
        std::string lines;
        while (lines.size() < 64 * 1024) lines += std::string(998, 'x') + "\r\n";
        while (!stop_ && sendAll(peer_, lines.data(), lines.size())) {}
        break;
      }
    }
  });
}

ScriptedPop3::~ScriptedPop3() {
  stop_ = true;
  socket_.close();  // a writer blocked on a full buffer gets an error now
  if (writer_.joinable()) writer_.join();
  ::close(peer_);
}

ScriptedPop3::Status ScriptedPop3::connect(const std::string& h, int p, int) {
  host = h;
  port = p;
  connected_ = true;
  return Status::Ok;
}

ScriptedPop3::Status ScriptedPop3::write(std::string_view data, int) {
  written_.append(data);
  return Status::Ok;
}

ScriptedPop3::Status ScriptedPop3::readLine(std::string& line, std::size_t limit, int timeoutMs) {
  return socket_.readLine(line, limit, timeoutMs);
}

ScriptedPop3::Status ScriptedPop3::readPiece(std::string& piece, std::size_t max, bool& ended, int timeoutMs) {
  return socket_.readPiece(piece, max, ended, timeoutMs);
}

void ScriptedPop3::close() {}

ScriptedPop3::Status ScriptedPop3::startTls(const std::string& h, int, std::string& why) {
  written_ += "<TLS " + h + ">";
  if (!tlsFailure.empty()) {
    why = tlsFailure;
    return Status::Failed;
  }
  secure_ = true;
  return Status::Ok;
}

}  // namespace receivetest
