/*
 * Puts Qt's own texts into Japanese and wires the windowed program together. The engine gets the
 * Qt ports, the sheet picture and the main window's views, and two timers drive the measurement
 * tick and the historian.
 */
#include "program.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vantor {

bool installQtJapanese() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  // A translator already installed under this object name means the work is done, so repeated
  // calls add nothing and still report success.
  if (app->findChild<QTranslator*>("qtbase_ja", Qt::FindDirectChildrenOnly)) return true;
  auto* t = new QTranslator(app);
  t->setObjectName("qtbase_ja");
  if (!t->load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(t)) {
    // On a failed load or install the translator is deleted, so no unused child stays on the
    // application object.
    delete t;
    return false;
  }
  return true;
}

Program::Program(const Folders& folders)
    : engine_(folders, ui_, clock_, timer1_), canvas_(500, 500), picture_(canvas_) {
  QObject::connect(&qtTimer1_, &QTimer::timeout, [this] { engine_.run.tick(); });
  engine_.setPicture(&picture_);
  engine_.notifier.setWake([this] {
    // The queued call runs poll in mailPoll_'s thread, the main thread, whichever thread calls the
    // wake.
    QMetaObject::invokeMethod(
        &mailPoll_, [this] { engine_.notifier.poll(); }, Qt::QueuedConnection);
  });
  window_ = std::make_unique<MainWindow>(engine_, canvas_);
  picture_.setWindow(window_.get());
  ui_.setParent(window_.get());
  engine_.app.setViews(window_->views());
  QObject::connect(&historianPoll_, &QTimer::timeout, [this] {
    engine_.historian.update();
    engine_.historian.poll();
  });
  historianPoll_.start(1000);
}

Program::~Program() {
  // window_ is destroyed before picture_ and engine_, so their pointers to it and to its views are
  // cleared first.
  engine_.app.setViews(nullptr);
  picture_.setWindow(nullptr);
}

}  // namespace vantor
