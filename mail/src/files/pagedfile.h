// A mail file read through a page buffer: bytes by offset, windows of
// contiguous bytes, lines, and a Boyer-Moore-Horspool search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace postwick {

class PagedFile {
 public:
  enum Error { kNoError = 0, kOpenFailed = -3, kReadFailed = -5, kCloseFailed = -6, kSeekFailed = -7 };

  static constexpr std::size_t kPage = 64 * 1024;
  // The longest window that window() guarantees to make contiguous.
  static constexpr std::size_t kMaxWindow = 4 * 1024;

  PagedFile() = default;
  PagedFile(const PagedFile&) = delete;
  PagedFile& operator=(const PagedFile&) = delete;
  ~PagedFile();

  // Opens a regular file for reading; false (error kOpenFailed) when it
  // cannot, or when path names anything else (a FIFO, a device).
  bool open(const std::string& path);
  // Reads from a descriptor that the caller keeps open.
  bool attach(int fd);
  void close();

  std::int64_t size() const { return size_; }
  int error() const { return error_; }

  // Contiguous bytes from off on: at least min(want, bytes left) of them
  // when want <= kMaxWindow, and as many more as the buffer holds. Empty
  // at the end of the file or after a read error.
  std::string_view window(std::int64_t off, std::size_t want = 1);

  // First offset in [from, to) where needle starts and ends before to;
  // -1 when there is none (or on a read error). needle must not be longer
  // than kMaxWindow.
  std::int64_t find(std::string_view needle, std::int64_t from, std::int64_t to);

 private:
  bool load(std::int64_t off);

  int fd_ = -1;
  bool own_ = false;
  std::int64_t size_ = 0;
  std::vector<char> buf_;
  std::int64_t bufOff_ = 0;
  std::size_t bufLen_ = 0;
  int error_ = kNoError;
};

// One line of a file: its text without the line end, cut to a limit.
struct FileLine {
  std::string text;        // at most the limit's bytes
  bool cut = false;        // the line was longer than the limit
  std::int64_t start = 0;  // offset of the line
  std::int64_t next = 0;   // offset after its line end
  bool ended = false;      // it had a line end (LF, or CR LF)
};

// Reads the line at off, up to the end offset. A line ends at LF; a CR
// right before the LF belongs to the line end. false at the end or on a
// read error.
bool readFileLine(PagedFile& file, std::int64_t off, std::int64_t end, std::size_t limit, FileLine& line);

}  // namespace postwick
