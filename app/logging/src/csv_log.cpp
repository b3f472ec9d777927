#include "csv_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantor {

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

FileContent fileContent(const std::string& path) {
  // O_NONBLOCK: a pipe at the path is not waited for.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return FileContent::Other;
  struct stat st {};
  char head[65536];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do {
      n = ::read(fd, head, sizeof head);
    } while (n < 0 && errno == EINTR);
  }
  ::close(fd);
  if (n < 0) return FileContent::Other;
  switch (sniffLog(std::string_view(head, static_cast<std::size_t>(n)))) {
    case LogHead::SqliteDatabase: return FileContent::SqliteDatabase;
    case LogHead::Binary: return FileContent::Binary;
    case LogHead::Text: break;
  }
  return FileContent::Text;
}

bool createCsv(const std::string& path, std::string_view bytes) {
  // O_EXCL: a file that appeared since the caller looked is never replaced.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes) && ::fdatasync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

int appendCsv(const std::string& path, std::string_view bytes) {
  // O_NONBLOCK: a pipe at the path fails below instead of hanging the run.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return errno;
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = kNotRegularFile;
  else if (!(writeAll(fd, bytes) && ::fdatasync(fd) == 0)) {
    err = errno;
    // A half-written line would run into the next one; cut it off.
    if (::ftruncate(fd, st.st_size) == 0) ::fdatasync(fd);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

}  // namespace vantor
