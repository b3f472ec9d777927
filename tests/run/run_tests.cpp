#include <gtest/gtest.h>

#include "run_fakes.h"

using namespace vantor;
using namespace vantor::test;

namespace {

struct RecordingHooks : RunHooks {
  std::vector<std::string> calls;
  bool loggerOk = true;
  MeasurementRun* run = nullptr;
  bool prepareLogger() override {
    calls.push_back("prepare");
    if (!loggerOk && run) run->stopOperation();
    return loggerOk;
  }
  void saveSheetPicture() override { calls.push_back("picture"); }
  void appendLogRow() override { calls.push_back("row"); }
  void checkMail() override { calls.push_back("mail"); }
  void closeLogger() override { calls.push_back("close"); }
};

struct Run : ::testing::Test {
  TempDir dir;
  FakeUi ui;
  FakeClock clock;
  CountingViews views;
  FakeBoard board;
  FakeTimer timer;
  RecordingHooks hooks;
  App app{dir.path(), ui, clock};
  Acquisition acq{app};
  MeasurementRun run{app, acq, timer};
  Run() {
    app.setViews(&views);
    acq.setBoard(&board);
    run.setHooks(&hooks);
    hooks.run = &run;
    addItem(app.items, "1\tV\tPicNic\t\t\t127.0.0.1\tPort0 電圧(PinNumber:1-26)");
    board.answers["127.0.0.1"] = {{1023, 0}};
  }
  int logLines(const std::string& tag) {
    std::string log = slurpUtf8(dir.file("Vantor.log"));
    int n = 0;
    for (std::size_t p = 0; (p = log.find(tag, p)) != std::string::npos; p += tag.size()) ++n;
    return n;
  }
};

}  // namespace

TEST_F(Run, EmptyTableIsRefused) {
  App empty(dir.path(), ui, clock);
  Acquisition a(empty);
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
  } cases[] = {{"0.5", 500}, {"1", 1000}, {"90", 90000}, {"0.0005", 0}, {"", 0}, {"2.5s", 2500}};
  for (auto& c : cases) {
    app.options.refreshTime = c.refresh;
    run.start();
    EXPECT_EQ(run.intervalMs(), c.ms) << c.refresh;
    EXPECT_EQ(timer.interval, c.ms);
    run.stopRun();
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
  EXPECT_GE(views.toolBoxHidden, 1);
  EXPECT_EQ(app.status.panel[0], "計測中");
  EXPECT_EQ(run.nextTimeTag(), "2024/03/05 07:08:10");
  EXPECT_EQ(views.redraws, 1);  // the first measurement
  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"prepare"}));

  run.tick();  // sets the reference only
  EXPECT_EQ(views.redraws, 1);
  clock.ms += 999;
  run.tick();
  EXPECT_EQ(views.redraws, 1);
  clock.ms += 1;
  run.tick();
  EXPECT_EQ(views.redraws, 2);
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
  clock.ms += 99999;
  run.tick();
  EXPECT_EQ(views.redraws, 1);
  clock.ms += 1;
  run.tick();
  EXPECT_EQ(views.redraws, 2);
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
  EXPECT_FALSE(app.measuring);
  EXPECT_FALSE(timer.running);
  EXPECT_EQ(views.redraws, 0);  // no acquisition
  EXPECT_TRUE(board.calls.empty());
}

TEST_F(Run, StopOperationFromAnywhereAndReView) {
  run.start();
  run.stopOperation();  // e.g. from the image writer
  EXPECT_FALSE(app.measuring);
  EXPECT_FALSE(run.timerEnabled());
  EXPECT_EQ(app.status.panel[0], "計測中");  // only the stop command says 計測停止

  int before = views.redraws;
  run.reView();  // idle: values and sheet only
  EXPECT_EQ(views.redraws, before + 1);
  EXPECT_EQ(logLines(":計測中"), 0);
  EXPECT_FALSE(timer.running);
}

TEST_F(Run, ClockTick) {
  run.clockTick();
  EXPECT_EQ(app.status.panel[2], "現在時刻：2024年03月05日 07:08:09");
}
