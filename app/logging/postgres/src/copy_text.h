#pragma once
// Rows of the history table in COPY's text form: one line per item value,
// "station TAB item TAB time TAB value TAB text LF", \N for no value.
#include <cstdint>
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
// Appends the lines of one measurement (items[i] has values[i]); returns
// how many.
std::size_t appendCopyRows(std::string& out, std::string_view station, std::int64_t microseconds,
                           const std::vector<std::string>& items, const std::vector<std::string>& values);

}  // namespace vantor::historian
