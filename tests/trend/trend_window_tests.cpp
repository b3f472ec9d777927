// The trend window offscreen: opened from the menu, a log written by the
// data logger read back, two items checked, zoomed, exported.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QWheelEvent>
#include <QtTest/QTest>

#include "fakes.h"
#include "window_fixture.h"
#include "main_window.h"
#include "run_fakes.h"
#include "trend_window.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/trend/axis.h"
#include "vantor/trend/time_text.h"

using namespace vantor;

namespace {

template <class Done>
bool waitFor(Done done) {
  // A deadline for a broken build, not a measurement.
  for (int i = 0; i < 6000 && !done(); ++i) {
    QApplication::processEvents();
    QThread::msleep(5);
  }
  return done();
}

struct TrendWindowTest : ::testing::Test, test::WindowFixture {
  TrendWindowTest() {
    start();
    app.options.eventLog = 0;
  }

  TrendWindow* open() {
    w.action("mnuTrend")->trigger();
    auto* t = w.findChild<TrendWindow*>("frmTrend");
    if (t) t->resize(1000, 600);
    return t;
  }
  bool dueTick() {
    for (int i = 0; i < 3; ++i) {
      clock.ms += 1000;
      if (engine.run.tick()) return true;
    }
    return false;
  }
};

QListWidgetItem* listed(QListWidget* list, const QString& name) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == name) return list->item(i);
  return nullptr;
}

// Coloured pixels (not white, grey or black) of a picture.
int colouredPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (QColor(image.pixel(x, y)).hsvSaturation() > 120) ++n;
  return n;
}

// Every control a user types into or picks from has its caption as name.
void expectNamedControls(QWidget* window) {
  for (QWidget* c : window->findChildren<QWidget*>()) {
    const bool input = qobject_cast<QComboBox*>(c) || qobject_cast<QListWidget*>(c) || qobject_cast<QLineEdit*>(c) ||
                       qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QCheckBox*>(c);
    // Line edits inside spin boxes and combo boxes belong to them.
    if (!input || qobject_cast<QAbstractSpinBox*>(c->parentWidget()) || qobject_cast<QComboBox*>(c->parentWidget()))
      continue;
    EXPECT_FALSE(c->accessibleName().isEmpty())
        << window->objectName().toStdString() << ": " << c->objectName().toStdString();
  }
}

}  // namespace

TEST_F(TrendWindowTest, LogReadBackTwoItemsZoomedAndExported) {
  // A CSV log of 120 measurements, written by the logger, with a date-time
  // item, a failed read every seventh row and an item that stays hidden.
  const std::vector<std::string> names = {"日時", "電圧", "温度", "湿度"};
  for (std::size_t i = 0; i < names.size(); ++i)
    test::addItem(app.items, std::to_string(i + 1) + "\t" + names[i] + "\t数値入力\t\t\t\t");
  app.options.logFormat = "CSV";
  app.options.logPath = dir.file("log.csv");
  ASSERT_TRUE(engine.logger.prepare(app.items, logOptions(app), app.ui()));
  const double t0 = trend::toSeconds(DateTime{2024, 3, 5, 23, 50, 0});
  std::vector<std::vector<std::string>> source;
  for (int i = 0; i < 120; ++i) {
    std::vector<std::string> row = {
        defaultDateTimeText(trend::fromSeconds(t0 + i * 10)),
        trend::valueText(2 + 0.25 * std::sin(i / 9.0) + i * 0.001),
        trend::valueText(20 + i * 0.01),
        i % 7 == 3 ? "Err3" : trend::valueText(50 - i * 0.5),
    };
    for (int c = 0; c < 4; ++c) app.items.setValue(c, row[static_cast<std::size_t>(c)]);
    ASSERT_TRUE(engine.logger.append(app.items, logOptions(app), app.ui()).written);
    source.push_back(row);
  }
  engine.logger.close();

  TrendWindow* t = open();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->isVisible());
  EXPECT_TRUE(w.action("mnuTrend")->isChecked());
  expectNamedControls(t);

  trend::LoadRequest request;
  request.path = app.options.logPath;
  request.kind = trend::LogKind::Csv;
  request.time = {trend::TimeSource::Column, "日時"};
  t->openLog(request);
  ASSERT_TRUE(waitFor([&] { return !t->busy(); }));
  EXPECT_TRUE(ui.shown.empty()) << ui.shown.front().text;
  EXPECT_FALSE(t->showingLive());
  ASSERT_EQ(t->history().size(), 120u);

  // The items of the log; two of them checked.
  auto* list = t->findChild<QListWidget*>("lstTrendItems");
  ASSERT_EQ(list->count(), 3);  // the date-time column is the axis
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Unchecked);
  listed(list, "電圧")->setCheckState(Qt::Checked);
  listed(list, "湿度")->setCheckState(Qt::Checked);
  TrendPlot* plot = t->plot();
  ASSERT_EQ(plot->frame().series.size(), 2u);

  // Zoom with a rubber band over the second quarter, then one wheel step in.
  plot->grab();
  const QRect area = plot->geometry().plot;
  const QPoint from(area.left() + area.width() / 4, area.top() + 5),
      to(area.left() + area.width() / 2, area.bottom() - 5);
  QTest::mousePress(plot, Qt::LeftButton, {}, from);
  QTest::mouseMove(plot, to);
  QTest::mouseRelease(plot, Qt::LeftButton, {}, to);
  EXPECT_FALSE(plot->range().following());
  const double bandSpan = plot->range().span();
  EXPECT_NEAR(bandSpan, 1190.0 / 4, 1190.0 / area.width() * 2);
  QPointF mid = area.center();
  QWheelEvent wheel(mid, plot->mapToGlobal(mid), {}, QPoint(0, 120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(plot, &wheel);
  EXPECT_NEAR(plot->range().span(), bandSpan * 0.8, 1e-6);
  const double x0 = plot->range().x0(), x1 = plot->range().x1();

  // The cursor reads the time and the values of the nearest row.
  QTest::mouseMove(plot, area.center());
  EXPECT_TRUE(t->findChild<QLabel*>("lblTrendCursor")->text().contains("2024年03月05日"));

  // PNG: the plot as shown.
  const std::string png = dir.file("trend.png");
  ASSERT_TRUE(t->exportPng(png));
  QImage image(QString::fromStdString(png));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), plot->size());
  EXPECT_GT(colouredPixels(image), 200);

  // CSV: the rows of the visible range, the two items, as the log has them
  // ("Err3" as an empty field).
  const std::string csv = dir.file("trend.csv");
  ui.files.push_back(csv);
  t->findChild<QPushButton*>("cmdTrendCsv")->click();
  ASSERT_TRUE(waitFor([&] { return !t->busy(); }));
  std::vector<std::string> want = {"日時,電圧,湿度"};
  for (std::size_t i = 0; i < source.size(); ++i) {
    const double x = t0 + static_cast<double>(i) * 10;
    if (x < x0 || x > x1) continue;
    want.push_back(source[i][0] + "," + source[i][1] + "," + (source[i][3] == "Err3" ? "" : source[i][3]));
  }
  ASSERT_GT(want.size(), 10u);
  EXPECT_LT(want.size(), 60u);
  auto lines = readLines(csv);
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, want);
  EXPECT_EQ(t->lastStatus().toStdString(), "CSVファイルに保存しました: " + csv);

  // Closing unchecks the menu entry and keeps the choices beside the
  // program's settings, in a file of their own.
  t->close();
  EXPECT_FALSE(w.action("mnuTrend")->isChecked());
  const std::string choices = test::slurpUtf8(dir.file("Vantor.trend"));
  EXPECT_NE(choices.find("電圧\t1\t#"), std::string::npos) << choices;
  EXPECT_NE(choices.find("温度\t0\t#"), std::string::npos) << choices;
  EXPECT_NE(choices.find("ログ=" + app.options.logPath), std::string::npos) << choices;

  ui.answers.push_back(Answer::No);
  w.action("mnuEnd")->trigger();
}

TEST_F(TrendWindowTest, RunValuesAreLiveCurves) {
  test::addItem(app.items, "1\t電圧\t数値入力\tV\t2.5\t\t");
  test::addItem(app.items, "2\t温度\t数値入力\tT\t21\t\t");
  app.options.refreshTime = "1";
  app.options.logData = 0;
  engine.run.start();
  TrendWindow* t = open();
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->showingLive());
  for (int i = 0; i < 30; ++i) {
    app.items.setValue(0, trend::valueText(2.5 + 0.1 * std::sin(i)));
    app.items.setValue(1, i == 10 ? "Err6" : trend::valueText(21 + i * 0.1));
    ASSERT_TRUE(dueTick());
  }
  ASSERT_TRUE(waitFor([&] { return t->findChild<QListWidget*>("lstTrendItems")->count() == 2; }));
  EXPECT_EQ(t->history().size(), 31u);
  EXPECT_EQ(t->plot()->frame().series.size(), 2u);
  const std::string png = dir.file("live.png");
  ASSERT_TRUE(t->exportPng(png));
  EXPECT_GT(colouredPixels(QImage(QString::fromStdString(png))), 200);
  engine.run.stopRun();

  // Before any log is named the dialog offers the times a log can have.
  {
    TrendOpenDialog none(app, t->choices(), t);
    auto* times = none.findChild<QComboBox*>("cboTrendTime");
    EXPECT_EQ(times->count(), 2);
    EXPECT_EQ(times->currentText().toStdString(), "行番号");
    EXPECT_EQ(none.request().time.kind, trend::TimeSource::Row);
  }

  // The dialog that opens a log names its controls too, and finds the
  // database's table.
  app.options.logFormat = "SQLite";
  app.options.logPath = dir.file("log.db");
  app.options.tableName = "計測 1";
  ASSERT_TRUE(engine.logger.prepare(app.items, logOptions(app), app.ui()));
  engine.logger.close();
  TrendOpenDialog d(app, t->choices(), t);
  expectNamedControls(&d);
  d.setPath(QString::fromStdString(app.options.logPath));
  EXPECT_EQ(d.findChild<QComboBox*>("cboTrendTable")->currentText().toStdString(), "計測 1");
  EXPECT_EQ(d.findChild<QComboBox*>("cboTrendTime")->currentText().toStdString(), "行番号");
  EXPECT_EQ(d.request().time.kind, trend::TimeSource::Row);
  ui.answers.push_back(Answer::No);
  w.action("mnuEnd")->trigger();
}

TEST_F(TrendWindowTest, CurvesDrawnTogetherNeverShareAColour) {
  // The run's eleven items share the ten colours: the first and the last
  // (電圧 and 電流) are both blue. A log of those two, both drawn.
  std::vector<std::string> names = {"電圧"};
  for (int i = 1; i <= 9; ++i) names.push_back("項目" + std::to_string(i));
  names.push_back("電流");
  for (std::size_t i = 0; i < names.size(); ++i)
    test::addItem(app.items, std::to_string(i + 1) + "\t" + names[i] + "\t数値入力\t\t1\t\t");
  app.options.logData = 0;
  engine.run.start();
  ASSERT_TRUE(dueTick());
  engine.run.stopRun();
  TrendWindow* t = open();
  ASSERT_NE(t, nullptr);
  auto* list = t->findChild<QListWidget*>("lstTrendItems");
  ASSERT_TRUE(waitFor([&] { return list->count() == 11; }));
  ASSERT_EQ(t->choices().find("電圧")->rgb, t->choices().find("電流")->rgb);

  ASSERT_TRUE(writeBytesAtomic(dir.file("log.csv"), toCp932("日時,電圧,電流\r\n2024/03/05 7:00:00,1,2\r\n"
                                                            "2024/03/05 7:00:10,1.5,2.5\r\n")));
  trend::LoadRequest request;
  request.path = dir.file("log.csv");
  request.kind = trend::LogKind::Csv;
  request.time = {trend::TimeSource::Column, "日時"};
  t->openLog(request);
  ASSERT_TRUE(waitFor([&] { return !t->busy(); }));
  ASSERT_EQ(list->count(), 2) << t->lastStatus().toStdString() << (ui.shown.empty() ? "" : ui.shown[0].text);
  for (int i = 0; i < 2; ++i) list->item(i)->setCheckState(Qt::Checked);
  auto colours = [&] {
    std::vector<QRgb> out;
    for (const auto& s : t->plot()->frame().series) out.push_back(s.colour.rgb());
    return out;
  };
  ASSERT_EQ(colours().size(), 2u);
  EXPECT_NE(colours()[0], colours()[1]);
  // The list shows the colours drawn, and 電圧 kept its own.
  EXPECT_EQ(listed(list, "電流")->icon().pixmap(14, 14).toImage().pixel(5, 5), colours()[1]);
  EXPECT_EQ(colours()[0] & 0xFFFFFF, t->choices().find("電圧")->rgb);

  // A colour chosen for one curve stays with it; the other one moves.
  const QRgb chosen = colours()[1];
  t->setItemColour("電圧", QColor(chosen));
  EXPECT_EQ(colours()[0], chosen);
  EXPECT_NE(colours()[1], chosen);
  EXPECT_EQ(t->choices().find("電流")->rgb, colours()[1] & 0xFFFFFF);
  t->close();
  ui.answers.push_back(Answer::No);
  w.action("mnuEnd")->trigger();
}
