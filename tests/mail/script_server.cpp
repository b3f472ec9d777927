#include "script_server.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mailtest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(20);  // no test dialogue takes longer

int listenLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port = ntohs(a.sin_port);
  return fd;
}

int msLeft(Clock::time_point deadline) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}

}  // namespace

int closedPort() {
  int port = 0;
  const int fd = listenLoopback(port);
  ::close(fd);
  return port;
}

ScriptServer::ScriptServer(std::vector<Step> steps) : steps_(std::move(steps)) {
  listenFd_ = listenLoopback(port_);
  thread_ = std::thread([this] { run(); });
}

ScriptServer::~ScriptServer() {
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

const std::string& ScriptServer::transcript() {
  if (thread_.joinable()) thread_.join();
  return received_;
}

void ScriptServer::run() {
  const auto deadline = Clock::now() + kLimit;
  pollfd lp{listenFd_, POLLIN, 0};
  if (::poll(&lp, 1, msLeft(deadline)) <= 0) return;
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  accepted_ = true;

  std::size_t cursor = 0;  // received_ before this is matched
  bool open = true;
  auto receiveMore = [&] {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, msLeft(deadline)) <= 0) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    received_.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  auto await = [&](const std::string& what) {
    for (;;) {
      if (what == ".") {
        const auto end = received_.find("\r\n.\r\n", cursor);
        if (end != std::string::npos) {
          cursor = end + 5;
          return true;
        }
      } else {
        for (std::size_t nl; (nl = received_.find('\n', cursor)) != std::string::npos;) {
          const bool match = received_.compare(cursor, what.size(), what) == 0;
          cursor = nl + 1;
          if (match) return true;
        }
      }
      if (!receiveMore()) return false;
    }
  };

  for (const auto& step : steps_) {
    if (!step.await.empty() && !await(step.await)) {
      open = false;
      break;
    }
    if (step.act == Act::Close) {
      open = false;
      break;
    }
    if (step.act == Act::Silent) break;
    if (!step.reply.empty()) ::send(fd, step.reply.data(), step.reply.size(), MSG_NOSIGNAL);
  }
  // Record whatever else comes until the client hangs up.
  while (open && receiveMore()) {}
  ::close(fd);
}

}  // namespace mailtest
