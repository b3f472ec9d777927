#pragma once
// The windowed program put together: the engine, its Qt ports, the sheet's
// canvas and the main window.
#include <QTimer>
#include <functional>
#include <memory>

#include "main_window.h"
#include "qt_timer.h"
#include "qt_ui.h"
#include "sheet_picture.h"
#include "vantor/engine/engine.h"
#include "vantor/sheet/qt_canvas.h"

namespace vantor {

// Qt's own texts in Japanese, like the rest of the program: its
// translations (Debian's qt6-translations-l10n) for the file dialogs, the
// colour chooser and the message boxes' buttons, and the Japanese locale
// for the dates and sizes they show. Call once the application object
// exists; false when the translations are not installed.
bool installQtJapanese();

// The window's sheet picture: a drawing put off while the window was hidden
// or minimised is done before the picture is saved.
class WindowSheetPicture final : public SheetPicture {
 public:
  explicit WindowSheetPicture(QtCanvas& canvas) : picture_(canvas) {}
  void setWindow(MainWindow* window) { window_ = window; }
  bool saveJpeg(const std::string& path) override {
    if (window_) window_->drawSheetIfStale();
    return picture_.saveJpeg(path);
  }

 private:
  QtSheetPicture picture_;
  MainWindow* window_ = nullptr;
};

class Program {
 public:
  explicit Program(const Folders& folders);
  explicit Program(const std::string& programFolder) : Program(Folders::beside(programFolder)) {}
  ~Program();

  Engine& engine() { return engine_; }
  App& app() { return engine_.app; }
  MainWindow& window() { return *window_; }

 private:
  QtUi ui_;
  SystemClock clock_;
  // Timer1, the measurement timer.
  QTimer qtTimer1_;
  QtTimer timer1_{qtTimer1_};
  // The main thread's end of the notification mail: a send that has ended
  // is finished here (poll) through a queued call.
  QObject mailPoll_;
  Engine engine_;
  QtCanvas canvas_;
  WindowSheetPicture picture_;
  std::unique_ptr<MainWindow> window_;
  // Every second: the historian takes the options in force (a load, the
  // options window) and its status goes to the status bar.
  QTimer historianPoll_;
};

}  // namespace vantor
