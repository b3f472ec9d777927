#include "program.h"

#include <limits>

namespace vantor {

QtTimer::QtTimer(std::function<void()> onTick) { QObject::connect(&timer_, &QTimer::timeout, std::move(onTick)); }

void QtTimer::start(std::int64_t intervalMs) {
  if (intervalMs <= 0) {
    timer_.stop();
    return;
  }
  timer_.start(static_cast<int>(std::min<std::int64_t>(intervalMs, std::numeric_limits<int>::max())));
}

void QtTimer::stop() { timer_.stop(); }

Program::Program(const Folders& folders)
    : timer1_([this] { engine_.run.tick(); }),
      engine_(folders, ui_, clock_, timer1_),
      canvas_(500, 500),
      picture_(canvas_) {
  engine_.setPicture(&picture_);
  engine_.notifier.setWake([this] {
    QMetaObject::invokeMethod(
        &mailPoll_, [this] { engine_.notifier.poll(); }, Qt::QueuedConnection);
  });
  window_ = std::make_unique<MainWindow>(engine_, canvas_);
  ui_.setParent(window_.get());
  engine_.app.setViews(window_->views());
}

Program::~Program() { engine_.app.setViews(nullptr); }

}  // namespace vantor
