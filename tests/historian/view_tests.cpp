// The historian in the windows, offscreen: its page of the options window,
// and the trend window reading it (the first drawing and a zoom that asks
// again for the visible range).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>

#include "fakes.h"
#include "historian_fixture.h"
#include "historian_trend_source.h"
#include "main_window.h"
#include "options_window.h"
#include "run_fakes.h"
#include "trend_window.h"
#include "vantor/historian/sink.h"

using namespace vantor;

namespace {

// Writes `w` as a PNG into $VANTOR_SCREENSHOTS when that is set (a look by
// eye; no test depends on it).
void screenshot(QWidget* w, const char* name) {
  const QString dir = qEnvironmentVariable("VANTOR_SCREENSHOTS");
  // Without the variable nothing is written.
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  // Pending events are processed before grab so that layout and painting are done first.
  QApplication::processEvents();
  w->grab().save(dir + "/" + name + ".png");
}

template <class Done>
bool waitFor(Done done) {
  // A deadline for a broken build, not a measurement.
  for (int i = 0; i < 6000 && !done(); ++i) {
    QApplication::processEvents();
    QThread::msleep(5);
  }
  // The result is the last check, so a condition that turns true on the final round still counts.
  return done();
}

// Member order matters: engine is built from the fakes before app refers to it, and w is built
// from engine and canvas. Views are attached before app.start().
struct Windows : ::testing::Test {
  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  test::FakeTimer timer;
  Engine engine{dir.path(), ui, clock, timer};
  App& app = engine.app;
  QtCanvas canvas{500, 500};
  MainWindow w{engine, canvas};
  Windows() {
    app.setViews(w.views());
    app.start();
    app.options.eventLog = 0;
  }
  // Views are detached in the destructor body, which runs while w is still alive, because members
  // are destroyed only after it.
  ~Windows() override { app.setViews(nullptr); }
};

}  // namespace

TEST_F(Windows, OptionsPageKeepsThePasswordOutAndStartsTheSink) {
  PgServer server;
  REQUIRE_SERVER(server);
  w.action("mnuSetup")->trigger();
  auto* options = w.findChild<OptionsWindow*>("frmOptions");
  ASSERT_TRUE(options);
  // The historian page and its controls are found by object name.
  auto* page = options->findChild<QWidget*>("Frame1_5");
  ASSERT_TRUE(page);
  options->findChild<QTabWidget*>("tbsOptions")->setCurrentWidget(page);
  for (const char* name : {"chkHistorian", "txtHistorianServer", "txtHistorianStation", "txtHistorianSpool"}) {
    auto* control = page->findChild<QWidget*>(name);
    ASSERT_TRUE(control) << name;
    // Each historian control must have an accessible name.
    EXPECT_FALSE(control->accessibleName().isEmpty()) << name;
  }
  auto* server_ = page->findChild<QLineEdit*>("txtHistorianServer");
  server_->setText(QString::fromStdString(server.conninfo() + " password=Pw-5521"));
  // editingFinished is emitted by hand because offscreen no focus change would send it.
  emit server_->editingFinished();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, historian::kPasswordInServerMessage);
  // The text with a password is shown once as a message and kept neither in the options nor in the
  // field.
  EXPECT_EQ(app.options.historian.server, "");
  EXPECT_EQ(server_->text(), "");

  server_->setText(QString::fromStdString(server.conninfo()));
  emit server_->editingFinished();
  page->findChild<QCheckBox*>("chkHistorian")->setChecked(true);
  auto* station = page->findChild<QLineEdit*>("txtHistorianStation");
  station->setText("局P");
  emit station->editingFinished();
  // After a valid server, the check box and a station, the options hold use 1 and the default
  // spool limit of "1024".
  EXPECT_EQ(app.options.historian, (HistorianOptions{1, server.conninfo(), "局P", "1024"}));
  screenshot(options, "options_historian");
  // OK starts the sink with the station that was entered.
  options->findChild<QPushButton*>("cmdOK")->click();
  ASSERT_TRUE(engine.historian.sink());
  EXPECT_EQ(engine.historian.sink()->config().station, "局P");
}

TEST_F(Windows, TrendReadsTheHistorianAndReadsAgainWhenZoomed) {
  PgServer server;
  REQUIRE_SERVER(server);
  historian_test::TempDir spool;
  constexpr int kCount = 20'000;
  {
    historian::HistorianSink sink(historian_test::testConfig(server.conninfo(), spool.file("s.db"), "局T"));
    std::string error;
    ASSERT_TRUE(sink.start(error)) << error;
    auto names = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"上昇", "下降"});
    for (int i = 0; i < kCount; ++i) {
      historian::Measurement m;
      // The cast to std::int64_t is needed because 20000 times 1000000 is 2e10, which overflows
      // int.
      m.microseconds = historian_test::kStartUs + std::int64_t(i) * 1'000'000;  // one a second
      m.items = names;
      m.values = {std::to_string(i), std::to_string(-i)};
      sink.push(std::move(m));
    }
    ASSERT_TRUE(sink.waitSent(120'000)) << sink.statusText();
  }
  app.options.historian.server = server.conninfo();
  w.action("mnuTrend")->trigger();
  auto* t = w.findChild<TrendWindow*>("frmTrend");
  ASSERT_TRUE(t);
  t->resize(1000, 600);
  t->show();
  // The test waits until the plot has a width, because the overview is decimated per pixel column.
  ASSERT_TRUE(waitFor([&] { return t->plot()->width() > 100; }));
  HistorianTrendRequest r;
  r.server = server.conninfo();
  r.station = "局T";
  r.items = {"上昇", "下降"};
  t->historianSource()->open(r);
  ASSERT_TRUE(waitFor([&] { return !t->historianSource()->busy(); }));
  ASSERT_FALSE(t->showingLive()) << t->lastStatus().toStdString();
  const trend::History& overview = t->history();
  ASSERT_EQ(overview.columns(), 2);
  // Decimated by the server: a few points per pixel column, not every value.
  EXPECT_LT(overview.size(), 4u * static_cast<unsigned>(t->plot()->width()) + 1);
  EXPECT_GT(overview.size(), 100u);
  // The ends of both curves are kept exactly.
  double lo = 1e300, hi = -1e300;
  for (std::size_t i = 0; i < overview.size(); ++i) {
    lo = std::min(lo, overview.y(1, i));
    hi = std::max(hi, overview.y(0, i));
  }
  // The extremes survive decimation: 上昇 reaches 19999 and 下降 reaches -19999.
  EXPECT_EQ(hi, kCount - 1);
  EXPECT_EQ(lo, -(kCount - 1));
  const auto* source = t->findChild<QComboBox*>("cboTrendSource");
  EXPECT_EQ(source->currentText(), "ヒストリアン（局T）");

  // Zoomed to 200 seconds: read again, every value in view.
  // (The overview is replaced: what is needed of it is kept here.)
  const double first = overview.x(0), a = first + 5000, b = a + 200;
  // The size is saved now because overview refers to a history that the zoom replaces.
  const std::size_t before = overview.size();
  t->plot()->range().show(a, b);
  t->historianSource()->viewChanged();
  const trend::History* old = &overview;
  // Comparing addresses detects that a new history has been installed.
  ASSERT_TRUE(waitFor([&] { return &t->history() != old && !t->historianSource()->busy(); }));
  const trend::History& zoomed = t->history();
  const std::size_t inView = zoomed.lowerBound(b) - zoomed.lowerBound(a);
  // A 200-second window with one point a second holds at least 199 points.
  EXPECT_GE(inView, 199u);
  // The points outside the window are kept from the overview, so the size stays close to the
  // earlier one.
  EXPECT_GT(zoomed.size(), before - 20);
  // 上昇 has value i at i seconds after the first point, so the first point at or after a holds
  // ceil(a - first).
  EXPECT_EQ(zoomed.y(0, zoomed.lowerBound(a)), std::ceil(a - first));
  EXPECT_TRUE(ui.shown.empty()) << ui.shown[0].text;
  screenshot(t, "trend_historian_zoomed");
  // The dialog is built only for the screenshot.
  HistorianTrendDialog dialog(app, t);
  dialog.show();
  screenshot(&dialog, "trend_historian_dialog");
}
