/*
 * Splits and joins records of fields separated by one character, and blanks out characters that
 * would break a field or a line.
 */
#include "vantor/base/fields.h"

namespace vantor {

std::vector<std::string> splitFields(std::string_view record, char sep) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  // Each separator ends one field and starts the next, so n separators give n+1 fields and an
  // empty record gives one empty field; joinFields reverses this exactly.
  for (;;) {
    std::size_t next = record.find(sep, pos);
    if (next == std::string_view::npos) {
      fields.emplace_back(record.substr(pos));
      return fields;
    }
    fields.emplace_back(record.substr(pos, next - pos));
    pos = next + 1;
  }
}

std::string joinFields(const std::vector<std::string>& fields, char sep) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += sep;
    out += fields[i];
  }
  return out;
}

namespace {
std::string blanked(std::string_view text, bool keepTabs) {
  std::string out(text);
  // Each replaced character becomes exactly one blank, so the text keeps its length and byte
  // positions.
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '\0' || (c == '\t' && !keepTabs)) c = ' ';
  return out;
}
}  // namespace

std::string blankFieldBreaks(std::string_view text) { return blanked(text, false); }
std::string blankLineEnds(std::string_view text) { return blanked(text, true); }

}  // namespace vantor
