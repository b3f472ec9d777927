#include "program.h"

namespace vantor {

QtTimer::QtTimer(std::function<void()> onTick) {
  QObject::connect(&timer_, &QTimer::timeout, std::move(onTick));
}

void QtTimer::start(std::int64_t intervalMs) {
  if (intervalMs <= 0) {
    timer_.stop();
    return;
  }
  timer_.start(static_cast<int>(std::min<std::int64_t>(intervalMs, std::numeric_limits<int>::max())));
}

void QtTimer::stop() { timer_.stop(); }

Program::Program(const std::string& programFolder)
    : app_(programFolder, ui_, clock_),
      acquisition_(app_),
      timer1_([this] { run_.tick(); }),
      run_(app_, acquisition_, timer1_) {
  acquisition_.setBoard(&board_);
  window_ = std::make_unique<MainWindow>(app_);
  window_->setRun(&run_);
  ui_.setParent(window_.get());
  app_.setViews(window_.get());
}

Program::~Program() { app_.setViews(nullptr); }

}  // namespace vantor
