#pragma once
// Rows of the history table in COPY's text form: one line per item value,
// "station TAB item TAB time TAB value TAB text LF", \N for no value.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::historian {

// "2026-12-13 16:01:14.123456+00" for microseconds since 1970 (UTC).
std::string timestampText(std::int64_t microseconds);
// The whole text as a finite number (what the value column stores); false
// for anything else, which goes into the text column.
bool numberOf(std::string_view text, double& value);
// Appends one field with COPY's escapes; a NUL becomes a blank and bytes
// that are not UTF-8 become U+FFFD, which the server would refuse.
void appendCopyField(std::string& out, std::string_view text);
// Appends "\t<time>\t<value>\t<text>\n" for one value: the number in the
// value column when the text is one, else the text.
void appendCopyValue(std::string& out, std::string_view time, std::string_view value);

// Appends the lines of one measurement (items[i] has values[i]); returns
// how many. Items and values: containers of texts.
template <typename Items, typename Values>
std::size_t appendCopyRows(std::string& out, std::string_view station, std::int64_t microseconds, const Items& items,
                           const Values& values) {
  const std::size_t n = std::min<std::size_t>(std::size(items), std::size(values));
  std::string head;
  appendCopyField(head, station);
  head += '\t';
  const std::string time = timestampText(microseconds);
  for (std::size_t i = 0; i < n; ++i) {
    out += head;
    appendCopyField(out, std::string_view(items[i]));
    appendCopyValue(out, time, std::string_view(values[i]));
  }
  return n;
}

}  // namespace vantor::historian
