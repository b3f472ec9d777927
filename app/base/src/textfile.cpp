/*
 * Reads, writes and appends files with POSIX calls, with writeAll handling interrupted and partial
 * writes. readLines decodes code page 932 to UTF-8 after readBytes, and the writers encode with
 * toCp932 before writing. appendLine and writeBytesAtomic report failure as false plus an errno
 * message instead of throwing, and they undo what they wrote by truncating or unlinking.
 */
#include "vantor/base/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vantor/base/cp932.h"

namespace vantor {

namespace {
// write may store fewer bytes than asked, so the loop continues; an interrupted call is retried,
// and any other error leaves errno set for the caller.
bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

std::optional<std::string> readBytes(const std::string& path, std::size_t maxBytes, bool* tooLarge) {
  if (tooLarge) *tooLarge = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // A directory can be opened read-only but cannot be read as data, so it is refused as unreadable
  // (nullopt with tooLarge left false).
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  auto refuse = [&] {
    ::close(fd);
    if (tooLarge) *tooLarge = true;
    return std::nullopt;
  };
  // st_size is 0 for pipes and many devices, so this check only catches regular files; the read
  // loop catches the rest.
  const auto size = static_cast<std::uintmax_t>(st.st_size > 0 ? st.st_size : 0);
  if (size > maxBytes) return refuse();
  std::string data;
  data.reserve(static_cast<std::size_t>(size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    // A device or a file that grows while it is read can pass any size.
    if (static_cast<std::size_t>(n) > maxBytes - data.size()) return refuse();
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    std::size_t end = nl;
    // Only a CR directly before the LF is dropped; a last line without an LF keeps a trailing CR.
    if (end > pos && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(pos, end - pos));
    pos = nl + 1;
  }
  return lines;
}

std::optional<std::vector<std::string>> readLines(const std::string& path) {
  auto bytes = readBytes(path);
  if (!bytes) return std::nullopt;
  // Decoding comes before splitting, so line ends are found in UTF-8, where an LF byte never
  // occurs inside a multi-byte character.
  return splitLines(fromCp932(*bytes));
}

bool appendLine(const std::string& path, std::string_view utf8Line, std::string* error) {
  auto fail = [&](int err) {
    if (error) *error = path + ": " + std::strerror(err);
    return false;
  };
  std::string bytes = toCp932(utf8Line);
  bytes += "\r\n";
  // O_APPEND makes each write land at the current end of the file, even when another process
  // appends at the same time.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno);
  // The size before writing is the point a failed write is truncated back to.
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  // A write cut short (the disk filled up midway) is cut back to where the
  // file ended, and the line counts as not written.
  if (!writeAll(fd, bytes)) {
    int err = errno;
    // The error of the failed write is reported unless ftruncate itself fails, in which case
    // ftruncate's error is reported.
    if (::ftruncate(fd, st.st_size) != 0) err = errno;
    ::close(fd);
    return fail(err);
  }
  // close can report a delayed write error, so its failure also fails the call.
  if (::close(fd) != 0) return fail(errno);
  return true;
}

bool writeBytesAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  auto fail = [&](const std::string& what, int err) {
    if (error) *error = what + ": " + std::strerror(err);
    return false;
  };
  // mkstemp replaces the six X characters with a unique suffix; keeping the file in the target's
  // folder keeps the rename on one filesystem.
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return fail(path, errno);
  // Keep the permissions of the file being replaced, else rw-r--r--.
  struct stat st {};
  ::fchmod(fd, ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  // fsync before the rename, so the new name never refers to data that is still only in memory.
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(path, err);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(path, err);
  }
  // rename replaces an existing target in one step; on failure the temporary file is removed and
  // the target stays as it was.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(path, err);
  }
  return true;
}

// The lines are joined first and converted in one call, so every line, including the last, ends in
// CR LF.
std::string toCp932Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += "\r\n";
  }
  return toCp932(text);
}

bool fileExists(const std::string& path) {
  struct stat st {};
  // Only regular files count; a directory or a missing path gives false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // A name directly under the root keeps "/" as its folder: "/x" gives "/", while "a/b/c" gives
  // "a/b".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace vantor
