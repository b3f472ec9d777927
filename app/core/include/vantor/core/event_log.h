#pragma once
// The event log: one appended line per notable event, in the program's folder
// as "<title>.log", code page 932, CR LF. The file is opened and closed for
// every entry. A failing write (read-only folder, full disk) is ignored: the
// caller's work never depends on its entry being written.
#include <string>

#include "vantor/base/datetime.h"

namespace vantor {

class EventLog {
 public:
  EventLog(const std::string& programFolder, const std::string& title);

  const std::string& path() const { return path_; }

  // Appends "<now as default date-time text> <message>" when `enabled`.
  // Returns whether a line was written (for tests; callers ignore it).
  bool write(const std::string& message, bool enabled, const DateTime& now) noexcept;

 private:
  std::string path_;
};

}  // namespace vantor
