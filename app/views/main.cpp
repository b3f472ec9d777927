// vantor: the measuring and monitoring program.
//   vantor [FILE]            the window; FILE is loaded as the Load command does
//   vantor --headless FILE [--cycles N] [--print] [--save OUT] [--log-format sqlite|csv]
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "program.h"
#include "vantor/engine/headless.h"

namespace {

std::string programFolder() { return QDir(QCoreApplication::applicationDirPath()).absolutePath().toStdString(); }

int headless(int argc, char** argv) {
  std::vector<std::string> args(argv + 2, argv + argc);
  vantor::HeadlessOptions options;
  std::string error;
  if (!vantor::parseHeadlessArgs(args, options, error)) {
    std::cerr << "vantor: " << error << "\n" << vantor::kHeadlessUsage;
    return 64;
  }
  // Drawing the sheet needs fonts but no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::unique_ptr<vantor::QtCanvas> canvas;
  auto surface = [&canvas](int w, int h) -> vantor::Canvas* {
    if (!canvas) canvas = std::make_unique<vantor::QtCanvas>(w, h);
    else if (canvas->width() != w || canvas->height() != h) canvas->resize(w, h);
    return canvas.get();
  };
  struct LazyPicture : vantor::SheetPicture {
    std::unique_ptr<vantor::QtCanvas>& canvas;
    explicit LazyPicture(std::unique_ptr<vantor::QtCanvas>& c) : canvas(c) {}
    bool saveJpeg(const std::string& path) override { return canvas && vantor::QtSheetPicture(*canvas).saveJpeg(path); }
  } picture(canvas);
  return vantor::runHeadless(options, programFolder(), std::cout, std::cerr, surface, &picture);
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit (ulimit -f) fails like one to a full
  // disk, and is reported as such, instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::cout << "usage: vantor [FILE]\n       " << vantor::kHeadlessUsage;
    return 0;
  }
  if (first == "--headless") return headless(argc, argv);

  QApplication qapp(argc, argv);
  QApplication::setApplicationName(vantor::App::kTitle);
  vantor::installQtJapanese();

  // The program's folder is the executable's folder: Vantor.ini and
  // Vantor.log live beside the program.
  vantor::Program program(programFolder());
  vantor::App& app = program.app();
  vantor::MainWindow& window = program.window();
  // --shown-time: print the wall clock (ns since the epoch) once the main
  // window has been shown and painted, then end; used to measure start-up.
  bool shownTime = first == "--shown-time";
  app.start();
  if (window.quitRequested()) return 0;
  if (!shownTime && !first.empty()) {
    QString file = QDir::current().absoluteFilePath(QString::fromLocal8Bit(first.c_str()));
    program.engine().settings.loadFile(file.toStdString());
  }
  if (shownTime) {
    QTimer::singleShot(0, [] {
      auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
      std::printf("shown %lld\n", static_cast<long long>(ns));
      std::fflush(stdout);
      QApplication::exit(0);
    });
  }
  return QApplication::exec();
}
