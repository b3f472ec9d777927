/*
 * Writes a range of history rows to a CSV file and copies a range into a new History. exportCsv
 * takes the rows with x in [x0, x1] and writes a header converted to CP932, then one line per row,
 * through a buffered File on a temporary path. After an fsync and close, it renames the file over
 * the target. On any failure or cancel it unlinks the temporary file and returns a message; an
 * empty string means success.
 */
#include "vantor/trend/export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/logging/log_format.h"
#include "vantor/trend/axis.h"
#include "vantor/trend/time_text.h"

namespace vantor::trend {

namespace {

// Writes through a buffer of about 1 MiB and keeps the first error. Once an error is set, later
// flushes discard their bytes.
class File {
 public:
  explicit File(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) err_ = errno;
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  void write(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= (1 << 20)) flush();
  }
  void flush() {
    std::string_view rest = buffer_;
    // Short writes go on from where they stopped and EINTR retries. The buffer is cleared even
    // when the write failed or the file never opened.
    while (!rest.empty() && err_ == 0 && fd_ >= 0) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err_ = errno;
      else rest.remove_prefix(static_cast<std::size_t>(n));
    }
    buffer_.clear();
  }
  int close() {
    flush();
    if (fd_ >= 0) {
      // fsync runs before close so the data is on disk before the rename makes it the target.
      if (err_ == 0 && ::fsync(fd_) != 0) err_ = errno;
      if (::close(fd_) != 0 && err_ == 0) err_ = errno;
      fd_ = -1;
    }
    return err_;
  }
  int error() const { return err_; }

 private:
  std::string path_;
  std::string buffer_;
  int fd_ = -1;
  int err_ = 0;
};

}  // namespace

std::string exportCsv(const History& h, const std::vector<int>& columns, double x0, double x1, const std::string& path,
                      LoadProgress* progress) {
  const std::size_t a = h.lowerBound(x0);
  // Just above x1, so rows exactly at x1 are included.
  const std::size_t b = h.lowerBoundFrom(a, std::nextafter(x1, HUGE_VAL));
  const bool rows = h.xKind() == XKind::Row;
  bool fraction = false;
  // Fractions of a second are shown only if some time in range has a millisecond part. Example: x
  // = 12.3456 rounds to 12346 ms, which leaves 346 over 1000, so fractions are shown. The scan
  // stops at the first such row and is skipped for row-number x.
  for (std::size_t i = a; i < b && !rows && !fraction; ++i) {
    const double ms = std::round(h.x(i) * 1000.0);
    fraction = std::fmod(ms, 1000.0) != 0;
  }
  // Written beside the target and renamed over it when whole.
  const std::string tmp = path + ".tmp";
  File out(tmp);
  if (out.error() != 0) return path + ": " + std::strerror(out.error());
  std::string line = rows ? "行" : "日時";
  for (int c : columns) {
    line += ',';
    appendCsvField(line, h.name(c));
  }
  // Only the header goes through toCp932; row lines are written as built.
  out.write(toCp932(line + "\r\n"));
  for (std::size_t i = a; i < b && out.error() == 0; ++i) {
    line.clear();
    line += rows ? valueText(h.x(i)) : dateTimeText(h.x(i), fraction);
    for (int c : columns) {
      line += ',';
      line += valueText(h.y(c, i));
    }
    line += "\r\n";
    out.write(line);
    // Progress and the cancel flag are looked at every 4096 rows, starting with the first.
    if (progress && (i - a) % 4096 == 0) {
      progress->fraction = b > a ? static_cast<double>(i - a) / static_cast<double>(b - a) : 1.0;
      if (progress->cancel.load()) {
        out.close();
        ::unlink(tmp.c_str());
        return "中止しました。";
      }
    }
  }
  if (int err = out.close(); err != 0) {
    ::unlink(tmp.c_str());
    return path + ": " + std::strerror(err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return path + ": " + std::strerror(err);
  }
  if (progress) progress->fraction = 1.0;
  return {};
}

History copyRange(const History& h, const std::vector<int>& columns, double x0, double x1) {
  const std::size_t a = h.lowerBound(x0);
  const std::size_t b = h.lowerBoundFrom(a, std::nextafter(x1, HUGE_VAL));
  // A range with no rows still gets a capacity of 1 for the new History.
  History out(b > a ? b - a : 1, h.xKind());
  for (int c : columns) out.addColumn(h.name(c));
  std::vector<double> row(columns.size());
  for (std::size_t i = a; i < b; ++i) {
    for (std::size_t k = 0; k < columns.size(); ++k) row[k] = h.y(columns[k], i);
    out.appendRow(h.x(i), row.data());
  }
  return out;
}

}  // namespace vantor::trend
