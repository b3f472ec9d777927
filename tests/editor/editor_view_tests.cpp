// The sheet editor, the object list and the tool box on the Qt views,
// driven by mouse events on the offscreen sheet.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScreen>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

#include "fakes.h"
#include "window_fixture.h"
#include "vantor/base/cp932.h"
#include "vantor/core/item_grid.h"
#include "main_window.h"
#include "options_window.h"
#include "sheet_view.h"
#include "tool_box.h"

using namespace vantor;

namespace {

// start and stop do nothing, so the second engine built at the end of the demo test gets a timer
// that never fires.
struct NoTimer : Timer {
  void start(std::int64_t) override {}
  void stop() override {}
};

// The main window over a real engine, started in an empty folder.
struct Window : ::testing::Test, test::WindowFixture {
  // These three pointers stay null until the constructor body has run start() and looked them up
  // on the window.
  SheetView* sheet = nullptr;
  ToolBox* box = nullptr;
  QListWidget* list = nullptr;
  // Bound as the fixture is built; every test reads and changes the sheet's objects through this
  // reference.
  ObjectStore& store = engine.sheet.objects;

  // start() comes first and the lookups after it; list is found by object name, so a renamed
  // widget would leave it null.
  Window() {
    start();
    sheet = w.sheetView();
    box = w.toolBox();
    list = w.findChild<QListWidget*>("lstCodelist");
  }
  // A No answer is queued before ending, so that any question the end action asks through ui gets
  // No; setViews(nullptr) then detaches the window's views from the app before the window goes.
  ~Window() override {
    ui.answers.push_back(Answer::No);
    w.action("mnuEnd")->trigger();
    app.setViews(nullptr);
  }

  // Sheet coordinates (y upward) to the widget's.
  QPoint at(int x, int y) const { return QPoint(x, sheet->height() - y); }
  // Sends a plain move with no button held; the global position is mapped from the sheet so
  // handlers that read either position agree.
  void move(QPoint p, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), sheet->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton, mods);
    QApplication::sendEvent(sheet, &e);
  }
  // The move goes first so the sheet's move handling has already seen p when QTest sends the press
  // and release there.
  void click(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    move(p, mods);
    QTest::mouseClick(sheet, b, mods, p);
  }
  // Grabs what the widget paints, overlays included, unlike canvas.image(), which holds only the
  // drawn picture.
  QImage shown() { return sheet->grab().toImage(); }
  template <class T>
  T* control(const char* name) {
    // A missing control is reported as a non-fatal failure naming it, and null is returned.
    T* c = box->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  void addItem(const std::string& name, const std::string& kind, const std::string& value) {
    // The next id is one past the current count; for the first item V the record text is
    // "1\tV\t数値入力\t\t1", with an empty fourth field.
    const int id = app.items.size() + 1;
    app.items.append(ItemRecord::parse(std::to_string(id) + "\t" + name + "\t" + kind + "\t\t" + value));
  }
  // The centre of a row's rectangle, in viewport coordinates, for clicking the list's entries.
  QPoint entry(int row) { return list->visualItemRect(list->item(row)).center(); }
};

// Japanese text arrives as an input method's commit.
void typeJapanese(QWidget* w, const char* text) {
  // An event carrying only a commit string inserts the text as a finished input method commit,
  // replacing any selection.
  QInputMethodEvent e;
  e.setCommitString(QString::fromUtf8(text));
  QApplication::sendEvent(w, &e);
}

// All three channels under 80; the tests use it to tell black line and band pixels from the rest.
bool dark(QRgb c) { return qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80; }

}  // namespace

TEST_F(Window, TwoClickLineSnapsAndTheBandIsAnOverlay) {
  // With snapping on, points round to tens: the click at (23, 47) becomes 20 and 50.
  app.options.snapTo10 = 1;
  w.action("mnuLine")->trigger();
  EXPECT_EQ(box->currentPage(), 1);
  EXPECT_TRUE(w.action("mnuLine")->isChecked());
  EXPECT_TRUE(w.action("mnuToolBox")->isChecked());

  click(at(23, 47));
  ASSERT_TRUE(w.editor().line1().visible);
  EXPECT_EQ(w.editor().line1().x1, 20);
  // line1 holds the band in widget rows (y down), while the text boxes and the code hold sheet
  // values: y 50 is row 450 on a sheet 500 high.
  EXPECT_EQ(w.editor().line1().y1, 450);
  move(at(203, 47));
  EXPECT_EQ(control<QLineEdit>("txtLineX2")->text().toStdString(), "200");
  EXPECT_EQ(control<QLineEdit>("txtLineY2")->text().toStdString(), "50");
  // The band shows on the sheet but is not in the canvas's picture.
  EXPECT_TRUE(dark(shown().pixel(100, 450)));
  EXPECT_FALSE(dark(canvas.image().pixel(100, 450)));

  // A second click at the pointer's point ends the line and commits it.
  click(at(203, 47));
  ASSERT_EQ(store.size(), 1);
  EXPECT_EQ(store.codeLine(1), "1,Line,f#20,f#50,f#200,f#50,0");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text().toStdString(), "Line");
  // Drawn at once into the picture.
  EXPECT_TRUE(dark(canvas.image().pixel(100, 450)));
  // After the commit no band remains to be painted over the sheet.
  EXPECT_TRUE(w.sheetView()->bandRegion().isEmpty());
}

TEST_F(Window, ShiftKeepsTheLineHorizontalOrVertical) {
  w.action("mnuLine")->trigger();
  click(at(100, 100));
  // With Shift the larger difference wins: from (100, 100) to (300, 150), dx 200 beats dy 50, so y
  // stays 100 and the line is horizontal.
  QTest::mouseClick(sheet, Qt::LeftButton, Qt::ShiftModifier, at(300, 150));
  click(at(100, 100));
  // Here dx 30 is smaller than dy 200, so x stays 100 and the line is vertical, as the second code
  // line shows.
  QTest::mouseClick(sheet, Qt::LeftButton, Qt::ShiftModifier, at(130, 300));
  ASSERT_EQ(store.size(), 2);
  EXPECT_EQ(store.codeLine(1), "1,Line,f#100,f#100,f#300,f#100,0");
  EXPECT_EQ(store.codeLine(2), "2,Line,f#100,f#100,f#100,f#300,0");
  // The name "Line" is already taken by the first object, so the second gets a number after it.
  EXPECT_EQ(list->item(1)->text().toStdString(), "Line1");
}

TEST_F(Window, FilledBoxEndsInF) {
  w.action("mnuBox")->trigger();
  EXPECT_EQ(box->currentPage(), 2);
  // Turns fill on; the page starts with fill off.
  QTest::mouseClick(control<QCheckBox>("chkBoxFill"), Qt::LeftButton);
  // The fake UI hands out queued colours; this one is picked by the first click.
  ui.colours.push_back(0x0000FF);
  control<QPushButton>("cmdBoxColor")->click();
  ui.colours.clear();
  // An empty queue is a cancelled dialog, which leaves the colour as it was.
  control<QPushButton>("cmdBoxColor")->click();  // cancelled: stays red
  // The picked 0x0000FF is held as 0xFF, and the canvas below paints it as pure red.
  EXPECT_EQ(w.toolBoxModel().box.colour, 0xFFu);
  click(at(50, 50));
  click(at(150, 100));
  ASSERT_EQ(store.size(), 1);
  // The colour is followed by the fill flag F.
  EXPECT_EQ(store.codeLine(1), "1,Box,f#50,f#50,f#150,f#100,FF,F");
  EXPECT_EQ(canvas.image().pixelColor(100, 425), QColor(255, 0, 0));
}

TEST_F(Window, RightClickDuringADragLeavesTheListUnchanged) {
  store.append("Line", "1,Line,f#0,f#0,f#10,f#10,0");
  w.redraw();
  w.action("mnuBox")->trigger();
  click(at(50, 50));
  move(at(150, 100));
  // Sheet y 100 is widget row 400, where the band's top edge runs while the pointer is at (150,
  // 100).
  EXPECT_TRUE(dark(shown().pixel(100, 400)));  // the band's top edge
  // The right click cancels the box being drawn; the earlier line stays the only object, and the
  // band is gone from the sheet.
  click(at(150, 100), Qt::RightButton);
  EXPECT_FALSE(w.editor().drawing());
  EXPECT_EQ(store.size(), 1);
  EXPECT_EQ(list->count(), 1);
  EXPECT_FALSE(dark(shown().pixel(100, 400)));
}

TEST_F(Window, TickDuringARubberBandRedrawsValuesAndKeepsTheBand) {
  addItem("V", "数値入力", "1");
  // A Text object shown in mode i for item V, so its picture changes with V's value.
  store.append("Value", "1,Text,12,,0,300,400,i,V");
  w.redraw();
  const QImage before = canvas.image().copy();
  w.action("mnuLine")->trigger();
  click(at(10, 10));
  move(at(200, 10));
  // A measurement redraws the whole sheet with new values meanwhile.
  app.items.setValue(0, "888");
  // A new value and reView redraw the whole canvas while the line is half drawn; drawing stays on
  // and the band is still painted at sheet y 10.
  engine.run.reView();
  EXPECT_NE(canvas.image(), before);
  EXPECT_TRUE(w.editor().drawing());
  EXPECT_TRUE(dark(shown().pixel(100, sheet->height() - 10)));
  click(at(200, 10));
  EXPECT_EQ(store.size(), 2);
}

TEST_F(Window, SliderAt42SetsEveryNumericInputItemAndRedraws) {
  addItem("S1", "数値入力", "0");
  addItem("E", "式", "5");
  addItem("S2", "数値入力", "0");
  store.append("Value", "1,Text,20,,0,100,400,i,S2");
  w.redraw();
  const QImage before = canvas.image().copy();
  w.action("mnuValueIn")->trigger();
  EXPECT_EQ(box->currentPage(), 4);
  auto* slider = control<QSlider>("Slider1");
  EXPECT_EQ(slider->maximum(), 10000);
  // The value reaches both 数値入力 items (rows 0 and 2) but not the 式 item, which keeps 5; the
  // options grid and the canvas follow.
  slider->setValue(42);
  EXPECT_EQ(control<QLineEdit>("Text2")->text().toStdString(), "42");
  EXPECT_EQ(app.toolBox.numericValue, "42");
  EXPECT_EQ(app.items[0].value(), "42");
  EXPECT_EQ(app.items[1].value(), "5");
  EXPECT_EQ(app.items[2].value(), "42");
  EXPECT_EQ(w.optionsWindow()->grid()->item(2, ItemGrid::kColumnValue)->text().toStdString(), "42");
  EXPECT_NE(canvas.image(), before);

  // Limits: a number sets the slider's range; other text changes nothing.
  auto* upper = control<QLineEdit>("Text3_0");
  upper->selectAll();
  // Typing replaces the selection key by key, so the maximum also passes through 5 and 50 before
  // it ends at 500.
  QTest::keyClicks(upper, "500");
  EXPECT_EQ(slider->maximum(), 500);
  upper->selectAll();
  QTest::keyClicks(upper, "abc");
  EXPECT_EQ(slider->maximum(), 500);
  // The up button adds one to the value: 42 gives 43, inside the new range of 500.
  QTest::mouseClick(control<QToolButton>("UpDown1Up"), Qt::LeftButton);
  EXPECT_EQ(app.toolBox.numericValue, "43");
}

TEST_F(Window, ToolBoxPagesCaptionsAndRefusedClose) {
  EXPECT_EQ(box->windowTitle().toStdString(), "ツールボックス");
  EXPECT_EQ(box->currentPage(), 0);
  EXPECT_TRUE(box->isVisible());
  QStringList labels;
  for (QLabel* l : box->findChildren<QLabel*>()) labels << l->text();
  for (const char* text : {"ツールを選択してください", "オブジェクト名", "第１ポイント", "第２ポイント", "Ｘ軸", "Ｙ軸",
                           "線種", "FontName", "FontSize", "Color", "下限", "上限"})
    EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
  EXPECT_EQ(control<QLineEdit>("txtLineName")->text().toStdString(), "Line");
  EXPECT_EQ(control<QLineEdit>("txtBoxName")->text().toStdString(), "Box");
  EXPECT_EQ(control<QLineEdit>("txtTextName")->text().toStdString(), "Text");
  EXPECT_EQ(control<QLineEdit>("txtText")->text().toStdString(), "Text");
  EXPECT_EQ(control<QLineEdit>("Text2")->text().toStdString(), "0");
  EXPECT_EQ(control<QLineEdit>("Text3_0")->text().toStdString(), "10000");
  EXPECT_EQ(control<QLineEdit>("Text3_1")->text().toStdString(), "0");
  auto* style = control<QComboBox>("cboLineStyle");
  QStringList styles;
  for (int i = 0; i < style->count(); ++i) styles << style->itemText(i);
  EXPECT_EQ(styles.join(",").toStdString(), "実線,鎖線,点線,一点鎖線,二点鎖線,実線(縁取り)");
  EXPECT_EQ(style->currentIndex(), 0);
  EXPECT_TRUE(control<QLineEdit>("txtLineX1")->isReadOnly());
  EXPECT_FALSE(control<QPushButton>("cmdLineApply")->isEnabled());
  // The font list leaves out vertical-writing faces.
  auto* fonts = control<QComboBox>("cboFontName");
  EXPECT_GT(fonts->count(), 0);
  for (int i = 0; i < fonts->count(); ++i) EXPECT_FALSE(fonts->itemText(i).startsWith('@'));

  // Every input control carries its caption as accessible name.
  for (QWidget* c : box->findChildren<QWidget*>()) {
    auto* button = qobject_cast<QAbstractButton*>(c);
    // The line edit inside an editable combo box is skipped, because the combo itself must carry
    // the name.
    const bool input = (qobject_cast<QLineEdit*>(c) && !qobject_cast<QComboBox*>(c->parentWidget())) ||
                       qobject_cast<QComboBox*>(c) || qobject_cast<QSlider*>(c) || button;
    if (!input) continue;
    // A button passes with visible text instead of an accessible name.
    EXPECT_TRUE(!c->accessibleName().isEmpty() || (button && !button->text().isEmpty()))
        << c->objectName().toStdString();
  }

  // The binding selectors offer "固定" and the items when they get the focus.
  addItem("Port0", "PicNic", "1");
  auto* bind = control<QComboBox>("cboLineX1");
  // The selector's list is filled only on focus-in: 固定 followed by the one item, so two entries,
  // with 固定 still current.
  QFocusEvent focus(QEvent::FocusIn);
  QApplication::sendEvent(bind, &focus);
  ASSERT_EQ(bind->count(), 2);
  EXPECT_EQ(bind->itemText(1).toStdString(), "Port0");
  EXPECT_EQ(bind->currentText().toStdString(), "固定");

  // Mode "値": the item selector replaces the text box.
  w.action("mnuText")->trigger();
  QTest::mouseClick(control<QRadioButton>("optValue"), Qt::LeftButton);
  EXPECT_FALSE(control<QLineEdit>("txtText")->isVisible());
  EXPECT_TRUE(control<QComboBox>("cboTextItem")->isVisible());
  EXPECT_EQ(control<QComboBox>("cboTextItem")->currentText().toStdString(), "Port0");

  // Close and Escape are refused; the view switch hides it with page 0.
  box->close();
  // Neither the close request nor Escape hides the box; only the view menu's switch does, and it
  // also returns to page 0 and unchecks the tool.
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_TRUE(box->isVisible());
  w.action("mnuToolBox")->trigger();
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(box->currentPage(), 0);
  EXPECT_FALSE(w.action("mnuText")->isChecked());
}

TEST_F(Window, MinimiseAndRestoreShowTheToolBoxOnItsPage) {
  w.action("mnuBox")->trigger();
  ASSERT_TRUE(box->isVisible());
  w.showMinimized();
  // Window state changes arrive as events, so they are processed before the box's visibility is
  // checked.
  QApplication::processEvents();
  EXPECT_FALSE(box->isVisible());
  w.showNormal();
  QApplication::processEvents();
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->currentPage(), 2);
  // Not when "ツールボックス" is unchecked.
  w.action("mnuToolBox")->trigger();
  w.showMinimized();
  w.showNormal();
  QApplication::processEvents();
  EXPECT_FALSE(box->isVisible());
}

TEST_F(Window, OnTopSwitchFollowsTheOption) {
  // Qt hides a widget whose window flags change, so the visibility checks show the box is shown
  // again after each switch.
  app.setToolBoxOnTop(1);
  EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(box->isVisible());
  app.setToolBoxOnTop(0);
  EXPECT_FALSE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(box->isVisible());
}

TEST_F(Window, ObjectListSelectsBlinksClearsAndDeletes) {
  // Each file line is a kind, a space and its fields; the store numbers them from 1, as the code
  // lines below show.
  store.loadFileLines({"Line f#120,f#50,f#300,f#50,FF", "Box f#0,f#0,f#40,f#40,0", "Text 12,Sans,0,40,490,t,T"});
  w.redraw();
  ASSERT_EQ(list->count(), 3);
  auto* timer1 = w.findChild<QTimer*>("Timer1");
  ASSERT_NE(timer1, nullptr);
  // The blink timer waits until something is selected.
  EXPECT_FALSE(timer1->isActive());

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry(0));
  EXPECT_EQ(store.selected(), 0);
  // Selecting an object starts the blink at 500 ms, turns to its kind's page and unlocks its boxes
  // and Apply.
  EXPECT_TRUE(timer1->isActive());
  EXPECT_EQ(timer1->interval(), 500);
  EXPECT_EQ(box->currentPage(), 1);
  auto* x1 = control<QLineEdit>("txtLineX1");
  EXPECT_EQ(x1->text().toStdString(), "120");
  EXPECT_FALSE(x1->isReadOnly());
  EXPECT_TRUE(control<QPushButton>("cmdLineApply")->isEnabled());

  // A click below the entries leaves the selection as it is.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, list->viewport()->height() - 3));
  EXPECT_EQ(store.selected(), 0);
  EXPECT_EQ(list->selectedItems().size(), 1);

  // Apply from the page.
  x1->selectAll();
  QTest::keyClicks(x1, "125");
  QTest::mouseClick(control<QPushButton>("cmdLineApply"), Qt::LeftButton);
  // Apply writes the edited first point, 125, into the selected line's code.
  EXPECT_EQ(store.codeLine(1), "1,Line,f#125,f#50,f#300,f#50,FF");

  // Double click (a click, then the second press) clears: no selection,
  // locked grey boxes, no blink.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry(0));
  // The earlier click and this double click together clear the selection and the list's current
  // row, stop the blink and lock the boxes grey again.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, entry(0));
  EXPECT_EQ(store.selected(), -1);
  EXPECT_FALSE(timer1->isActive());
  EXPECT_TRUE(x1->isReadOnly());
  EXPECT_NE(x1->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
  EXPECT_EQ(list->currentRow(), -1);

  // The text page shows a selected Text.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry(2));
  EXPECT_EQ(box->currentPage(), 3);
  EXPECT_EQ(control<QLineEdit>("txtTextX")->text().toStdString(), "40");
  EXPECT_EQ(control<QLineEdit>("txtTextY")->text().toStdString(), "490");
  // "×" clears too.
  QTest::mousePress(w.findChild<QLabel*>("Label4"), Qt::LeftButton);
  EXPECT_EQ(store.selected(), -1);
  EXPECT_EQ(w.findChild<QLabel*>("Label4")->frameShadow(), QFrame::Sunken);
  QTest::mouseRelease(w.findChild<QLabel*>("Label4"), Qt::LeftButton);
  EXPECT_EQ(w.findChild<QLabel*>("Label4")->frameShape(), QFrame::NoFrame);
  // The list getting the focus makes an entry current, not selected.
  QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
  // Focus moving into the list makes an entry current, but no object becomes selected.
  QApplication::sendEvent(list, &focus);
  EXPECT_EQ(store.selected(), -1);

  // The context menu on the right button, without changing the selection;
  // 削除 removes the selected object and moves the later ones up.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry(1));
  // The right press on entry 2 opens the menu while the selection stays on entry 1, the Box.
  QTest::mousePress(list->viewport(), Qt::RightButton, {}, entry(2));
  auto* menu = w.findChild<QMenu*>("mnulstCodelist");
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(store.selected(), 1);
  menu->hide();
  // The Box goes; the Text moves up to position 2 but keeps its id 3.
  w.action("mnuDel")->trigger();
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(store.codeLine(2), "3,Text,12,Sans,0,40,490,t,T");
  EXPECT_EQ(store.selected(), -1);
  w.action("mnuDel")->trigger();  // nothing selected: nothing happens
  EXPECT_EQ(list->count(), 2);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry(0));
  // 全解除 clears the selection and stops the blink just as the double click does.
  w.action("mnuAllFalse")->trigger();
  EXPECT_EQ(store.selected(), -1);
  EXPECT_FALSE(timer1->isActive());
}

TEST_F(Window, TextToolPlacesThePreviewWithOneClick) {
  // Turns on the label that shows the pointer's sheet coordinates.
  app.view.mousePosition = true;
  w.action("mnuText")->trigger();
  auto* text = control<QLineEdit>("txtText");
  text->selectAll();
  typeJapanese(text, "温度");
  move(at(200, 200));
  QLabel* preview = sheet->preview();
  ASSERT_TRUE(preview->isVisible());
  const auto& p = w.editor().label3();
  // The preview label takes exactly the rectangle the editor computed, which ends more than 4
  // pixels left of the pointer at x 200.
  EXPECT_EQ(preview->geometry(), QRect(int(p.left), int(p.top), int(p.width), int(p.height)));
  EXPECT_LT(preview->geometry().right(), 200 - 4);
  QLabel* pointer = sheet->pointerLabel();
  ASSERT_TRUE(pointer->isVisible());
  // The pointer label repeats the X and Y text boxes as "X,Y" on a light blue background.
  EXPECT_EQ(pointer->text().toStdString(), control<QLineEdit>("txtTextX")->text().toStdString() + "," +
                                               control<QLineEdit>("txtTextY")->text().toStdString());
  EXPECT_EQ(pointer->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xFF));
  // Near the right edge the pointer label goes to the left of the pointer.
  move(QPoint(490, 100));
  EXPECT_LT(pointer->geometry().right(), 490);
  // Over the sheet's surroundings both labels hide.
  QWidget* area = sheet->parentWidget();
  // A move sent to the parent area just right of the sheet, outside it.
  QMouseEvent away(QEvent::MouseMove, QPointF(sheet->width() + 5, 5), area->mapToGlobal(QPointF(sheet->width() + 5, 5)),
                   Qt::NoButton, Qt::NoButton, {});
  QApplication::sendEvent(area, &away);
  EXPECT_FALSE(pointer->isVisible());
  EXPECT_FALSE(preview->isVisible());
  // One click places the text; the preview hides and the code holds mode t followed by the typed
  // text.
  click(at(200, 200));
  ASSERT_EQ(store.size(), 1);
  EXPECT_FALSE(preview->isVisible());
  EXPECT_NE(store.codeLine(1).find(",t,温度"), std::string::npos) << store.codeLine(1);
  EXPECT_EQ(list->item(0)->text().toStdString(), "Text");
}

// ------------------------------------------------------------ the demo sheet

namespace {

// Screenshots go to $VANTOR_SHOTS when it is set (run under Xvfb to look at them).
void shot(QWidget* w, const char* name) {
  // Without the variable nothing is saved; pending events are processed first so the grab shows
  // the current paint.
  const QByteArray dir = qgetenv("VANTOR_SHOTS");
  if (dir.isEmpty()) return;
  QApplication::processEvents();
  w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// The whole screen, with every window where it stands (Xvfb only).
void screenShot(const char* name) {
  const QByteArray dir = qgetenv("VANTOR_SHOTS");
  // The whole screen is grabbed only on the xcb platform; elsewhere it returns at once.
  if (dir.isEmpty() || QGuiApplication::platformName() != "xcb") return;
  QApplication::processEvents();
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

void writeBytes(const std::string& path, const std::string& bytes) {
  // Binary mode writes the bytes unchanged; ASSERT_NE in a void function returns from it on
  // failure.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

struct DemoDrawing : Window {
  // Triggers a tool only when it is not already checked, so a tool already in use is left as it
  // is.
  void tool(const char* name) {
    if (!w.action(name)->isChecked()) w.action(name)->trigger();
  }
  void colour(const char* button, std::uint32_t want, std::uint32_t now) {
    // Opens the colour dialog only when the page's colour differs, queueing the wanted answer
    // first.
    if (want == now) return;
    ui.colours.push_back(want);
    QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
  }
  void bind(const QString& prefix, const std::array<const char*, 4>& items) {
    // For each coordinate the selector gets focus-in to fill its list, takes the named item or 固定
    // for null, then gets focus-out as a user leaving it would.
    static const char* const kCoord[4] = {"X1", "Y1", "X2", "Y2"};
    for (int k = 0; k < 4; ++k) {
      auto* c = control<QComboBox>((prefix + kCoord[k]).toLatin1().constData());
      QFocusEvent focus(QEvent::FocusIn);
      QApplication::sendEvent(c, &focus);
      const int i = c->findText(QString::fromUtf8(items[k] ? items[k] : "固定"));
      ASSERT_GE(i, 0) << items[k];
      c->setCurrentIndex(i);
      QFocusEvent out(QEvent::FocusOut);
      QApplication::sendEvent(c, &out);
    }
  }
  // A sheet point the pointer can reach: 0 becomes 2 (which snaps to 0).
  QPoint reach(int x, int y) { return at(x == 0 ? 2 : x, y == 0 ? 2 : y); }

  // Chooses the tool, colour, fill and bindings, then draws with a click, a move to the midpoint
  // and a second click.
  void shape(bool boxTool, int x1, int y1, int x2, int y2, std::uint32_t rgb, bool fill,
             std::array<const char*, 4> items = {}) {
    tool(boxTool ? "mnuBox" : "mnuLine");
    const QString prefix = boxTool ? "cboBox" : "cboLine";
    ShapePage& page = boxTool ? w.toolBoxModel().box : w.toolBoxModel().line;
    colour(boxTool ? "cmdBoxColor" : "cmdLineColor", rgb, page.colour);
    if (boxTool && page.fill != fill) QTest::mouseClick(control<QCheckBox>("chkBoxFill"), Qt::LeftButton);
    bind(prefix, items);
    click(reach(x1, y1));
    move(reach((x1 + x2) / 2, (y1 + y2) / 2));
    // Saves a picture of the band only for the filled bar from (60, 50).
    if (x1 == 60 && y1 == 50 && fill) shot(&w, "main-rubber-band");
    click(reach(x2, y2));
  }

  // Sets font, size, colour and content on the text page, then finds the pointer point that puts
  // the preview's corner at (left, top) and clicks there.
  void text(const char* size, std::uint32_t rgb, int left, int top, bool literal, const char* what) {
    tool("mnuText");
    TextPage& page = w.toolBoxModel().text;
    auto* font = control<QComboBox>("cboFontName");
    if (font->currentText() != "IPAGothic") {
      font->lineEdit()->selectAll();
      QTest::keyClicks(font->lineEdit(), "IPAGothic");
    }
    auto* sizes = control<QComboBox>("cboFontSize");
    const int want = sizes->findText(size);
    ASSERT_GE(want, 0) << size;
    // The size list is stepped with arrow keys until the wanted entry is current.
    while (sizes->currentIndex() != want)
      QTest::keyClick(sizes, sizes->currentIndex() < want ? Qt::Key_Down : Qt::Key_Up);
    colour("cmdTextColor", rgb, page.colour);
    if (literal) {
      QTest::mouseClick(control<QRadioButton>("optLiteral"), Qt::LeftButton);
      auto* box = control<QLineEdit>("txtText");
      box->selectAll();
      typeJapanese(box, what);
    } else {
      QTest::mouseClick(control<QRadioButton>("optValue"), Qt::LeftButton);
      auto* item = control<QComboBox>("cboTextItem");
      item->lineEdit()->selectAll();
      typeJapanese(item->lineEdit(), what);
    }
    // Where the pointer has to be for the preview's corner to land on (left, top).
    move(at(250, 250));
    const double w0 = w.editor().label3().width, h0 = w.editor().label3().height;
    int px = -1, py = -1;
    // The corner's x is the pointer's less the width less 5, snapped: with w0 52 and left 200, sx
    // 250 gives 193 and snaps to 190, sx 260 gives 203 and snaps to 200.
    for (int sx = 0; sx < 500 && px < 0; sx += 10)
      if (snap10(sx - w0 - 5) == left) px = sx;
    // The corner's y is the pointer's plus the height plus 5; sy starts at 10 because sheet y 0 is
    // off the widget.
    for (int sy = 10; sy < 500 && py < 0; sy += 10)
      if (snap10(h0 + sy + 5) == top) py = sy;
    ASSERT_GE(px, 0);
    ASSERT_GE(py, 0);
    move(at(px, py));
    // Asserts that the boxes show the target; if not, the search found no point.
    ASSERT_EQ(control<QLineEdit>("txtTextX")->text().toStdString(), std::to_string(left));
    ASSERT_EQ(control<QLineEdit>("txtTextY")->text().toStdString(), std::to_string(top));
    if (left == 200 && top == 370) shot(&w, "main-text-preview");
    click(at(px, py));
  }
};

}  // namespace

// The demo sheet drawn from nothing with the mouse and the tool box, saved,
// and loaded again into a second window: the file's object section equals
// the demo's byte for byte and both sheets look the same.
TEST_F(DemoDrawing, DrawnWithTheMouseSavedAndLoadedAgain) {
  const std::string demo = test::slurp(VANTOR_SOURCE_DIR "/demo/demo.pnm");
  // The demo file is in CP932, so the section header is searched for in that encoding.
  const std::size_t cut = demo.find(toCp932("[オブジェクトの配置]"));
  ASSERT_NE(cut, std::string::npos);
  // Only the part before the objects, with items and options, is written out and loaded.
  writeBytes(dir.file("items.pnm"), demo.substr(0, cut));
  ui.files.push_back(dir.file("items.pnm"));
  w.action("mnuLoad")->trigger();
  ASSERT_EQ(store.size(), 0);
  // The demo brings six items and turns snapping on, which the coordinates below depend on.
  ASSERT_EQ(app.items.size(), 6);
  ASSERT_EQ(app.options.snapTo10, 1);
  app.view.mousePosition = true;
  w.resize(1000, 760);
  shot(&w, "main-empty");

  shape(true, 60, 50, 120, 450, 0x000000, false);
  // The blue bar's second y is bound to the item バー; the other coordinates stay 固定.
  shape(true, 60, 50, 120, 0, 0x0000FF, true, {nullptr, nullptr, nullptr, "バー"});
  text("12", 0x000000, 40, 490, true, "電圧 [V]");
  text("14", 0x0000FF, 60, 40, false, "電圧");
  shape(true, 200, 300, 400, 330, 0x000000, false);
  // The temperature bar binds its second x to 温度バー.
  shape(true, 200, 300, 0, 330, 0x0080FF, true, {nullptr, nullptr, "温度バー", nullptr});
  text("12", 0x000000, 200, 370, true, "温度 [℃]");
  text("12", 0xFF0000, 300, 370, false, "温度");
  text("12", 0x000000, 200, 220, true, "電圧(mV)");
  text("12", 0x008000, 300, 220, false, "電圧(mV)");
  text("12", 0x000000, 200, 170, true, "設定値");
  text("12", 0x000000, 300, 170, false, "設定値");
  shape(false, 150, 250, 480, 250, 0x808080, false);
  // Eight texts, four boxes and one line make the 13 entries.
  ASSERT_EQ(list->count(), 13);
  w.redraw();
  shot(&w, "main-drawn");
  screenShot("screen-drawn");

  // The tool box's pages as the user sees them.
  const char* const pages[] = {"toolbox-0-empty", "toolbox-1-line", "toolbox-2-box", "toolbox-3-text",
                               "toolbox-4-value"};
  // Each page is shown through the model and pushed to the widgets with sync() before its picture.
  for (int p = 0; p < kToolPages; ++p) {
    w.toolBoxModel().showPage(static_cast<ToolPage>(p));
    box->sync();
    shot(box, pages[p]);
  }
  // Entry 1 is the filled blue bar, so the box page shows it selected.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry(1));
  shot(box, "toolbox-2-box-selected");
  shot(&w, "main-selected");
  w.action("mnuAllFalse")->trigger();

  // Saved with 保存: the object section is the demo's, byte for byte.
  ui.files.push_back(dir.file("drawn.pnm"));
  w.action("mnuSave")->trigger();
  const std::string saved = test::slurp(dir.file("drawn.pnm"));
  const std::size_t savedCut = saved.find(toCp932("[オブジェクトの配置]"));
  ASSERT_NE(savedCut, std::string::npos);
  // Everything from the object header on must equal the demo's bytes.
  EXPECT_EQ(saved.substr(savedCut), demo.substr(cut));

  // Loaded again in a second program: drawn identically.
  test::TempDir dir2;
  test::FakeUi ui2;
  NoTimer timer2;
  Engine engine2{dir2.path(), ui2, clock, timer2};
  QtCanvas canvas2{500, 500};
  {
    // w2 lives in an inner scope so it is destroyed before engine2 and canvas2.
    MainWindow w2{engine2, canvas2};
    engine2.app.setViews(w2.views());
    engine2.app.start();
    ui2.files.push_back(dir.file("drawn.pnm"));
    w2.action("mnuLoad")->trigger();
    ASSERT_EQ(engine2.sheet.objects.size(), 13);
    // Both sheets are redrawn, then compared pixel for pixel.
    w.redraw();
    w2.redraw();

    EXPECT_TRUE(canvas.image() == canvas2.image());
    if (!qgetenv("VANTOR_SHOTS").isEmpty()) {
      canvas.image().save(QString::fromLocal8Bit(qgetenv("VANTOR_SHOTS")) + "/canvas-drawn.png");
      canvas2.image().save(QString::fromLocal8Bit(qgetenv("VANTOR_SHOTS")) + "/canvas-loaded.png");
    }
    shot(&w2, "main-loaded-again");
    // Ends the second window the way the fixture's destructor ends the first.
    ui2.answers.push_back(Answer::No);
    w2.action("mnuEnd")->trigger();
    engine2.app.setViews(nullptr);
  }
}
