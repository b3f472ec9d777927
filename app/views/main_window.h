#pragma once
// The main window frmMain: menus, code window, splitter, sheet area and
// status bar. It is the Views port of the application model.
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "vantor/core/app.h"
#include "vantor/core/main_layout.h"
#include "vantor/core/run.h"
#include "vantor/engine/engine.h"
#include "vantor/sheet/editor.h"
#include "vantor/sheet/object_list.h"
#include "vantor/sheet/qt_canvas.h"
#include "vantor/sheet/tool_box_model.h"

class QAction;
class QGroupBox;
class QFrame;
class QScrollArea;
class QTimer;

namespace vantor {

class OptionsWindow;
class QtTimer;
class SheetView;
class Splash;
class ToolBox;

class MainWindow final : public QMainWindow, public MainView, public ObjectListView {
  Q_OBJECT
 public:
  MainWindow(Engine& engine, QtCanvas& canvas);
  ~MainWindow() override;

  // The program's windows: this one, its tool box and its options window.
  Views views();

  // MainView.
  void showSplash() override;
  void closeSplash() override;
  void showMainWindow() override;
  bool setBackgroundPicture(const std::string& path) override;
  void clearBackgroundPicture() override;
  void redraw() override;
  void statusChanged() override;
  void sheetSizeLabelChanged(const std::string& caption) override;
  void stateChanged() override;
  void showValueWindow(bool shown) override;
  void showTrendWindow(bool shown) override;
  void setClockTimer(bool on) override;
  void applyGeometry() override;
  void layout() override;
  void quit() override;

  // ObjectListView.
  void clearObjectList() override;

  // "表示" → "警報": the alarm window, checked while it is open.
  void showAlarmWindow(bool shown);
  class AlarmWindow* alarmWindow() const {
    return alarmWindow_;
  }
  QLabel* alarmCount() const { return alarmCount_; }

  QAction* action(const char* objectName) const;
  OptionsWindow* optionsWindow() const { return options_; }
  ToolBox* toolBox() const { return toolBox_; }
  SheetView* sheetView() const { return picture1_; }
  SheetEditor& editor() { return *editor_; }
  ObjectList& objectList() { return *objectList_; }
  ToolBoxModel& toolBoxModel() { return *toolBoxModel_; }
  bool quitRequested() const { return quitting_; }
  // Draws the sheet when a redraw was put off while the window was hidden or
  // minimised (before its picture is saved).
  void drawSheetIfStale();
  // Drawings of the sheet so far.
  std::uint64_t sheetDraws() const { return sheetDraws_; }
  // Starts a program without waiting for it (the update check's updater);
  // false when it could not be started.
  std::function<bool(const QString& program, const QStringList& arguments)> startProgram;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void buildMenus();
  void buildWidgets();
  void placeSheet();
  void drawSheet(ValueTable* values);
  void rememberGeometry();
  void showAbout();
  void startSystemInfo();
  void startUpdateCheck();
  void refreshCodeList();
  // The sheet editor: a tool chosen, the mouse on the sheet, "適用".
  void chooseTool(Tool tool);
  void applyPage(int page);
  // Shows the editor's state: the band and labels on the sheet, objects it
  // drew, the tool box and the object list.
  void showEditor();
  void buildCodeList();
  double toTwips(int px) const;
  QAction* addItem(QMenu* menu, const char* name, const QString& caption, bool checkable = false);
  int twipsX(double twips) const;

  Engine& engine_;
  App& app_;
  QtCanvas& canvas_;
  class ValueWindow* valueWindow_ = nullptr;
  class TrendWindow* trendWindow_ = nullptr;
  class AlarmWindow* alarmWindow_ = nullptr;
  QLabel* alarmCount_ = nullptr;  // the unacknowledged alarms in the status bar
  QTimer* alarmSound_ = nullptr;  // repeats the sound until all are acknowledged
  void alarmsChanged();
  ToolBox* toolBox_ = nullptr;
  QTimer* timer1_ = nullptr;  // the blink timer of the selected object
  std::unique_ptr<QtTimer> blinkTimer_;
  std::unique_ptr<ToolBoxModel> toolBoxModel_;
  std::unique_ptr<ObjectList> objectList_;
  std::unique_ptr<SheetEditor> editor_;
  QMenu* listMenu_ = nullptr;  // mnulstCodelist
  Qt::MouseButton listButton_ = Qt::NoButton;
  std::uint64_t canvasRevision_ = ~std::uint64_t{0};
  bool sheetStale_ = false;
  std::uint64_t sheetDraws_ = 0;
  MainLayout geometry_;
  MeasurementRun* run_;
  QTimer* timer3_ = nullptr;     // the status bar clock
  QGroupBox* frame3_ = nullptr;  // code window
  QListWidget* codeList_ = nullptr;
  QLabel* closeCode_ = nullptr;
  QFrame* splitter_ = nullptr;
  QWidget* picture2_ = nullptr;
  SheetView* picture1_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  QLabel* panels_[3] = {nullptr, nullptr, nullptr};
  QLabel* problem_ = nullptr;  // trouble the run goes on with (a lost log row)
  std::uint64_t listRevision_ = ~std::uint64_t{0};
  OptionsWindow* options_ = nullptr;
  QPointer<Splash> splash_;
  bool quitting_ = false;
  bool applying_ = false;
};

}  // namespace vantor
