#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QComboBox>
#include <QDir>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>

#include <functional>

#include "fakes.h"
#include "window_fixture.h"
#include "vantor/base/cp932.h"
#include "vantor/core/board.h"
#include "main_window.h"
#include "options_window.h"
#include "vantor/core/version.h"

using namespace vantor;

namespace {

// The main window over a real engine, started in an empty folder.
struct Started : ::testing::Test, test::WindowFixture {
  Started() { start(); }
};

}  // namespace

TEST_F(Started, MenusStatusAndHiddenOptions) {
  // The five menus of the menu bar, in order.
  QStringList menus;
  for (QAction* a : w.menuBar()->actions()) menus << a->menu()->objectName() + "=" + a->text();
  EXPECT_EQ(menus.join(" ").toStdString(),
            "mnuFile=ファイル mnuView=表示 mnuMeasure=計測 mnuTool=ツール mnuHelp=ヘルプ");

  struct Entry {
    const char* name;
    const char* caption;
  } entries[] = {
      {"mnuSave", "保存"},
      {"mnuLoad", "読込"},
      {"mnuSetup", "オプション"},
      {"mnuEnd", "閉じる"},
      {"mnuPoint", "マウス位置"},
      {"mnuToolBox", "ツールボックス"},
      {"mnuNumber", "数値"},
      {"mnuCodeWindow", "コードウィンドウ"},
      {"mnuGrid", "グリッド線"},
      {"mnuStatusBar", "ステータスバー"},
      {"mnuTimeVisible", "現在時刻"},
      {"mnuNextTimeVisible", "次回計測時刻"},
      {"mnuMeasureStart", "開始"},
      {"mnuMeasureStop", "停止"},
      {"mnuMeasureBitmapSave", "計測画面を保存"},
      {"mnuLine", "Line"},
      {"mnuBox", "Box"},
      {"mnuText", "Text"},
      {"mnuValueIn", "値入力"},
      {"mnuReView", "再表示"},
      {"mnuVer", "バージョン情報"},
      {"mnuUpdate", "更新の確認"},
      {"mnuDel", "削除"},
      {"mnuAllFalse", "選択解除"},
  };
  for (auto& e : entries) {
    QAction* a = w.action(e.name);
    ASSERT_NE(a, nullptr) << e.name;
    EXPECT_EQ(a->text().toStdString(), e.caption) << e.name;
  }
  EXPECT_TRUE(w.action("mnuMeasureStart")->isEnabled());

  auto* panel1 = w.findChild<QLabel*>("StatusBar1Panel1");
  ASSERT_NE(panel1, nullptr);
  EXPECT_EQ(panel1->text().toStdString(), "未計測");
  EXPECT_EQ(w.findChild<QLabel*>("Label5")->text().toStdString(), "描画シートサイズ 500 , 500 ");

  OptionsWindow* opt = w.optionsWindow();
  ASSERT_NE(opt, nullptr);
  EXPECT_FALSE(opt->isVisible());
  EXPECT_EQ(opt->findChild<QLineEdit*>("Text5")->text().toStdString(), "192.168.0.1");
  EXPECT_EQ(opt->grid()->rowCount(), 0);
  EXPECT_EQ(opt->grid()->horizontalHeaderItem(2)->text().toStdString(), "項目");
  EXPECT_TRUE(w.isVisible());

  // Closing with No at the save question ends the program and logs ":終了".
  ui.answers.push_back(Answer::No);
  w.action("mnuEnd")->trigger();
  EXPECT_TRUE(w.quitRequested());
  EXPECT_NE(test::slurpUtf8(dir.file("Vantor.log")).find(":終了"), std::string::npos);
}

// 更新の確認 starts the updater beside the program with the address and
// the version as major.minor.0.revision; one that cannot be started is said.
TEST_F(Started, UpdateCheckStartsTheUpdaterBesideTheProgram) {
  EXPECT_EQ(updateCheckArgument("apt://vantor", 2, 14, 7), "apt://vantor:Ver.2.14.0.7");
  std::vector<QStringList> started;
  bool canStart = true;
  w.startProgram = [&](const QString& program, const QStringList& arguments) {
    started.push_back(QStringList{program} + arguments);
    return canStart;
  };
  const QString updater = QDir(QCoreApplication::applicationDirPath()).filePath("vantor-update");
  const QString argument =
      QString("apt://vantor:Ver.%1.%2.0.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
  w.action("mnuUpdate")->trigger();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (QStringList{updater, argument}));
  EXPECT_TRUE(ui.shown.empty());

  canStart = false;
  w.action("mnuUpdate")->trigger();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].title, "更新の確認");
  EXPECT_EQ(ui.shown[0].text, "更新の確認プログラムを起動できませんでした。\r\n" + updater.toStdString());
  EXPECT_TRUE(w.isEnabled());
}

TEST_F(Started, ViewSwitches) {
  // 数値: opens the value table; its close box unchecks the switch; a redraw
  // after a new item adds its row.
  w.action("mnuNumber")->trigger();
  auto* values = w.findChild<QDialog*>("frmValue");
  ASSERT_NE(values, nullptr);
  EXPECT_TRUE(values->isVisible());
  EXPECT_TRUE(w.action("mnuNumber")->isChecked());
  auto* grid = values->findChild<QTableWidget*>("MSFlexGrid1");
  EXPECT_EQ(grid->rowCount(), 0);
  EXPECT_EQ(grid->accessibleName().toStdString(), "数値");
  app.items.append(ItemRecord::parse("1\t温度\t数値入力\tT\t21\t\t"));
  w.redraw();
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->item(0, 1)->text().toStdString(), "温度");
  EXPECT_EQ(grid->item(0, 3)->text().toStdString(), "21");
  values->close();
  EXPECT_FALSE(app.view.numbers);
  EXPECT_FALSE(w.action("mnuNumber")->isChecked());

  // 現在時刻 fills panel 3; turning it off empties it.
  w.action("mnuTimeVisible")->trigger();
  EXPECT_EQ(app.status.panel[2], "現在時刻：2024年03月05日 07:08:09");
  w.action("mnuTimeVisible")->trigger();
  EXPECT_EQ(app.status.panel[2], "");

  // ツールボックス hides the tool box window (shown at start) and shows it
  // again; the check mark and the switch follow.
  auto* toolBox = w.findChild<QDialog*>("Dialog");
  ASSERT_NE(toolBox, nullptr);
  QAction* toolBoxEntry = w.action("mnuToolBox");
  ASSERT_TRUE(toolBox->isVisible());
  ASSERT_TRUE(toolBoxEntry->isChecked());
  toolBoxEntry->trigger();
  EXPECT_FALSE(toolBox->isVisible());
  EXPECT_FALSE(toolBoxEntry->isChecked());
  EXPECT_FALSE(app.view.toolBox);
  toolBoxEntry->trigger();
  EXPECT_TRUE(toolBox->isVisible());
  EXPECT_TRUE(toolBoxEntry->isChecked());
  EXPECT_TRUE(app.view.toolBox);

  // グリッド線 and コードウィンドウ flip their switches.
  bool grid0 = app.view.grid;
  w.action("mnuGrid")->trigger();
  EXPECT_NE(app.view.grid, grid0);
  w.action("mnuCodeWindow")->trigger();
  EXPECT_FALSE(w.findChild<QWidget*>("Frame3")->isVisible());
  ui.answers.push_back(Answer::No);
  w.action("mnuEnd")->trigger();
}

TEST_F(Started, LogFormatBoxAndItsBrowseFilter) {
  OptionsWindow* opt = w.optionsWindow();
  auto* format = opt->findChild<QComboBox*>("Combo1");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->itemText(0).toStdString(), "SQLite");
  EXPECT_EQ(app.options.logFormat, "SQLite");
  auto* browse = opt->findChild<QPushButton*>("Command2_2");
  ui.files.push_back(dir.file("run.db"));
  browse->click();
  format->setCurrentText("CSV");
  EXPECT_EQ(app.options.logFormat, "CSV");
  browse->click();  // cancelled: the box keeps the chosen name
  ASSERT_EQ(ui.dialogs.size(), 2u);
  EXPECT_EQ(ui.dialogs[0].substr(0, 15), "save|*.db|*.db|");
  EXPECT_EQ(ui.dialogs[1].substr(0, 17), "save|*.csv|*.csv|");
  EXPECT_EQ(app.options.logPath, dir.file("run.db"));
  EXPECT_EQ(opt->findChild<QLineEdit*>("Text7_2")->text().toStdString(), dir.file("run.db"));
}

TEST_F(Started, WebValuesReachTheOptionsWindow) {
  struct Web : WebClient {
    std::string fetch(const std::string&) override { return toCp932("気温:21.5度"); }
  } web;
  engine.acquisition.setWeb(&web);
  app.items.append(ItemRecord::parse("1\t気温\tWebText\tW\t\thttp://127.0.0.1:1/\t気温\t1\t4"));
  OptionsWindow* opt = w.optionsWindow();
  auto* text3 = opt->findChild<QLineEdit*>("Text3");  // the item editor's value display
  ASSERT_NE(text3, nullptr);
  w.action("mnuReView")->trigger();
  EXPECT_EQ(opt->webValue(), "21.5");
  EXPECT_EQ(text3->text().toStdString(), "21.5");
  ui.answers.push_back(Answer::No);
  w.action("mnuEnd")->trigger();
}

TEST_F(Started, StopAndCloseEndTheCycleAtTheNextRead) {
  struct Board : BoardControl {
    int reads = 0;
    std::function<void()> atFirstRead;
    void setAddress(const std::string&) override {}
    BoardReading readAnalog(int, int) override {
      if (++reads == 1 && atFirstRead) atFirstRead();
      return {512, 0};
    }
  } board;
  engine.acquisition.setBoard(&board);
  for (int i = 1; i <= 5; ++i) {
    const std::string record = std::to_string(i) + "\tV" + std::to_string(i) + "\tPicNic\t\t\t127.0.0.1\tPort0";
    app.items.append(ItemRecord::parse(record));
  }
  app.options.eventLog = 0;

  // 停止 during a tick's cycle: the read in progress is the last one.
  w.action("mnuMeasureStart")->trigger();
  ASSERT_TRUE(app.measuring);
  engine.run.tick();
  board.reads = 0;
  board.atFirstRead = [&] { w.action("mnuMeasureStop")->trigger(); };
  clock.ms += 1000;
  EXPECT_FALSE(engine.run.tick());
  EXPECT_EQ(board.reads, 1);
  EXPECT_FALSE(app.measuring);
  EXPECT_TRUE(w.action("mnuMeasureStart")->isEnabled());

  // Closing the window while "再表示" reads: the program ends after that read.
  board.reads = 0;
  ui.answers.push_back(Answer::No);
  board.atFirstRead = [&] { w.close(); };
  w.action("mnuReView")->trigger();
  EXPECT_TRUE(w.quitRequested());
  EXPECT_EQ(board.reads, 1);
}

// A cycle draws the sheet once; a hidden or minimised window draws it not
// at all, and once when it shows again.
TEST_F(Started, SheetIsDrawnOncePerCycleAndNotWhileHidden) {
  app.items.append(ItemRecord::parse("1\tS\t式\ts\t\t1+1\t"));
  app.options.eventLog = 0;
  auto reView = [&] { w.action("mnuReView")->trigger(); };
  std::uint64_t n = w.sheetDraws();
  reView();
  EXPECT_EQ(w.sheetDraws(), n + 1);
  w.action("mnuMeasureStart")->trigger();
  ASSERT_TRUE(app.measuring);
  EXPECT_EQ(w.sheetDraws(), n + 2);
  engine.run.tick();  // arms the run's due time
  clock.ms += 1000;
  ASSERT_TRUE(engine.run.tick());
  EXPECT_EQ(w.sheetDraws(), n + 3);

  struct Case {
    const char* what;
    std::function<void()> hide, show;
  } cases[] = {
      {"minimised", [&] { w.showMinimized(); }, [&] { w.showNormal(); }},
      {"hidden", [&] { w.hide(); }, [&] { w.show(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.hide();
    n = w.sheetDraws();
    clock.ms += 1000;
    ASSERT_TRUE(engine.run.tick());
    reView();
    EXPECT_EQ(w.sheetDraws(), n);
    // A picture taken meanwhile shows the values of now.
    w.drawSheetIfStale();
    EXPECT_EQ(w.sheetDraws(), n + 1);
    w.drawSheetIfStale();
    EXPECT_EQ(w.sheetDraws(), n + 1);
    reView();
    EXPECT_EQ(w.sheetDraws(), n + 1);
    c.show();
    EXPECT_EQ(w.sheetDraws(), n + 2);
    reView();
    EXPECT_EQ(w.sheetDraws(), n + 3);
  }
  engine.run.stopRun();
}

TEST_F(Started, LostLogRowsAreShownInTheStatusBarWithoutABox) {
  auto* problem = w.findChild<QLabel*>("StatusBar1Problem");
  ASSERT_NE(problem, nullptr);
  EXPECT_TRUE(problem->isHidden());
  app.items.append(ItemRecord::parse("1\t入力\t数値入力\tN\t\t\t"));
  app.items.setValue(0, std::string(100000, '7'));  // the cycle leaves numeric input as it is
  app.options.logData = 1;
  app.options.logPath = dir.file("log.db");
  auto dueTick = [&] {
    for (int i = 0; i < 3; ++i) {
      clock.ms += 2000;
      if (engine.run.tick()) return true;
    }
    return false;
  };
  engine.run.start();
  ASSERT_TRUE(app.measuring);
  {
    test::FileSizeLimit full(64 * 1024);  // the disk fills up
    ASSERT_TRUE(dueTick());
    ASSERT_TRUE(dueTick());
  }
  EXPECT_FALSE(problem->isHidden());
  EXPECT_TRUE(problem->text().startsWith("データを保存できませんでした: ")) << problem->text().toStdString();
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(app.measuring);
  const std::string log = test::slurpUtf8(dir.file("Vantor.log"));
  EXPECT_NE(log.find(":データを保存できませんでした("), std::string::npos) << log;

  // Room again: the next row is written and the status bar clears.
  app.items.setValue(0, "7");
  ASSERT_TRUE(dueTick());
  EXPECT_TRUE(problem->isHidden());
  engine.run.stopRun();
  ui.answers.push_back(Answer::No);
  w.action("mnuEnd")->trigger();
}
