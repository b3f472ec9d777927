// netrc texts: any text is looked up without harm, and a login and password
// of any bytes, written as quoted tokens, are read back as they were. The
// input is the login, a NUL, the password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/netrc.h"

namespace {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)postwick::netrcLookup(in, "h", "");
  (void)postwick::netrcLookup(in, "h", "taro");

  const auto nul = in.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string_view login = in.substr(0, nul), password = in.substr(nul + 1);
  const std::string text = "# made by the fuzzer\nmachine other login x password y\nmachine H login " + quoted(login) +
                           "\n\tpassword " + quoted(password) + "\ndefault login d password d\n";
  const auto e = postwick::netrcLookup(text, "h", "");
  if (!e || e->login != login || e->password != password || !e->hasPassword) std::abort();
  return 0;
}
