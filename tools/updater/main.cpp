// vantor-update: the update check of vantor's help menu.
//   vantor-update [--print] apt://PACKAGE:Ver.VERSION
// Asks the package manager whether a newer version of the vantor beside
// this program is available and says so in a window (--print, or without a
// display: on standard output). It installs nothing.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "update_check.h"

namespace {

const char* const kUsage =
    "usage: vantor-update [--print] apt://PACKAGE:Ver.VERSION\n"
    "       vantor-update --help | --version\n";

const char* const kHelp =
    "Asks the package manager (dpkg and APT) whether a newer version of the vantor\n"
    "beside this program is available, and says so in a window (--print: on\n"
    "standard output). The package lists are those of the last \"apt update\"; nothing\n"
    "is installed and nothing is fetched. vantor starts it from its help menu\n"
    "(ヘルプ → 更新の確認) with apt://vantor:Ver.MAJOR.MINOR.0.REVISION.\n"
    "Exit status: 0 answered, 1 the package manager could not be asked, 64 wrong\n"
    "command line. See vantor-update(1).\n";

// The program whose package is checked: vantor, beside this one.
std::string programBeside() {
  // When /proc/self/exe cannot be read, ec is set and the path is empty, so the result is the bare
  // name vantor.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "vantor").string();
}

// True when any of the three variables is set and not empty; a set QT_QPA_PLATFORM counts even
// without DISPLAY.
bool haveDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(v);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

// --help and --version end the program when met, even after other arguments. Any other word
// starting with '-' is refused, and at most one address is taken.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool print = false;
  std::string argument;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << "\n" << kHelp;
      return 0;
    }
    if (a == "--version") {
      std::cout << "vantor-update " << VANTOR_VERSION << "\n";
      return 0;
    }
    if (a == "--print") {
      print = true;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "vantor-update: unknown option " << a << "\n" << kUsage;
      return 64;
    } else if (argument.empty()) {
      argument = a;
    } else {
      std::cerr << "vantor-update: only one address\n" << kUsage;
      return 64;
    }
  }
  std::string error;
  const auto request = vantor::update::parseRequest(argument, &error);
  if (!request) {
    // An empty argument means none was given, so the parser's own text is replaced.
    std::cerr << "vantor-update: " << (argument.empty() ? "no address" : error) << "\n" << kUsage;
    return 64;
  }
  // runCommand is passed with its default timeout; check calls it for each package-manager query.
  const vantor::update::Result result = vantor::update::check(
      *request, programBeside(), [](const std::vector<std::string>& argv) { return vantor::update::runCommand(argv); });
  const std::string text = vantor::update::answerText(*request, result);
  // Only a Failed answer gives status 1; NotFromPackage and UpToDate both return 0.
  const int status = result.answer == vantor::update::Answer::Failed ? 1 : 0;
  // Printing happens before QApplication is created, so this path needs no display.
  if (print || !haveDisplay()) {
    std::cout << text << "\n";
    return status;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("vantor-update");
  QGuiApplication::setDesktopFileName("vantor");
  // A failure gets a warning icon, any other answer an information icon.
  QMessageBox box(result.answer == vantor::update::Answer::Failed ? QMessageBox::Warning : QMessageBox::Information,
                  vantor::update::kTitle, QString::fromStdString(text));
  box.setObjectName("frmUpdate");
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPushButton* ok = box.addButton(QMessageBox::Ok);
  ok->setAccessibleName("OK");
  box.setDefaultButton(ok);
  // OK is both the default and the escape button, so Enter and Esc close the box alike with the
  // same status.
  box.setEscapeButton(ok);
  box.exec();
  return status;
}
