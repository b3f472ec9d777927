/*
 * Supplies the system clock: the local date and time, and milliseconds elapsed on the monotonic
 * clock.
 */
#include <time.h>

#include "vantor/core/ports.h"

namespace vantor {

DateTime SystemClock::now() { return localNow(); }

std::int64_t SystemClock::uptimeMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace vantor
