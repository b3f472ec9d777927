/*
 * Implements the two fake POP3 servers the receive tests talk to. ScriptedPop3 makes a Unix socket
 * pair and keeps one end in the library's LineSocket for the client's reads. A writer thread
 * pushes the whole script into the other end, then acts by its After value. Client writes never
 * reach that peer; they are only appended to a transcript. HostilePop3 listens on a loopback port
 * the kernel picks, serves one connection in its own thread, answers commands by prefix and
 * misbehaves by its Way once RETR 2 arrives. Both destructors set stop_ before joining, which ends
 * the endless and trickling loops.
 */
#include "pop3_script.h"

#include <chrono>
#include <stdexcept>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace receivetest {

namespace {

// Loops because send may take fewer bytes than asked. MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE. Any result of zero or less gives false, and callers take false
// to mean the other side is gone.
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
  // fds[0] is what the client reads through. fds[1] is written only by the writer thread and is
  // closed in the destructor after that thread has been joined.
  socket_.adopt(fds[0]);
  peer_ = fds[1];
  // The script is moved into the lambda, so the thread owns its own string; this is captured only
  // to reach peer_ and stop_.
  writer_ = std::thread([this, script = std::move(script), after] {
    if (!sendAll(peer_, script.data(), script.size())) return;
    switch (after) {
      // Half-closing just the write side lets the client read end of data right after the script,
      // while the pair itself stays open.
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
  // Set first, so the trickle and endless loops leave at their next check instead of sending
  // again.
  stop_ = true;
  socket_.close();  // a writer blocked on a full buffer gets an error now
  // Joined only after the close, because a writer stuck in send on a full buffer would otherwise
  // never return.
  if (writer_.joinable()) writer_.join();
  ::close(peer_);
}

// Makes no connection, since the pair exists from construction; it only records host and port for
// tests to compare.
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

// Does nothing, so the pair lives until the destructor whatever the client does.
void ScriptedPop3::close() {}

ScriptedPop3::Status ScriptedPop3::startTls(const std::string& h, int, std::string& why) {
  // The marker is appended before the failure check, so a refused handshake still shows in the
  // transcript.
  written_ += "<TLS " + h + ">";
  if (!tlsFailure.empty()) {
    why = tlsFailure;
    return Status::Failed;
  }
  secure_ = true;
  return Status::Ok;
}

HostilePop3::HostilePop3(Way way) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // sin_port stays zero from the value-initialisation, so bind takes a free port and getsockname
  // reads the chosen one back.
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 1) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("listen");
  port_ = ntohs(a.sin_port);
  // Started last, once listen_ and port_ are set, because run uses both.
  thread_ = std::thread([this, way] { run(way); });
}

HostilePop3::~HostilePop3() {
  // run notices this only after its current poll times out, so destruction can wait up to that
  // poll's limit.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listen_);
}

std::string HostilePop3::commands() {
  // Joining first means commands_ is read only after run has stopped writing it.
  if (thread_.joinable()) thread_.join();
  return commands_;
}

void HostilePop3::run(Way way) {
  pollfd p{listen_, POLLIN, 0};
  // Waits at most 10 seconds for the one client; if none comes, nothing is recorded.
  if (::poll(&p, 1, 10000) != 1) return;
  const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  // Until the client hangs up (or the test ends): true while it is there.
  auto clientThere = [&](int ms) {
    // Data waiting and a peeked byte mean the client is there; EOF or error means it left. A
    // timeout counts as present unless stop_ is set. MSG_PEEK leaves the byte for the later recv.
    pollfd q{fd, POLLIN, 0};
    if (::poll(&q, 1, ms) != 1) return !stop_;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK) > 0;
  };
  std::string in;
  auto reply = [&](const std::string& text) { return sendAll(fd, text.data(), text.size()); };
  bool ok = reply("+OK hostile\r\n");
  while (ok && !stop_) {
    // Handles one complete line per turn; without a newline it reads more first, so a command
    // split across segments is joined before matching.
    const auto nl = in.find('\n');
    if (nl == std::string::npos) {
      if (!clientThere(10000)) break;
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    // The command keeps its CRLF, so commands_ holds exactly the bytes the client sent.
    const std::string command = in.substr(0, nl + 1);
    in.erase(0, nl + 1);
    commands_ += command;
    // Matched by prefix, so every other command, USER and PASS included, gets a bare +OK.
    if (command.starts_with("STAT")) {
      ok = reply("+OK 3 300\r\n");
    } else if (command.starts_with("RETR 1")) {
      ok = reply("+OK\r\nSubject: 1\r\n\r\none\r\n.\r\n");
    } else if (command.starts_with("RETR 2")) {
      // Sends the status and one header line but never the closing dot, leaving the client inside
      // message 2.
      if (!reply("+OK\r\nSubject: 2\r\n")) break;
      if (way == Way::Close) break;
      const std::string lines = std::string(998, 'x') + "\r\n";
      // Silent waits 100 ms a turn and sends nothing. Trickle and Endless poll with 0 ms and rely
      // on the timeout result. Each ends when the client hangs up, a send fails or stop_ is set.
      while (!stop_ && clientThere(way == Way::Silent ? 100 : 0)) {
        if (way == Way::Trickle && !reply("t")) break;
        if (way == Way::Trickle) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (way == Way::Endless && !reply(lines)) break;
      }
      // After message 2 the server always closes, whatever the way.
      break;
    } else {
      ok = reply("+OK\r\n");
    }
  }
  ::close(fd);
}

}  // namespace receivetest
