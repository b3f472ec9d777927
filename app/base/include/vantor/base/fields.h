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

}  // namespace vantor
