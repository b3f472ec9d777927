/*
 * Implements LineSocket, a line-reading transport over a non-blocking TCP socket, with an optional
 * TlsSession in between. receive and transmit hide whether TLS is in use and report Io states,
 * which write and fill turn into polls bounded by a deadline. Received bytes gather in in_, with
 * at_ marking how far they have been handed out; readLine and readPiece consume from there, and
 * fill appends more. skipping_ and head_ carry an over-long line from one fill to the next, and
 * startTls may run only while in_ holds nothing unread.
 */
#include "net/socket.h"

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

// The result is clamped at 0 because poll treats a negative time-out as no limit. A passed
// deadline then becomes a non-blocking check.
int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for events on fd until the deadline. Returns >0 when ready, 0 on time-out, <0 on error.
int waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, msLeft(deadline));
    // After EINTR the wait retries with the time left, so a signal neither ends the wait early nor
    // extends the deadline.
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

}  // namespace

LineSocket::~LineSocket() { close(); }

// TLS is shut down before the fd closes because the session writes through it. Buffered input and
// any half-read long line are dropped, so connect or adopt can reuse the object.
void LineSocket::close() {
  if (tls_) tls_->shutdown();
  tls_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_.clear();
  at_ = 0;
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
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list) return Status::Failed;

  Status result = Status::Failed;
  // Addresses are tried in getaddrinfo order under one shared deadline. A failing address moves on
  // to the next, but a time-out on any address ends the whole attempt with Timeout.
  for (addrinfo* a = list; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (r < 0 && errno == EINPROGRESS) {
      r = waitFor(fd, POLLOUT, deadline);
      if (r == 0) {
        ::close(fd);
        result = Status::Timeout;
        break;
      }
      int err = 0;
      socklen_t len = sizeof err;
      // A non-blocking connect is complete once the socket is writable. SO_ERROR then tells
      // success; a poll error or a nonzero err fails this address.
      r = (r > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ? 0 : -1;
    }
    if (r == 0) {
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

LineSocket::Status LineSocket::startTls(const std::string& host, int timeoutMs, std::string& why) {
  if (fd_ < 0) {
    why = "TLS: not connected";
    return Status::Closed;
  }
  if (tls_) {
    why = "TLS: already running";
    return Status::Failed;
  }
  // skipping_ counts too: it means part of an unfinished line has already been received without
  // protection.
  if (in_.size() > at_ || skipping_) {
    why = "TLS: server sent data before the handshake";
    return Status::Failed;
  }
  Status status = Status::Failed;
  tls_ = TlsSession::handshake(fd_, host, timeoutMs, status, why);
  // On failure tls_ stays null, fd_ stays open, and status holds whatever the handshake set.
  return tls_ ? Status::Ok : status;
}

LineSocket::Io LineSocket::receive(char* buffer, std::size_t size, std::size_t& got) {
  if (tls_) return tls_->read(buffer, size, got);
  got = 0;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n > 0) {
      got = static_cast<std::size_t>(n);
      return Io::Done;
    }
    if (n == 0) return Io::Closed;
    if (errno == EINTR) continue;
    // The fd is non-blocking, so an empty socket gives EAGAIN, which becomes WantRead for the
    // caller to poll.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WantRead;
    return errno == ECONNRESET ? Io::Reset : Io::Failed;
  }
}

LineSocket::Io LineSocket::transmit(const char* data, std::size_t size, std::size_t& put) {
  if (tls_) return tls_->write(data, size, put);
  put = 0;
  for (;;) {
    // MSG_NOSIGNAL stops a peer that has gone from raising SIGPIPE; its EPIPE becomes Reset.
    const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n >= 0) {
      put = static_cast<std::size_t>(n);
      return Io::Done;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Io::WantWrite;
    return errno == EPIPE || errno == ECONNRESET ? Io::Reset : Io::Failed;
  }
}

LineSocket::Status LineSocket::write(std::string_view data, int timeoutMs) {
  if (fd_ < 0) return Status::Closed;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!data.empty()) {
    std::size_t n = 0;
    const Io io = transmit(data.data(), data.size(), n);
    if (io == Io::Done) {
      data.remove_prefix(n);
      // The deadline restarts after each accepted chunk, so timeoutMs bounds a stall rather than
      // the whole write.
      deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
      continue;
    }
    if (io == Io::WantRead || io == Io::WantWrite) {
      // TLS may need to read before it can write, and the reverse, so the direction to poll
      // follows the Io value.
      const int r = waitFor(fd_, io == Io::WantRead ? POLLIN : POLLOUT, deadline);
      if (r == 0) return Status::Timeout;
      if (r < 0) return Status::Failed;
      continue;
    }
    return io == Io::Closed || io == Io::Reset ? Status::Closed : Status::Failed;
  }
  return Status::Ok;
}

LineSocket::Status LineSocket::fill(Clock::time_point deadline) {
  // Bytes handed out are dropped once they are half the buffer, so that
  // each byte is moved a bounded number of times.
  if (at_ == in_.size()) {
    in_.clear();
    at_ = 0;
  } else if (at_ >= 16 * 1024 || at_ > in_.size() / 2) {
    // With 40 KB held and at_ at 24 KB, the 24 KB already handed out are erased and at_ returns to
    // 0.
    in_.erase(0, at_);
    at_ = 0;
  }
  for (;;) {
    char buf[16 * 1024];  // one TLS record
    std::size_t n = 0;
    // Only one receive is done per fill; the caller rescans after each append.
    const Io io = receive(buf, sizeof buf, n);
    if (io == Io::Done) {
      in_.append(buf, n);
      return Status::Ok;
    }
    if (io == Io::Closed) return Status::Closed;
    if (io == Io::WantRead || io == Io::WantWrite) {
      const int r = waitFor(fd_, io == Io::WantRead ? POLLIN : POLLOUT, deadline);
      if (r == 0) return Status::Timeout;
      if (r < 0) return Status::Failed;
      continue;
    }
    return io == Io::Reset ? Status::Closed : Status::Failed;
  }
}

LineSocket::Status LineSocket::readLine(std::string& line, std::size_t limit, int timeoutMs) {
  line.clear();
  if (fd_ < 0) return Status::Closed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t scanned = 0;  // bytes from at_ on known to hold no line feed
  for (;;) {
    // The search starts past bytes already scanned, so a line that arrives in many pieces is
    // scanned once.
    const std::size_t nl = in_.find('\n', at_ + scanned);
    if (nl != std::string::npos) {
      if (skipping_) {
        // This is the end of an over-long line: its tail was dropped, and the saved head comes
        // back with TooLong.
        at_ = nl + 1;
        skipping_ = false;
        line.swap(head_);
        head_.clear();
        return Status::TooLong;
      }
      // A CR is stripped only when it lies just before the LF and inside this line. For "250
      // OK\r\n" at at_=0, nl is 7 and length is 6.
      const std::size_t length = nl > at_ && in_[nl - 1] == '\r' ? nl - 1 - at_ : nl - at_;
      line.assign(in_, at_, std::min(length, limit));
      at_ = nl + 1;
      return length <= limit ? Status::Ok : Status::TooLong;
    }
    const std::size_t have = in_.size() - at_;
    if (skipping_) {
      // While skipping, every byte received is dropped, so memory stays bounded whatever the
      // line's length.
      at_ = in_.size();
    } else if (have > limit && have - limit > 1) {
      // Longer than limit even if its last byte is the CR of a CR LF:
      // keep the head, drop the rest up to the line end.
      head_.assign(in_, at_, limit);
      // With limit 4, six held bytes "ABCDE\r" are surely too long. Five bytes "ABCD\r" wait
      // instead, because that CR may belong to the line end.
      at_ = in_.size();
      skipping_ = true;
    }
    // scanned counts from at_, so it stays valid when fill erases handed-out bytes and moves at_
    // to 0.
    scanned = in_.size() - at_;
    const Status st = fill(deadline);
    if (st == Status::Ok) continue;
    // At the end of the stream a partial last line is still delivered. Closed is returned only
    // when nothing is left.
    if (st == Status::Closed) {
      if (skipping_) {
        skipping_ = false;
        line.swap(head_);
        head_.clear();
        return Status::TooLong;
      }
      const std::size_t rest = in_.size() - at_;
      if (rest == 0) return Status::Closed;
      // The last line, without a line end.
      line.assign(in_, at_, std::min(rest, limit));
      at_ = in_.size();
      return rest <= limit ? Status::Ok : Status::TooLong;
    }
    // Timeout or Failed leaves the unread bytes and skipping_ in place, so a later readLine
    // resumes the same line.
    return st;
  }
}

LineSocket::Status LineSocket::readPiece(std::string& piece, std::size_t max, bool& ended, int timeoutMs) {
  piece.clear();
  ended = false;
  if (fd_ < 0) return Status::Closed;
  if (max < 2) max = 2;
  // Any over-long line that readLine was skipping is abandoned here, and its saved head is lost.
  skipping_ = false;
  head_.clear();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const std::size_t have = in_.size() - at_;
    if (have > 0) {
      const char* start = in_.data() + at_;
      // The line end may follow max bytes of the line.
      const std::size_t look = std::min(have, max + 2);
      // With max 3 and "abc\r\n", the LF at offset 4 lies within max+2 = 5 bytes, so the whole
      // line goes out with ended set.
      if (const void* lf = std::memchr(start, '\n', look)) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        const std::size_t length = at > 0 && start[at - 1] == '\r' ? at - 1 : at;
        if (length <= max) {
          piece.assign(start, length);
          at_ += at + 1;
          ended = true;
          return Status::Ok;
        }
      }
      // Part of the line. A CR at its end may begin the line end: it
      // waits until the byte after it is known.
      std::size_t n = std::min(have, max);
      // With max 2 and "a\rb", the CR is followed by 'b', so "a\r" goes out as data. With "a\r"
      // alone, the CR waits and only "a" goes out.
      if (start[n - 1] == '\r' && (n == have || start[n] == '\n')) --n;
      // n is 0 only when the held bytes are a lone CR; fill then brings the byte after it.
      if (n > 0) {
        piece.assign(start, n);
        at_ += n;
        return Status::Ok;
      }
    }
    const Status st = fill(deadline);
    if (st == Status::Ok) continue;
    // At the end of the stream, held bytes go out as a final piece with ended still false.
    if (st == Status::Closed && in_.size() > at_) {
      piece.assign(in_, at_);  // a CR that no line feed followed
      at_ = in_.size();
      return Status::Ok;
    }
    return st;
  }
}

}  // namespace postwick
