/*
 * Reads one reply line at a time and parses its leading number. readReply treats an overlong line
 * as an ordinary reply and clears the line on any other failure, so callers only ever judge its
 * first keep bytes.
 */
#include "reply.h"

namespace postwick {

LineTransport::Status readReply(LineTransport& transport, std::string& line, std::size_t limit, std::size_t keep,
                                int timeoutMs) {
  auto status = transport.readLine(line, limit, timeoutMs);
  if (status == LineTransport::Status::TooLong) status = LineTransport::Status::Ok;
  if (status != LineTransport::Status::Ok) line.clear();
  if (line.size() > keep) line.resize(keep);
  return status;
}

long replyCode(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // Stops before v * 10 can overflow a long, so a long run of digits gives -1.
    if (v > 100000000) return -1;  // far beyond any reply code
    v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

}  // namespace postwick
