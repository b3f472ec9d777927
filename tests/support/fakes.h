#pragma once
// Scripted fakes of the Ui and Clock ports, and a scratch folder.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "vantor/core/ports.h"

namespace vantor::test {

struct Shown {
  std::string text, title;
  Icon icon;
  Buttons buttons;
};

// Records every message box and answers from a plan (default: OK / Cancel-free
// first button: Ok for Ok boxes, Yes for Yes/No boxes).
class FakeUi : public Ui {
 public:
  std::vector<Shown> shown;
  std::deque<Answer> answers;
  std::deque<std::optional<std::string>> files;      // answers of the file dialogs
  std::vector<std::string> dialogs;                  // "open|filter|initial" / "save|..."
  std::deque<std::optional<std::uint32_t>> colours;  // answers of the colour chooser (none: cancelled)
  std::vector<std::uint32_t> colourDialogs;          // the colour each chooser opened at
  int yields = 0;
  bool busy = false;

  Answer message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) override;
  std::optional<std::string> openFile(const std::string& filter, const std::string& initial) override;
  std::optional<std::string> saveFile(const std::string& filter, const std::string& initial) override;
  std::optional<std::uint32_t> chooseColour(std::uint32_t colour) override;
  void setBusy(bool b) override { busy = b; }
  void yield() override { ++yields; }
};

class FakeClock : public Clock {
 public:
  DateTime time{2024, 3, 5, 7, 8, 9};
  std::int64_t ms = 1000;
  DateTime now() override { return time; }
  std::int64_t uptimeMs() override { return ms; }
};

// A fresh empty folder under the test temp dir, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs `body` in a child process that file permissions apply to (as user
// nobody when the tests run as root) and returns the text it returned.
// The child sees a copy of the caller's memory; nothing flows back but the text.
std::string unprivileged(const std::function<std::string()>& body);
// The same as the caller's user: for tests that need a process of their own
// (a library once loaded stays loaded for the rest of a process).
std::string inChild(const std::function<std::string()>& body);

// Lowers the file size limit (RLIMIT_FSIZE) of this process for its lifetime,
// with SIGXFSZ ignored, so that writes past `bytes` fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long long oldCur_ = 0;
  void (*oldHandler_)(int) = nullptr;
};

// Reads a whole file as bytes ("" when missing).
std::string slurp(const std::string& path);
// Reads a code page 932 file and returns its text as UTF-8.
std::string slurpUtf8(const std::string& path);

}  // namespace vantor::test
