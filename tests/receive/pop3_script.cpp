#include "pop3_script.h"

#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace receivetest {

ScriptedPop3::ScriptedPop3(std::string script, bool silentAfter) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
  socket_.adopt(fds[0]);
  peer_ = fds[1];
  writer_ = std::thread([this, script = std::move(script), silentAfter] {
    std::size_t done = 0;
    while (done < script.size()) {
      const ssize_t n = ::send(peer_, script.data() + done, script.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (!silentAfter) ::shutdown(peer_, SHUT_WR);
  });
}

ScriptedPop3::~ScriptedPop3() {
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

void ScriptedPop3::close() {}

}  // namespace receivetest
