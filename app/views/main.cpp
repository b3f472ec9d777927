// vantor: the measuring and monitoring program.
#include <QApplication>
#include <QDir>

#include "main_window.h"
#include "qt_ui.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(vantor::App::kTitle);

  vantor::QtUi ui;
  vantor::SystemClock clock;
  // The program's folder is the executable's folder: Vantor.ini and
  // Vantor.log live beside the program.
  vantor::App app(QDir(QApplication::applicationDirPath()).absolutePath().toStdString(), ui, clock);
  vantor::MainWindow window(app);
  ui.setParent(&window);
  app.setViews(&window);
  app.start();
  if (window.quitRequested()) return 0;
  return QApplication::exec();
}
