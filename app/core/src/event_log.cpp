#include "vantor/core/event_log.h"

#include "vantor/base/textfile.h"

namespace vantor {

EventLog::EventLog(const std::string& programFolder, const std::string& title)
    : path_(joinPath(programFolder, title + ".log")) {}

namespace {

// Every line of the file ends in CR LF: a CR or an LF alone inside an entry
// (a settings value can hold a bare CR) ends its line the same way, so that
// no reader sees a line that another one does not. A NUL, which no text file
// holds, is a blank.
std::string wholeLines(std::string text) {
  if (text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c == '\0' ? ' ' : c;
    }
  }
  return out;
}

}  // namespace

bool EventLog::write(const std::string& message, bool enabled, const DateTime& now, std::string* error) noexcept {
  if (!enabled) return false;
  try {
    return appendLine(path_, wholeLines(defaultDateTimeText(now) + " " + message), error);
  } catch (...) {
    return false;  // out of memory while formatting: the entry is dropped
  }
}

}  // namespace vantor
