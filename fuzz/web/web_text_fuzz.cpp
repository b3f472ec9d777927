// Any page bytes, keyword and counts through the web text cut: decoding as
// code page 932 and cutting by characters must never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vantor/base/cp932.h"
#include "vantor/core/web_text.h"

namespace {
struct Page : vantor::WebClient {
  std::string bytes;
  std::string fetch(const std::string&) override { return bytes; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int skip = static_cast<std::int8_t>(data[0]);
  const int take = static_cast<std::int8_t>(data[1]);
  std::size_t keyLen = data[2] % 16;
  if (keyLen > size - 3) keyLen = size - 3;
  std::string keyword = vantor::fromCp932(std::string(reinterpret_cast<const char*>(data + 3), keyLen));
  Page page;
  page.bytes.assign(reinterpret_cast<const char*>(data + 3 + keyLen), size - 3 - keyLen);
  std::string cut = vantor::cutWebText(page, "http://127.0.0.1/", keyword, skip, take);
  if (take >= 0 && vantor::utf8Length(cut) > static_cast<std::size_t>(take)) __builtin_trap();
  vantor::toCp932(cut);
  return 0;
}
