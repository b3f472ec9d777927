#pragma once
// Text cut out of a web page at a fixed distance after a keyword.
#include <string>

namespace vantor {

// Fetches a page. Any failure (no answer, bad address, time-out) gives what
// was received so far, usually nothing; nothing is raised.
class WebClient {
 public:
  virtual ~WebClient() = default;
  // The response body bytes as received.
  virtual std::string fetch(const std::string& url) = 0;
};

// The value of a "WebText" item: no request when the keyword or the address
// is empty or a count is 0. The page is decoded as code page 932; the text
// starts at character position (1-based) keyword position + keyword length +
// skip, where a missing keyword counts as position 0, and is at most `take`
// characters long.
std::string cutWebText(WebClient& client, const std::string& url, const std::string& keyword, int skip, int take);

}  // namespace vantor
