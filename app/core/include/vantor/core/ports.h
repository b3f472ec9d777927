#pragma once
// Ports through which the core reaches the outside world. Each has a real
// implementation (Qt, console) and a fake for tests.
#include <cstdint>
#include <optional>
#include <string>

#include "vantor/base/datetime.h"

namespace vantor {

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };

// Dialogs and the event loop, as the user sees them.
class Ui {
 public:
  virtual ~Ui() = default;
  // A message box. An empty title means the program's title.
  virtual Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) = 0;
  // File dialogs; `filter` is "description|pattern". nullopt = cancelled.
  virtual std::optional<std::string> openFile(const std::string& filter, const std::string& initial) = 0;
  virtual std::optional<std::string> saveFile(const std::string& filter, const std::string& initial) = 0;
  // The colour chooser, opened at `colour` (0x00BBGGRR); the colour chosen,
  // nullopt when cancelled.
  virtual std::optional<std::uint32_t> chooseColour(std::uint32_t colour) = 0;
  // Hourglass cursor on or off.
  virtual void setBusy(bool busy) = 0;
  // Lets the event loop handle pending events (paint, input, timers).
  virtual void yield() = 0;
};

// Wall clock and a monotonic millisecond counter that does not wrap.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
  virtual std::int64_t uptimeMs() = 0;
};

// The real clock: local time and CLOCK_MONOTONIC.
class SystemClock final : public Clock {
 public:
  DateTime now() override;
  std::int64_t uptimeMs() override;
};

}  // namespace vantor
