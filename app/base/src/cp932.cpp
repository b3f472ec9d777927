#include "vantor/base/cp932.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace vantor {
namespace {

// One converter per direction, opened once. iconv_t is not reentrant, so
// each conversion holds the direction's lock.
struct Converter {
  iconv_t cd;
  std::mutex mu;
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

Converter& decoder() {
  static Converter c("UTF-8", "CP932");
  return c;
}
Converter& encoder() {
  static Converter c("CP932", "UTF-8");
  return c;
}

// Length of the UTF-8 sequence that starts with byte b (0 for a stray byte).
std::size_t utf8SeqLen(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

// Runs iconv over the whole input; on an invalid or unconvertible sequence
// calls onBad(in, left, out) to emit a replacement and skip input.
template <typename OnBad>
std::string convert(Converter& conv, std::string_view input, OnBad onBad) {
  std::string out;
  if (input.empty()) return out;
  std::lock_guard lock(conv.mu);
  if (!conv.ok()) return std::string(input);
  iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(input.size() * 2 + 16);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  std::size_t used = 0;
  while (inLeft > 0) {
    if (out.size() - used < 16) out.resize(out.size() * 2);
    char* dst = out.data() + used;
    std::size_t outLeft = out.size() - used;
    std::size_t r = iconv(conv.cd, &in, &inLeft, &dst, &outLeft);
    used = out.size() - outLeft;
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL (truncated sequence at the end): replace and skip.
    std::string rep;
    std::size_t skip = onBad(reinterpret_cast<const unsigned char*>(in), inLeft, rep);
    if (skip == 0 || skip > inLeft) skip = 1;
    in += skip;
    inLeft -= skip;
    out.resize(std::max(out.size(), used + rep.size() + 16));
    out.replace(used, rep.size(), rep);
    used += rep.size();
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  return out;
}

}  // namespace

std::string fromCp932(std::string_view bytes) {
  return convert(decoder(), bytes, [](const unsigned char*, std::size_t, std::string& rep) {
    rep = "\xEF\xBF\xBD";  // U+FFFD
    return std::size_t{1};
  });
}

std::string toCp932(std::string_view utf8) {
  return convert(encoder(), utf8, [](const unsigned char* p, std::size_t left, std::string& rep) {
    rep = "?";
    std::size_t n = utf8SeqLen(p[0]);
    if (n == 0 || n > left) return std::size_t{1};
    for (std::size_t i = 1; i < n; ++i)
      if ((p[i] & 0xC0) != 0x80) return std::size_t{1};
    return n;  // a whole character that code page 932 cannot hold
  });
}

std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = utf8SeqLen(static_cast<unsigned char>(s[i]));
    if (len == 0 || i + len > s.size()) len = 1;
    i += len;
    ++n;
  }
  return n;
}

std::string utf8Mid(std::string_view s, std::size_t start, std::size_t count) {
  std::size_t i = 0, ch = 0, from = s.size(), to = s.size();
  while (i < s.size()) {
    if (ch == start) from = i;
    if (ch == start + count) {
      to = i;
      break;
    }
    std::size_t len = utf8SeqLen(static_cast<unsigned char>(s[i]));
    if (len == 0 || i + len > s.size()) len = 1;
    i += len;
    ++ch;
  }
  if (from >= s.size() || from >= to) return {};
  return std::string(s.substr(from, to - from));
}

}  // namespace vantor
