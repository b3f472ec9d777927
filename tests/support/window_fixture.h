#pragma once
// The main window over a real engine in an empty folder: message boxes and
// file dialogs answered by test::FakeUi, the time a test::FakeClock, and a
// measurement timer that never fires by itself (tests tick the run).
// Construct, set up what the start routine should see, then start().
#include <cstdint>

#include "fakes.h"
#include "main_window.h"
#include "vantor/core/run.h"
#include "vantor/engine/engine.h"
#include "vantor/sheet/qt_canvas.h"

namespace vantor::test {

struct StillTimer final : Timer {
  void start(std::int64_t) override {}
  void stop() override {}
};

struct WindowFixture {
  TempDir dir;
  FakeUi ui;
  FakeClock clock;
  StillTimer timer;
  Engine engine;
  App& app = engine.app;
  QtCanvas canvas{500, 500};
  MainWindow w{engine, canvas};

  explicit WindowFixture(MailSender* sender = nullptr) : engine(dir.path(), ui, clock, timer, sender) {}
  WindowFixture(const WindowFixture&) = delete;
  WindowFixture& operator=(const WindowFixture&) = delete;
  ~WindowFixture() { app.setViews(nullptr); }

  // The window takes over the views and the program's start routine runs.
  void start() {
    app.setViews(w.views());
    app.start();
  }
};

}  // namespace vantor::test
