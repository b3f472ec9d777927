// The alarm window over a real engine: the menu entry, the current alarms
// with their acknowledgement, the status bar count, the history and its
// CSV export. With ALARM_SHOTS set to a folder (a run under Xvfb), the
// window is saved there as PNG at each stage.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QSpinBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include "alarm_window.h"
#include "main_window.h"
#include "options_window.h"
#include "vantor/base/textfile.h"
#include "window_fixture.h"

using namespace vantor;

namespace {

// Three items of device 式 and three mail conditions: 高温 is set to High and 低圧 to Low. 多湿 keeps the
// default settings, which the condition editor shows as 中.
struct AlarmWindowTest : ::testing::Test, test::WindowFixture {
  AlarmWindowTest() {
    start();
    // Each tab-separated record adds one item in order, so items 0, 1 and 2 are the ones that
    // measure fills.
    for (const char* item : {"1\t温度\t式\t\t\t\t", "2\t湿度\t式\t\t\t\t", "3\t圧力\t式\t\t\t\t"})
      app.items.append(ItemRecord::parse(item));
    for (const char* c : {"高温,温度,30,以上,高温", "多湿,湿度,80,以上,多湿", "低圧,圧力,1000,以下,低圧"}) {
      app.options.mailConditions.push_back(c);
      // The condition's name is its text up to the first comma, so "高温,温度,30,以上,高温" is stored as
      // 高温.
      app.options.mailConditionNames.push_back(std::string(c).substr(0, std::string(c).find(',')));
    }
    alarm::Settings high;
    high.priority = alarm::Priority::High;
    engine.setAlarmSettings("高温", high);
    alarm::Settings low;
    low.priority = alarm::Priority::Low;
    engine.setAlarmSettings("低圧", low);
  }

  // Sets temperature, humidity and pressure by item index, then runs one alarm check over all
  // conditions.
  void measure(const char* t, const char* h, const char* p) {
    app.items.setValue(0, t);
    app.items.setValue(1, h);
    app.items.setValue(2, p);
    engine.checkAlarms();
  }
  // An empty cell reads as "", so a missing item fails the comparison instead of dereferencing
  // null.
  std::string cell(QTableWidget* g, int r, int c) {
    auto* item = g->item(r, c);
    return item ? item->text().toStdString() : "";
  }
  // Press and release are delivered synchronously through sendEvent, so the effect is visible on
  // the next line.
  static void key(QWidget* to, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier), release(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
    QApplication::sendEvent(to, &release);
  }
  // Does nothing unless ALARM_SHOTS is set. processEvents runs the pending layout and paint before
  // the window is grabbed.
  void shot(const char* name) {
    const QByteArray folder = qgetenv("ALARM_SHOTS");
    if (folder.isEmpty()) return;
    QApplication::processEvents();
    w.alarmWindow()->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
  }
};

}  // namespace

TEST_F(AlarmWindowTest, RaiseAcknowledgeReturnHistoryAndExport) {
  QAction* menu = w.action("mnuAlarm");
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->text().toStdString(), "警報");
  EXPECT_TRUE(menu->isCheckable());
  menu->trigger();
  AlarmWindow* aw = w.alarmWindow();
  ASSERT_TRUE(aw);
  EXPECT_TRUE(aw->isVisible());
  EXPECT_TRUE(menu->isChecked());
  EXPECT_EQ(w.alarmCount()->text().toStdString(), "未確認の警報: 0");

  // Every control says what it is.
  for (QWidget* c : aw->findChildren<QWidget*>())
    if (qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QAbstractSpinBox*>(c) ||
        qobject_cast<QAbstractButton*>(c) || qobject_cast<QTableWidget*>(c))
      if (!c->inherits("QToolButton") && !c->inherits("QTableCornerButton")) {
        EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();
      }

  // All three conditions raise: 35 ≥ 30, 90 ≥ 80 and 990 ≤ 1000. The rows run from 高 at row 0 to 低
  // at row 2, and column 3 holds the current value.
  measure("35", "90", "990");
  QTableWidget* g = aw->current();
  ASSERT_EQ(g->rowCount(), 3);
  EXPECT_EQ(cell(g, 0, 0), "高");
  EXPECT_EQ(cell(g, 0, 1), "高温");
  EXPECT_EQ(cell(g, 0, 3), "35");
  EXPECT_EQ(cell(g, 0, 6), "発生・未確認");
  EXPECT_EQ(cell(g, 2, 0), "低");
  EXPECT_EQ(w.alarmCount()->text().toStdString(), "未確認の警報: 3");
  shot("1-raised");

  // Return in the comment box presses no button.
  auto* comment = aw->findChild<QLineEdit*>("txtAlarmComment");
  comment->setText("x");
  // Return with text in the box must leave the count at 3, so no acknowledgement was triggered.
  key(comment, Qt::Key_Return);
  EXPECT_EQ(w.alarmCount()->text().toStdString(), "未確認の警報: 3");
  comment->clear();

  // 確認 on the selected row, with a comment.
  g->setCurrentCell(1, 0);
  aw->findChild<QLineEdit*>("txtAlarmComment")->setText("点検中");
  aw->findChild<QPushButton*>("cmdAcknowledge")->click();
  EXPECT_EQ(cell(g, 1, 6), "発生・確認済");
  EXPECT_EQ(w.alarmCount()->text().toStdString(), "未確認の警報: 2");
  EXPECT_TRUE(aw->findChild<QLineEdit*>("txtAlarmComment")->text().isEmpty());

  // 高温 returns before anyone saw it; 多湿 (acknowledged) returns to normal.
  measure("20", "50", "990");
  ASSERT_EQ(g->rowCount(), 2);
  EXPECT_EQ(cell(g, 0, 6), "復帰・未確認");
  EXPECT_EQ(cell(g, 0, 3), "20");
  EXPECT_EQ(cell(g, 0, 4), "35");
  shot("2-acknowledged-and-returned");

  // 高温 is returned and now acknowledged, so it leaves the list. Only 低圧 remains, acknowledged, and
  // with nothing left unacknowledged the single-row button is disabled.
  aw->findChild<QPushButton*>("cmdAcknowledgeAll")->click();
  ASSERT_EQ(g->rowCount(), 1);
  EXPECT_EQ(cell(g, 0, 6), "発生・確認済");
  EXPECT_EQ(w.alarmCount()->text().toStdString(), "未確認の警報: 0");
  EXPECT_FALSE(aw->findChild<QPushButton*>("cmdAcknowledge")->isEnabled());
  shot("3-all-acknowledged");

  // The history: every transition, then one condition.
  aw->tabs()->setCurrentIndex(1);
  QTableWidget* h = aw->history();
  // The 8 rows are 3 raises, 1 acknowledgement of 多湿, 2 returns (高温, 多湿) and 2 acknowledgements
  // from 確認 all (高温, 低圧).
  ASSERT_EQ(h->rowCount(), 8);
  EXPECT_EQ(cell(h, 3, 1), "多湿");
  EXPECT_EQ(cell(h, 3, 5), "発生・確認済");
  EXPECT_EQ(cell(h, 3, 7), "点検中");
  auto* which = aw->findChild<QComboBox*>("cboAlarmCondition");
  // すべて plus the three conditions.
  EXPECT_EQ(which->count(), 4);  // すべて and the three conditions
  which->setCurrentIndex(which->findText("多湿"));
  aw->findChild<QPushButton*>("cmdAlarmHistory")->click();
  // 多湿 has three transitions: raised, acknowledged and returned.
  ASSERT_EQ(h->rowCount(), 3);
  shot("4-history");

  // The queued path is the answer the save dialog gives.
  ui.files.push_back(dir.file("history.csv"));
  aw->findChild<QPushButton*>("cmdAlarmCsv")->click();
  // The expected bytes come from the journal queried for 多湿 over the whole int64 time range.
  // value_or("") makes a missing file fail the comparison.
  const auto rows = engine.alarmJournal()->history({INT64_MIN, INT64_MAX, "多湿", 100});
  EXPECT_EQ(readBytes(dir.file("history.csv")).value_or(""), alarm::historyCsv(rows));

  // A range that holds nothing.
  aw->findChild<QDateTimeEdit*>("dtpAlarmFrom")->setDateTime(QDateTime::currentDateTime().addDays(1));
  aw->findChild<QDateTimeEdit*>("dtpAlarmTo")->setDateTime(QDateTime::currentDateTime().addDays(2));
  aw->findChild<QPushButton*>("cmdAlarmHistory")->click();
  EXPECT_EQ(h->rowCount(), 0);

  // Esc closes the window and unchecks the menu entry.
  key(aw, Qt::Key_Escape);
  EXPECT_FALSE(aw->isVisible());
  EXPECT_FALSE(menu->isChecked());
  menu->trigger();
  EXPECT_TRUE(aw->isVisible());
  menu->trigger();
  EXPECT_FALSE(aw->isVisible());
}

TEST_F(AlarmWindowTest, ConditionEditorShowsAndStoresTheAlarmFields) {
  OptionsWindow* o = w.optionsWindow();
  o->refresh();
  o->show();
  o->findChild<QTabWidget*>("tbsOptions")->setCurrentIndex(2);
  auto* list = o->findChild<QListWidget*>("List2");
  ASSERT_TRUE(list);
  auto* priority = o->findChild<QComboBox*>("cboAlarmPriority");
  auto* deadband = o->findChild<QDoubleSpinBox*>("txtAlarmDeadband");
  auto* onDelay = o->findChild<QSpinBox*>("txtAlarmOnDelay");
  auto* offDelay = o->findChild<QSpinBox*>("txtAlarmOffDelay");
  auto* mail = o->findChild<QCheckBox*>("chkAlarmReturnMail");
  ASSERT_TRUE(priority && deadband && onDelay && offDelay && mail);
  for (QWidget* c : std::initializer_list<QWidget*>{priority, deadband, onDelay, offDelay, mail})
    EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();

  // Rows follow the order of mailConditions: row 0 is 高温, row 1 is 多湿.
  list->setCurrentRow(0);  // 高温: 高, the rest default
  EXPECT_EQ(priority->currentText().toStdString(), "高");
  EXPECT_EQ(onDelay->value(), 0);
  list->setCurrentRow(1);  // 多湿: all default
  EXPECT_EQ(priority->currentText().toStdString(), "中");

  // Index 2 is 低, which matches Priority::Low in the expected settings.
  priority->setCurrentIndex(2);
  deadband->setValue(2.5);
  onDelay->setValue(3);
  offDelay->setValue(1);
  mail->setChecked(true);
  o->findChild<QPushButton*>("cmdApplyCondition")->click();
  alarm::Settings want;
  want.priority = alarm::Priority::Low;
  want.deadband = 2.5;
  want.onDelay = 3;
  want.offDelay = 1;
  want.returnMail = true;
  EXPECT_EQ(engine.alarmSettingsOf("多湿"), want);
  // Moving away and back reloads the fields from the stored settings, which shows the apply was
  // kept and not just left in the widgets.
  list->setCurrentRow(0);
  list->setCurrentRow(1);
  EXPECT_EQ(deadband->value(), 2.5);
  EXPECT_TRUE(mail->isChecked());
  if (!qgetenv("ALARM_SHOTS").isEmpty()) {
    QApplication::processEvents();
    o->grab().save(QString::fromUtf8(qgetenv("ALARM_SHOTS")) + "/5-condition-editor.png");
  }

  // Deleting the condition drops its settings.
  o->findChild<QPushButton*>("cmdDeleteCondition")->click();
  EXPECT_TRUE(engine.alarmSettingsOf("多湿").isDefault());
  o->hide();
}
