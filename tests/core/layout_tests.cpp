#include <gtest/gtest.h>

#include "vantor/core/main_layout.h"

using namespace vantor;

TEST(MainLayout, HeightsFollowTheStatusBar) {
  // Inner size 9000 x 5000; the status bar takes 255. Sheet area 5000 - s + 60,
  // splitter and code window 50 less, object list sheet - 300 - 100; panel 2
  // 9000 - 1500 - 3100.
  struct Case {
    bool statusBar;
    double sheet, splitter, list;
  } cases[] = {{false, 5060, 5010, 4660}, {true, 4805, 4755, 4405}};
  for (auto& c : cases) {
    MainLayout l;
    l.innerWidth = 9000;
    l.innerHeight = 5000;
    ASSERT_TRUE(l.layout(c.statusBar, true, false));
    EXPECT_EQ(l.sheetHeight, c.sheet);
    EXPECT_EQ(l.splitterHeight, c.splitter);
    EXPECT_EQ(l.codeHeight, c.splitter);
    EXPECT_EQ(l.listHeight, c.list);
    EXPECT_EQ(l.panel3Width, 3100);
    EXPECT_EQ(l.panel2Width, 4400);
  }
}

TEST(MainLayout, CodeWindowSwitchAndMinimised) {
  MainLayout l;
  l.innerWidth = 9000;
  l.innerHeight = 5000;
  // Code window at 60, 2400 wide: the sheet area starts 100 after it.
  l.layout(true, true, false);
  EXPECT_EQ(l.sheetLeft, 2560);
  EXPECT_EQ(l.sheetWidth, 6440);
  EXPECT_TRUE(l.codeVisible);
  l.layout(true, false, false);
  EXPECT_EQ(l.sheetLeft, 60);
  EXPECT_EQ(l.sheetWidth, 8940);
  EXPECT_FALSE(l.codeVisible);

  // Minimised: nothing changes.
  l.innerHeight = 100;
  EXPECT_FALSE(l.layout(true, true, true));
  EXPECT_EQ(l.sheetLeft, 60);
  EXPECT_FALSE(l.codeVisible);
  // A window too low keeps the old heights.
  l.layout(true, true, false);
  EXPECT_EQ(l.sheetLeft, 2560);
  EXPECT_EQ(l.sheetHeight, 4805);
  EXPECT_EQ(l.splitterHeight, 4755);
}

TEST(MainLayout, SplitterDragLimits) {
  MainLayout l;
  l.innerWidth = 8000;
  l.innerHeight = 5000;
  l.splitterLeft = 0;
  EXPECT_FALSE(l.dragSplitter(100));
  EXPECT_FALSE(l.dragSplitter(7780));
  ASSERT_TRUE(l.dragSplitter(2000));
  EXPECT_EQ(l.codeWidth, 1880);
  EXPECT_EQ(l.listWidth, 1780);
  EXPECT_EQ(l.closeLeft, 1580);
  EXPECT_EQ(l.splitterLeft, 2000);
  EXPECT_EQ(l.sheetLeft, 2060);
  EXPECT_EQ(l.sheetWidth, 5940);
}
