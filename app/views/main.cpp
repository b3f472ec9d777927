// vantor: the measuring and monitoring program.
#include <QApplication>
#include <QDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "program.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  QApplication::setApplicationName(vantor::App::kTitle);

  // The program's folder is the executable's folder: Vantor.ini and
  // Vantor.log live beside the program.
  vantor::Program program(QDir(QApplication::applicationDirPath()).absolutePath().toStdString());
  vantor::App& app = program.app();
  vantor::MainWindow& window = program.window();
  // --shown-time: print the wall clock (ns since the epoch) once the main
  // window has been shown and painted, then end; used to measure start-up.
  bool shownTime = argc > 1 && std::strcmp(argv[1], "--shown-time") == 0;
  app.start();
  if (window.quitRequested()) return 0;
  if (shownTime) {
    QTimer::singleShot(0, [] {
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
      std::printf("shown %lld\n", static_cast<long long>(ns));
      std::fflush(stdout);
      QApplication::exit(0);
    });
  }
  return QApplication::exec();
}
