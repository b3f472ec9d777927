/*
 * Serves a regular file's bytes through one buffer that load() fills with pread from an offset
 * rounded down to 4096. window() reloads only when the offset asked for lies outside the buffer,
 * or when too few bytes remain in a full buffer. find() and readFileLine() read only through
 * window(), so any of their calls may replace the bytes that an earlier view pointed to. Once
 * error_ is set, every later load() fails until attach() resets it.
 */
#include "files/pagedfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace postwick {

PagedFile::~PagedFile() { close(); }

bool PagedFile::open(const std::string& path) {
  close();
  // Not blocking: a FIFO must not wait for a writer; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_ = kOpenFailed;
    return false;
  }
  // attach() neither records nor closes the descriptor when it fails, so the one opened here is
  // closed directly.
  if (!attach(fd)) {
    ::close(fd);
    fd_ = -1;
    return false;
  }
  own_ = true;
  return true;
}

bool PagedFile::attach(int fd) {
  close();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = kOpenFailed;
    return false;
  }
  fd_ = fd;
  own_ = false;
  size_ = st.st_size;
  // The extra kMaxWindow bytes make room for any window. load() starts at most 4095 bytes before
  // the offset asked for, so a full buffer holds more than kPage bytes from that offset on.
  buf_.resize(kPage + kMaxWindow);
  bufOff_ = 0;
  bufLen_ = 0;
  error_ = kNoError;
  return true;
}

void PagedFile::close() {
  if (fd_ >= 0 && own_ && ::close(fd_) != 0) error_ = kCloseFailed;
  fd_ = -1;
  own_ = false;
  bufLen_ = 0;
}

bool PagedFile::load(std::int64_t off) {
  if (fd_ < 0 || error_ != kNoError) return false;
  // For example, off 10000 gives start 8192, so the view begins 1808 bytes into the buffer.
  const std::int64_t start = off & ~std::int64_t{4095};
  std::size_t got = 0;
  while (got < buf_.size()) {
    const ssize_t n = ::pread(fd_, buf_.data() + got, buf_.size() - got, start + static_cast<std::int64_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno == ESPIPE || errno == EINVAL ? kSeekFailed : kReadFailed;
      bufLen_ = 0;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bufOff_ = start;
  bufLen_ = got;
  // The file may have grown since it was opened; what is read counts.
  if (start + static_cast<std::int64_t>(got) > size_) size_ = start + static_cast<std::int64_t>(got);
  return true;
}

std::string_view PagedFile::window(std::int64_t off, std::size_t want) {
  if (off < 0) return {};
  want = std::min(want, kMaxWindow);
  const std::int64_t bufEnd = bufOff_ + static_cast<std::int64_t>(bufLen_);
  const bool inside = off >= bufOff_ && off < bufEnd;
  // A buffer that is not full already holds everything up to the end of the file as it stood at
  // load time, so a short tail in it is returned as it is rather than read again.
  if (!inside || (bufEnd - off < static_cast<std::int64_t>(want) && bufLen_ == buf_.size())) {
    if (!load(off)) return {};
  }
  const std::int64_t end = bufOff_ + static_cast<std::int64_t>(bufLen_);
  if (off >= end) return {};
  return {buf_.data() + (off - bufOff_), static_cast<std::size_t>(end - off)};
}

std::int64_t PagedFile::find(std::string_view needle, std::int64_t from, std::int64_t to) {
  const std::size_t n = needle.size();
  if (n == 0 || n > kMaxWindow) return -1;
  // Horspool shift table: for needle "abc" the shift is 2 for 'a' and 1 for 'b'. Every other byte,
  // 'c' included, keeps the full shift of 3.
  std::size_t skip[256];
  std::fill(std::begin(skip), std::end(skip), n);
  for (std::size_t i = 0; i + 1 < n; ++i) skip[static_cast<unsigned char>(needle[i])] = n - 1 - i;
  const char last = needle[n - 1];

  std::int64_t pos = from;
  while (pos + static_cast<std::int64_t>(n) <= to) {
    const std::string_view w = window(pos, n);
    if (w.size() < n) return -1;
    const std::size_t span =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(w.size()), to - pos));
    if (span < n) return -1;
    const char* base = w.data();
    std::size_t i = 0;
    while (i + n <= span) {
      const char c = base[i + n - 1];
      if (c == last && std::memcmp(base + i, needle.data(), n - 1) == 0) return pos + static_cast<std::int64_t>(i);
      i += skip[static_cast<unsigned char>(c)];
    }
    pos += static_cast<std::int64_t>(i);
  }
  return -1;
}

bool readFileLine(PagedFile& file, std::int64_t off, std::int64_t end, std::size_t limit, FileLine& line) {
  line.text.clear();
  line.cut = false;
  line.ended = false;
  line.start = off;
  if (off >= end) return false;
  std::int64_t pos = off;
  std::size_t length = 0;  // bytes before the LF
  char lastByte = 0;
  bool any = false;
  while (pos < end) {
    std::string_view w = file.window(pos);
    if (w.empty()) break;
    if (static_cast<std::int64_t>(w.size()) > end - pos) w = w.substr(0, static_cast<std::size_t>(end - pos));
    any = true;
    const void* nl = std::memchr(w.data(), '\n', w.size());
    const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - w.data()) : w.size();
    // One byte more than the limit is kept, in case it is the CR of a CR LF.
    if (line.text.size() <= limit) line.text.append(w.data(), std::min(take, limit + 1 - line.text.size()));
    if (take > 0) lastByte = w[take - 1];
    length += take;
    pos += static_cast<std::int64_t>(take);
    if (nl) {
      ++pos;
      line.ended = true;
      break;
    }
  }
  if (!any) return false;
  // With limit 5 and the line "abcde\r\n", text holds the six bytes "abcde\r". length drops from 6
  // to 5 for the CR, text is cut back to "abcde", and cut stays false. A CR with no LF after it
  // stays in the line.
  if (line.ended && length > 0 && lastByte == '\r') --length;
  if (line.text.size() > length) line.text.resize(length);
  if (length > limit) {
    line.cut = true;
    line.text.resize(limit);
  }
  line.next = pos;
  return true;
}

}  // namespace postwick
