#include "fakes.h"

#include <cstdlib>
#include <filesystem>

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"

namespace vantor::test {

Answer FakeUi::message(const std::string& text, const std::string& title, Icon icon, Buttons buttons) {
  shown.push_back({text, title, icon, buttons});
  if (!answers.empty()) {
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  return (buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel) ? Answer::Yes : Answer::Ok;
}

std::optional<std::string> FakeUi::openFile(const std::string& filter, const std::string& initial) {
  dialogs.push_back("open|" + filter + "|" + initial);
  if (files.empty()) return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

std::optional<std::string> FakeUi::saveFile(const std::string& filter, const std::string& initial) {
  dialogs.push_back("save|" + filter + "|" + initial);
  if (files.empty()) return std::nullopt;
  auto f = files.front();
  files.pop_front();
  return f;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
  char* p = mkdtemp(tmpl.data());
  path_ = p ? p : tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission first so that read-only fixtures can be removed.
  for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string slurp(const std::string& path) { return readBytes(path).value_or(""); }
std::string slurpUtf8(const std::string& path) { return fromCp932(slurp(path)); }

}  // namespace vantor::test
