/*
 * Builds and drives the main window: the menus, the code list of sheet objects, the sheet view
 * with its surrounding area, and the status bar with the alarm count and three panels. It owns the
 * tool-box model, the object list and the sheet editor, which share the engine's sheet and the
 * canvas. Pointer, menu and list events go to the SheetEditor or the ObjectList and end in
 * showEditor(), which brings the view, the tool box and the code list up to date. The sheet is
 * drawn only while it can be seen; otherwise it is marked stale and drawn on the next showing.
 */
#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QDir>

#include <QScreen>

#include "alarm_window.h"
#include "options_window.h"
#include "sheet_view.h"
#include "qt_timer.h"
#include "splash.h"
#include "tool_box.h"
#include "trend_window.h"
#include "twips.h"
#include "value_window.h"
#include "vantor/core/version.h"
#include "vantor/core/view_menu.h"

namespace vantor {

// Members are made in dependency order. The QtTimer wraps timer1_, and the tool-box model comes
// before the object list and sheet editor that hold references to it. The widgets exist before
// stateChanged() and alarmsChanged() use them.
MainWindow::MainWindow(Engine& engine, QtCanvas& canvas)
    : engine_(engine), app_(engine.app), canvas_(canvas), run_(&engine.run) {
  setObjectName("frmMain");
  timer3_ = new QTimer(this);
  timer3_->setObjectName("Timer3");
  timer3_->setInterval(100);
  // Every 100 ms the run's clock ticks, provided there is a run.
  connect(timer3_, &QTimer::timeout, this, [this] {
    if (run_) run_->clockTick();
  });
  timer1_ = new QTimer(this);
  timer1_->setObjectName("Timer1");
  // Each timeout of timer1_ redraws the sheet. The object list gets the same timer through the
  // QtTimer wrapper.
  connect(timer1_, &QTimer::timeout, this, [this] { redraw(); });
  blinkTimer_ = std::make_unique<QtTimer>(*timer1_);
  toolBoxModel_ =
      std::make_unique<ToolBoxModel>(ToolBoxModel::Context{app_.items, app_.toolBox, app_.ui(), app_.views()});
  objectList_ = std::make_unique<ObjectList>(app_.views(), engine_.sheet, *toolBoxModel_, *blinkTimer_);
  editor_ = std::make_unique<SheetEditor>(SheetEditor::Context{app_.items, app_.options, app_.view, app_.views()},
                                          engine_.sheet, *toolBoxModel_, *objectList_);
  setWindowTitle(App::kTitle);
  // startProgram is a function member set here to QProcess::startDetached, which returns false
  // when the program could not be started; startUpdateCheck() reports that case.
  startProgram = [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
  // The run's values are kept for the trend window from the start.
  engine_.trend.setEnabled(true);
  buildMenus();
  buildWidgets();
  toolBox_ = new ToolBox(this, *toolBoxModel_);
  connect(toolBox_, &ToolBox::applyClicked, this, [this](int page) { applyPage(page); });
  options_ = new OptionsWindow(engine_, this);
  // The options window disables this window while it is open, and its closing enables this window
  // again.
  connect(options_, &OptionsWindow::closed, this, [this] { setEnabled(true); });
  stateChanged();
  resize(twipsX(app_.geometry.width), twipsX(app_.geometry.height));
  alarmSound_ = new QTimer(this);
  alarmSound_->setObjectName("tmrAlarmSound");
  alarmSound_->setInterval(2000);
  // While alarms stay unacknowledged and the alarm sound is on, the beep repeats every 2 seconds.
  connect(alarmSound_, &QTimer::timeout, this, [] { QApplication::beep(); });
  // The engine calls back here on every alarm change. The destructor and quit() clear the callback
  // so it cannot reach a deleted window.
  engine_.onAlarmsChanged = [this] { alarmsChanged(); };
  alarmsChanged();
}

void MainWindow::alarmsChanged() {
  // With n = 2 the label reads 2 in red and, if the sound timer is idle, one beep goes out at once
  // before the timer starts repeating it. A later n = 3 finds the timer active and adds no extra
  // beep. n = 0, or the sound turned off, stops the timer.
  const int n = engine_.alarms.unacknowledged();
  alarmCount_->setText(QString("未確認の警報: %1").arg(n));
  QPalette p = alarmCount_->palette();
  p.setColor(QPalette::WindowText, n > 0 ? QColor(Qt::red) : palette().color(QPalette::WindowText));
  alarmCount_->setPalette(p);
  if (n > 0 && engine_.alarmSound()) {
    if (!alarmSound_->isActive()) {
      QApplication::beep();
      alarmSound_->start();
    }
  } else {
    alarmSound_->stop();
  }
  if (alarmWindow_ && alarmWindow_->isVisible()) alarmWindow_->refresh();
}

void MainWindow::showAlarmWindow(bool shown) {
  if (!shown) {
    if (alarmWindow_) alarmWindow_->close();
    return;
  }
  // The alarm window is made once and kept. Its closing unchecks the 警報 menu entry, so the menu
  // follows the window.
  if (!alarmWindow_) {
    alarmWindow_ = new AlarmWindow(engine_, this);
    connect(alarmWindow_, &AlarmWindow::closed, this, [this] {
      if (QAction* a = action("mnuAlarm")) a->setChecked(false);
    });
  }
  if (QAction* a = action("mnuAlarm")) a->setChecked(true);
  alarmWindow_->refresh();
  // The window is centred over the main window each time it is shown.
  alarmWindow_->move(x() + width() / 2 - alarmWindow_->width() / 2, y() + height() / 2 - alarmWindow_->height() / 2);
  alarmWindow_->show();
  alarmWindow_->raise();
}

MainWindow::~MainWindow() { engine_.onAlarmsChanged = nullptr; }

Views MainWindow::views() { return {this, toolBox_, options_, this}; }

int MainWindow::twipsX(double twips) const { return twipsToPixels(this, twips); }

QAction* MainWindow::addItem(QMenu* menu, const char* name, const QString& caption, bool checkable) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  a->setCheckable(checkable);
  return a;
}

// Finds a menu action by its object name. The result is null when no such child exists, so each
// caller checks it.
QAction* MainWindow::action(const char* objectName) const { return findChild<QAction*>(objectName); }

void MainWindow::buildMenus() {
  auto* bar = menuBar();
  auto* file = bar->addMenu("ファイル");
  file->setObjectName("mnuFile");
  connect(addItem(file, "mnuSave", "保存"), &QAction::triggered, this, [this] { engine_.settings.saveCommand(); });
  connect(addItem(file, "mnuLoad", "読込"), &QAction::triggered, this, [this] { engine_.settings.loadCommand(); });
  file->addSeparator();
  connect(addItem(file, "mnuSetup", "オプション"), &QAction::triggered, this, [this] {
    // The options window is refreshed before it shows. The main window is disabled for as long as
    // it is open, and the options window is then enabled explicitly.
    options_->refresh();
    setEnabled(false);
    options_->setEnabled(true);
    options_->show();
    options_->raise();
  });
  file->addSeparator();
  // Closing goes through the App, which may refuse; closeEvent() asks the App in the same way.
  connect(addItem(file, "mnuEnd", "閉じる"), &QAction::triggered, this, [this] { app_.requestClose(); });

  auto* view = bar->addMenu("表示");
  view->setObjectName("mnuView");
  connect(addItem(view, "mnuPoint", "マウス位置", true), &QAction::triggered, this,
          [this] { toggleMousePosition(app_); });
  connect(addItem(view, "mnuToolBox", "ツールボックス", true), &QAction::triggered, this,
          [this] { toggleToolBox(app_); });
  connect(addItem(view, "mnuNumber", "数値", true), &QAction::triggered, this, [this] { toggleNumbers(app_); });
  connect(addItem(view, "mnuCodeWindow", "コードウィンドウ", true), &QAction::triggered, this,
          [this] { toggleCodeWindow(app_); });
  connect(addItem(view, "mnuGrid", "グリッド線", true), &QAction::triggered, this, [this] { toggleGrid(app_); });
  view->addSeparator();
  connect(addItem(view, "mnuStatusBar", "ステータスバー", true), &QAction::triggered, this,
          [this] { toggleStatusBar(app_); });
  view->addSeparator();
  connect(addItem(view, "mnuTimeVisible", "現在時刻", true), &QAction::triggered, this, [this] { toggleClock(app_); });
  connect(addItem(view, "mnuNextTimeVisible", "次回計測時刻", true), &QAction::triggered, this,
          [this] { toggleNextTime(app_, run_->nextTimeTag()); });
  connect(addItem(view, "mnuTrend", "トレンド", true), &QAction::triggered, this, [this] { toggleTrend(app_); });
  // The 警報 entry passes its new checked state straight to showAlarmWindow(), instead of going
  // through an App toggle like the other entries.
  connect(addItem(view, "mnuAlarm", "警報", true), &QAction::triggered, this, [this](bool on) { showAlarmWindow(on); });

  auto* measure = bar->addMenu("計測");
  measure->setObjectName("mnuMeasure");
  connect(addItem(measure, "mnuMeasureStart", "開始"), &QAction::triggered, this, [this] { run_->start(); });
  QAction* stop = addItem(measure, "mnuMeasureStop", "停止");
  // Stop starts disabled; statusChanged() enables it while a measurement runs.
  stop->setEnabled(false);
  connect(stop, &QAction::triggered, this, [this] { run_->stopRun(); });
  measure->addSeparator();
  connect(addItem(measure, "mnuMeasureBitmapSave", "計測画面を保存"), &QAction::triggered, this,
          [this] { run_->savePicture(); });

  auto* tool = bar->addMenu("ツール");
  tool->setObjectName("mnuTool");
  connect(addItem(tool, "mnuLine", "Line", true), &QAction::triggered, this, [this] { chooseTool(Tool::Line); });
  connect(addItem(tool, "mnuBox", "Box", true), &QAction::triggered, this, [this] { chooseTool(Tool::Box); });
  connect(addItem(tool, "mnuText", "Text", true), &QAction::triggered, this, [this] { chooseTool(Tool::Text); });
  tool->addSeparator();
  connect(addItem(tool, "mnuValueIn", "値入力", true), &QAction::triggered, this,
          [this] { chooseTool(Tool::ValueIn); });
  tool->addSeparator();
  connect(addItem(tool, "mnuReView", "再表示"), &QAction::triggered, this, [this] { run_->reView(); });

  auto* help = bar->addMenu("ヘルプ");
  help->setObjectName("mnuHelp");
  connect(addItem(help, "mnuVer", "バージョン情報"), &QAction::triggered, this, [this] { showAbout(); });
  connect(addItem(help, "mnuUpdate", "更新の確認"), &QAction::triggered, this, [this] { startUpdateCheck(); });

  // Context menu of the object list; not in the menu bar.
  listMenu_ = new QMenu(this);
  listMenu_->setObjectName("mnulstCodelist");
  connect(addItem(listMenu_, "mnuDel", "削除"), &QAction::triggered, this, [this] {
    objectList_->deleteSelected();
    showEditor();
  });
  connect(addItem(listMenu_, "mnuAllFalse", "選択解除"), &QAction::triggered, this, [this] {
    objectList_->clearSelection();
    showEditor();
  });
}

void MainWindow::showValueWindow(bool shown) {
  if (!shown) {
    if (valueWindow_) valueWindow_->close();  // its closing unchecks "数値"
    return;
  }
  if (!valueWindow_) {
    valueWindow_ = new ValueWindow(this);
    connect(valueWindow_, &ValueWindow::closed, this, [this] { valueWindowClosed(app_); });
  }
  // The value table is filled from the items each time the window is shown.
  valueWindow_->table().fill(app_.items);
  valueWindow_->refresh();
  valueWindow_->move(x() + width() / 2 - valueWindow_->width() / 2, y() + height() / 2 - valueWindow_->height() / 2);
  valueWindow_->show();
}

void MainWindow::showTrendWindow(bool shown) {
  if (!shown) {
    if (trendWindow_) trendWindow_->close();  // its closing unchecks "トレンド"
    return;
  }
  if (!trendWindow_) {
    trendWindow_ = new TrendWindow(engine_, this);
    connect(trendWindow_, &TrendWindow::closed, this, [this] { trendWindowClosed(app_); });
  }
  trendWindow_->centreOn(this);
  trendWindow_->show();
}

void MainWindow::showAbout() {
  QMessageBox box(this);
  box.setObjectName("frmAbout");
  box.setWindowTitle("バージョン情報");
  box.setText(QString("%1\nVersion %2").arg(App::kTitle, VANTOR_VERSION));
  QPushButton* info = box.addButton("システム情報...", QMessageBox::ActionRole);
  info->setAccessibleName("システム情報");
  // Esc and the close box are the OK button.
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  ok->setAccessibleName("OK");
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
  // exec() returns only after the box is closed, and only then is the system information program
  // started.
  if (box.clickedButton() == info) startSystemInfo();
}

void MainWindow::startSystemInfo() {
  // The desktop's system information programs, first found wins.
  for (const char* program : {"hardinfo", "gnome-system-monitor", "ksysguard", "xfce4-taskmanager"}) {
    QString path = QStandardPaths::findExecutable(program);
    if (!path.isEmpty() && QProcess::startDetached(path, {})) return;
  }
  app_.ui().message("現時点ではｼｽﾃﾑ情報を使用できません", "", Icon::None, Buttons::Ok);
}

// The updater beside the program asks the package manager whether a newer
// version is available and says so in its own window.
void MainWindow::startUpdateCheck() {
  // The updater is looked for in the program's own folder, and its argument is built from the
  // update address and the version numbers. On failure, the message names the path that was tried.
  const QString updater = QDir(QCoreApplication::applicationDirPath()).filePath(kUpdaterProgram);
  const QString argument =
      QString::fromStdString(updateCheckArgument(kUpdateAddress, kVersionMajor, kVersionMinor, kVersionRevision));
  if (startProgram(updater, {argument})) return;
  app_.ui().message("更新の確認プログラムを起動できませんでした。\r\n" + updater.toStdString(), "更新の確認",
                    Icon::Warning, Buttons::Ok);
}

void MainWindow::buildWidgets() {
  // The central widget's children are placed by layout() with absolute geometries computed in
  // twips, not by Qt layouts.
  auto* central = new QWidget(this);
  central->setObjectName("centralArea");
  setCentralWidget(central);

  frame3_ = new QGroupBox("コードウィンドウ", central);
  frame3_->setObjectName("Frame3");
  codeList_ = new QListWidget(frame3_);
  codeList_->setObjectName("lstCodelist");
  codeList_->setAccessibleName("コードウィンドウ");
  closeCode_ = new QLabel("×", frame3_);
  closeCode_->setObjectName("Label4");
  closeCode_->setAccessibleName("選択解除");
  closeCode_->installEventFilter(this);
  buildCodeList();

  splitter_ = new QFrame(central);
  splitter_->setObjectName("Frame1");
  splitter_->setFrameShape(QFrame::VLine);
  splitter_->setCursor(Qt::SplitHCursor);

  picture2_ = new QWidget(central);
  picture2_->setObjectName("Picture2");
  picture1_ = new SheetView(canvas_, picture2_);
  picture1_->resize(500, 500);
  // Each pointer callback from the sheet view goes to the sheet editor together with the canvas,
  // and ends in showEditor().
  picture1_->moved = [this](double x, double y, bool shift) {
    editor_->mouseMove(canvas_, x, y, shift);
    showEditor();
  };
  picture1_->pressed = [this](MouseButton b, double x, double y, bool) {
    editor_->mouseDown(canvas_, b, x, y);
    showEditor();
  };
  picture1_->left = [this] {
    editor_->pointerLeft(false);
    showEditor();
  };
  // The pointer over the sheet's surroundings or elsewhere on the window.
  picture2_->setMouseTracking(true);
  picture2_->installEventFilter(this);
  central->setMouseTracking(true);
  central->installEventFilter(this);

  sizeLabel_ = new QLabel(picture2_);
  sizeLabel_->setObjectName("Label5");

  splitter_->installEventFilter(this);

  auto* sb = statusBar();
  sb->setObjectName("StatusBar1");
  // Left of the panels: a problem the run goes on with, while it lasts.
  problem_ = new QLabel(sb);
  problem_->setObjectName("StatusBar1Problem");
  QPalette warn = problem_->palette();
  warn.setColor(QPalette::WindowText, Qt::darkRed);
  problem_->setPalette(warn);
  problem_->hide();
  // The problem label takes the spare width on the left. The alarm count and the three panels are
  // permanent widgets on the right, and of these only the second panel stretches.
  sb->addWidget(problem_, 1);
  alarmCount_ = new QLabel(sb);
  alarmCount_->setObjectName("StatusBar1Alarm");
  alarmCount_->setFrameShape(QFrame::Panel);
  alarmCount_->setFrameShadow(QFrame::Sunken);
  sb->addPermanentWidget(alarmCount_);
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(sb);
    panels_[i]->setObjectName(QString("StatusBar1Panel%1").arg(i + 1));
    panels_[i]->setFrameShape(QFrame::Panel);
    panels_[i]->setFrameShadow(QFrame::Sunken);
    sb->addPermanentWidget(panels_[i], i == 1 ? 1 : 0);
  }
  // The panels are sized in twips like the rest of the window; a small
  // face (8 points) keeps the clock text inside the fixed third panel.
  QFont small = sb->font();
  small.setPointSizeF(8);
  sb->setFont(small);
  panels_[0]->setMinimumWidth(twipsX(1500));
  panels_[2]->setFixedWidth(twipsX(3100));
}

double MainWindow::toTwips(int px) const { return pixelsToTwips(this, px); }

void MainWindow::layout() {
  QWidget* c = centralWidget();
  // The inner area includes the status bar's strip, which the arithmetic
  // reserves itself.
  geometry_.innerWidth = toTwips(c->width());
  // geometry_.layout() gets the window's inner size in twips. A false result means nothing is
  // placed, as happens while the window is minimised.
  geometry_.innerHeight = toTwips(c->height()) + (statusBar()->isVisible() ? MainLayout::kStatusBarHeight : 0);
  geometry_.panel1Width = toTwips(panels_[0]->width());
  if (!geometry_.layout(app_.view.statusBar, app_.view.codeWindow, isMinimized())) {
    // Hidden while minimised; it keeps its page for the restore.
    if (toolBox_) toolBox_->hide();
    return;
  }
  const MainLayout& g = geometry_;
  // The computed width replaces the fixed width that buildWidgets() gave the third panel.
  panels_[2]->setFixedWidth(twipsX(g.panel3Width));
  frame3_->setGeometry(twipsX(g.codeLeft), 0, twipsX(g.codeWidth), twipsX(g.codeHeight));
  // The list sits 60 twips inside the code frame.
  codeList_->setGeometry(twipsX(60), twipsX(g.listTop), twipsX(g.listWidth), twipsX(g.listHeight));
  closeCode_->move(twipsX(g.closeLeft), twipsX(60));
  splitter_->setGeometry(twipsX(g.splitterLeft), 0, twipsX(g.splitterWidth), twipsX(g.splitterHeight));
  frame3_->setVisible(g.codeVisible);
  splitter_->setVisible(g.codeVisible);
  picture2_->setGeometry(twipsX(g.sheetLeft), 0, twipsX(g.sheetWidth), twipsX(g.sheetHeight));
  placeSheet();
  // The tool box comes back only when all of these hold: it has been placed, it is switched on in
  // the view, it is hidden, this window is shown and no quit is under way. It stays on top when
  // toolBoxOnTop is 1.
  if (toolBox_ && toolBox_->placed() && app_.view.toolBox && !toolBox_->isVisible() && isVisible() && !quitting_)
    toolBox_->showToolBox(app_.options.toolBoxOnTop == 1);
}

void MainWindow::placeSheet() {
  const SheetSize size = app_.sheet;
  // picture1_ takes the sheet's size, and the size label goes right-aligned under it. With the
  // sheet at x 0 and width 500 and a label 120 wide, the label starts at 380; a label wider than
  // the sheet starts at 0.
  picture1_->resize(size.width, size.height);
  QSize hint = sizeLabel_->sizeHint();
  int left = picture1_->x() + picture1_->width() - hint.width();
  sizeLabel_->setGeometry(std::max(0, left), picture1_->y() + picture1_->height(), hint.width(), hint.height());
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseMove && (watched == picture2_ || watched == centralWidget())) {
    // The move is not consumed. pointerLeft() is told true when the pointer is over picture2_ and
    // false when it is elsewhere in the window.
    editor_->pointerLeft(watched == picture2_);
    showEditor();
  }
  if (codeList_ && watched == codeList_->viewport()) {
    if (e->type() == QEvent::MouseButtonPress) {
      auto* me = static_cast<QMouseEvent*>(e);
      // The pressed button is kept for the itemPressed handler, which acts only on the left
      // button.
      listButton_ = me->button();
      // The right button opens the context menu and leaves the selection alone.
      if (me->button() == Qt::RightButton) {
        listMenu_->popup(me->globalPosition().toPoint());
        // Returning true keeps the press from the list, so the selection does not change under the
        // menu.
        return true;
      }
    }
  }
  if (watched == closeCode_) {
    // "×": clears the selection, shown sunken while it is held.
    if (e->type() == QEvent::MouseButtonPress) {
      closeCode_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      objectList_->clearSelection();
      showEditor();
      return true;
    }
    if (e->type() == QEvent::MouseButtonRelease) {
      closeCode_->setFrameStyle(QFrame::NoFrame);
      return true;
    }
  }
  if (watched == splitter_ && e->type() == QEvent::MouseMove) {
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->buttons() & Qt::LeftButton) {
      // A left-button drag passes the pointer's x in twips, relative to the splitter. The layout
      // is redone only when dragSplitter() reports a change.
      if (geometry_.dragSplitter(toTwips(static_cast<int>(me->position().x())))) layout();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // Each resize is stored before the layout, so the settings follow the window.
  rememberGeometry();
  layout();
}

void MainWindow::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  rememberGeometry();
}

void MainWindow::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange) {
    rememberGeometry();
    layout();
    // A restored window draws a sheet that went stale while it was hidden or minimised.
    if (isVisible() && !isMinimized()) drawSheetIfStale();
  }
}

void MainWindow::rememberGeometry() {
  // applyGeometry() sets applying_, so its own moves and resizes do not overwrite the values being
  // applied.
  if (applying_) return;
  MainGeometry& g = app_.geometry;
  // The codes are 0 for normal, 1 for minimised and 2 for maximised; applyGeometry() reads the
  // same codes.
  g.state = isMinimized() ? 1 : isMaximized() ? 2 : 0;
  if (g.state != 0) return;  // the settings keep the normal window's place and size
  QRect r = frameGeometry();
  g.top = toTwips(r.top());
  g.left = toTwips(r.left());
  g.height = toTwips(r.height());
  g.width = toTwips(r.width());
}

void MainWindow::applyGeometry() {
  applying_ = true;
  const MainGeometry& g = app_.geometry;
  if (g.state == 2) {
    showMaximized();
  } else if (g.state == 1) {
    showMinimized();
  } else {
    if (isMaximized() || isMinimized()) showNormal();
    // The settings hold the outer frame; the window system keeps its own minimum size.
    QRect frame = frameGeometry(), inner = geometry();
    // The stored size is the outer frame, so the decorations are taken off before resize(). With a
    // frame 20 pixels wider than the inner area, a stored width of 1000 pixels resizes the window
    // to 980; max(1, …) keeps each size at least 1.
    int extraW = frame.width() - inner.width(), extraH = frame.height() - inner.height();
    move(twipsX(g.left), twipsX(g.top));
    resize(std::max(1, twipsX(g.width) - extraW), std::max(1, twipsX(g.height) - extraH));
  }
  applying_ = false;
}

void MainWindow::closeEvent(QCloseEvent* e) {
  // Once quit() has started, the close is accepted without asking the App.
  if (quitting_ || app_.requestClose()) e->accept();
  else e->ignore();
}

void MainWindow::showSplash() {
  splash_ = new Splash;
  splash_->show();
  splash_->raise();
  // Events are processed once so the splash is painted before start-up goes on.
  QApplication::processEvents();
}

void MainWindow::closeSplash() { delete splash_; }

void MainWindow::showMainWindow() {
  show();
  layout();
}

bool MainWindow::setBackgroundPicture(const std::string& path) {
  QImage picture;
  // An unreadable file returns false and leaves the canvas's picture as it was.
  // clearBackgroundPicture() below does not redraw.
  if (!picture.load(QString::fromStdString(path))) return false;
  canvas_.setBackgroundPicture(picture);
  redraw();
  return true;
}

void MainWindow::clearBackgroundPicture() { canvas_.setBackgroundPicture(QImage()); }

void MainWindow::redraw() {
  placeSheet();
  // The value table is drawn into only when 数値 is on and its window exists.
  ValueTable* values = app_.view.numbers && valueWindow_ ? &valueWindow_->table() : nullptr;
  // Nobody sees the sheet of a hidden or minimised window: it is drawn when
  // the window shows again, or for a picture. (The value table is filled by
  // the drawing, so it is drawn while that table is shown.)
  if (!values && (!isVisible() || isMinimized())) {
    sheetStale_ = true;
    refreshCodeList();
    return;
  }
  drawSheet(values);
  if (values) valueWindow_->refresh();
  if (alarmWindow_ && alarmWindow_->isVisible()) alarmWindow_->refresh();
  refreshCodeList();
}

void MainWindow::drawSheet(ValueTable* values) {
  // The canvas is resized to follow the view's size before drawing.
  if (canvas_.width() != picture1_->width() || canvas_.height() != picture1_->height())
    canvas_.resize(picture1_->width(), picture1_->height());
  engine_.sheet.redraw(canvas_, app_.items, app_.view, values);
  sheetStale_ = false;
  ++sheetDraws_;
  // The object store's revision is recorded so that showEditor() does not signal the same change
  // again. sheetDraws_ counts the drawings.
  canvasRevision_ = engine_.sheet.objects.revision();
  picture1_->sheetChanged();
}

void MainWindow::drawSheetIfStale() {
  if (!sheetStale_) return;
  placeSheet();
  drawSheet(nullptr);
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!isMinimized()) drawSheetIfStale();
}

void MainWindow::refreshCodeList() {
  const ObjectStore& store = engine_.sheet.objects;
  // Nothing is done while the object store's revision is unchanged.
  if (store.revision() == listRevision_) return;
  listRevision_ = store.revision();
  // Signals are held so that setting the current row here does not run the selection handler in
  // buildCodeList().
  QSignalBlocker block(codeList_);
  // With the same count, the entries are renamed in place; otherwise the list is cleared and
  // rebuilt.
  if (codeList_->count() == store.size()) {
    for (int p = 0; p < store.size(); ++p) {
      const QString name = QString::fromStdString(store.name(p));
      if (codeList_->item(p)->text() != name) codeList_->item(p)->setText(name);
    }
  } else {
    codeList_->clear();
    for (int p = 0; p < store.size(); ++p) codeList_->addItem(QString::fromStdString(store.name(p)));
  }
  if (store.selected() >= 0) {
    codeList_->setCurrentRow(store.selected());
  } else {
    codeList_->setCurrentRow(-1);
    codeList_->clearSelection();
  }
}

void MainWindow::buildCodeList() {
  codeList_->viewport()->installEventFilter(this);
  // Left button (or the keyboard) on an entry: it is selected and loaded
  // into the tool box; a double click clears the selection.
  connect(codeList_, &QListWidget::itemPressed, this, [this](QListWidgetItem* item) {
    // The event filter on the viewport sets listButton_ before the list sees the press, so
    // right-button presses select nothing.
    if (listButton_ != Qt::LeftButton) return;
    objectList_->select(codeList_->row(item));
    showEditor();
  });
  // The keyboard moves the selection too. (Only a selection counts: the
  // list makes an entry current on its own when it gets the focus.)
  connect(codeList_, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> items = codeList_->selectedItems();
    if (items.isEmpty() && engine_.sheet.objects.selected() >= 0) {
      // A click beside the entries: the selection stays, and shows again.
      listRevision_ = ~std::uint64_t{0};
      refreshCodeList();
      return;
    }
    if (items.size() != 1) return;
    const int row = codeList_->row(items.front());
    // Nothing happens when the list already shows the store's selection.
    if (row == engine_.sheet.objects.selected()) return;
    objectList_->select(row);
    showEditor();
  });
  connect(codeList_, &QListWidget::itemDoubleClicked, this, [this] {
    objectList_->clearSelection();
    showEditor();
  });
}

void MainWindow::chooseTool(Tool tool) {
  editor_->selectTool(tool);
  showEditor();
}

void MainWindow::applyPage(int page) {
  // Pages other than Line, Box and Text return without touching the editor or the view.
  switch (static_cast<ToolPage>(page)) {
    case ToolPage::Line: editor_->applyShape(canvas_, ObjectKind::Line); break;
    case ToolPage::Box: editor_->applyShape(canvas_, ObjectKind::Box); break;
    case ToolPage::Text: editor_->applyText(canvas_); break;
    default: return;
  }
  showEditor();
}

void MainWindow::showEditor() {
  // picture1_ stays null until buildWidgets() has run.
  if (!picture1_) return;
  picture1_->showEditor(*editor_);
  // Objects the editor drew on the canvas at once.
  if (engine_.sheet.objects.revision() != canvasRevision_) {
    canvasRevision_ = engine_.sheet.objects.revision();
    picture1_->sheetChanged();
  }
  if (toolBox_) toolBox_->sync();
  refreshCodeList();
}

void MainWindow::setClockTimer(bool on) {
  if (on) timer3_->start();
  else timer3_->stop();
}

void MainWindow::statusChanged() {
  for (int i = 0; i < 3; ++i) panels_[i]->setText(QString::fromStdString(app_.status.panel[i]));
  QStringList problems;
  // Empty problems are skipped. The rest are joined with two spaces on the label and one per line
  // in the tool tip, and the label hides when none remain.
  for (const auto& p : app_.status.problems)
    if (!p.empty()) problems << QString::fromStdString(p);
  problem_->setText(problems.join("  "));
  problem_->setToolTip(problems.join("\n"));
  problem_->setVisible(!problems.isEmpty());
  statusBar()->setVisible(app_.status.visible);
  // Start, stop and options follow app_.measuring: options and start are off during a measurement,
  // and stop is on only during one.
  if (auto* start = action("mnuMeasureStart")) start->setEnabled(!app_.measuring);
  if (auto* stop = action("mnuMeasureStop")) stop->setEnabled(app_.measuring);
  if (auto* setup = action("mnuSetup")) setup->setEnabled(!app_.measuring);
}

void MainWindow::sheetSizeLabelChanged(const std::string& caption) {
  sizeLabel_->setText(QString::fromStdString(caption));
  // The label is sized to its new text and the layout is redone, so it stays right-aligned under
  // the sheet.
  sizeLabel_->adjustSize();
  layout();
}

void MainWindow::clearObjectList() { codeList_->clear(); }

void MainWindow::stateChanged() {
  const std::pair<const char*, bool> checks[] = {
      {"mnuPoint", app_.view.mousePosition},
      {"mnuToolBox", app_.view.toolBox},
      {"mnuNumber", app_.view.numbers},
      {"mnuCodeWindow", app_.view.codeWindow},
      {"mnuGrid", app_.view.grid},
      {"mnuStatusBar", app_.view.statusBar},
      {"mnuTimeVisible", app_.view.timeVisible},
      {"mnuNextTimeVisible", app_.view.nextTimeVisible},
      {"mnuTrend", app_.view.trend},
      {"mnuLine", app_.view.lineTool},
      {"mnuBox", app_.view.boxTool},
      {"mnuText", app_.view.textTool},
      {"mnuValueIn", app_.view.valueIn},
  };
  // Each menu check follows the App's view state, and entries that are not found are skipped.
  for (auto& [name, on] : checks)
    if (QAction* a = action(name)) a->setChecked(on);

  if (editor_) editor_->mousePositionSwitched();
  // The editor view and then the layout are brought up to date with the new view state.
  showEditor();
  layout();
}

void MainWindow::quit() {
  // quitting_ is set first so that closeEvent() accepts without asking and layout() does not bring
  // the tool box back.
  quitting_ = true;
  // A cycle of "再表示" may be waiting in a yield under this close.
  engine_.acquisition.cancel();
  if (options_) options_->hide();
  if (toolBox_) toolBox_->hide();
  if (trendWindow_) trendWindow_->hide();
  if (alarmWindow_) alarmWindow_->hide();
  // The alarm callback is cleared before the window closes, as the destructor also does.
  engine_.onAlarmsChanged = nullptr;
  close();
  QApplication::quit();
}

}  // namespace vantor
