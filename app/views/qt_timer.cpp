/*
 * Forwards the Timer port's interval to the QTimer, clamped to the int range a QTimer accepts.
 */
#include "qt_timer.h"

#include <algorithm>
#include <limits>

namespace vantor {

void QtTimer::start(std::int64_t intervalMs) {
  if (intervalMs <= 0) {
    timer_.stop();
    return;
  }
  timer_.start(static_cast<int>(std::min<std::int64_t>(intervalMs, std::numeric_limits<int>::max())));
}

}  // namespace vantor
