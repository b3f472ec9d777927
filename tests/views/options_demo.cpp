// The demo setup built in the real program (its windows, Qt's file dialogs,
// its timers, the board control on port 10001) through the options window
// alone: two board items on 127.0.0.1, a 式 item, a 数値入力 item and
// logging; saved with 保存, loaded into a second, empty program with 読込
// and measured. Not a ctest case: it needs the board simulator first.
//
//   build/bin/vantor-boardsim &          # 127.0.0.1:10001
//   xvfb-run -a -s '-screen 0 1280x900x24' build/bin/options_demo
//
// With VANTOR_SCREENSHOTS=DIR it also writes the options window's tabs and
// the measuring main window there as PNG files.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "options_driver.h"
#include "program.h"

using namespace vantor;

namespace {

const QString kPort0 = "Port0 電圧(PinNumber:1-26)";
const QString kPort5 = "Port5 温度(基盤上のセンサー)";

// Answers the next file dialog with `path`, as a user who types the name and presses Enter.
void answerFileDialog(const QString& path) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, path] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      // Qt's own dialog: its file name box, Enter.
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!name) return;
      poll->stop();
      poll->deleteLater();
      name->setText(path);
      QTest::keyClick(name, Qt::Key_Return);
      return;
    }
  });
  poll->start(50);
}

// Every message box that shows up is a failure; it is closed so the run goes on.
struct NoMessages {
  QTimer poll;
  QStringList seen;
  NoMessages() {
    QObject::connect(&poll, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        seen << box->windowTitle() + ": " + box->text();
        box->reject();
      }
    });
    poll.start(100);
  }
};

// A board voltage (0 to 5 V) times `scale`, as the value text shows it.
bool volts(const std::string& text, double scale = 1) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == 0 && v >= 0 && v <= 5 * scale;
}

struct Running : test::OptionsDriver {
  QTemporaryDir folder;
  vantor::Program program{folder.path().toStdString()};
  Running() {
    attach(program.window());
    program.app().toolBox.numericValue = "5";  // the tool box's numeric input
    program.app().start();
  }
};

}  // namespace

TEST(OptionsDemo, TheDemoSetupThroughTheWindowsOfTheRealProgram) {
  NoMessages messages;
  QTemporaryDir files;
  const QString pnm = files.filePath("demo.pnm"), db = files.filePath("demo.db");
  {
    Running a;
    a.openOptions();
    a.click("Command8_0");
    a.type("Text1", "電圧");
    a.type("Text2", "V");
    a.choose("Combo2", "PicNic");
    a.type("Text5", "127.0.0.1");
    a.choose("Combo1_0", kPort0);
    EXPECT_TRUE(volts(a.cell(1, 5))) << a.cell(1, 5);  // the simulator's sine

    a.click("Command8_0");
    a.type("Text1", "温度");
    a.choose("Combo2", "PicNic");
    a.choose("Combo1_0", kPort5);
    EXPECT_EQ(a.cell(2, 5), "24.9");

    a.click("Command8_0");
    a.type("Text1", "電圧mV");
    a.choose("Combo2", "式");
    a.type("Text4", "V*1000");
    a.click("Text1");
    EXPECT_TRUE(volts(a.cell(3, 5), 1000)) << a.cell(3, 5);

    a.click("Command8_0");
    a.type("Text1", "設定値");
    a.choose("Combo2", "数値入力");
    a.click("Text1");
    EXPECT_EQ(a.cell(4, 5), "5");
    a.clickRow(1);
    test::screenshots(a.opt, "real");

    a.showTab(4);
    a.click("Check1");
    answerFileDialog(db);
    a.click("Command2_2");
    EXPECT_EQ(a.find<QLineEdit>("Text7_2")->text(), db);
    a.click("cmdOK");

    answerFileDialog(pnm);
    a.main->action("mnuSave")->trigger();
    EXPECT_TRUE(QFileInfo::exists(pnm));
  }

  Running b;
  answerFileDialog(pnm);
  b.main->action("mnuLoad")->trigger();
  b.openOptions();
  ASSERT_EQ(b.opt->grid()->rowCount(), 4);
  b.click("cmdOK");
  b.main->action("mnuMeasureStart")->trigger();
  ASSERT_TRUE(b.program.app().measuring);
  QTest::qWait(2600);  // the start's measurement and two ticks of one second
  b.main->action("mnuMeasureStop")->trigger();
  const ItemTable& items = b.program.app().items;
  EXPECT_TRUE(volts(items[0].value())) << items[0].value();
  EXPECT_EQ(items[1].value(), "24.9");
  EXPECT_EQ(std::stod(items[2].value()), std::round(std::stod(items[0].value()) * 1000));
  EXPECT_EQ(items[3].value(), "5");
  // The log's columns, and its last row is the values measured last.
  const std::string log = test::logRows(db.toStdString());
  const std::string last = items[0].value() + "," + items[1].value() + "," + items[2].value() + ",5";
  EXPECT_EQ(log.substr(0, log.find('|')), "電圧,温度,電圧mV,設定値") << log;
  EXPECT_EQ(log.substr(log.rfind('|') + 1), last) << log;
  std::printf("measured: %s\nlog: %s\n", last.c_str(), log.c_str());
  const QString shots = qEnvironmentVariable("VANTOR_SCREENSHOTS");
  if (!shots.isEmpty()) b.main->grab().save(shots + "/real_main.png");
  EXPECT_TRUE(messages.seen.isEmpty()) << messages.seen.join("\n").toStdString();
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
