// The Timer port on a QTimer: an interval of 0 or less never fires.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <climits>

#include "qt_timer.h"

using namespace vantor;

TEST(QtTimerPort, IntervalsAsThePortMeansThem) {
  QTimer qt;
  int fired = 0;
  QObject::connect(&qt, &QTimer::timeout, [&fired] { ++fired; });
  QtTimer timer(qt);
  const struct {
    std::int64_t ms;
    bool active;
    int interval;
  } cases[] = {
      {500, true, 500}, {0, false, 0},  // after 500: stopped, not turned into a timer of every pass
      {-1, false, 0},   {std::int64_t{1} << 40, true, INT_MAX},
      {1, true, 1},
  };
  for (const auto& c : cases) {
    timer.start(500);
    timer.start(c.ms);
    EXPECT_EQ(qt.isActive(), c.active) << c.ms;
    if (c.active) {
      EXPECT_EQ(qt.interval(), c.interval) << c.ms;
    }
  }
  timer.stop();
  EXPECT_FALSE(qt.isActive());

  // Started with 0, it stays silent however often the event loop runs.
  timer.start(0);
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(fired, 0);
  // Started with 1 ms, it fires (a deadline for a broken build only).
  timer.start(1);
  QElapsedTimer wait;
  wait.start();
  while (fired == 0 && wait.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  EXPECT_GT(fired, 0);
}
