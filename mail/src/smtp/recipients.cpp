#include "smtp/recipients.h"

#include <cctype>

namespace postwick {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

bool startsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

// A header line item is ">" + name + ":" + value. The name must be a header
// field name (printable ASCII, no space): without one, ">" alone would write
// an empty line that ends the header, ">Text" a line that is no header, and a
// name that starts with a space would continue the header line before it.
bool validHeaderItem(std::string_view item) {
  const std::size_t colon = item.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(item[i]);
    if (c < 33 || c > 126) return false;
  }
  return true;
}

}  // namespace

RecipientList parseRecipients(std::string_view list) {
  RecipientList result;
  // Kind given to plain addresses. Header line items do not change it, so an
  // address after a header line is still a recipient.
  Kind current = Kind::To;

  std::size_t pos = 0;
  for (;;) {
    const std::size_t tab = list.find('\t', pos);
    const bool last = tab == std::string_view::npos;
    std::string_view item = list.substr(pos, last ? std::string_view::npos : tab - pos);

    if (result.entries.size() >= kMaxRecipients) {
      result.error = "TO field tab over";
      return result;
    }
    if (!last) {
      if (equalsNoCase(item, "cc")) {
        current = Kind::Cc;
        pos = tab + 1;
        continue;
      }
      if (equalsNoCase(item, "bcc")) {
        current = Kind::Bcc;
        pos = tab + 1;
        continue;
      }
      if (equalsNoCase(item, "reply-to")) {
        current = Kind::ReplyTo;
        pos = tab + 1;
        continue;
      }
    }

    Kind kind = current;
    if (!item.empty() && item[0] == '>') {
      kind = Kind::HeaderLine;
      static constexpr struct {
        std::string_view prefix;
        Kind kind;
      } kPrefixes[] = {{">to:", Kind::To}, {">cc:", Kind::Cc}, {">bcc:", Kind::Bcc}};
      for (const auto& p : kPrefixes) {
        if (startsNoCase(item, p.prefix)) {
          kind = current = p.kind;
          item.remove_prefix(p.prefix.size());
          while (!item.empty() && item[0] == ' ') item.remove_prefix(1);
          break;
        }
      }
      if (kind == Kind::HeaderLine && !validHeaderItem(item)) {
        result.error = "TO filed invalid ";
        result.error += item;
        return result;
      }
    } else if (!last && item.find('@') == std::string_view::npos) {
      result.error = "TO filed invalid ";
      result.error += item;
      return result;
    }

    if (last && result.entries.empty() && kind == Kind::ReplyTo) {
      result.error = "TO filed invalid only reply-to field";
      return result;
    }
    result.entries.push_back({kind, std::string(item)});
    if (last) break;
    pos = tab + 1;
  }
  return result;
}

}  // namespace postwick
