/*
 * Reads server replies over a LineTransport. readReply turns an over-long line into its kept head,
 * and readWholeReply gathers "ddd-" continuation lines under one deadline until a final line
 * comes.
 */
#include "net/reply.h"

#include <chrono>

namespace postwick {

LineTransport::Status readReply(LineTransport& transport, std::string& line, std::size_t limit, std::size_t keep,
                                int timeoutMs) {
  auto status = transport.readLine(line, limit, timeoutMs);
  // TooLong still leaves line holding the head of a complete line, so it counts as a reply and the
  // stream stays in step.
  if (status == LineTransport::Status::TooLong) status = LineTransport::Status::Ok;
  if (status != LineTransport::Status::Ok) line.clear();
  if (line.size() > keep) line.resize(keep);
  return status;
}

bool continuesReply(std::string_view line) {
  return line.size() >= 4 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9' && line[2] >= '0' &&
         line[2] <= '9' && line[3] == '-';
}

LineTransport::Status readWholeReply(LineTransport& transport, std::vector<std::string>& lines, std::size_t limit,
                                     std::size_t maxLines, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  lines.clear();
  for (;;) {
    // This is checked before each read. After maxLines continuing lines, TooLong comes back
    // without reading the next line; with maxLines 0 that happens before any read.
    if (lines.size() == maxLines) return LineTransport::Status::TooLong;
    // Each line gets only what remains of the one deadline. Once it has passed, the read is given
    // 0 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    std::string line;
    const auto status = readReply(transport, line, limit, limit, left > 0 ? static_cast<int>(left) : 0);
    if (status != LineTransport::Status::Ok) return status;
    lines.push_back(std::move(line));
    if (!continuesReply(lines.back())) return LineTransport::Status::Ok;
  }
}

}  // namespace postwick
