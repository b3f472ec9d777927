/*
 * Implements a non-blocking TCP client in which every wait goes through poll against a
 * steady-clock deadline, so wall-clock changes cannot stretch or cut a time-out. connect tries
 * each resolved address in turn; write sends until all bytes are out; readLine hands out one line
 * ended by LF or CR LF at a time, keeping bytes received past that line in in_ for the next call.
 * A line longer than its limit is drained in skipping mode, with head_ holding its first bytes to
 * return with TooLong.
 */
#include "socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace postwick {
namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A deadline already passed gives 0, so poll checks once without waiting.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until the deadline. Returns >0 when ready, 0 on time-out, <0 on error.
int waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, msLeft(deadline));
    // A signal retries the poll with the time left before the same deadline, so interruptions
    // never lengthen the wait.
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace

LineSocket::~LineSocket() { close(); }

// Resets the read state as well, so a reused socket never hands out bytes left over from an
// earlier connection.
void LineSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_.clear();
  skipping_ = false;
  head_.clear();
}

void LineSocket::adopt(int fd) {
  close();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  fd_ = fd;
}

LineSocket::Status LineSocket::connect(const std::string& host, int port, int timeoutMs) {
  close();
  // One deadline covers all addresses; a time-out on one ends the loop at once with Timeout, and
  // the remaining addresses are not tried.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) return Status::Failed;

  Status result = Status::Failed;
  for (addrinfo* a = list; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    // A non-blocking connect finishes later: the socket is waited on until writable, then SO_ERROR
    // gives the outcome, and r is 0 only when that error is 0.
    if (r < 0 && errno == EINPROGRESS) {
      r = waitFor(fd, POLLOUT, deadline);
      if (r == 0) {
        ::close(fd);
        result = Status::Timeout;
        break;
      }
      int err = 0;
      socklen_t len = sizeof err;
      r = (r > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
    }
    if (r == 0) {
      // TCP_NODELAY sends each short command line at once instead of holding it back to join later
      // data.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
      result = Status::Ok;
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(list);
  return result;
}

LineSocket::Status LineSocket::write(std::string_view data, int timeoutMs) {
  if (fd_ < 0) return Status::Closed;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a signal that would end
    // the process.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      // The deadline is renewed after each bit of progress, so timeoutMs limits a stall, not the
      // whole write.
      deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int r = waitFor(fd_, POLLOUT, deadline);
      if (r == 0) return Status::Timeout;
      if (r < 0) return Status::Failed;
      continue;
    }
    return errno == EPIPE || errno == ECONNRESET ? Status::Closed : Status::Failed;
  }
  return Status::Ok;
}

LineSocket::Status LineSocket::readLine(std::string& line, std::size_t limit, int timeoutMs) {
  line.clear();
  if (fd_ < 0) return Status::Closed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // scanned marks the bytes already searched for LF, so each pass searches only the newly received
  // ones.
  std::size_t scanned = 0;
  for (;;) {
    const std::size_t nl = in_.find('\n', scanned);
    if (nl != std::string::npos) {
      if (skipping_) {
        in_.erase(0, nl + 1);
        skipping_ = false;
        line.swap(head_);
        head_.clear();
        return Status::TooLong;
      }
      // Only a CR directly before the LF is dropped. With limit 4, "abcde\r\n" gives "abcd" and
      // TooLong.
      const std::size_t length = nl > 0 && in_[nl - 1] == '\r' ? nl - 1 : nl;
      line.assign(in_, 0, std::min(length, limit));
      in_.erase(0, nl + 1);
      return length <= limit ? Status::Ok : Status::TooLong;
    }
    if (skipping_) {
      in_.clear();
    } else if (in_.size() > limit && in_.size() - limit > 1) {
      // Longer than limit even if its last byte is the CR of a CR LF:
      // keep the head, drop the rest up to the line end.
      head_.assign(in_, 0, limit);
      in_.clear();
      skipping_ = true;
    }
    scanned = in_.size();
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      in_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    // When the peer has closed, a line being skipped comes back as TooLong, an empty buffer means
    // Closed, and otherwise the unterminated rest is the last line.
    if (n == 0) {
      if (skipping_) {
        skipping_ = false;
        line.swap(head_);
        head_.clear();
        return Status::TooLong;
      }
      if (in_.empty()) return Status::Closed;
      // The last line, without a line end.
      const bool fits = in_.size() <= limit;
      line.assign(in_, 0, std::min(in_.size(), limit));
      in_.clear();
      return fits ? Status::Ok : Status::TooLong;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Unlike in write, the deadline is fixed for the whole call, so the complete line must
      // arrive within timeoutMs.
      const int r = waitFor(fd_, POLLIN, deadline);
      if (r == 0) return Status::Timeout;
      if (r < 0) return Status::Failed;
      continue;
    }
    return errno == ECONNRESET ? Status::Closed : Status::Failed;
  }
}

}  // namespace postwick
