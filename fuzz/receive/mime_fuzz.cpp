// Any bytes as a stored mail file: the MIME reader must end, keep its
// limits and report only well-formed lines; names from the message never
// leave the target folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "codec/charset.h"
#include "mime/header.h"
#include "mime/mime.h"
#include "files/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  // A name from a message is one plain component.
  const std::string name = postwick::safeFileName(postwick::decodeHeader(in.substr(0, 600)));
  if (name.find('/') != std::string::npos || name == "." || name == ".." || name.find('\0') != std::string::npos)
    std::abort();

  const int fd = ::memfd_create("mail", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  // HEAD and GETNOF write no file; HEAD only makes and removes names.
  static const std::string dir = [] {
    auto p = std::filesystem::temp_directory_path() / ("mime-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    static const std::string removeAtExit = p.string();
    std::atexit([] { std::filesystem::remove_all(removeAtExit); });
    return p.string() + "/";
  }();
  for (const auto text : {postwick::MimeText::Cp932, postwick::MimeText::Utf8}) {
    postwick::ResultLines head, nof;
    std::string headError, nofError;
    const int h = postwick::readMime(postwick::MimeCommand::Head, path, {dir, dir}, head, headError, text);
    const int g = postwick::readMime(postwick::MimeCommand::GetNoFiles, path, {dir, dir}, nof, nofError, text);
    for (const auto* lines : {&head, &nof})
      for (const auto& l : *lines)
        if (!l || l->size() > size * 4 + postwick::kMaxHeaderLine + 64) std::abort();
    if (h < 0 || g < 0 || static_cast<std::size_t>(h) != head.size() || static_cast<std::size_t>(g) != nof.size() ||
        head.size() > postwick::kMaxResultLines)
      std::abort();
    if ((h == 0 && headError.empty()) || (g == 0 && nofError.empty())) std::abort();
    // The same parse, the same header lines and body; HEAD adds a line per part.
    if ((h == 0) != (g == 0) || headError != nofError || h < g) std::abort();
    for (std::size_t i = 0; i + 1 < nof.size(); ++i)
      if (*nof[i] != *head[i]) std::abort();
    // In UTF-8 every line is UTF-8.
    if (text == postwick::MimeText::Utf8)
      for (const auto* lines : {&head, &nof})
        for (const auto& l : *lines)
          if (!postwick::isUtf8(*l)) std::abort();
  }
  if (!std::filesystem::is_empty(dir)) std::abort();
  ::close(fd);
  return 0;
}
