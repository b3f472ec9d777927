#pragma once
// The event log: one appended line per notable event, in the program's folder
// as "<title>.log", code page 932, CR LF. The file is opened and closed for
// every entry. A line goes in whole or not at all; every line of the file
// ends in CR LF (a CR or LF alone inside an entry is written as CR LF, a
// NUL as a blank). A failing write
// (read-only folder, full disk) never stops the caller's work: it is only
// reported through the result.
#include <string>

#include "vantor/base/datetime.h"

namespace vantor {

class EventLog {
 public:
  EventLog(const std::string& programFolder, const std::string& title);

  const std::string& path() const { return path_; }

  // Appends "<now as default date-time text> <message>" when `enabled`.
  // Returns whether a line was written; when it could not be, `error` (if
  // given) says why (it stays empty when the log is off).
  bool write(const std::string& message, bool enabled, const DateTime& now, std::string* error = nullptr) noexcept;

 private:
  std::string path_;
};

}  // namespace vantor
