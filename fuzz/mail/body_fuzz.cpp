// Message bodies through conversion, line ends and dot-stuffing: what goes on
// the wire has only CR LF line ends, no line that is a lone ".", and gives
// back the converted text when the dots are undone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/jis.h"
#include "smtp/smtp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string jis = postwick::sjisToJis(in).bytes;
  const std::string wire = postwick::bodyLines(jis);

  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '\r' && (i + 1 >= wire.size() || wire[i + 1] != '\n')) std::abort();
    if (wire[i] == '\n' && (i == 0 || wire[i - 1] != '\r')) std::abort();
  }
  // Every line that starts with a dot starts with two, so none is a lone "."
  // (the body is followed by "\r\n.\r\n", so its last line counts too).
  std::string unstuffed;
  for (std::size_t start = 0; start <= wire.size();) {
    auto end = wire.find("\r\n", start);
    const bool last = end == std::string::npos;
    if (last) end = wire.size();
    std::string_view line(wire.data() + start, end - start);
    if (line.starts_with('.')) {
      if (!line.starts_with("..")) std::abort();
      line.remove_prefix(1);
    }
    unstuffed += line;
    if (last) break;
    unstuffed += "\r\n";
    start = end + 2;
  }
  if (unstuffed != postwick::crlfLines(jis)) std::abort();
  return 0;
}
