#include <gtest/gtest.h>

#include "vantor/core/main_layout.h"

using namespace vantor;

TEST(MainLayout, HeightsFollowTheStatusBar) {
  struct Case {
    bool statusBar;
    double sheet, splitter;
  } cases[] = {{false, 5060, 5010}, {true, 4805, 4755}};
  for (auto& c : cases) {
    MainLayout l;
    l.innerWidth = 9000;
    l.innerHeight = 5000;
    ASSERT_TRUE(l.layout(c.statusBar, true, false));
    EXPECT_EQ(l.sheetHeight, c.sheet);
    EXPECT_EQ(l.splitterHeight, c.splitter);
    EXPECT_EQ(l.codeHeight, c.splitter);
    EXPECT_EQ(l.listHeight, c.sheet - l.listTop - 100);
    EXPECT_EQ(l.panel3Width, 3100);
    EXPECT_EQ(l.panel2Width, 9000 - l.panel1Width - 3100);
  }
}

TEST(MainLayout, CodeWindowSwitchAndMinimised) {
  MainLayout l;
  l.innerWidth = 9000;
  l.innerHeight = 5000;
  l.layout(true, true, false);
  EXPECT_EQ(l.sheetLeft, l.codeLeft + l.codeWidth + 100);
  EXPECT_TRUE(l.codeVisible);
  l.layout(true, false, false);
  EXPECT_EQ(l.sheetLeft, l.codeLeft);
  EXPECT_EQ(l.sheetWidth, 9000 - l.codeLeft);
  EXPECT_FALSE(l.codeVisible);

  MainLayout before = l;
  l.innerHeight = 100;
  EXPECT_FALSE(l.layout(true, true, true));
  EXPECT_EQ(l.sheetLeft, before.sheetLeft);
  // A window too low keeps the old heights.
  l.layout(true, true, false);
  EXPECT_EQ(l.sheetHeight, before.sheetHeight);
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
  EXPECT_EQ(l.sheetLeft, 2000 + l.splitterWidth);
  EXPECT_EQ(l.sheetWidth, 8000 - 2060);
}
