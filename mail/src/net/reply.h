// Server replies: one line each, judged by how it starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "net/transport.h"

namespace postwick {

// Reads one reply line of at most limit bytes and cuts it to keep bytes.
// A line longer than limit is still one reply: it is read to its end and its
// first keep bytes are the reply, so the next read starts at the next reply.
// Returns Ok for a reply, else the transport's failure.
LineTransport::Status readReply(LineTransport& transport, std::string& line, std::size_t limit, std::size_t keep,
                                int timeoutMs);

// Reads one whole reply: its lines up to the first that is not a
// continuation (three digits and "-"). Each line is read as readReply reads
// it, with keep = limit. timeoutMs bounds the whole reply. Returns Ok, the
// transport's failure, or TooLong when more than maxLines lines came (lines
// then holds the first maxLines).
LineTransport::Status readWholeReply(LineTransport& transport, std::vector<std::string>& lines, std::size_t limit,
                                     std::size_t maxLines, int timeoutMs);

// True for a line of a reply that more lines follow: "ddd-...".
bool continuesReply(std::string_view line);

// Leading decimal number of a reply, as atoi reads it.
inline long replyCode(std::string_view line) { return leadingNumber(line); }

inline bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace postwick
