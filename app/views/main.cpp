// vantor: the measuring and monitoring program.
//   vantor [FILE]            the window; FILE is loaded as the Load command does
//   vantor --headless FILE [--cycles N] [--print] [--save OUT] [--log-format sqlite|csv]
//   vantor --help | --version
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "program.h"
#include "vantor/core/folders.h"
#include "vantor/core/version.h"
#include "vantor/engine/headless.h"

namespace {

const char* const kHelp =
    "usage: vantor [FILE]\n"
    "       vantor --headless FILE [--cycles N] [--print] [--save OUT] [--log-format sqlite|csv]\n"
    "       vantor --help | --version\n"
    "\n"
    "Measures the items of a settings file (.pnm) and shows them on its drawing sheet.\n"
    "  FILE            a settings file, loaded as the Load command (読込) does\n"
    "  --headless      measure without windows, as the start command (開始) does\n"
    "  --cycles N      stop after N due measurements (0: load only; default: until\n"
    "                  SIGINT or SIGTERM)\n"
    "  --print         print the item table after every measurement\n"
    "  --save OUT      write the settings to OUT as the Save command would\n"
    "  --log-format F  the data log's format, sqlite or csv (default: sqlite)\n"
    "Exit status of --headless: 0 done, 1 FILE unreadable, 2 run refused, 3 OUT not\n"
    "written, 4 rows of the data log lost, 64 wrong command line.\n"
    "Installed, the program keeps its files in $XDG_CONFIG_HOME/vantor and its event\n"
    "log in $XDG_STATE_HOME/vantor; run from anywhere else, beside the program.\n"
    "See vantor(1).\n";

// The program's files: beside the program, or in the user's folders when
// it runs from the folder it was installed into.
vantor::Folders programFolders() {
  const std::string exeFolder = QDir(QCoreApplication::applicationDirPath()).absolutePath().toStdString();
  vantor::Folders folders =
      vantor::foldersFor(exeFolder, vantor::kInstallBinFolder, [](const char* name) { return std::getenv(name); });
  if (!folders.installed) return folders;
  folders.readOnly = vantor::kInstallPrefix;
  // A new folder gets the demo's message template, as the build puts it
  // beside the program.
  const bool fresh = !QDir(QString::fromStdString(folders.program)).exists();
  std::string error;
  if (!vantor::createFolders(folders, &error)) std::cerr << "vantor: " << error << std::endl;
  else if (fresh) vantor::copyTemplates(vantor::kDemoFolder, folders.program);
  return folders;
}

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
  return vantor::runHeadless(options, programFolders(), std::cout, std::cerr, surface, &picture);
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit (ulimit -f) fails like one to a full
  // disk, and is reported as such, instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::cout << kHelp;
    return 0;
  }
  if (first == "--version") {
    std::cout << "vantor " << vantor::kVersion << "\n";
    return 0;
  }
  if (first == "--headless") return headless(argc, argv);

  QApplication qapp(argc, argv);
  QApplication::setApplicationName(vantor::App::kTitle);
  vantor::installQtJapanese();
  QApplication::setApplicationVersion(vantor::kVersion);
  // The menu entry's name (vantor.desktop): its icon goes with the window.
  QGuiApplication::setDesktopFileName("vantor");

  vantor::Program program(programFolders());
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
