#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>

#include "options_window.h"
#include "splash.h"

namespace vantor {

MainWindow::MainWindow(App& app) : app_(app) {
  setObjectName("frmMain");
  timer3_ = new QTimer(this);
  timer3_->setObjectName("Timer3");
  timer3_->setInterval(100);
  connect(timer3_, &QTimer::timeout, this, [this] {
    if (run_) run_->clockTick();
  });
  setWindowTitle(App::kTitle);
  buildMenus();
  buildWidgets();
  resize(twipsX(app_.geometry.width), twipsX(app_.geometry.height));
}

MainWindow::~MainWindow() = default;

int MainWindow::twipsX(double twips) const {
  return static_cast<int>(twips * logicalDpiX() / 1440.0 + 0.5);
}

QAction* MainWindow::addItem(QMenu* menu, const char* name, const QString& caption, bool checkable) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  a->setCheckable(checkable);
  return a;
}

QAction* MainWindow::action(const char* objectName) const { return findChild<QAction*>(objectName); }

void MainWindow::buildMenus() {
  auto* bar = menuBar();
  auto* file = bar->addMenu("ファイル");
  file->setObjectName("mnuFile");
  addItem(file, "mnuSave", "保存");
  addItem(file, "mnuLoad", "読込");
  file->addSeparator();
  QAction* setup = addItem(file, "mnuSetup", "オプション");
  connect(setup, &QAction::triggered, this, [this] {
    if (!options_) return;
    setEnabled(false);
    options_->setEnabled(true);
    options_->show();
    options_->raise();
  });
  file->addSeparator();
  QAction* end = addItem(file, "mnuEnd", "閉じる");
  connect(end, &QAction::triggered, this, [this] { app_.requestClose(); });

  auto* view = bar->addMenu("表示");
  view->setObjectName("mnuView");
  addItem(view, "mnuPoint", "マウス位置", true)->setChecked(app_.view.mousePosition);
  addItem(view, "mnuToolBox", "ツールボックス", true)->setChecked(app_.view.toolBox);
  addItem(view, "mnuNumber", "数値", true)->setChecked(app_.view.numbers);
  addItem(view, "mnuCodeWindow", "コードウィンドウ", true)->setChecked(app_.view.codeWindow);
  addItem(view, "mnuGrid", "グリッド線", true)->setChecked(app_.view.grid);
  view->addSeparator();
  addItem(view, "mnuStatusBar", "ステータスバー", true)->setChecked(app_.view.statusBar);
  view->addSeparator();
  QAction* timeVisible = addItem(view, "mnuTimeVisible", "現在時刻", true);
  timeVisible->setChecked(app_.view.timeVisible);
  connect(timeVisible, &QAction::triggered, this, [this] {
    app_.view.timeVisible = !app_.view.timeVisible;
    if (app_.view.timeVisible) {
      timer3_->start();
      if (run_) run_->clockTick();
    } else {
      timer3_->stop();
      app_.setStatusPanel(2, "");
    }
    stateChanged();
  });
  QAction* nextVisible = addItem(view, "mnuNextTimeVisible", "次回計測時刻", true);
  nextVisible->setChecked(app_.view.nextTimeVisible);
  connect(nextVisible, &QAction::triggered, this, [this] {
    app_.view.nextTimeVisible = !app_.view.nextTimeVisible;
    app_.setStatusPanel(1, app_.view.nextTimeVisible && run_ ? "次回計測時刻： " + run_->nextTimeTag() : "");
    stateChanged();
  });

  auto* measure = bar->addMenu("計測");
  measure->setObjectName("mnuMeasure");
  connect(addItem(measure, "mnuMeasureStart", "開始"), &QAction::triggered, this, [this] {
    if (run_) run_->start();
  });
  QAction* stop = addItem(measure, "mnuMeasureStop", "停止");
  stop->setEnabled(false);
  connect(stop, &QAction::triggered, this, [this] {
    if (run_) run_->stopRun();
  });
  measure->addSeparator();
  addItem(measure, "mnuMeasureBitmapSave", "計測画面を保存");

  auto* tool = bar->addMenu("ツール");
  tool->setObjectName("mnuTool");
  addItem(tool, "mnuLine", "Line", true);
  addItem(tool, "mnuBox", "Box", true);
  addItem(tool, "mnuText", "Text", true);
  tool->addSeparator();
  addItem(tool, "mnuValueIn", "値入力");
  tool->addSeparator();
  connect(addItem(tool, "mnuReView", "再表示"), &QAction::triggered, this, [this] {
    if (run_) run_->reView();
  });

  auto* help = bar->addMenu("ヘルプ");
  help->setObjectName("mnuHelp");
  addItem(help, "mnuVer", "バージョン情報");

  // Context menu of the object list; not in the menu bar.
  auto* ctx = new QMenu(this);
  ctx->setObjectName("mnulstCodelist");
  addItem(ctx, "mnuDel", "削除");
  addItem(ctx, "mnuAllFalse", "選択解除");
}

void MainWindow::buildWidgets() {
  auto* central = new QWidget(this);
  central->setObjectName("centralArea");
  setCentralWidget(central);

  frame3_ = new QGroupBox("コードウィンドウ", central);
  frame3_->setObjectName("Frame3");
  codeList_ = new QListWidget(frame3_);
  codeList_->setObjectName("lstCodelist");
  closeCode_ = new QLabel("×", frame3_);
  closeCode_->setObjectName("Label4");

  splitter_ = new QFrame(central);
  splitter_->setObjectName("Frame1");
  splitter_->setFrameShape(QFrame::VLine);
  splitter_->setCursor(Qt::SplitHCursor);

  picture2_ = new QScrollArea(central);
  picture2_->setObjectName("Picture2");
  picture1_ = new QLabel;
  picture1_->setObjectName("Picture1");
  picture1_->setAutoFillBackground(true);
  QPalette pal = picture1_->palette();
  pal.setColor(QPalette::Window, Qt::white);
  picture1_->setPalette(pal);
  picture2_->setWidget(picture1_);

  sizeLabel_ = new QLabel(central);
  sizeLabel_->setObjectName("Label5");

  auto* sb = statusBar();
  sb->setObjectName("StatusBar1");
  for (int i = 0; i < 3; ++i) {
    panels_[i] = new QLabel(sb);
    panels_[i]->setObjectName(QString("StatusBar1Panel%1").arg(i + 1));
    panels_[i]->setFrameShape(QFrame::Panel);
    panels_[i]->setFrameShadow(QFrame::Sunken);
    sb->addPermanentWidget(panels_[i], i == 1 ? 1 : 0);
  }
  panels_[0]->setMinimumWidth(twipsX(1500));
  panels_[2]->setFixedWidth(twipsX(3100));
}

void MainWindow::arrange() {
  QWidget* c = centralWidget();
  const int w = c->width(), h = c->height();
  const int margin = twipsX(60);
  const int codeWidth = twipsX(2400);
  int sheetLeft = margin;
  if (app_.view.codeWindow) {
    frame3_->setGeometry(margin, 0, codeWidth, h - margin);
    codeList_->setGeometry(twipsX(60), twipsX(300), codeWidth - twipsX(120), h - margin - twipsX(400));
    closeCode_->move(codeWidth - twipsX(300), twipsX(60));
    splitter_->setGeometry(margin + codeWidth + twipsX(20), 0, twipsX(60), h - margin);
    sheetLeft = margin + codeWidth + twipsX(100);
    frame3_->show();
    splitter_->show();
  } else {
    frame3_->hide();
    splitter_->hide();
  }
  picture2_->setGeometry(sheetLeft, 0, std::max(0, w - sheetLeft), std::max(0, h - sizeLabel_->sizeHint().height()));
  QSize sheet(app_.options.sheetWidth.empty() ? 500 : std::atoi(app_.options.sheetWidth.c_str()),
              app_.options.sheetHeight.empty() ? 500 : std::atoi(app_.options.sheetHeight.c_str()));
  picture1_->resize(sheet.expandedTo(QSize(1, 1)));
  int labelW = sizeLabel_->sizeHint().width();
  int labelLeft = picture2_->x() + std::min(picture1_->width(), picture2_->width()) - labelW;
  sizeLabel_->setGeometry(std::max(0, labelLeft), picture2_->y() + picture2_->height(), labelW,
                          sizeLabel_->sizeHint().height());
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  arrange();
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (quitting_ || app_.requestClose()) e->accept();
  else e->ignore();
}

void MainWindow::showSplash() {
  splash_ = new Splash;
  splash_->show();
  splash_->raise();
  QApplication::processEvents();
}

void MainWindow::closeSplash() {
  delete splash_;
}

void MainWindow::showMainWindow() {
  show();
  arrange();
}

void MainWindow::loadOptionsWindow() {
  if (!options_) {
    options_ = new OptionsWindow(app_, this);
    connect(options_, &OptionsWindow::closed, this, [this] { setEnabled(true); });
  }
  options_->show();
  options_->hide();
  options_->setWindowState(Qt::WindowNoState);
  options_->refresh();
}

void MainWindow::placeToolBox() {}

void MainWindow::showToolBox(bool) {}

void MainWindow::hideToolBox() {}

bool MainWindow::setBackgroundPicture(const std::string& path) {
  QPixmap pm;
  if (!pm.load(QString::fromStdString(path))) return false;
  background_ = pm;
  redraw();
  return true;
}

void MainWindow::redraw() {
  arrange();
  QPixmap sheet(picture1_->size());
  sheet.fill(Qt::white);
  if (!background_.isNull()) {
    QPainter p(&sheet);
    p.drawPixmap(0, 0, background_);
  }
  picture1_->setPixmap(sheet);
}

void MainWindow::statusChanged() {
  for (int i = 0; i < 3; ++i) panels_[i]->setText(QString::fromStdString(app_.status.panel[i]));
  statusBar()->setVisible(app_.status.visible);
  if (auto* start = action("mnuMeasureStart")) start->setEnabled(!app_.measuring);
  if (auto* stop = action("mnuMeasureStop")) stop->setEnabled(app_.measuring);
  if (auto* setup = action("mnuSetup")) setup->setEnabled(!app_.measuring);
}

void MainWindow::sheetSizeLabelChanged(const std::string& caption) {
  sizeLabel_->setText(QString::fromStdString(caption));
  sizeLabel_->adjustSize();
  arrange();
}

void MainWindow::clearObjectList() { codeList_->clear(); }

void MainWindow::stateChanged() {
  if (options_) options_->refresh();
  const std::pair<const char*, bool> checks[] = {
      {"mnuPoint", app_.view.mousePosition}, {"mnuToolBox", app_.view.toolBox},
      {"mnuNumber", app_.view.numbers},      {"mnuCodeWindow", app_.view.codeWindow},
      {"mnuGrid", app_.view.grid},           {"mnuStatusBar", app_.view.statusBar},
      {"mnuTimeVisible", app_.view.timeVisible}, {"mnuNextTimeVisible", app_.view.nextTimeVisible},
      {"mnuLine", app_.view.lineTool},       {"mnuBox", app_.view.boxTool},
      {"mnuText", app_.view.textTool},       {"mnuValueIn", app_.view.valueIn},
  };
  for (auto& [name, on] : checks)
    if (QAction* a = action(name)) a->setChecked(on);
  if (app_.view.timeVisible != timer3_->isActive()) {
    if (app_.view.timeVisible) timer3_->start();
    else timer3_->stop();
  }
  arrange();
}

void MainWindow::quit() {
  quitting_ = true;
  if (options_) options_->hide();
  close();
  QApplication::quit();
}

}  // namespace vantor
