#include <gtest/gtest.h>

#include "app_fixture.h"
#include "vantor/core/app.h"
#include "vantor/core/view_menu.h"

using namespace vantor;

namespace {

struct ViewMenu : test::AppFixture {
  // The calls since the last look.
  std::vector<std::string> calls() { return views.take(); }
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
      {"グリッド線",
       toggleGrid,
       &ViewState::grid,
       {"refresh", "stateChanged", "redraw"},
       {"refresh", "stateChanged", "redraw"}},
      {"ステータスバー",
       toggleStatusBar,
       &ViewState::statusBar,
       {"statusChanged", "refresh", "stateChanged"},
       {"statusChanged", "refresh", "stateChanged"}},
      {"コードウィンドウ",
       toggleCodeWindow,
       &ViewState::codeWindow,
       {"refresh", "stateChanged"},
       {"refresh", "stateChanged"}},
      {"マウス位置",
       toggleMousePosition,
       &ViewState::mousePosition,
       {"refresh", "stateChanged"},
       {"refresh", "stateChanged"}},
      {"ツールボックス",
       toggleToolBox,
       &ViewState::toolBox,
       {"showToolBox(false)", "refresh", "stateChanged"},
       {"hideToolBox", "refresh", "stateChanged"}},
      {"数値",
       toggleNumbers,
       &ViewState::numbers,
       {"showValueWindow(true)", "refresh", "stateChanged"},
       {"showValueWindow(false)", "refresh", "stateChanged"}},
      {"現在時刻",
       toggleClock,
       &ViewState::timeVisible,
       {"setClockTimer(true)", "statusChanged", "refresh", "stateChanged"},
       {"setClockTimer(false)", "statusChanged", "refresh", "stateChanged"}},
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
  EXPECT_EQ(calls().front(), "showToolBox(true)");

  // 数値: the value window's own close box unchecks it too.
  toggleNumbers(app);
  ASSERT_TRUE(app.view.numbers);
  calls();
  valueWindowClosed(app);
  EXPECT_FALSE(app.view.numbers);
  EXPECT_EQ(calls(), (Calls{"refresh", "stateChanged"}));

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
