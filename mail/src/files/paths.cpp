/*
 * Converts code page 932 names with iconv and looks them up on the file system, trying a name's
 * UTF-8 form first and its raw bytes second. Path splitting walks a name character by character
 * and steps over both bytes of a double-byte character, so a trail byte equal to '\\' or '/' never
 * splits the name. safeFileName and createUniqueFile together turn a name given in a message into
 * a new file that never replaces an existing entry.
 */
#include "files/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>

namespace postwick {
namespace {

// Lead bytes of code page 932 double-byte characters. The byte after one is its trail byte and is
// never tested on its own.
bool isLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> cp932ToUtf8(std::string_view in) {
  bool ascii = true;
  for (char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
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
  // Any byte left unconverted gives nothing, not a partial prefix.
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
  // A backslash wins over a slash whatever their order, so "a\\b/c" gives "b/c". A lead byte as
  // the last byte steps past the end and ends the loop.
  for (std::size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (isLead(c)) {
      i += 2;
      continue;
    }
    if (c == '\\') afterBackslash = i + 1;
    if (c == '/') afterSlash = i + 1;
    ++i;
  }
  const std::size_t start = afterBackslash != std::string_view::npos ? afterBackslash
                            : afterSlash != std::string_view::npos   ? afterSlash
                                                                     : 0;
  return path.substr(start);
}

}  // namespace postwick

namespace postwick {
namespace {

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFileEntry(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string withSlash(std::string s) {
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// The file system form of a code page 932 name.
std::string fileSystemName(std::string_view cp932) {
  if (auto utf8 = cp932ToUtf8(cp932)) return *utf8;
  return std::string(cp932);
}

constexpr std::size_t kMaxNameBytes = 240;  // leaves room for "(n)" within NAME_MAX

}  // namespace

std::string cp932ToUtf8Lossy(std::string_view in) {
  if (auto whole = cp932ToUtf8(in)) return *whole;
  const iconv_t cd = ::iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 3);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buf[4096];
  while (srcLeft > 0) {
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    const std::size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, sizeof buf - dstLeft);
    // A result other than -1 means the rest converted. E2BIG only means buf was full, and its
    // bytes were already appended above.
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A byte that starts no character (or a lead byte without its
    // trail byte): one replacement character for it, then go on.
    out += "\xEF\xBF\xBD";
    // Only one byte is skipped, so a lead byte with a bad trail byte costs one U+FFFD, and the
    // trail byte is then tried as a character of its own.
    ++src;
    --srcLeft;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(cd);
  return out;
}

Folder systemTempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env && *env && isFolder(env) ? env : "/tmp";
  dir = withSlash(std::move(dir));
  return {dir, dir};
}

std::optional<Folder> targetFolder(const char* text, NameCode code) {
  // A null text, or one starting with a space, picks the temporary folder; an empty text is
  // refused below.
  if (!text || text[0] == ' ') return systemTempFolder();
  const std::string raw(text);
  if (raw.empty()) return std::nullopt;
  // fs is the UTF-8 path, while text keeps the caller's bytes, so a new file's textPath reads in
  // the caller's own encoding.
  if (auto utf8 = code == NameCode::Cp932 ? cp932ToUtf8(raw) : std::nullopt; utf8 && isFolder(*utf8))
    return Folder{withSlash(*utf8), withSlash(raw)};
  if (isFolder(raw)) return Folder{withSlash(raw), withSlash(raw)};
  return std::nullopt;
}

std::optional<std::string> existingFile(const char* text, NameCode code) {
  if (!text || !*text) return std::nullopt;
  const std::string raw(text);
  if (auto utf8 = code == NameCode::Cp932 ? cp932ToUtf8(raw) : std::nullopt; utf8 && isFileEntry(*utf8)) return utf8;
  if (isFileEntry(raw)) return raw;
  return std::nullopt;
}

std::string safeFileName(std::string_view name, NameCode code) {
  if (const auto nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
  // The last component: after the last '/' or '\\' that is a character of
  // its own, not the second byte of a double-byte character.
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (code == NameCode::Cp932 && isLead(c)) {
      i += 2;
      continue;
    }
    if (c == '/' || c == '\\') start = i + 1;
    ++i;
  }
  std::string out(name.substr(std::min(start, name.size())));
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/') c = '_';
  }
  // This also holds for an empty result, so "", "." and ".." all come back empty and can name
  // neither the folder nor its parent.
  if (out.find_first_not_of('.') == std::string::npos) return {};
  // The length checked is that of the name as it will be created: its UTF-8 form when it is code
  // page 932.
  if ((code == NameCode::Cp932 ? fileSystemName(out) : out).size() > kMaxNameBytes) return {};
  return out;
}

std::optional<NewFile> createUniqueFile(const Folder& folder, std::string_view name, NameCode code) {
  std::string_view stem = name, ext;
  // A dot at position 0 is no extension. ".profile" becomes ".profile(1)", while "report.txt"
  // becomes "report(1).txt", then "report(2).txt".
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  for (int k = 0; k < 100000; ++k) {
    std::string candidate(name);
    if (k > 0) {
      candidate.assign(stem);
      candidate += "(" + std::to_string(k) + ")";
      candidate += ext;
    }
    NewFile f;
    f.fsPath = folder.fs + (code == NameCode::Cp932 ? fileSystemName(candidate) : candidate);
    f.fd = ::open(f.fsPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (f.fd >= 0) {
      f.textPath = folder.text + candidate;
      return f;
    }
    // Any other failure, such as a missing folder or no permission, would repeat for every
    // candidate, so the search stops here.
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace postwick
