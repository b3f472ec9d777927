// Server replies: one line each, judged by how it starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "transport.h"

namespace postwick {

// Reads one reply line of at most limit bytes and cuts it to keep bytes.
// A line longer than limit is still one reply: it is read to its end and its
// first keep bytes are the reply, so the next read starts at the next reply.
// Returns Ok for a reply, else the transport's failure.
LineTransport::Status readReply(LineTransport& transport, std::string& line, std::size_t limit, std::size_t keep,
                                int timeoutMs);

// Leading decimal number of a text, as atoi reads it.
long replyCode(std::string_view line);

inline bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace postwick
