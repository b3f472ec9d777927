#pragma once
// Drives the options window as a user does: clicks, typing and list choices
// through the controls, found by their object names.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <sqlite3.h>

#include <string>

#include "main_window.h"
#include "options_window.h"

namespace vantor::test {

struct OptionsDriver {
  // The window to drive (its options window), once it is made.
  void attach(MainWindow& window) {
    main = &window;
    opt = window.optionsWindow();
  }
  MainWindow* main = nullptr;
  OptionsWindow* opt = nullptr;

  // "オプション", and the options window takes the keyboard.
  void openOptions() {
    main->action("mnuSetup")->trigger();
    opt->activateWindow();
    // Whether or not it becomes active (see below), the steps go on.
    (void)QTest::qWaitForWindowActive(opt);
    // The offscreen platform does not tell a window that keeps the focus
    // while it is hidden and shown again that it is active.
    if (QApplication::activeWindow() != opt) QApplication::setActiveWindow(opt);
    EXPECT_EQ(QApplication::activeWindow(), opt);
  }
  template <typename T>
  T* find(const char* name) {
    T* c = opt->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  void showTab(int i) { find<QTabWidget>("tbsOptions")->setCurrentIndex(i); }
  void click(const char* name) {
    QWidget* c = find<QWidget>(name);
    ASSERT_TRUE(c->isVisible()) << name;
    // Check boxes and option buttons take a click on their box only.
    const bool box = qobject_cast<QCheckBox*>(c) || qobject_cast<QRadioButton*>(c);
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(box ? 8 : c->width() / 2, c->height() / 2));
  }
  // Clicks into a box (the box before it loses the focus) and types.
  void type(const char* name, const QString& text) {
    click(name);
    auto* box = find<QLineEdit>(name);
    ASSERT_TRUE(box->hasFocus()) << name;
    box->selectAll();
    // One key event a character, Japanese ones too (as an input method sends them).
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(box, &press);
    }
  }
  // Picks `text` in a list as a user does: the list pops up, the pointer
  // moves onto the entry and clicks it.
  void choose(const char* name, const QString& text) {
    click(name);  // pops the list up
    auto* box = find<QComboBox>(name);
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible()) << name;
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    const QRect at = list->visualRect(box->model()->index(i, 0));
    // A release right after the list popped up is taken as the end of the opening click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseMove(list->viewport(), at.center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
    EXPECT_EQ(box->currentText(), text);
  }
  void clickRow(int row) {
    QTableWidget* grid = opt->grid();
    const QRect r = grid->visualItemRect(grid->item(row - 1, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
  }
  std::string cell(int row, int col) { return opt->grid()->item(row - 1, col)->text().toStdString(); }
};

// Writes every tab of the options window as a PNG into $VANTOR_SCREENSHOTS
// when that is set (a look by eye; no test depends on it).
inline void screenshots(OptionsWindow* opt, const char* stem) {
  const QString dir = qEnvironmentVariable("VANTOR_SCREENSHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  auto* tabs = opt->findChild<QTabWidget*>("tbsOptions");
  const int was = tabs->currentIndex();
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QApplication::processEvents();
    opt->grab().save(QString("%1/%2_tab%3.png").arg(dir, stem).arg(i));
  }
  tabs->setCurrentIndex(was);
}

// The log table's column names, then its distinct rows, "|" between them.
inline std::string logRows(const std::string& path) {
  sqlite3* d = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &d, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return "<cannot open>";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(d, "SELECT DISTINCT * FROM \"新規テーブル\"", -1, &st, nullptr) == SQLITE_OK) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) out += (c ? "," : "") + std::string(sqlite3_column_name(st, c));
    while (sqlite3_step(st) == SQLITE_ROW) {
      out += "|";
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const auto* t = sqlite3_column_text(st, c);
        out += (c ? "," : "") + std::string(t ? reinterpret_cast<const char*>(t) : "");
      }
    }
  } else {
    out = std::string("<") + sqlite3_errmsg(d) + ">";
  }
  sqlite3_finalize(st);
  sqlite3_close(d);
  return out;
}

}  // namespace vantor::test
