#pragma once
// Records of fields joined by one separator character (TAB for item records,
// "," for code lines and mail conditions). No quoting, no escaping; empty
// fields are kept: an ID followed by five TABs is six fields.
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

std::vector<std::string> splitFields(std::string_view record, char sep);
std::string joinFields(const std::vector<std::string>& fields, char sep);

// A text as one field of a record: every TAB (which would end the field),
// CR and LF (which would end the record's line in a file) and NUL (which no
// text file holds: a file with one is taken for binary) becomes a blank.
std::string blankFieldBreaks(std::string_view text);
// A text as the value of one settings line: CR, LF and NUL become blanks,
// TABs (the separators of an item record) stay.
std::string blankLineEnds(std::string_view text);

}  // namespace vantor
