#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "fakes.h"
#include "item_editor.h"
#include "main_window.h"
#include "options_window.h"

using namespace vantor;

namespace {

struct NoTimer : Timer {
  void start(std::int64_t) override {}
  void stop() override {}
};

// The main window over a real engine, started in an empty folder, with the
// options window open.
struct OptionsWindowTest : ::testing::Test {
  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  NoTimer timer;
  Engine engine{dir.path(), ui, clock, timer};
  App& app = engine.app;
  QtCanvas canvas{500, 500};
  MainWindow w{engine, canvas};
  OptionsWindow* opt = nullptr;
  OptionsWindowTest() {
    app.setViews(w.views());
    app.start();
    opt = w.optionsWindow();
    w.action("mnuSetup")->trigger();
    opt->activateWindow();
    QApplication::setActiveWindow(opt);
  }
  ~OptionsWindowTest() override { app.setViews(nullptr); }

  template <typename T>
  T* find(const char* name) {
    T* c = opt->findChild<T*>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Types into a box and leaves it (a click into another box), as a user does.
  void typeAndLeave(const char* name, const QString& text, const char* next = "Text2") {
    auto* box = find<QLineEdit>(name);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    leaveTo(next);
  }
  void leaveTo(const char* name) {
    QWidget* next = find<QWidget>(name);
    QTest::mouseClick(next, Qt::LeftButton, {}, QPoint(4, next->height() / 2));
    if (!next->hasFocus()) next->setFocus(Qt::MouseFocusReason);
  }
  // Picks `text` in a list as a user does: the list's pop-up and a click on the entry.
  void choose(const char* name, const QString& text) {
    auto* box = find<QComboBox>(name);
    box->setFocus(Qt::MouseFocusReason);
    box->showPopup();
    QAbstractItemView* list = box->view();
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    const QRect at = list->visualRect(box->model()->index(i, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at.center());
    if (box->view()->isVisible()) box->hidePopup();
    ASSERT_EQ(box->currentText(), text);
  }
  void clickRow(int row) {
    QTableWidget* grid = opt->grid();
    const QRect r = grid->visualItemRect(grid->item(row - 1, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
  }
};

// Writes every tab of the options window as a PNG into $VANTOR_SCREENSHOTS
// when that is set (a look by eye; no test depends on it).
void screenshots(OptionsWindow* opt, const char* stem) {
  const QString dir = qEnvironmentVariable("VANTOR_SCREENSHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  auto* tabs = opt->findChild<QTabWidget*>("tbsOptions");
  const int was = tabs->currentIndex();
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    QApplication::processEvents();
    opt->grab().save(QString("%1/%2_tab%3.png").arg(dir, stem).arg(i));
  }
  tabs->setCurrentIndex(was);
}

}  // namespace

TEST_F(OptionsWindowTest, WindowTabsAndCaptions) {
  EXPECT_TRUE(opt->isVisible());
  EXPECT_FALSE(w.isEnabled());
  EXPECT_EQ(opt->windowTitle().toStdString(), "ｵﾌﾟｼｮﾝ");
  auto* tabs = find<QTabWidget>("tbsOptions");
  QStringList names;
  for (int i = 0; i < tabs->count(); ++i) names << tabs->tabText(i) + "=" + tabs->widget(i)->objectName();
  EXPECT_EQ(names.join(" ").toStdString(),
            "計測項目=Frame1_0 その他=Frame1_1 E-Mail通知①=Frame1_2 E-Mail通知②=Frame1_3 データの保存=Frame1_4");
  screenshots(opt, "empty");
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
