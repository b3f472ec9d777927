#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "app_fixture.h"
#include "run_fakes.h"

using namespace vantor;
using namespace vantor::test;

namespace {

struct RecordingHooks : NoRunHooks {
  std::vector<std::string> calls;
  bool loggerOk = true, pictureOk = true, rowWarns = false;
  Ui* ui = nullptr;
  bool prepareLogger() override {
    calls.push_back("prepare");
    if (!loggerOk) ui->message("logger", "", Icon::None, Buttons::Ok);
    return loggerOk;
  }
  bool saveSheetPicture() override {
    calls.push_back("picture");
    if (!pictureOk) ui->message("picture", "", Icon::None, Buttons::Ok);
    return pictureOk;
  }
  void appendLogRow() override {
    calls.push_back("row");
    if (rowWarns) ui->message("row", "", Icon::Warning, Buttons::Ok);
  }
  void checkMail() override { calls.push_back("mail"); }
  void closeLogger() override { calls.push_back("close"); }
};

// Message boxes and the cycle's yields run nested event loops; the hooks
// stand for what such a loop handles (Timer1 firing, a menu command).
struct LoopUi : FakeUi {
  std::function<void()> inMessage, inYield;
  Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) override {
    Answer a = FakeUi::message(text, title, icon, buttons);
    if (inMessage) inMessage();
    return a;
  }
  void yield() override {
    FakeUi::yield();
    if (inYield) inYield();
  }
};

struct Run : BasicAppFixture<LoopUi> {
  FakeBoard board;
  FakeTimer timer;
  RecordingHooks hooks;
  Acquisition acq{acquisitionContext(app)};
  MeasurementRun run{app, acq, timer};
  Run() {
    acq.setBoard(&board);
    run.setHooks(&hooks);
    hooks.ui = &ui;
    addItem(app.items, "1\tV\tPicNic\t\t\t127.0.0.1\tPort0 電圧(PinNumber:1-26)");
    board.answers["127.0.0.1"] = {{1023, 0}};
  }
  int logLines(const std::string& tag) {
    std::string log = eventLog();
    int n = 0;
    for (std::size_t p = 0; (p = log.find(tag, p)) != std::string::npos; p += tag.size()) ++n;
    return n;
  }
};

}  // namespace

TEST_F(Run, EmptyTableIsRefused) {
  App empty(dir.path(), ui, clock);
  Acquisition a(acquisitionContext(empty));
  MeasurementRun r(empty, a, timer);
  r.start();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "計測項目が設定されていないため計測を停止しました");
  EXPECT_EQ(ui.shown[0].title, "計測エラー");
  EXPECT_FALSE(empty.measuring);
  EXPECT_FALSE(timer.running);
}

TEST_F(Run, IntervalFromRefreshTime) {
  struct Case {
    const char* refresh;
    std::int64_t ms;
  } cases[] = {{"0.5", 500}, {"1", 1000}, {"90", 90000}, {"2.5s", 2500}, {"0.1", 100}, {"86400", 86400000}};
  for (auto& c : cases) {
    app.options.refreshTime = c.refresh;
    run.start();
    EXPECT_TRUE(app.measuring) << c.refresh;
    EXPECT_EQ(run.intervalMs(), c.ms) << c.refresh;
    EXPECT_EQ(timer.interval, c.ms);
    run.stopRun();
  }
}

TEST_F(Run, RefreshTimeOutOfBoundsIsRefusedBeforeAnythingChanges) {
  app.options.logData = 1;
  app.view.toolBox = true;
  for (const char* refresh : {"0", "-1", "NaN", "1e-300", "1e308", "", "abc", "0.09", "86400.5", "1e999"}) {
    SCOPED_TRACE(refresh);
    ui.shown.clear();
    app.options.refreshTime = refresh;
    run.start();
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text,
              "リフレッシュタイムが正しく設定されていないため計測を開始できませんでした\n"
              "リフレッシュタイムは0.1秒以上86400秒（24時間）以下の数値で設定してください");
    EXPECT_EQ(ui.shown[0].title, "計測エラー");
    EXPECT_EQ(ui.shown[0].icon, Icon::Information);
    EXPECT_FALSE(app.measuring);
    EXPECT_FALSE(timer.running);
    EXPECT_TRUE(app.view.toolBox);
    EXPECT_EQ(views.count("hideToolBox"), 0);
    EXPECT_TRUE(hooks.calls.empty());  // the logger is not prepared
    EXPECT_TRUE(board.calls.empty());
  }
}

TEST_F(Run, MeasuresAtStartThenAtEveryDueTick) {
  app.options.refreshTime = "1";
  app.options.logData = 1;
  app.options.savePicture = 1;
  app.options.mailNotify = 1;
  app.view.toolBox = app.view.lineTool = true;
  run.start();
  EXPECT_TRUE(app.measuring);
  EXPECT_FALSE(app.view.toolBox);
  EXPECT_FALSE(app.view.lineTool);
  EXPECT_GE(views.count("hideToolBox"), 1);
  EXPECT_EQ(app.status.panel[0], "計測中");
  EXPECT_EQ(run.nextTimeTag(), "2024/03/05 07:08:10");
  EXPECT_EQ(views.count("redraw"), 1);  // the first measurement
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"prepare"}));

  run.tick();  // sets the reference only
  EXPECT_EQ(views.count("redraw"), 1);
  clock.ms += 499;  // nearer to the reference than to the next point
  run.tick();
  EXPECT_EQ(views.count("redraw"), 1);
  clock.ms += 1;
  run.tick();
  EXPECT_EQ(views.count("redraw"), 2);
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"prepare", "picture", "row", "mail"}));
  EXPECT_EQ(app.status.panel[1], "");  // next time hidden
  EXPECT_EQ(logLines(":計測中"), 1);

  app.view.nextTimeVisible = true;
  clock.ms += 1000;
  clock.time.second = 30;
  run.tick();
  EXPECT_EQ(app.status.panel[1], "次回計測時刻： 2024/03/05 07:08:31");
  EXPECT_EQ(logLines(":計測中"), 2);

  run.stopRun();
  EXPECT_FALSE(app.measuring);
  EXPECT_FALSE(timer.running);
  EXPECT_EQ(app.status.panel[0], "計測停止");
  EXPECT_EQ(app.status.panel[1], "");
  EXPECT_EQ(hooks.calls.back(), "close");
}

TEST_F(Run, LongIntervalsAndNoWrap) {
  app.options.refreshTime = "100";  // beyond a 16-bit timer
  run.start();
  clock.ms = (std::int64_t{1} << 31) - 10;  // past a 32-bit counter's wrap
  run.tick();
  clock.ms += 49999;
  run.tick();
  EXPECT_EQ(views.count("redraw"), 1);
  clock.ms += 50001;
  run.tick();
  EXPECT_EQ(views.count("redraw"), 2);
}

namespace {

// Timer1 over a simulated stretch, as the platform timers behave: each
// timeout is delivered jitter(k) ms off its scheduled time, never while the
// previous tick still runs; the next timeout is scheduled one interval after
// the previous one, or one interval after the delivery when that point has
// passed too (no queue of missed timeouts). Every board read takes
// `readMs`, the reads of tick `stallAt` take `stallMs`. Returns the ms
// counter at every due tick.
struct Rhythm {
  const char* refresh;
  std::function<std::int64_t(int)> jitter;
  int readMs;
  int stallAt = -1, stallMs = 0;
};

std::vector<std::int64_t> simulate(Run& f, const Rhythm& r, int ticks) {
  f.app.options.refreshTime = r.refresh;
  int tickNo = 0;
  f.board.onRead = [&] { f.clock.ms += tickNo == r.stallAt ? r.stallMs : r.readMs; };
  f.run.start();
  const std::int64_t interval = f.run.intervalMs();
  std::int64_t timeout = f.clock.ms + interval;
  std::vector<std::int64_t> due;
  for (int k = 1; k <= ticks; ++k) {
    const std::int64_t at = std::max(timeout + r.jitter(k), f.clock.ms);
    f.clock.ms = at;
    tickNo = k;
    if (f.run.tick()) due.push_back(at);
    timeout += interval;
    if (timeout < at) timeout = at + interval;
  }
  f.board.onRead = nullptr;
  f.run.stopRun();
  return due;
}

}  // namespace

TEST_F(Run, DueTicksKeepTheRhythmOfTheRefreshTime) {
  // A few more board items: a cycle takes a noticeable part of the interval.
  addItem(app.items, "2	W	PicNic			127.0.0.1	Port1");
  addItem(app.items, "3	X	PicNic			127.0.0.1	Port2");
  std::uint32_t seed = 12345;
  auto noise = [&seed](int amplitude) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::int64_t>(seed >> 8) % (2 * amplitude + 1) - amplitude;
  };
  const Rhythm cases[] = {
      {"0.2", [](int k) { return -(k % 2); }, 15},       // 199 / 201 ms apart
      {"1", [](int k) { return -(k % 2); }, 200},        // 999 / 1001 ms apart
      {"1", [](int k) { return k % 2 ? -1 : 1; }, 200},  // 998 / 1002 ms apart
      {"0.2", [&](int) { return noise(10); }, 15},       // a coarse timer: 5 %
      {"1", [&](int) { return noise(50); }, 200},
      {"1", [](int k) { return k % 7 ? 0 : 400; }, 100},  // a busy event loop now and then
  };
  for (const Rhythm& c : cases) {
    SCOPED_TRACE(c.refresh);
    const int perMinute = static_cast<int>(60 / std::stod(c.refresh));
    std::vector<std::int64_t> due = simulate(*this, c, perMinute * 2 + 10);
    ASSERT_FALSE(due.empty());
    int windows = 0;
    for (std::size_t i = 0; i < due.size() && due[i] + 60000 <= due.back(); ++i, ++windows) {
      auto n = std::count_if(due.begin(), due.end(), [&](std::int64_t d) { return d >= due[i] && d < due[i] + 60000; });
      ASSERT_NEAR(n, perMinute, 1) << "in the minute from " << due[i];
    }
    EXPECT_GT(windows, perMinute / 2);
  }
}

TEST_F(Run, AStalledCycleIsNotCaughtUpWithABurst) {
  // One cycle takes three and a half intervals: the timer fires once late,
  // that tick measures, and the rhythm goes on from there.
  const Rhythm stalled{"1", [](int k) { return k % 2 ? 1 : -1; }, 100, 20, 3500};
  std::vector<std::int64_t> due = simulate(*this, stalled, 60);
  ASSERT_EQ(due.size(), 59u);  // the first tick only sets the reference
  for (std::size_t i = 1; i < due.size(); ++i) {
    EXPECT_GE(due[i] - due[i - 1], 900) << "after " << due[i - 1];
    EXPECT_LE(due[i] - due[i - 1], 1100 + (due[i - 1] == due[18] ? 2500 : 0)) << "after " << due[i - 1];
  }
}

TEST_F(Run, StatusAnimation) {
  app.options.refreshTime = "1000";
  run.start();
  std::vector<std::string> seen;
  for (int i = 0; i < 11; ++i) {
    run.tick();
    seen.push_back(app.status.panel[0]);
  }
  EXPECT_EQ(seen[0], "計測中･");
  EXPECT_EQ(seen[7], "計測中････････");
  EXPECT_EQ(seen[8], "計測中");
  EXPECT_EQ(seen[9], "計測中･");
}

TEST_F(Run, FailedLoggerPreparationAbandonsTheStart) {
  app.options.logData = 1;
  hooks.loggerOk = false;
  run.start();
  EXPECT_FALSE(app.measuring);  // the run ended it; the logger only told the user
  EXPECT_FALSE(timer.running);
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"prepare", "close"}));
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(views.count("redraw"), 0);  // no acquisition
  EXPECT_TRUE(board.calls.empty());
}

TEST_F(Run, FailedPictureEndsTheRunAfterTheTicksRowAndMail) {
  app.options.savePicture = app.options.logData = app.options.mailNotify = 1;
  hooks.pictureOk = false;
  run.start();
  run.tick();
  clock.ms += 1000;
  EXPECT_TRUE(run.tick());
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"prepare", "picture", "row", "mail", "close"}));
  EXPECT_EQ(logLines(":計測中"), 1);
  EXPECT_FALSE(app.measuring);
  EXPECT_FALSE(timer.running);

  // The menu's save: idle, the stop operation changes nothing; while
  // measuring, no tick runs inside its messages and the run ends after them;
  // inside a tick (a yield of its cycle), the run ends after that tick's row.
  hooks.calls.clear();
  run.savePicture();
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"picture", "close"}));
  EXPECT_FALSE(app.measuring);
  app.options.savePicture = 0;
  run.start();
  run.tick();
  hooks.calls.clear();
  ui.inMessage = [&] {
    clock.ms += 1000;
    EXPECT_FALSE(run.tick());
  };
  run.savePicture();
  ui.inMessage = nullptr;
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"picture", "close"}));
  EXPECT_FALSE(app.measuring);
  run.start();
  run.tick();
  hooks.calls.clear();
  ui.inYield = [&] {
    ui.inYield = nullptr;
    run.savePicture();
  };
  clock.ms += 1000;
  EXPECT_TRUE(run.tick());
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"picture", "row", "mail", "close"}));
  EXPECT_FALSE(app.measuring);
}

TEST_F(Run, NoTickStartsInsideATickOrItsMessages) {
  // Timer1 fires inside every message box and yield of a tick, a full
  // interval later each time.
  app.options.logData = 1;
  app.options.savePicture = 1;
  hooks.rowWarns = true;
  run.start();
  run.tick();
  int nested = 0, nestedDue = 0;
  auto fire = [&] {
    if (nested >= 4) return;
    ++nested;
    clock.ms += 1000;
    if (run.tick()) ++nestedDue;
  };
  ui.inMessage = fire;
  ui.inYield = fire;
  const std::string panel = app.status.panel[0];
  clock.ms += 1000;
  EXPECT_TRUE(run.tick());
  EXPECT_EQ(nested, 2);  // the cycle's yield and the row's warning
  EXPECT_EQ(nestedDue, 0);
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"prepare", "picture", "row"}));
  EXPECT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(views.count("redraw"), 2);
  EXPECT_EQ(app.status.panel[0], panel + "･");  // one step of the animation

  // The picture failure's message too; the run still ends after the tick.
  hooks.pictureOk = false;
  nested = 0;
  clock.ms += 1000;
  EXPECT_TRUE(run.tick());
  EXPECT_EQ(nestedDue, 0);
  EXPECT_EQ(nested, 3);
  EXPECT_FALSE(app.measuring);
  EXPECT_EQ(std::count(hooks.calls.begin(), hooks.calls.end(), "row"), 2);
}

TEST_F(Run, StopDuringTheCycleEndsItAtTheNextRead) {
  // Each item a board of its own, so that each item is a read of the board.
  for (int i = 2; i <= 6; ++i)
    addItem(app.items, std::to_string(i) + "	V" + std::to_string(i) + "	PicNic			127.0.0." +
                           std::to_string(i) + "	Port0");
  std::atomic<bool> signalled{false};
  struct Case {
    const char* what;
    std::function<void()> during;  // runs at the second read
    bool inYield;                  // else inside the read itself
  } cases[] = {
      {"stop menu in a yield", [&] { run.stopRun(); }, true},
      {"stop operation in a read", [&] { run.stopOperation(); }, false},
      {"signal flag in a read", [&] { signalled = true; }, false},
  };
  app.options.logData = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run.start();
    run.tick();
    acq.setStopFlag(&signalled);
    signalled = false;
    hooks.calls.clear();
    board.reads = 0;
    int yields = 0;
    ui.inYield = [&] {
      if (c.inYield && ++yields == 2) c.during();
    };
    board.onRead = [&] {
      if (!c.inYield && board.reads == 2) c.during();
    };
    const int redraws = views.count("redraw");
    clock.ms += 1000;
    EXPECT_FALSE(run.tick());
    EXPECT_EQ(board.reads, c.inYield ? 1 : 2);
    EXPECT_EQ(views.count("redraw"), redraws + 1);
    EXPECT_EQ(std::count(hooks.calls.begin(), hooks.calls.end(), "row"), 0);
    EXPECT_EQ(logLines(":計測中"), 0);
    ui.inYield = nullptr;
    board.onRead = nullptr;
    acq.setStopFlag(nullptr);
    if (app.measuring) run.stopOperation();
    EXPECT_FALSE(timer.running);
  }

  // The retries of "すぐにリトライ" stop as well.
  app.options.failurePolicy = 1;
  board.answers["127.0.0.1"] = {{0, 6}};
  board.reads = 0;
  board.onRead = [&] { run.stopOperation(); };
  acq.runCycle();
  EXPECT_EQ(board.reads, 1);
  EXPECT_EQ(app.items[0].value(), "Err6");
  board.onRead = nullptr;

  // A stop during the start's own measurement: no timer is armed after it.
  board.onRead = [&] { run.stopRun(); };
  run.start();
  EXPECT_EQ(board.reads, 2);
  EXPECT_FALSE(app.measuring);
  EXPECT_FALSE(timer.running);
  EXPECT_FALSE(run.timerEnabled());
}

TEST_F(Run, StopOperationFromAnywhereAndReView) {
  run.start();
  run.stopOperation();  // e.g. from the image writer
  EXPECT_FALSE(app.measuring);
  EXPECT_FALSE(run.timerEnabled());
  EXPECT_EQ(app.status.panel[0], "計測中");  // only the stop command says 計測停止

  int before = views.count("redraw");
  run.reView();  // idle: values and sheet only
  EXPECT_EQ(views.count("redraw"), before + 1);
  EXPECT_EQ(logLines(":計測中"), 0);
  EXPECT_FALSE(timer.running);
}

TEST_F(Run, ClockTick) {
  run.clockTick();
  EXPECT_EQ(app.status.panel[2], "現在時刻：2024年03月05日 07:08:09");
}
