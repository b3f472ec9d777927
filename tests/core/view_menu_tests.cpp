#include <gtest/gtest.h>

#include "fakes.h"
#include "vantor/core/app.h"
#include "vantor/core/view_menu.h"

using namespace vantor;

namespace {

// Records what the windows are told, in order.
struct RecordingViews : NullViews {
  std::vector<std::string> calls;
  void refresh() override { calls.push_back("options"); }
  void stateChanged() override { calls.push_back("main"); }
  void redraw() override { calls.push_back("redraw"); }
  void statusChanged() override { calls.push_back("status"); }
  void showValueWindow(bool shown) override { calls.push_back(shown ? "values:open" : "values:close"); }
  void setClockTimer(bool on) override { calls.push_back(on ? "clock:on" : "clock:off"); }
  void showToolBox(bool onTop) override { calls.push_back(onTop ? "toolbox:top" : "toolbox"); }
  void hideToolBox() override { calls.push_back("toolbox:hide"); }
};

struct ViewMenu : ::testing::Test {
  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  RecordingViews views;
  App app{dir.path(), ui, clock};
  ViewMenu() { app.setViews(&views); }
  // The calls since the last look.
  std::vector<std::string> calls() { return std::exchange(views.calls, {}); }
};

using Calls = std::vector<std::string>;

}  // namespace

// Each switch flips its check mark, and back; the windows are told in the
// order the switch acts, every window shown again last (options, main).
TEST_F(ViewMenu, SwitchesFlipTheirCheckMarkAndTellTheWindows) {
  struct Case {
    const char* caption;
    void (*toggle)(App&);
    bool ViewState::*mark;
    Calls on, off;  // the calls when the mark is turned on, and off
  } cases[] = {
      {"グリッド線", toggleGrid, &ViewState::grid, {"options", "main", "redraw"}, {"options", "main", "redraw"}},
      {"ステータスバー",
       toggleStatusBar,
       &ViewState::statusBar,
       {"status", "options", "main"},
       {"status", "options", "main"}},
      {"コードウィンドウ", toggleCodeWindow, &ViewState::codeWindow, {"options", "main"}, {"options", "main"}},
      {"マウス位置", toggleMousePosition, &ViewState::mousePosition, {"options", "main"}, {"options", "main"}},
      {"ツールボックス",
       toggleToolBox,
       &ViewState::toolBox,
       {"toolbox", "options", "main"},
       {"toolbox:hide", "options", "main"}},
      {"数値",
       toggleNumbers,
       &ViewState::numbers,
       {"values:open", "options", "main"},
       {"values:close", "options", "main"}},
      {"現在時刻",
       toggleClock,
       &ViewState::timeVisible,
       {"clock:on", "status", "options", "main"},
       {"clock:off", "status", "options", "main"}},
  };
  for (const auto& c : cases) {
    const bool before = app.view.*c.mark;
    c.toggle(app);
    EXPECT_EQ(app.view.*c.mark, !before) << c.caption;
    EXPECT_EQ(calls(), before ? c.off : c.on) << c.caption;
    c.toggle(app);
    EXPECT_EQ(app.view.*c.mark, before) << c.caption;
    EXPECT_EQ(calls(), before ? c.on : c.off) << c.caption;
  }
}

TEST_F(ViewMenu, WhatTheSwitchesDoBesideTheirMark) {
  // ステータスバー: the status bar goes with its check mark.
  toggleStatusBar(app);
  EXPECT_FALSE(app.status.visible);
  toggleStatusBar(app);
  EXPECT_TRUE(app.status.visible);

  // ツールボックス: hiding it leaves the Line, Box and Text tools; showing it
  // keeps it on top as set.
  app.view.toolBox = true;
  app.view.lineTool = app.view.boxTool = app.view.textTool = app.view.valueIn = true;
  toggleToolBox(app);
  EXPECT_FALSE(app.view.lineTool || app.view.boxTool || app.view.textTool);
  EXPECT_TRUE(app.view.valueIn);
  app.options.toolBoxOnTop = 1;
  calls();
  toggleToolBox(app);
  EXPECT_EQ(calls().front(), "toolbox:top");

  // 数値: the value window's own close box unchecks it too.
  toggleNumbers(app);
  ASSERT_TRUE(app.view.numbers);
  calls();
  valueWindowClosed(app);
  EXPECT_FALSE(app.view.numbers);
  EXPECT_EQ(calls(), (Calls{"options", "main"}));

  // 現在時刻 and 次回計測時刻 fill their status panels, and empty them again.
  toggleClock(app);
  EXPECT_EQ(app.status.panel[2], "現在時刻：2024年03月05日 07:08:09");
  toggleClock(app);
  EXPECT_EQ(app.status.panel[2], "");
  toggleNextTime(app, "2024/03/05 7:08:10");
  EXPECT_TRUE(app.view.nextTimeVisible);
  EXPECT_EQ(app.status.panel[1], "次回計測時刻： 2024/03/05 7:08:10");
  toggleNextTime(app, "2024/03/05 7:08:11");
  EXPECT_FALSE(app.view.nextTimeVisible);
  EXPECT_EQ(app.status.panel[1], "");
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(ViewMenu, LogFileDialogFilterFollowsTheLogFormat) {
  struct Case {
    const char *format, *last, *filter;
  } cases[] = {
      {"SQLite", "*.csv|*.csv", "*.db|*.db"},
      {"CSV", "*.db|*.db", "*.csv|*.csv"},
      {"Microsoft Access97", "*.csv|*.csv", "*.csv|*.csv"},  // no filter of its own: the last one stays
      {"", "*.db|*.db", "*.db|*.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(logFileFilter(c.format, c.last), c.filter) << c.format;

  // 参照: a chosen name becomes the log file; a cancel changes nothing.
  app.options.logPath = "old.db";
  ui.files.push_back(dir.file("run.db"));
  EXPECT_TRUE(browseLogFile(app));
  EXPECT_EQ(app.options.logPath, dir.file("run.db"));
  app.options.logFormat = "CSV";
  EXPECT_FALSE(browseLogFile(app));
  EXPECT_EQ(app.options.logPath, dir.file("run.db"));
  app.options.logFormat = "other";
  EXPECT_FALSE(browseLogFile(app));
  EXPECT_EQ(ui.dialogs, (std::vector<std::string>{"save|*.db|*.db|old.db", "save|*.csv|*.csv|" + dir.file("run.db"),
                                                  "save|*.csv|*.csv|" + dir.file("run.db")}));
}
