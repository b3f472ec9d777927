// The program's windows driven by the keyboard alone: Esc and every other
// way of closing a window leaves the program usable, Return in a box ends
// the typing there and presses no button, and Qt's own dialogs speak
// Japanese.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "options_driver.h"
#include "window_fixture.h"
#include "program.h"
#include "run_fakes.h"
#include "tool_box.h"
#include "trend_window.h"

using namespace vantor;

namespace {

// Dialogs that open while a key is pressed are counted and cancelled, so a
// key that opens one does not hang the test.
struct ModalWatch {
  QTimer timer;
  QStringList seen;
  ModalWatch() {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        seen << d->metaObject()->className() + QString(" ") + d->windowTitle();
        d->reject();
      }
    });
    timer.start();
  }
};

// A started program in an empty folder; no board, web page or script is
// reached outside the process.
struct Keyboard : ::testing::Test, test::WindowFixture, test::OptionsDriver {
  test::FakeBoard board;
  test::FakeWeb web;
  ModalWatch modals;
  Keyboard() {
    engine.acquisition.setBoard(&board);
    engine.acquisition.setWeb(&web);
    attach(w);
    start();
    app.options.eventLog = 0;
  }
  ~Keyboard() override {
    app.setViews(nullptr);
    ui.answers.push_back(Answer::No);
    w.action("mnuEnd")->trigger();
  }

  ToolBox* toolBox() { return w.toolBox(); }
  // The main window and its tool box take input, and "ファイル" opens.
  void expectUsable(const std::string& after) {
    EXPECT_TRUE(w.isEnabled()) << after;
    EXPECT_TRUE(toolBox()->isEnabled()) << after;
    EXPECT_TRUE(w.menuBar()->isEnabled()) << after;
    EXPECT_TRUE(w.action("mnuSetup")->isEnabled()) << after;
  }
  // A key as the user presses it: to the control that has the focus.
  static void press(QWidget* window, Qt::Key key) {
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key);
  }
  static void pressIn(QWidget* box, Qt::Key key) { QTest::keyClick(box->focusProxy() ? box->focusProxy() : box, key); }
};

// Presses `key` in the modal dialog that `open` shows. True when the key
// closed it; otherwise it is closed for the test to go on.
bool keyClosesModal(const std::function<void()>& open, Qt::Key key) {
  bool closed = true;
  QTimer::singleShot(0, [&] {
    QWidget* m = QApplication::activeModalWidget();
    if (!m) return;
    QTest::keyClick(m->focusWidget() ? m->focusWidget() : m, key);
    if (m->isVisible()) {
      closed = false;
      static_cast<QDialog*>(m)->done(QDialog::Rejected);
    }
  });
  open();
  return closed;
}

// Every button of `window` counted when it is clicked.
struct ButtonClicks {
  QStringList clicked;
  QObject listening;  // the connections end with it
  explicit ButtonClicks(QWidget* window) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
      QObject::connect(b, &QAbstractButton::clicked, &listening,
                       [this, b] { clicked << b->objectName() + " " + b->text(); });
  }
};

// Return in every box of `window` that is shown now: no button is clicked.
void returnInEveryBox(QWidget* window, const QString& where) {
  ButtonClicks clicks(window);
  int boxes = 0;
  for (QWidget* box : window->findChildren<QWidget*>()) {
    const bool isBox =
        qobject_cast<QLineEdit*>(box) || qobject_cast<QComboBox*>(box) || qobject_cast<QAbstractSpinBox*>(box);
    if (!isBox || !box->isVisible() || !box->isEnabled()) continue;
    // Line edits inside combo and spin boxes are reached through them.
    if (qobject_cast<QComboBox*>(box->parentWidget()) || qobject_cast<QAbstractSpinBox*>(box->parentWidget())) continue;
    ++boxes;
    QTest::keyClick(box->focusProxy() ? box->focusProxy() : box, Qt::Key_Return);
    EXPECT_TRUE(clicks.clicked.isEmpty()) << where.toStdString() << ": Return in " << box->objectName().toStdString()
                                          << " clicked " << clicks.clicked.join(", ").toStdString();
    clicks.clicked.clear();
  }
  EXPECT_GT(boxes, 0) << where.toStdString();
  for (QPushButton* b : window->findChildren<QPushButton*>())
    EXPECT_FALSE(b->isDefault()) << where.toStdString() << ": " << b->objectName().toStdString();
}

}  // namespace

TEST_F(Keyboard, EveryWayOfClosingTheOptionsWindowLeavesTheProgramUsable) {
  struct Way {
    const char* name;
    std::function<void(OptionsWindow*)> close;
  } ways[] = {
      {"Esc in a box", [](OptionsWindow* o) { press(o, Qt::Key_Escape); }},
      {"Esc on the window", [](OptionsWindow* o) { QTest::keyClick(o, Qt::Key_Escape); }},
      {"the close box", [](OptionsWindow* o) { o->close(); }},
      {"閉じる by Return",
       [](OptionsWindow* o) {
         auto* ok = o->findChild<QPushButton*>("cmdOK");
         ok->setFocus();
         QTest::keyClick(ok, Qt::Key_Return);
       }},
  };
  for (const auto& way : ways) {
    openOptions();
    click("Text1");  // a box has the focus, as it has while typing
    ASSERT_FALSE(w.isEnabled());
    way.close(opt);
    EXPECT_FALSE(opt->isVisible()) << way.name;
    expectUsable(way.name);
  }
  EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(", ").toStdString();
}

TEST_F(Keyboard, EscClosesTheOtherWindowsAndTheirMenuEntriesFollow) {
  // The value window and the trend window: Esc is their close box.
  struct Window {
    const char* entry;
    const char* name;
    bool ViewState::*shown;
  } windows[] = {{"mnuNumber", "frmValue", &ViewState::numbers}, {"mnuTrend", "frmTrend", &ViewState::trend}};
  for (const auto& win : windows) {
    for (int round = 0; round < 2; ++round) {
      w.action(win.entry)->trigger();
      auto* window = w.findChild<QDialog*>(win.name);
      ASSERT_NE(window, nullptr) << win.name;
      ASSERT_TRUE(window->isVisible()) << win.name;
      press(window, Qt::Key_Escape);
      EXPECT_FALSE(window->isVisible()) << win.name;
      EXPECT_FALSE(w.action(win.entry)->isChecked()) << win.name;
      EXPECT_FALSE(app.view.*win.shown) << win.name;
      expectUsable(win.name);
    }
  }

  // The tool box is hidden through "ツールボックス" only: Esc leaves it shown.
  ASSERT_TRUE(toolBox()->isVisible());
  press(toolBox(), Qt::Key_Escape);
  EXPECT_TRUE(toolBox()->isVisible());
  EXPECT_TRUE(w.action("mnuToolBox")->isChecked());

  // The about box and the trend window's open dialog close with Esc.
  EXPECT_TRUE(keyClosesModal([&] { w.action("mnuVer")->trigger(); }, Qt::Key_Escape));
  expectUsable("the about box");
  // Return there is its OK too: it asks for no system information.
  const std::size_t messages = ui.shown.size();
  EXPECT_TRUE(keyClosesModal([&] { w.action("mnuVer")->trigger(); }, Qt::Key_Return));
  EXPECT_EQ(ui.shown.size(), messages);
  expectUsable("the about box");
  w.action("mnuTrend")->trigger();
  auto* trend = w.findChild<TrendWindow*>("frmTrend");
  EXPECT_TRUE(keyClosesModal([&] { trend->findChild<QPushButton*>("cmdTrendOpen")->click(); }, Qt::Key_Escape));
  EXPECT_TRUE(trend->isVisible());
  EXPECT_TRUE(trend->isEnabled());
  trend->close();
  EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(", ").toStdString();
}

TEST_F(Keyboard, ReturnInAnItemEditorBoxCommitsItAndAddsNoRow) {
  openOptions();
  // With no row marked: the WebText boxes take Return and nothing happens.
  choose("Combo2", "WebText");
  for (const char* box : {"Text19_0", "Text19_1", "Text19_2", "Text19_3"}) {
    type(box, "7");
    pressIn(find<QWidget>(box), Qt::Key_Return);
    EXPECT_EQ(opt->grid()->rowCount(), 0) << box;
  }

  // "行追加" by Return on the focused button: a row.
  auto* add = find<QPushButton>("Command8_0");
  add->setFocus();
  QTest::keyClick(add, Qt::Key_Return);
  ASSERT_EQ(opt->grid()->rowCount(), 1);

  // Return stores what was typed, as leaving the box does, and the typing
  // goes on in the same box.
  struct Case {
    const char* box;
    const char* text;
    const char* device;  // chosen first, or nullptr
    const char* record;
  } cases[] = {
      {"Text1", "temp1", nullptr, "1\ttemp1\t\t\t\t"},
      {"Text2", "t1", nullptr, "1\ttemp1\t\tt1\t\t"},
      {"Text4", "1+2", "式", "1\ttemp1\t式\tt1\t3\t1+2"},
  };
  for (const auto& c : cases) {
    if (c.device) choose("Combo2", c.device);
    type(c.box, c.text);
    auto* box = find<QLineEdit>(c.box);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(app.items[0].text(), c.record) << c.box;
    EXPECT_EQ(opt->grid()->rowCount(), 1) << c.box;
    EXPECT_TRUE(box->hasFocus()) << c.box;
  }
  EXPECT_EQ(cell(1, 2), "temp1");
  EXPECT_EQ(cell(1, 5), "3");
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(", ").toStdString();
}

TEST_F(Keyboard, ReturnInTheToolBoxPagesOpensNoColourChooser) {
  // Each tool's page, its boxes typed into and left with Return.
  struct Page {
    const char* tool;
    std::vector<const char*> boxes;
  } pages[] = {
      {"mnuLine", {"txtLineName", "txtLineX1", "txtLineY1", "txtLineX2", "txtLineY2"}},
      {"mnuBox", {"txtBoxName", "txtBoxX1", "txtBoxY2"}},
      {"mnuText", {"txtTextName", "txtText"}},
      {"mnuValueIn", {"Text2", "Text3_0", "Text3_1"}},
  };
  ButtonClicks clicks(toolBox());
  for (const auto& p : pages) {
    w.action(p.tool)->trigger();
    for (const char* name : p.boxes) {
      auto* box = toolBox()->findChild<QLineEdit*>(name);
      ASSERT_NE(box, nullptr) << name;
      ASSERT_TRUE(box->isVisible()) << name;
      QTest::keyClick(box, Qt::Key_1);
      QTest::keyClick(box, Qt::Key_Return);
      EXPECT_TRUE(clicks.clicked.isEmpty()) << name << ": " << clicks.clicked.join(", ").toStdString();
      clicks.clicked.clear();
    }
  }
  EXPECT_TRUE(ui.colourDialogs.empty());
  EXPECT_EQ(engine.sheet.objects.size(), 0);

  // Return on the focused colour button still opens the chooser.
  w.action("mnuLine")->trigger();
  auto* colour = toolBox()->findChild<QPushButton*>("cmdLineColor");
  colour->setFocus();
  ui.colours.push_back(std::nullopt);
  QTest::keyClick(colour, Qt::Key_Return);
  EXPECT_EQ(ui.colourDialogs.size(), 1u);
}

TEST_F(Keyboard, NoDialogHasADefaultButton) {
  // Return in every box of every window, each page shown in turn.
  openOptions();
  auto* tabs = find<QTabWidget>("tbsOptions");
  auto* frames = find<QStackedWidget>("Frame2");
  for (int t = 0; t < tabs->count(); ++t) {
    tabs->setCurrentIndex(t);
    if (t == 0) {
      for (int f = 0; f < frames->count(); ++f) {
        frames->setCurrentIndex(f);
        frames->show();
        returnInEveryBox(opt, QString("options tab 0 frame %1").arg(f));
      }
    } else {
      returnInEveryBox(opt, QString("options tab %1").arg(t));
    }
  }
  click("cmdOK");

  auto* pages = toolBox()->findChild<QStackedWidget*>("Frames");
  for (int p = 1; p < pages->count(); ++p) {
    pages->setCurrentIndex(p);
    returnInEveryBox(toolBox(), QString("tool box page %1").arg(p));
  }

  w.action("mnuTrend")->trigger();
  auto* trend = w.findChild<TrendWindow*>("frmTrend");
  returnInEveryBox(trend, "trend window");
  TrendOpenDialog open(app, trend->choices(), trend);
  open.show();
  returnInEveryBox(&open, "the open dialog");
  EXPECT_TRUE(open.isVisible());
  open.close();
  trend->close();
  EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(", ").toStdString();
}

TEST(QtDialogs, SpeakJapanese) {
  ASSERT_TRUE(installQtJapanese());
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text().toStdString(), "キャンセル");
  EXPECT_EQ(box.button(QMessageBox::Yes)->text().toStdString(), "はい(&Y)");
  EXPECT_EQ(box.button(QMessageBox::No)->text().toStdString(), "いいえ(&N)");

  // The colour chooser and the file dialog (Qt's own, as drawn here).
  QColorDialog colours;
  colours.setOption(QColorDialog::DontUseNativeDialog);
  QStringList labels;
  for (QLabel* l : colours.findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains("基本カラー(&B)")) << labels.join("|").toStdString();
  QFileDialog files;
  files.setOption(QFileDialog::DontUseNativeDialog);
  labels.clear();
  for (QLabel* l : files.findChildren<QLabel*>()) labels << l->text();
  // The dates and sizes it lists are written the Japanese way.
  EXPECT_EQ(QLocale().toString(QDate(2024, 3, 5), QLocale::ShortFormat).toStdString(), "2024/03/05");
  EXPECT_TRUE(labels.contains("ファイル名(&N):")) << labels.join("|").toStdString();
  // Cancel on the file dialog's own buttons too.
  QStringList buttons;
  for (QPushButton* b : files.findChildren<QPushButton*>()) buttons << b->text();
  EXPECT_TRUE(buttons.contains("キャンセル")) << buttons.join("|").toStdString();
}
