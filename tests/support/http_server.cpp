/*
 * Serves canned replies over loopback from one background thread. The thread polls the listener
 * every 50 ms so that it sees the destructor's stop flag. Each connection is read up to the blank
 * line that ends the head, recorded, answered from the path table or with 404, and closed. The
 * answer table and the recorded heads are shared with the test thread under mu_.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantor::test {

HttpServer::HttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  // Binding with port 0 lets the system pick a free port, which getsockname reads back.
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { loop(); });
}

HttpServer::~HttpServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

void HttpServer::serve(const std::string& path, Answer answer) {
  std::lock_guard lock(mu_);
  answers_[path] = std::move(answer);
}

std::string HttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HttpServer::heads() const {
  std::lock_guard lock(mu_);
  return heads_;
}

void HttpServer::loop() {
  while (!stop_) {
    pollfd pf{listener_, POLLIN, 0};
    if (::poll(&pf, 1, 50) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd cf{fd, POLLIN, 0};
      // A client that is silent for 2 seconds, or that closes, ends the head early; the request is
      // still counted and answered.
      if (::poll(&cf, 1, 2000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    ++requests_;
    std::string path;
    // The path is the text between the first two spaces, e.g. "GET /a?b HTTP/1.0" gives "/a?b".
    // Because the query is included, answers must be registered with it.
    if (auto sp = head.find(' '); sp != std::string::npos) path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
    Answer a{404, "not found", ""};
    {
      std::lock_guard lock(mu_);
      heads_.push_back(head);
      if (auto it = answers_.find(path); it != answers_.end()) a = it->second;
    }
    std::string out = "HTTP/1.0 " + std::to_string(a.status) +
                      " X\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n";
    if (!a.location.empty()) out += "Location: " + a.location + "\r\n";
    out += "\r\n" + a.body;
    for (std::size_t off = 0; off < out.size();) {
      ssize_t n = ::write(fd, out.data() + off, out.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

}  // namespace vantor::test
