#pragma once
// An App wired to the fakes: a scratch program folder, the scripted Ui and
// Clock, and one recorder standing for every window.
#include <gtest/gtest.h>

#include <string>

#include "fakes.h"
#include "recording_views.h"
#include "vantor/core/acquisition.h"
#include "vantor/core/app.h"

namespace vantor::test {

// `TestUi` is FakeUi or a subclass of it (a Ui that runs nested loops).
template <class TestUi = FakeUi>
struct BasicTestApp {
  TempDir dir;
  TestUi ui;
  FakeClock clock;
  RecordingViews views;
  App app{dir.path(), ui, clock};

  BasicTestApp() { app.setViews(&views); }
  ~BasicTestApp() { app.setViews(nullptr); }
  BasicTestApp(const BasicTestApp&) = delete;
  BasicTestApp& operator=(const BasicTestApp&) = delete;

  // The event log as UTF-8 text ("" when none was written).
  std::string eventLog() const { return slurpUtf8(dir.file("Vantor.log")); }
};
using TestApp = BasicTestApp<>;

// The same as a test fixture.
template <class TestUi = FakeUi>
struct BasicAppFixture : ::testing::Test, BasicTestApp<TestUi> {};
using AppFixture = BasicAppFixture<>;

// The pieces of `app` that an acquisition reads and writes, as the engine
// hands them over.
inline Acquisition::Context acquisitionContext(App& app) {
  return {app.items, app.options, app.toolBox, app.ui(), app, app.views()};
}

}  // namespace vantor::test
