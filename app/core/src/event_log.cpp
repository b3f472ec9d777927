#include "vantor/core/event_log.h"

#include "vantor/base/textfile.h"

namespace vantor {

EventLog::EventLog(const std::string& programFolder, const std::string& title)
    : path_(joinPath(programFolder, title + ".log")) {}

bool EventLog::write(const std::string& message, bool enabled, const DateTime& now, std::string* error) noexcept {
  if (!enabled) return false;
  try {
    return appendLine(path_, defaultDateTimeText(now) + " " + message, error);
  } catch (...) {
    return false;  // out of memory while formatting: the entry is dropped
  }
}

}  // namespace vantor
