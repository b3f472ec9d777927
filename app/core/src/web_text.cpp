/*
 * Fetches a page decoded from CP932, finds the keyword, and returns `take` characters starting
 * `skip` characters past the keyword's end.
 */
#include "vantor/core/web_text.h"

#include "vantor/base/cp932.h"

namespace vantor {

std::string cutWebText(WebClient& client, const std::string& url, const std::string& keyword, int skip, int take) {
  if (keyword.empty() || url.empty() || skip == 0 || take == 0) return {};
  std::string page = fromCp932(client.fetch(url));
  std::size_t found = page.find(keyword);
  // p is the keyword's 1-based position (0 when absent): a keyword at the start, 3 long, with skip
  // 1, gives start 5.
  long long p = found == std::string::npos ? 0 : static_cast<long long>(utf8Length(page.substr(0, found))) + 1;
  long long start = p + static_cast<long long>(utf8Length(keyword)) + skip;  // 1-based
  if (start < 1 || take < 0) return {};
  return utf8Mid(page, static_cast<std::size_t>(start - 1), static_cast<std::size_t>(take));
}

}  // namespace vantor
