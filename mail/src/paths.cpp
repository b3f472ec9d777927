/*
 * Converts code page 932 attachment paths to UTF-8 with iconv and finds the file on disk, trying
 * the converted name before the raw bytes. It also finds the file name within a path, stepping
 * over both bytes of each double-byte character so that a trail byte equal to a backslash is never
 * taken as a separator.
 */
#include "paths.h"

#include <cerrno>

#include <iconv.h>
#include <sys/stat.h>

namespace postwick {
namespace {

bool isLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> cp932ToUtf8(std::string_view in) {
  bool ascii = true;
  for (char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // ASCII is the same in both encodings, so no converter is opened; empty input also returns here,
  // as an empty string.
  if (ascii) return std::string(in);

  const iconv_t cd = ::iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // A byte of code page 932 gives at most three bytes of UTF-8.
  std::string out(in.size() * 3, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  ::iconv_close(cd);
  // A conversion error, or bytes left unconverted such as a double-byte character cut off at the
  // end, yields nothing rather than partial text.
  if (r == static_cast<std::size_t>(-1) || srcLeft != 0) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

std::optional<std::string> findAttachment(std::string_view path) {
  if (auto utf8 = cp932ToUtf8(path); utf8 && exists(*utf8)) return utf8;
  std::string raw(path);
  if (exists(raw)) return raw;
  return std::nullopt;
}

std::string_view attachmentName(std::string_view path) {
  std::size_t afterBackslash = std::string_view::npos, afterSlash = std::string_view::npos;
  for (std::size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    // A lead byte takes its trail byte with it; a lead byte at the very end moves i past the size
    // and ends the loop.
    if (isLead(c)) {
      i += 2;
      continue;
    }
    if (c == '\\') afterBackslash = i + 1;
    if (c == '/') afterSlash = i + 1;
    ++i;
  }
  // A backslash wins even when a slash comes later: "a\b/c" gives "b/c".
  const std::size_t start = afterBackslash != std::string_view::npos ? afterBackslash
                            : afterSlash != std::string_view::npos   ? afterSlash
                                                                     : 0;
  return path.substr(start);
}

}  // namespace postwick
