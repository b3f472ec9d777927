#pragma once
// The Timer port on a QTimer that the caller owns and connects (a window's
// child, found by its object name like the window's controls, or a member).
#include <QTimer>

#include "vantor/core/run.h"

namespace vantor {

// An interval of 0 or less stops the timer: the port's timer without an
// interval never fires, where a QTimer of 0 would fire at every pass of the
// event loop. An interval beyond what a QTimer holds (about 24.8 days)
// fires at that longest one.
class QtTimer final : public Timer {
 public:
  explicit QtTimer(QTimer& timer) : timer_(timer) {}
  void start(std::int64_t intervalMs) override;
  void stop() override { timer_.stop(); }

 private:
  QTimer& timer_;
};

}  // namespace vantor
