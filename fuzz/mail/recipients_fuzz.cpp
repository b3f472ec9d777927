// Recipient lists as a caller might pass them, through parsing and encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mime/header.h"
#include "smtp/recipients.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view list(reinterpret_cast<const char*>(data), size);
  const auto parsed = postwick::parseRecipients(list);
  if (!parsed.error.empty()) {
    if (!parsed.entries.empty() && parsed.error == "TO filed invalid only reply-to field") std::abort();
    return 0;
  }
  if (parsed.entries.empty() || parsed.entries.size() > postwick::kMaxRecipients) std::abort();
  for (const auto& r : parsed.entries) {
    if (r.text.size() > size) std::abort();
    if (r.kind == postwick::Kind::HeaderLine) {
      if (r.text.empty() || r.text[0] != '>') std::abort();
      // A field name and a colon, so the line can neither end the header
      // nor continue the line before it.
      const auto colon = r.text.find(':');
      if (colon == std::string::npos || colon < 2 || r.text[1] == ' ') std::abort();
      const std::string line = postwick::encodeHeaderItem(r.text);
      if (line.empty() || line[0] != '>') std::abort();
    } else {
      const std::string enc = postwick::encodeAddress(r.text);
      (void)postwick::envelopeAddress(enc);
    }
  }
  return 0;
}
