#pragma once
// Where the parts that work on their own report what happened: entries of
// the event log and the trouble that the status bar keeps. The program's
// App is the implementation; a part gets this instead of the whole App.
#include <string>

#include "vantor/core/options.h"

namespace vantor {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Writes an event-log entry (when "イベントログを保存" is on).
  virtual void logEvent(const std::string& message) = 0;
  // The current date and time as the default date-time text.
  virtual std::string nowText() = 0;
  // Sets (or, with an empty text, clears) one problem of the status bar.
  virtual void setProblem(Problem which, std::string text) = 0;
};

}  // namespace vantor
