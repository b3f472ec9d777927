// Any bytes as the historian's section of a settings file, as its server
// text and as a value sent to the server:
//  - the section read, written and read again gives the same options (line
//    ends in values blanked), and writing those gives the same lines;
//  - the server text is judged without a crash, and a refusal never
//    repeats a password;
//  - a value in COPY form holds no raw TAB, LF, CR or NUL and is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <string>

#include "copy_text.h"
#include "vantor/base/cp932.h"
#include "vantor/base/fields.h"
#include "vantor/historian/settings.h"
#include "vantor/settings/settings_file.h"

namespace {

bool wellFormedUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string text = "[ヒストリアン]\r\n" + vantor::decodeSettingsFile(bytes).text;
  const vantor::HistorianOptions first = vantor::readHistorianSection(vantor::Profile::parse(text));
  const auto lines = vantor::historianSectionLines(first);
  std::string written;
  for (const auto& l : lines) written += l + "\r\n";
  // What is read back is what was read, line ends in values blanked as the
  // writer blanks them.
  vantor::HistorianOptions expected = first;
  for (std::string* v : {&expected.server, &expected.station, &expected.spoolLimitMb}) *v = vantor::blankLineEnds(*v);
  const vantor::HistorianOptions second = vantor::readHistorianSection(vantor::Profile::parse(written));
  if (second != expected || vantor::historianSectionLines(second) != lines) std::abort();

  // libpq's reason for a text it cannot read may quote the text: never the
  // credentials of a URI.
  const std::string server(bytes);
  if (auto problem = vantor::historian::serverProblem(server)) {
    const auto scheme = server.find("://");
    const auto at = scheme == std::string::npos ? std::string::npos : server.find('@', scheme + 3);
    // (Credentials of stars alone look like what replaces them.)
    if (at != std::string::npos && at > scheme + 3 && server.find_first_not_of('*', scheme + 3) < at &&
        problem->find(server.substr(scheme, at - scheme)) != std::string::npos)
      std::abort();
  }

  std::string field;
  vantor::historian::appendCopyField(field, bytes);
  for (char c : field)
    if (c == '\t' || c == '\n' || c == '\r' || c == '\0') std::abort();
  if (!wellFormedUtf8(field)) std::abort();
  return 0;
}
