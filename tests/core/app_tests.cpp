/*
 * Checks the application's start and close sequences with the shared test fixture. The fixture's
 * ui records each message and takes queued answers, and its views record every call by name.
 * RecordingSettings records what start and close ask of the settings. Start must call the views in
 * a fixed order, load Vantor.ini only when that file exists, and gather step errors into one
 * message while the later steps still run. Close is refused while measuring; otherwise the answer
 * to the save question decides the settings calls and the exit. Two free functions, the tool-box
 * position and the sheet size, are checked with worked numbers.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "vantor/base/textfile.h"
#include "vantor/core/app.h"

using namespace vantor;

namespace {

// Records each call by name, in call order; saveResult sets what saveCommand reports back to the
// app.
struct RecordingSettings : SettingsPort {
  std::vector<std::string> calls;
  bool saveResult = true;
  void load(const std::string& path) override { calls.push_back("load:" + path); }
  void writeProgramSettings() override { calls.push_back("write"); }
  bool saveCommand() override {
    calls.push_back("save");
    return saveResult;
  }
};

struct AppFixture : test::AppFixture {
  RecordingSettings settings;
  // Installed in the constructor, so every test's start and close go through this recorder.
  AppFixture() { app.setSettings(&settings); }
};

}  // namespace

TEST_F(AppFixture, FirstStartInAnEmptyFolder) {
  app.start();
  EXPECT_EQ(app.status.panel[0], "未計測");
  EXPECT_EQ(app.options.picIp, "192.168.0.1");
  EXPECT_EQ(app.items.size(), 0);
  EXPECT_TRUE(settings.calls.empty());  // no Vantor.ini: nothing loaded
  EXPECT_TRUE(ui.shown.empty());
  // The log line puts the clock's time stamp before the message, and the message brings a stamp of
  // its own.
  EXPECT_EQ(eventLog(), "2024/03/05 7:08:09 2024/03/05 7:08:09:起動\r\n");
  EXPECT_EQ(app.startupFinished, 1);
  EXPECT_EQ(views.calls, (std::vector<std::string>{
                             "showSplash", "showMainWindow", "clearObjectList", "loadOptionsWindow", "refresh",
                             "stateChanged", "placeToolBox", "showToolBox(false)", "statusChanged", "redraw",
                             "showMainWindow", "sheetSizeLabelChanged(描画シートサイズ 500 , 500 )", "closeSplash"}));
}

TEST_F(AppFixture, StartLoadsTheProgramSettingsFileWhenPresent) {
  ASSERT_TRUE(writeBytesAtomic(dir.file("Vantor.ini"), "[共通設定]\r\n"));
  app.start();
  EXPECT_EQ(settings.calls, (std::vector<std::string>{"load:" + dir.file("Vantor.ini")}));
}

TEST_F(AppFixture, StartUpErrorsAreCollectedIntoOneMessage) {
  views.onCall = [](const std::string& call) {
    // Throwing StepError 91 from this one view step must give the Err=91 message, and start must
    // go on with the steps after it.
    if (call == "loadOptionsWindow") throw StepError{91};
  };
  app.options.useBackgroundPicture = 1;
  app.options.backgroundPicture = dir.file("gone.bmp");  // missing picture: no message, no picture
  app.start();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "起動中にエラーが発生しましたが、スキップしました。\nErr=91");
  EXPECT_EQ(ui.shown[0].title, "起動エラー");
  EXPECT_EQ(ui.shown[0].icon, Icon::Error);
  EXPECT_EQ(app.status.panel[0], "未計測");  // later steps still ran
  EXPECT_EQ(views.count("setBackgroundPicture"), 0);
  EXPECT_NE(eventLog().find(":起動"), std::string::npos);
}

TEST_F(AppFixture, EventLogOffWritesNoFile) {
  app.options.eventLog = 0;
  app.start();
  EXPECT_FALSE(fileExists(dir.file("Vantor.log")));
}

TEST_F(AppFixture, CloseWhileMeasuringIsRefusedAndWritesNothing) {
  app.measuring = true;
  EXPECT_FALSE(app.requestClose());
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "計測を止めてから閉じてください");
  EXPECT_EQ(ui.shown[0].icon, Icon::Information);
  EXPECT_TRUE(settings.calls.empty());
  EXPECT_FALSE(fileExists(dir.file("Vantor.log")));
  EXPECT_TRUE(views.calls.empty());
}

// Cancel keeps the program open. No writes only the program settings. Yes saves first and then
// writes.
TEST_F(AppFixture, CloseAnswers) {
  struct Case {
    Answer answer;
    bool closes;
    std::vector<std::string> settingsCalls;
  } cases[] = {
      {Answer::Cancel, false, {}},
      {Answer::No, true, {"write"}},
      {Answer::Yes, true, {"save", "write"}},
  };
  for (auto& c : cases) {
    // A fresh app for each case, so queued answers, messages and log lines do not carry over from
    // one case to the next.
    test::TestApp t;
    test::FakeUi& u = t.ui;
    RecordingSettings s;
    s.saveResult = false;  // a cancelled save dialog still lets the exit go on
    t.app.setSettings(&s);
    u.answers.push_back(c.answer);
    EXPECT_EQ(t.app.requestClose(), c.closes);
    ASSERT_EQ(u.shown.size(), 1u);
    EXPECT_EQ(u.shown[0].text, "現在の計測設定内容を保存しますか？");
    EXPECT_EQ(u.shown[0].title, "ファイル保存確認");
    EXPECT_EQ(u.shown[0].buttons, Buttons::YesNoCancel);
    EXPECT_EQ(s.calls, c.settingsCalls);
    EXPECT_EQ(t.eventLog(), c.closes ? "2024/03/05 7:08:09 2024/03/05 7:08:09:終了\r\n" : "");
    EXPECT_EQ(t.views.calls, c.closes ? std::vector<std::string>{"quit"} : std::vector<std::string>{});
  }
}

TEST_F(AppFixture, CloseAfterAFileWasChosenAsksNothing) {
  // With a settings file name already set, no question is asked and only the program settings are
  // written.
  app.settingsFileName = "/tmp/x.pnm";
  EXPECT_TRUE(app.requestClose());
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(settings.calls, (std::vector<std::string>{"write"}));
}

TEST(ToolBoxPlacement, StaysOnScreen) {
  MainGeometry main;
  main.top = 1000;
  main.left = 500;
  main.width = 9000;
  main.height = 6000;
  // The numbers fit x = 500 + 9000 + 100 and y = 1000 + 600.
  Point p = toolBoxPosition(main, 3000, 5000, 20000, 12000);
  EXPECT_EQ(p.x, 9600);
  EXPECT_EQ(p.y, 1600);
  // Past the bottom: top edge. Past the right: flush with the right edge.
  p = toolBoxPosition(main, 3000, 11000, 11000, 12000);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(p.x, 8000);
}

// Text that is not a number, a value under 1 or one over 10000 keeps that side's current size, and
// 1e9 keeps the width. 6000 by 6000 keeps both sides although each is under 10000, while 10000 by
// 2500 is taken, so the area is limited as well.
TEST(SheetSize, LimitsKeepTheCurrentSize) {
  struct Case {
    const char *width, *height;
    int w, h;
  } cases[] = {
      {"640", "480", 640, 480},       {"abc", "480", 300, 480},   {"0", "-5", 300, 200},
      {"10000", "2500", 10000, 2500}, {"10001", "480", 300, 480}, {"20000", "20000", 300, 200},
      {"6000", "6000", 300, 200},     {"1e9", "1", 300, 1},
  };
  for (const auto& c : cases) {
    Options o;
    o.sheetWidth = c.width;
    o.sheetHeight = c.height;
    SheetSize s = sheetSizeFor(o, {300, 200});
    EXPECT_EQ(s.width, c.w) << c.width << "x" << c.height;
    EXPECT_EQ(s.height, c.h) << c.width << "x" << c.height;
  }
}
