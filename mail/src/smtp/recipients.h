// The recipient list: TAB-separated addresses, keywords, prefixes and header lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace postwick {

enum class Kind { To = 1, Cc = 2, Bcc = 3, ReplyTo = 4, HeaderLine = 5 };

struct Recipient {
  Kind kind;
  std::string text;  // header lines keep their leading '>'
};

inline constexpr std::size_t kMaxRecipients = 512;

struct RecipientList {
  std::vector<Recipient> entries;
  std::string error;  // empty when the list is valid
};

RecipientList parseRecipients(std::string_view list);

}  // namespace postwick
