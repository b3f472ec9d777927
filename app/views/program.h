#pragma once
// The windowed program put together: the application model, its real ports
// and the main window.
#include <QObject>
#include <QTimer>

#include "main_window.h"
#include "qt_ui.h"
#include "vantor/core/acquisition.h"
#include "vantor/core/modbus_board.h"
#include "vantor/core/run.h"

namespace vantor {

// Timer1 on a QTimer. An interval of 0 never fires.
class QtTimer final : public Timer {
 public:
  explicit QtTimer(std::function<void()> onTick);
  void start(std::int64_t intervalMs) override;
  void stop() override;
  bool isActive() const { return timer_.isActive(); }

 private:
  QTimer timer_;
};

class Program {
 public:
  explicit Program(const std::string& programFolder);
  ~Program();

  App& app() { return app_; }
  MainWindow& window() { return *window_; }
  MeasurementRun& run() { return run_; }
  Acquisition& acquisition() { return acquisition_; }

 private:
  QtUi ui_;
  SystemClock clock_;
  App app_;
  ModbusBoardControl board_;
  Acquisition acquisition_;
  QtTimer timer1_;
  MeasurementRun run_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace vantor
