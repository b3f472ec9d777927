// Server replies: line reading and reply codes over whatever a server sends.
// The first two bytes choose the line limit; the lines read must be exactly
// the lines of the rest, each whole or reported as too long, never in pieces.
// Read in pieces of at most that limit instead, the same lines come, joined.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/socket.h>
#include <unistd.h>

#include "net/reply.h"
#include "net/socket.h"

using Status = postwick::LineTransport::Status;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 60000) return 0;  // stays within the socket buffer
  const std::size_t limit = (std::size_t{data[0]} << 8 | data[1]) % 9000;
  const std::string_view in(reinterpret_cast<const char*>(data) + 2, size - 2);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  if (!in.empty() && ::write(fds[1], in.data(), in.size()) != static_cast<ssize_t>(in.size())) std::abort();
  ::close(fds[1]);

  postwick::LineSocket sock;
  sock.adopt(fds[0]);
  std::string line;
  std::string_view rest = in;
  for (;;) {
    const Status st = sock.readLine(line, limit, 1000);
    if (rest.empty()) {
      if (st != Status::Closed) std::abort();
      break;
    }
    // The next line of the input: up to its LF without a CR before it, or
    // the rest as it is when no LF follows.
    const auto nl = rest.find('\n');
    std::string_view want = rest.substr(0, nl);
    if (nl != std::string_view::npos && want.ends_with('\r')) want.remove_suffix(1);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    const Status expected = want.size() <= limit ? Status::Ok : Status::TooLong;
    if (st != expected || line != want.substr(0, std::min(want.size(), limit))) std::abort();
    (void)postwick::replyCode(line);
  }

  // The same bytes in pieces: joined, the pieces are the lines, whole.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  if (!in.empty() && ::write(fds[1], in.data(), in.size()) != static_cast<ssize_t>(in.size())) std::abort();
  ::close(fds[1]);
  postwick::LineSocket pieces;
  pieces.adopt(fds[0]);
  const std::size_t max = std::max<std::size_t>(limit, 2);
  rest = in;
  std::string joined, piece;
  for (;;) {
    bool ended = false;
    const Status st = pieces.readPiece(piece, max, ended, 1000);
    if (st == Status::Closed) break;
    if (st != Status::Ok || piece.size() > max || (piece.empty() && !ended)) std::abort();
    joined += piece;
    if (!ended) continue;
    const auto nl = rest.find('\n');
    if (nl == std::string_view::npos) std::abort();
    std::string_view want = rest.substr(0, nl);
    if (want.ends_with('\r')) want.remove_suffix(1);
    if (joined != want) std::abort();
    rest.remove_prefix(nl + 1);
    joined.clear();
  }
  if (joined != rest) std::abort();  // the last line, without a line end
  return 0;
}
